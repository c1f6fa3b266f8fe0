// The pairing payload of a QR code and the server address of a join link: a payload
// that reads, written again, reads as the same payload; an address that is accepted,
// saved in its written form, is accepted again as the same address.
#include "FuzzSupport.h"

#include "api/Api.h"
#include "store/Store.h"

#include <QUrlQuery>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 8192)
        return 0;
    const QString text = fuzzText(data, size);
    if (const auto p = PairingPayload::parse(text)) {
        const auto again = PairingPayload::parse(p->qrString());
        FUZZ_CHECK(again.has_value());
        FUZZ_CHECK(*again == *p);
    }

    // The join link's server value, as the link handler reads it.
    const QUrl link(text);
    const QString value = QUrlQuery(link).queryItemValue(QStringLiteral("server"), QUrl::FullyDecoded);
    for (const QString &address : {text, value}) {
        const auto base = Store::normalizedServerURL(address);
        if (!base)
            continue;
        FUZZ_CHECK(base->isValid() && !base->host().isEmpty());
        // The app writes an address fully encoded (a decoded space would not read back) and
        // compares addresses in that form (QUrl's own == tells "#%23" from "##" apart).
        const QString written = base->toString(QUrl::FullyEncoded);
        const auto again = Store::normalizedServerURL(written);
        FUZZ_CHECK(again.has_value());
        FUZZ_CHECK(again->toString(QUrl::FullyEncoded) == written);
    }
    return 0;
}
