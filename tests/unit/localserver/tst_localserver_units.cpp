// The local server's building blocks: the WebSocket frame codec, the JSON body
// reader's texts, the loopback check and the key fingerprints.
#include "core/JsonBody.h"
#include "net/Listener.h"
#include "net/TlsIdentity.h"
#include "net/WebSocketConnection.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using namespace localserver;

// Calls the server's parts directly, with no connection opened. Most tests are driven by a table:
// the slot ending in _data fills the rows, and the slot of the same name runs once for each,
// fetching its columns by name and type, so the two must change together. The decoder is fed
// mainly with frames from wsEncodeFrame, plus a few written out as bytes. The fingerprint test
// reads certificates, keys and expected values from the fixture folder, whose path
// VELLORAN_FIXTURES_DIR must supply as a string literal at build time.
static QString fixturePath(const QString &name) { return QStringLiteral(VELLORAN_FIXTURES_DIR "/localserver/") + name; }

class TestLocalServerUnits : public QObject {
    Q_OBJECT
private slots:
    // The sizes sit on both sides of each change in how a length is written: 125 is the last to
    // fit the 7-bit field, 126 to 65535 take 16 bits, and 65536 is the first to need 64.
    void frameDecoding_data()
    {
        QTest::addColumn<int>("size");
        QTest::newRow("empty") << 0;
        QTest::newRow("7-bit") << 125;
        QTest::newRow("16-bit") << 126;
        QTest::newRow("16-bit max") << 65535;
        QTest::newRow("64-bit") << 65536;
    }
    void frameDecoding()
    {
        QFETCH(int, size);
        QByteArray payload(size, Qt::Uninitialized);
        // A varying pattern, so that lost, shifted or wrongly unmasked bytes show. The value wraps
        // at 256: i = 37 gives 259, stored as 3.
        for (int i = 0; i < size; ++i)
            payload[i] = char(i * 7);
        const QByteArray frame = wsEncodeFrame(2, payload, true, QByteArray("\x01\x80\xFF\x10", 4));
        // Fed whole and, for small frames, byte by byte.
        for (int step : {int(frame.size()), 1}) {
            // The 126-byte row still runs byte by byte, so a 16-bit length arriving in pieces is
            // covered.
            if (step == 1 && size > 200)
                continue;
            // The default size limit has to admit the largest row, 65536 bytes.
            WsFrameDecoder dec;
            WsFrame f;
            WsFrameDecoder::Result r = WsFrameDecoder::NeedMore;
            for (int pos = 0; pos < frame.size(); pos += step) {
                // Checks the result of the piece before: the frame may come out only with its last
                // byte, not earlier.
                QCOMPARE(r, WsFrameDecoder::NeedMore);
                dec.feed(frame.mid(pos, step));
                r = dec.next(&f);
            }
            QCOMPARE(r, WsFrameDecoder::Frame);
            QCOMPARE(f.opcode, 2);
            QVERIFY(f.fin && f.masked);
            QCOMPARE(f.payload, payload);
            // The frame was taken out whole, with nothing left over to be read as another.
            QCOMPARE(dec.next(&f), WsFrameDecoder::NeedMore);
        }
    }

    // Each row breaks one rule and names the close code it must lead to: 1002 for a protocol
    // error, 1009 for a message that is too big.
    void frameErrors_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<qint64>("max");
        QTest::addColumn<int>("code");
        const QByteArray mask("\x01\x02\x03\x04", 4);
        // With no mask given the encoder leaves the frame unmasked, which this decoder must
        // refuse.
        QTest::newRow("unmasked") << wsEncodeFrame(1, "hi") << qint64(1000) << 1002;
        // 0xC1 is the final bit, the first reserved bit and opcode 1; 0x80 is the mask bit with
        // length 0.
        QTest::newRow("reserved bit") << QByteArray("\xC1\x80", 2) + mask << qint64(1000) << 1002;
        QTest::newRow("opcode 3") << wsEncodeFrame(3, "x", true, mask) << qint64(1000) << 1002;
        QTest::newRow("opcode 11") << wsEncodeFrame(11, "x", true, mask) << qint64(1000) << 1002;
        // Control frames such as a ping must be in one piece and carry at most 125 bytes; the next
        // row is one byte over.
        QTest::newRow("fragmented ping") << wsEncodeFrame(9, "x", false, mask) << qint64(1000) << 1002;
        QTest::newRow("ping over 125") << wsEncodeFrame(9, QByteArray(126, 'x'), true, mask) << qint64(1000) << 1002;
        // Valid but for its size, one byte above the limit of 1000.
        QTest::newRow("over the limit") << wsEncodeFrame(2, QByteArray(1001, 'x'), true, mask) << qint64(1000) << 1009;
        // 0xFF announces a masked frame with a 64-bit length, whose top bit must be 0. The answer
        // is 1002 and not 1009, so this counts as malformed and not as too big. The explicit 10 is
        // needed, since the text would otherwise end at its first zero byte.
        QTest::newRow("64-bit top bit") << QByteArray("\x82\xFF\x80\x00\x00\x00\x00\x00\x00\x00", 10) + mask << qint64(1000)
                                        << 1002;
    }
    void frameErrors()
    {
        QFETCH(QByteArray, frame);
        QFETCH(qint64, max);
        QFETCH(int, code);
        WsFrameDecoder dec(max);
        dec.feed(frame);
        WsFrame f;
        QCOMPARE(dec.next(&f), WsFrameDecoder::Error);
        QCOMPARE(dec.closeCode(), code);
    }

    void acceptKeyIsTheRfcExample()
    {
        // The key is passed as its base64 text; the accept value is made from that text, not from
        // the decoded bytes.
        QCOMPARE(wsAcceptKey("dGhlIHNhbXBsZSBub25jZQ=="), QByteArray("s3pPLMBiTxaQ9kYGzzhZRbK+xOo="));
    }

    // "kind" picks the reader to call. An empty "error" means the read succeeds, and a final *
    // stands for details that are not compared.
    void jsonBodyTexts_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("error");
        QTest::newRow("string ok") << QByteArray(R"({"text":"a"})") << "text" << "str" << "";
        QTest::newRow("string missing") << QByteArray("{}") << "text" << "str" << "missing \"text\"";
        // A null counts as missing, not as a wrong type.
        QTest::newRow("string null") << QByteArray(R"({"text":null})") << "text" << "str" << "missing \"text\"";
        QTest::newRow("string wrong") << QByteArray(R"({"text":5})") << "text" << "str" << "\"text\" must be a string";
        QTest::newRow("int whole double") << QByteArray(R"({"n":42.0})") << "n" << "int" << "";
        // One above 2^53, which a double cannot hold: read through one, it would come back as
        // 9007199254740992.
        QTest::newRow("int past 2^53") << QByteArray(R"({"n":9007199254740993})") << "n" << "int" << "";
        QTest::newRow("int fraction") << QByteArray(R"({"n":42.5})") << "n" << "int" << "\"n\" must be an integer";
        QTest::newRow("int text") << QByteArray(R"({"n":"42"})") << "n" << "int" << "\"n\" must be an integer";
        QTest::newRow("bool wrong") << QByteArray(R"({"b":1})") << "b" << "bool" << "\"b\" must be a boolean";
        // One wrong element refuses the whole list.
        QTest::newRow("list wrong") << QByteArray(R"({"l":[1,"x"]})") << "l" << "list" << "\"l\" must be an array of integers";
        QTest::newRow("array body") << QByteArray("[1]") << "x" << "str" << "body is not a JSON object: an array";
        QTest::newRow("broken body") << QByteArray("{x") << "x" << "str" << "body is not a JSON object: *";
    }
    void jsonBodyTexts()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, key);
        QFETCH(QString, kind);
        QFETCH(QString, error);
        QString got;
        try {
            // Inside the try, because a body that is no JSON object is refused here already,
            // before a key is read.
            const JsonBody b(body);
            if (kind == "str")
                b.str(key);
            else if (kind == "int")
                QCOMPARE(b.integer(key), body.contains("900719") ? Q_INT64_C(9007199254740993) : 42);
            else if (kind == "bool")
                b.boolean(key);
            else
                b.intList(key);
        } catch (const HttpError &e) {
            QCOMPARE(e.status, 400);
            got = e.text;
        }
        // The * itself counts in error.size(), so the text after the prefix must be at least two
        // characters long.
        if (error.endsWith('*'))
            QVERIFY2(got.startsWith(error.chopped(1)) && got.size() > error.size(), qPrintable(got));
        else
            QCOMPARE(got, error);
    }

    // An empty address means the host is refused.
    void loopbackCheck_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("address");
        QTest::newRow("127.0.0.1") << "127.0.0.1" << "127.0.0.1";
        QTest::newRow("127.255.0.9") << "127.255.0.9" << "127.255.0.9";
        QTest::newRow("localhost") << "localhost" << "127.0.0.1";
        QTest::newRow("LOCALHOST") << "LOCALHOST" << "127.0.0.1";
        QTest::newRow("::1") << "::1" << "::1";
        QTest::newRow("[::1]") << "[::1]" << "::1";
        // The wildcard addresses, here and "::" below, stand for all interfaces and so must not
        // pass.
        QTest::newRow("0.0.0.0") << "0.0.0.0" << "";
        QTest::newRow("128.0.0.1") << "128.0.0.1" << "";
        QTest::newRow("::") << "::" << "";
        QTest::newRow("mapped") << "::ffff:127.0.0.1" << "";
        // Beginning with "localhost" is not enough.
        QTest::newRow("name") << "localhost.example" << "";
    }
    void loopbackCheck()
    {
        QFETCH(QString, host);
        QFETCH(QString, address);
        const QHostAddress a = loopbackAddress(host);
        QCOMPARE(a.isNull() ? QString() : a.toString(), address);
    }

    // The kind is both the start of the fixture file names and the key in fingerprints.json.
    void fingerprintsMatchTheOpensslCommandLine_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("P-256") << "p256";
        QTest::newRow("RSA") << "rsa";
    }
    void fingerprintsMatchTheOpensslCommandLine()
    {
        QFETCH(QString, kind);
        QFile f(fixturePath("fingerprints.json"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QJsonObject expected = QJsonDocument::fromJson(f.readAll()).object();
        TlsIdentity id;
        QCOMPARE(id.useFiles(fixturePath(kind + "-cert.pem"), fixturePath(kind + "-key.pem")),
                 QString());
        QCOMPARE(id.fingerprint(), expected.value(kind).toString());
        // 44 characters is the padded base64 form of 32 bytes.
        QCOMPARE(id.fingerprint().size(), 44);
        if (kind == "p256") {
            // An uncompressed P-256 point: the byte 4, then two coordinates of 32 bytes each.
            QCOMPARE(id.publicKeyBytes().size(), 65);
            QCOMPARE(id.publicKeyBytes().at(0), '\x04');
        }
    }

    // Two identities given the same slot name must still end up with different keys, also after
    // one of them moves to another slot.
    void keySlotsDifferBetweenLiveServers()
    {
        TlsIdentity a, b;
        QCOMPARE(a.use("p256-a", false), QString());
        QCOMPARE(b.use("p256-a", false), QString());
        QVERIFY(a.fingerprint() != b.fingerprint());
        QCOMPARE(a.use("p256-b", false), QString());
        QVERIFY(a.fingerprint() != b.fingerprint());
        // A key kind that is not supported comes back as an error text; the calls above return an
        // empty string on success.
        QVERIFY(!a.use("dsa-a", false).isEmpty());
        // Read after the refused call, so that failure must leave a certificate in place.
        QCOMPARE(a.certificate().subjectInfo(QSslCertificate::CommonName).value(0), QString("velloran-localserver.invalid"));
    }
};

QTEST_GUILESS_MAIN(TestLocalServerUnits)
#include "tst_localserver_units.moc"
