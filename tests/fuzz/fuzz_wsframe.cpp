// The local chat server's WebSocket frame reader, fed in pieces: each frame it
// reads, written again and read by a fresh reader, gives the same frame.
#include "FuzzSupport.h"

#include "net/WebSocketConnection.h"

using namespace localserver;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const QByteArray bytes = fuzzBytes(data + 1, size - 1);
    const qsizetype step = 1 + data[0] % 64;  // the size of the pieces the socket delivers
    WsFrameDecoder decoder(1 << 16);
    for (qsizetype at = 0; at < bytes.size(); at += step) {
        decoder.feed(bytes.mid(at, step));
        for (;;) {
            WsFrame f;
            const auto r = decoder.next(&f);
            if (r == WsFrameDecoder::Error) {
                FUZZ_CHECK(decoder.closeCode() == 1002 || decoder.closeCode() == 1009);
                return 0;
            }
            if (r == WsFrameDecoder::NeedMore)
                break;
            FUZZ_CHECK(f.masked);
            FUZZ_CHECK(f.payload.size() <= (1 << 16));
            WsFrameDecoder again;
            again.feed(wsEncodeFrame(f.opcode, f.payload, f.fin, QByteArrayLiteral("\x01\x80\x7f\xff")));
            WsFrame g;
            FUZZ_CHECK(again.next(&g) == WsFrameDecoder::Frame);
            FUZZ_CHECK(g.fin == f.fin && g.opcode == f.opcode && g.payload == f.payload);
        }
    }
    return 0;
}
