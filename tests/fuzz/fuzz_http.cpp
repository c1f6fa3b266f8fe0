// The local chat server's HTTP/1.1 request reader: the head (request line and
// headers) and a chunked body. Refusals carry a status; what is accepted keeps
// within the body limit and never reads past the bytes it was given.
#include "FuzzSupport.h"

#include "net/Http.h"

using namespace localserver;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = fuzzBytes(data, size);
    constexpr qint64 maxBody = 4096;
    const qsizetype end = bytes.indexOf("\r\n\r\n");
    const QByteArray head = end < 0 ? bytes : bytes.left(end);
    HttpRequest req;
    const HeadReading reading = parseRequestHead(head, req, maxBody);
    if (reading.status != 0) {
        FUZZ_CHECK(reading.status == 400 || reading.status == 413 || reading.status == 501);
        FUZZ_CHECK(!reading.error.isEmpty());
        return 0;
    }
    FUZZ_CHECK(req.target.startsWith('/'));
    FUZZ_CHECK(reading.contentLength >= 0 && reading.contentLength <= maxBody);
    (void)req.query(QStringLiteral("limit"));
    (void)req.hasQuery(QStringLiteral("before"));
    (void)req.header("Authorization");
    if (reading.chunked && end >= 0) {
        const QByteArray rest = bytes.mid(end + 4);
        const ChunkedReading body = decodeChunkedBody(rest, maxBody);
        if (body.result == ChunkedReading::Done) {
            FUZZ_CHECK(body.consumed > 0 && body.consumed <= rest.size());
            FUZZ_CHECK(body.body.size() <= maxBody);
        } else if (body.result == ChunkedReading::Error) {
            FUZZ_CHECK(body.status == 400 || body.status == 413);
        }
    }
    return 0;
}
