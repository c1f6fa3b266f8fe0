// The system-note rewriter in every language: never fails, and English (the
// servers' own language) leaves the note as it is.
#include "FuzzSupport.h"

#include "util/Localization.h"
#include "util/SystemNotes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 4096)
        return 0;
    const QString note = fuzzText(data, size);
    for (const AppLanguage &lang : AppLanguage::allCases) {
        Loc::setCurrent(lang);
        const QString out = LSys(note);
        if (lang.code() == u"en")
            FUZZ_CHECK(out == note);
    }
    return 0;
}
