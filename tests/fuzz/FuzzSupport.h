// Shared pieces of the fuzz targets. Each target defines LLVMFuzzerTestOneInput;
// built with libFuzzer it is fuzzed, built with PlainDriver.cpp it runs its corpus once.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

// A broken invariant: says which and where, then aborts (a finding for libFuzzer,
// a failed test for the plain driver).
[[noreturn]] void fuzzFail(const char *what, const char *file, int line);
#define FUZZ_CHECK(cond)                                                                                               \
    do {                                                                                                               \
        if (!(cond))                                                                                                   \
            fuzzFail(#cond, __FILE__, __LINE__);                                                                       \
    } while (false)

inline QByteArray fuzzBytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

inline QString fuzzText(const uint8_t *data, size_t size)
{
    return QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
}

// Qt rich text as the styling writes it: only its own tags (b, i, s, tt, code, br,
// span, a) with double-quoted attribute values, and outside the tags no "<", ">" or
// '"' and only the entities &amp; &lt; &gt; &quot;. True when `html` is such text.
bool isOwnMarkup(const QString &html, QString *why = nullptr);
// The shown text of such markup: tags dropped (br as a line break), entities read.
QString markupText(const QString &html);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv);
