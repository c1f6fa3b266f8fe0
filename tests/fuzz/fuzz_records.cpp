// The strict JSON layer on every top-level reply the app reads: the first byte picks
// the reply type, the rest is the reply. A reply that decodes, written again and read
// again, writes the same bytes; one that does not decode fails with a DecodeError only.
#include "FuzzSupport.h"

#include "api/Api.h"
#include "models/Models.h"

namespace {

template <class T> void roundTrip(const QByteArray &bytes)
{
    T first;
    try {
        first = Json::decode<T>(bytes);
    } catch (const Json::DecodeError &) {
        return;
    }
    const QByteArray once = Json::encode(first);
    T second;
    try {
        second = Json::decode<T>(once);
    } catch (const Json::DecodeError &e) {
        std::fprintf(stderr, "written form does not read back: %s\n%s\n", e.what(), once.left(2000).constData());
        fuzzFail("decode(encode(x))", __FILE__, __LINE__);
    }
    const QByteArray twice = Json::encode(second);
    if (once != twice) {
        std::fprintf(stderr, "%s\n%s\n", once.left(2000).constData(), twice.left(2000).constData());
        fuzzFail("encode(decode(encode(x))) == encode(x)", __FILE__, __LINE__);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 65536)
        return 0;
    const QByteArray bytes = fuzzBytes(data + 1, size - 1);
    switch (data[0] % 8) {
    case 0:
        roundTrip<BootstrapResponse>(bytes);
        break;
    case 1:
        roundTrip<MessagesResponse>(bytes);
        break;
    case 2:
        roundTrip<User>(bytes);
        break;
    case 3:
        roundTrip<ChatSummary>(bytes);
        break;
    case 4:
        roundTrip<BuildsResponse>(bytes);
        break;
    case 5:
        roundTrip<Api::ServerIdentityResponse>(bytes);
        break;
    case 6:
        roundTrip<Message>(bytes);
        break;
    case 7:
        // A realtime frame as the dispatcher reads it.
        if (const auto ev = WsEvent::fromFrame(bytes)) {
            (void)ev->hasNeededFields();
            roundTrip<WsEvent>(bytes);
        }
        break;
    }
    return 0;
}
