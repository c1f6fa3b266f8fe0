// Pure parts of the client layer: pin keys and upgrades, URL building and query
// encoding, error texts, reply checks, the device key, the secret store and the
// installation id.
#include "TestSupport.h"

#include "api/Api.h"
#include "api/DeviceKey.h"
#include "api/Pins.h"
#include "api/SecretStore.h"
#include "store/InstallationId.h"
#include "util/Defaults.h"
#include "util/Util.h"

#include <QCoro/QCoroTask>
#include <QCryptographicHash>
#include <QTest>
#include <QUrlQuery>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

using namespace Qt::StringLiterals;

// Qt Test runs every private slot here as a test, calling init() before each one and again before
// each data row. A slot whose name ends in _data fills a table, and the slot without the suffix
// runs once per row and fetches the columns by name. The pin registry and the settings are
// process-wide, so init() swaps both for fresh ones and the order of the tests does not matter.
// The secret store and device key tests instead build an in-memory backend of their own and pass
// it from store to store to imitate restarts.
class TstApi : public QObject {
    Q_OBJECT
private slots:
    // A large reply decoded in a worker fails with the same error text as on this thread.
    void workerDecodeKeepsTheErrorText_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("not json") << QByteArray("{\"me\":");
        // The byte 0xff cannot occur in valid UTF-8, so the structure is fine and only the text is
        // bad.
        QTest::newRow("invalid UTF-8") << QByteArray("{\"users\":[],\"chats\":[],\"x\":\"\xff\"}");
        QTest::newRow("wrong type deep") << QByteArray("{\"users\":[{\"id\":1,\"username\":2}],\"chats\":[]}");
        // 1.5 is valid JSON and a number, so the failure has to come from the check that an id is
        // whole.
        QTest::newRow("fraction") << QByteArray("{\"users\":[{\"id\":1.5,\"username\":\"a\"}],\"chats\":[]}");
        // The 600 nested arrays are balanced and sit in an extra member, so nothing but their
        // depth can make this body fail.
        QTest::newRow("nested too deep") << ("{\"users\":[],\"chats\":[],\"x\":" + QByteArray(600, '[') + QByteArray(600, ']') + "}");
        // Text only Qt's parser takes (a raw control character) is read the lenient way, with the same paths.
        QTest::newRow("lenient text, wrong type") << QByteArray("{\"users\":[{\"id\":1,\"username\":\"a\x01\"},{\"id\":\"2\"}],\"chats\":[]}");
    }
    void workerDecodeKeepsTheErrorText()
    {
        QFETCH(QByteArray, body);
        // Stays empty if the decode below does not throw. The check after the catch then stops the
        // row, because two empty texts would compare equal and prove nothing.
        QString here;
        try {
            Json::decode<BootstrapResponse>(body);
        } catch (const Json::DecodeError &e) {
            here = e.message();
        }
        QVERIFY(!here.isEmpty());
        auto future = Api::decodeInWorker<BootstrapResponse>(body);
        // Blocks this thread without running its event loop, so the worker has to finish without
        // help from here.
        future.waitForFinished();
        QString worker;
        try {
            // Taking the result and unpacking it both happen inside the try, so a failure of the
            // worker surfaces on this thread as the same exception type as the direct call.
            Api::takeDecoded<BootstrapResponse>(future.result());
        } catch (const Json::DecodeError &e) {
            worker = e.message();
        }
        QCOMPARE(worker, here);
    }
    void init();
    void hostPort_data();
    void hostPort();
    void upgraded_data();
    void upgraded();
    void pinsPersistWholeAndIgnoreBadShapes();
    void pinIfAbsentNeverReplaces();
    void fingerprintOfCertificateKey();
    void endpointUrl_data();
    void endpointUrl();
    void queryValuesArriveAsTyped();
    void wsUrl_data();
    void wsUrl();
    void friendlyMessages_data();
    void friendlyMessages();
    void errorBodies_data();
    void errorBodies();
    void successBodies();
    void pairingPayload_data();
    void pairingPayload();
    void deviceKeyCreatesOnceAndSigns();
    void deviceKeyOnlyWhenTheStoreCanKeepIt();
    void secretStoreCacheAndOrder();
    void secretStoreRefusalKeepsValueInMemory();
    void secretStoreSessionOnly();
    void installationId();

private:
    // Holds the settings of the current test and is replaced by init().
    std::unique_ptr<TestSupport::TempSettings> m_settings;
};

void TstApi::init()
{
    // The old object must be gone before the new one is built. Assignment alone would construct
    // the new one first and then run the old destructor while the new settings are in use.
    m_settings.reset();
    m_settings = std::make_unique<TestSupport::TempSettings>();
    // Comes after the settings are replaced, so that the registry rereads its table from the new
    // ones and drops the pins of the test before.
    PinRegistry::reloadForTesting();
}

// A pin key is the lower-case host, a colon and the port. A missing port becomes 443 for https and
// wss and 80 for the other schemes listed, even for a file URL with no host, which gives ":80".
void TstApi::hostPort_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("key");
    QTest::newRow("https default") << "https://Example.COM/x" << "example.com:443";
    QTest::newRow("wss default") << "wss://h/ws" << "h:443";
    QTest::newRow("http default") << "http://h" << "h:80";
    QTest::newRow("ws default") << "ws://h" << "h:80";
    QTest::newRow("explicit port") << "https://h:8391" << "h:8391";
    // The brackets of an IPv6 literal are not part of the key, so the last colon is the one that
    // separates the port.
    QTest::newRow("ipv6") << "https://[::1]:9000/" << "::1:9000";
    QTest::newRow("no host") << "file:///tmp/x" << ":80";
}

void TstApi::hostPort()
{
    QFETCH(QString, url);
    QFETCH(QString, key);
    QCOMPARE(PinRegistry::hostPort(QUrl(url)), key);
}

// An http URL turns into https only when its own host and port are pinned; path and query are
// carried over.
void TstApi::upgraded_data()
{
    QTest::addColumn<QString>("pinKey");
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    QTest::newRow("pinned port") << "127.0.0.1:8391" << "http://127.0.0.1:8391/p?q=1" << "https://127.0.0.1:8391/p?q=1";
    // The missing port means 80 under http and matches the pin. It has to be written out in the
    // result, since https without a port would go to 443.
    QTest::newRow("default port written out") << "127.0.0.1:80" << "http://127.0.0.1" << "https://127.0.0.1:80";
    QTest::newRow("https unchanged") << "127.0.0.1:8391" << "https://127.0.0.1:8391" << "https://127.0.0.1:8391";
    QTest::newRow("other port unchanged") << "127.0.0.1:8391" << "http://127.0.0.1:8392" << "http://127.0.0.1:8392";
    QTest::newRow("not pinned") << "other:80" << "http://127.0.0.1" << "http://127.0.0.1";
}

void TstApi::upgraded()
{
    QFETCH(QString, pinKey);
    QFETCH(QString, in);
    QFETCH(QString, out);
    // The fingerprint comes first and the host key second. Both are strings, so swapping them
    // would still compile.
    PinRegistry::shared().setPin(u"fp"_s, pinKey);
    QCOMPARE(PinRegistry::shared().upgraded(QUrl(in)).toString(), out);
}

void TstApi::pinsPersistWholeAndIgnoreBadShapes()
{
    auto &pins = PinRegistry::shared();
    pins.setPin(u"A"_s, u"h:1"_s);
    pins.setPin(u"B"_s, u"h:2"_s);
    pins.removePin(u"h:1"_s);
    const QVariantMap stored = Defaults::standard().value(u"serverPins"_s).toMap();
    // The stored map goes from host key to fingerprint and is compared whole, so the removed h:1
    // must be gone from the settings too.
    QCOMPARE(stored, (QVariantMap{{u"h:2"_s, u"B"_s}}));

    // Forgets the table in memory, so the lookups below can only be answered from what was saved.
    PinRegistry::reloadForTesting();
    QCOMPARE(PinRegistry::shared().pin(u"h:2"_s), std::optional<QString>(u"B"_s));
    QVERIFY(!PinRegistry::shared().pin(u"h:1"_s));

    // A value that is not text: the table starts empty, silently.
    Defaults::standard().setValue(u"serverPins"_s, QVariantMap{{u"h:2"_s, u"B"_s}, {u"h:3"_s, 7}});
    PinRegistry::reloadForTesting();
    // The h:2 entry is well formed, yet it is dropped as well: one bad value (the 7 under h:3)
    // discards the whole table, not just its own entry.
    QVERIFY(!PinRegistry::shared().pin(u"h:2"_s));
    Defaults::standard().setValue(u"serverPins"_s, u"not a map"_s);
    PinRegistry::reloadForTesting();
    QVERIFY(!PinRegistry::shared().pin(u"h:2"_s));
}

// The result tells whether the pin was stored: true for the first fingerprint, false once the host
// key has one, and the first stays in place.
void TstApi::pinIfAbsentNeverReplaces()
{
    auto &pins = PinRegistry::shared();
    QVERIFY(pins.pinIfAbsent(u"first"_s, u"h:1"_s));
    QVERIFY(!pins.pinIfAbsent(u"second"_s, u"h:1"_s));
    QCOMPARE(pins.pin(u"h:1"_s), std::optional<QString>(u"first"_s));
}

namespace {
// A self-signed certificate over `key`, as DER.
QByteArray selfSigned(EVP_PKEY *key)
{
    // The key stays the caller's to free. The certificate is freed here once its bytes have been
    // copied out.
    X509 *x = X509_new();
    ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
    X509_gmtime_adj(X509_getm_notBefore(x), 0);
    X509_gmtime_adj(X509_getm_notAfter(x), 3600);
    X509_NAME *name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("elsewhere"), -1, -1, 0);
    // Using the subject as issuer makes the certificate self-signed. The name is copied, so the CN
    // entry must be added before this call.
    X509_set_issuer_name(x, name);
    // The key is encoded into the certificate here, in the point format set on it at that moment.
    // This and the other fields have to be in place before signing, because the signature covers
    // them.
    X509_set_pubkey(x, key);
    // Ed25519 does its own hashing, and X509_sign fails for it unless the digest is null. EC and
    // RSA keys need one.
    const bool ed = EVP_PKEY_is_a(key, "ED25519");
    X509_sign(x, key, ed ? nullptr : EVP_sha256());
    unsigned char *out = nullptr;
    // With a null output pointer OpenSSL allocates the buffer itself. QByteArray copies it, so it
    // can be freed right after.
    const int len = i2d_X509(x, &out);
    QByteArray der(reinterpret_cast<const char *>(out), len);
    OPENSSL_free(out);
    X509_free(x);
    return der;
}

QString sha256b64(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toBase64());
}
} // namespace

void TstApi::fingerprintOfCertificateKey()
{
    // EC: over the uncompressed point, also when the certificate carries it compressed.
    EVP_PKEY *ec = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    // An uncompressed P-256 point is 65 bytes: the marker 0x04, then 32 bytes each for X and Y.
    unsigned char point[65];
    size_t len = 0;
    QVERIFY(EVP_PKEY_get_octet_string_param(ec, OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, point, sizeof point, &len) == 1);
    QCOMPARE(len, size_t(65));
    const QString expected = sha256b64(QByteArray(reinterpret_cast<const char *>(point), 65));
    QCOMPARE(Pins::fingerprintOfDer(selfSigned(ec)), std::optional<QString>(expected));
    // Changes only how the same key is written out: the next certificate carries a 33-byte point,
    // which must be expanded before hashing to give the same fingerprint.
    QVERIFY(EVP_PKEY_set_utf8_string_param(ec, OSSL_PKEY_PARAM_EC_POINT_CONVERSION_FORMAT, "compressed") == 1);
    const QByteArray compressed = selfSigned(ec);
    QCOMPARE(Pins::fingerprintOfDer(compressed), std::optional<QString>(expected));
    // SHA-256 gives 32 bytes, which padded Base64 turns into 44 characters.
    QCOMPARE(expected.size(), 44);
    EVP_PKEY_free(ec);

    // RSA: over the PKCS #1 RSAPublicKey DER.
    EVP_PKEY *rsa = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t(2048));
    unsigned char *pkcs1 = nullptr;
    // For an RSA key this writes the bare RSAPublicKey structure, without the algorithm wrapper
    // found in a certificate. Hashing the wrapped form would give another fingerprint.
    const int n = i2d_PublicKey(rsa, &pkcs1);
    QVERIFY(n > 0);
    const QString rsaExpected = sha256b64(QByteArray(reinterpret_cast<const char *>(pkcs1), n));
    OPENSSL_free(pkcs1);
    QCOMPARE(Pins::fingerprintOfDer(selfSigned(rsa)), std::optional<QString>(rsaExpected));
    EVP_PKEY_free(rsa);

    // Any other key type has no fingerprint.
    EVP_PKEY *ed = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    QVERIFY(!Pins::fingerprintOfDer(selfSigned(ed)));
    EVP_PKEY_free(ed);
    // A null certificate gives no fingerprint either.
    QVERIFY(!Pins::fingerprint(QSslCertificate()));
}

void TstApi::endpointUrl_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("query");  // name, value, name, value…
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << "http://h:8391" << "api/login" << QStringList{} << "http://h:8391/api/login";
    QTest::newRow("trailing slash") << "http://h:8391/" << "api/login" << QStringList{} << "http://h:8391/api/login";
    // The path is appended to the base. Ordinary relative URL resolution would replace "pre" and
    // lose the prefix.
    QTest::newRow("prefix kept") << "https://h/pre" << "api/chats/42/messages" << QStringList{}
                                 << "https://h/pre/api/chats/42/messages";
    QTest::newRow("order kept") << "http://h" << "api/chats/42/messages"
                                << QStringList{u"limit"_s, u"20"_s, u"before"_s, u"1000"_s}
                                << "http://h/api/chats/42/messages?limit=20&before=1000";
    // Every reserved character in the value is escaped, even the slash, a space becomes %20 rather
    // than a plus, and é becomes its two UTF-8 bytes, C3 A9.
    QTest::newRow("reserved encoded") << "http://h" << "api/x" << QStringList{u"caption"_s, u"a+b&c=d#e%f g/é"_s}
                                      << "http://h/api/x?caption=a%2Bb%26c%3Dd%23e%25f%20g%2F%C3%A9";
    // A null value still sends the name with an equals sign; the parameter is not left out.
    QTest::newRow("empty value") << "http://h" << "api/x" << QStringList{u"engine"_s, QString()}
                                 << "http://h/api/x?engine=";
}

void TstApi::endpointUrl()
{
    QFETCH(QString, base);
    QFETCH(QString, path);
    QFETCH(QStringList, query);
    QFETCH(QString, expected);
    Api::Query q;
    // Takes the flat list two at a time: four entries give two parameters, and an empty list gives
    // none.
    for (qsizetype i = 0; i + 1 < query.size(); i += 2)
        q.append({query[i], query[i + 1]});
    const QUrl url = Api(QUrl(base)).endpointUrl(path, q);
    QCOMPARE(QString::fromLatin1(url.toEncoded()), expected);
}

void TstApi::queryValuesArriveAsTyped()
{
    const QString typed = u"a+b/c=&x #%é"_s;
    const QUrl url = Api(QUrl(u"http://h"_s)).endpointUrl(u"api/x"_s, {{u"token"_s, typed}});
    // What a server decodes from the wire form.
    const QUrl wire = QUrl::fromEncoded(url.toEncoded());
    QCOMPARE(QUrlQuery(wire.query(QUrl::FullyEncoded)).queryItemValue(u"token"_s, QUrl::FullyDecoded), typed);
    // Many servers read a bare plus in a query as a space, but QUrlQuery leaves it alone, so the
    // round trip above would not notice one. It has to travel as %2B.
    QVERIFY(!url.toEncoded().contains('+'));
}

void TstApi::wsUrl_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("scheme");
    QTest::newRow("https") << "https://127.0.0.1:8391" << "wss";
    QTest::newRow("wss stays secure") << "wss://127.0.0.1:8391" << "wss";
    QTest::newRow("http") << "http://127.0.0.1:8391" << "ws";
    // Only https and wss lead to wss; any other scheme listed here gives ws.
    QTest::newRow("other") << "ftp://127.0.0.1:8391" << "ws";
}

void TstApi::wsUrl()
{
    QFETCH(QString, base);
    QFETCH(QString, scheme);
    // The base carries a query of its own, which must not survive: exactly three items are
    // expected below, and "old" is not among them.
    const auto url = Api(QUrl(base + u"?old=1"_s), u"a+b/c=&x"_s).wsURL();
    QVERIFY(url);
    QCOMPARE(url->scheme(), scheme);
    QCOMPARE(url->path(), u"/ws"_s);
    QCOMPARE(url->port(), 8391);
    // The query is taken in encoded form and decoded per item, so that the & and = inside the
    // token do not split it.
    const QList<QPair<QString, QString>> items = QUrlQuery(url->query(QUrl::FullyEncoded)).queryItems(QUrl::FullyDecoded);
    QCOMPARE(items.size(), 3);
    QCOMPARE(items[0], qMakePair(u"token"_s, u"a+b/c=&x"_s));
    QCOMPARE(items[1], qMakePair(u"device"_s, u"Mac"_s));
    QCOMPARE(items[2], qMakePair(u"app"_s, clientAppVersion()));
    // Without a token there is no socket URL at all.
    QVERIFY(!Api(QUrl(base)).wsURL());
}

// The text depends on the error code, and for some codes on the host. Errors with no wording of
// their own, such as TLS failures and cancelling, return Qt's text unchanged.
void TstApi::friendlyMessages_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("qtText");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("expected");
    const QString reach = u"Can\u2019t reach \u201Cbox\u201D. This server is on your Tailscale network \u2014 check that Tailscale is connected."_s;
    const QString connect = u"Can\u2019t connect to \u201C10.0.0.1\u201D. The server may be down, or you\u2019re off its network (Tailscale)."_s;
    QTest::newRow("dns") << int(QNetworkReply::HostNotFoundError) << u"x"_s << u"box"_s << reach;
    QTest::newRow("refused") << int(QNetworkReply::ConnectionRefusedError) << u"x"_s << u"10.0.0.1"_s << connect;
    QTest::newRow("lost") << int(QNetworkReply::RemoteHostClosedError) << u"x"_s << u"10.0.0.1"_s << connect;
    QTest::newRow("offline") << int(QNetworkReply::TemporaryNetworkFailureError) << u"x"_s << u"h"_s
                             << u"No internet connection."_s;
    // Qt's code says only that the error is unknown while its text says the network is
    // unreachable; the result is the same wording as for being offline.
    QTest::newRow("unreachable") << int(QNetworkReply::UnknownNetworkError) << u"Network unreachable"_s << u"h"_s
                                 << u"No internet connection."_s;
    QTest::newRow("timeout, no host") << int(QNetworkReply::TimeoutError) << u"x"_s << QString()
                                      << u"the server took too long to respond. Check your connection (Tailscale) and try again."_s;
    QTest::newRow("tls") << int(QNetworkReply::SslHandshakeFailedError) << u"SSL handshake failed"_s << u"h"_s
                         << u"SSL handshake failed"_s;
    QTest::newRow("cancel") << int(QNetworkReply::OperationCanceledError) << u"Operation canceled"_s << u"h"_s
                            << u"Operation canceled"_s;
}

void TstApi::friendlyMessages()
{
    // The code travels through the table as an int and is cast back to the enum for the call.
    QFETCH(int, code);
    QFETCH(QString, qtText);
    QFETCH(QString, host);
    QFETCH(QString, expected);
    QCOMPARE(Api::friendlyMessage(QNetworkReply::NetworkError(code), qtText, host), expected);
}

void TstApi::errorBodies_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("message");
    QTest::newRow("error text") << 404 << QByteArray(R"({"error":"no such chat"})") << u"no such chat"_s;
    QTest::newRow("error beside text") << 409 << QByteArray(R"({"error":"taken","hint":"x"})") << u"taken"_s;
    // "error" is text here, but the number beside it spoils the whole body, so the message falls
    // back to the status. The row above shows that an extra text member does no harm.
    QTest::newRow("numeric member") << 400 << QByteArray(R"({"error":"bad","code":3})") << u"HTTP 400"_s;
    QTest::newRow("html") << 500 << QByteArray("<html>oops</html>") << u"HTTP 500"_s;
    QTest::newRow("empty") << 503 << QByteArray() << u"HTTP 503"_s;
    QTest::newRow("no error key") << 403 << QByteArray(R"({"message":"x"})") << u"HTTP 403"_s;
    // A redirect counts as a failure too, not only the 4xx and 5xx codes.
    QTest::newRow("redirect") << 302 << QByteArray() << u"HTTP 302"_s;
}

void TstApi::errorBodies()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, message);
    try {
        Api::decodeResponse<ControlAck>(body, status);
        // Reached only if the call returns normally, so a status wrongly taken as success cannot
        // pass unnoticed.
        QFAIL("no error");
    } catch (const ApiError &e) {
        QCOMPARE(e.message(), message);
    }
}

void TstApi::successBodies()
{
    // A Boolean is never a number; absent and null "ok" leave it unset.
    QCOMPARE(Api::decodeResponse<ControlAck>("{}", 200).ok, std::nullopt);
    QCOMPARE(Api::decodeResponse<ControlAck>(R"({"ok":null})", 200).ok, std::nullopt);
    QCOMPARE(Api::decodeResponse<ControlAck>(R"({"ok":false})", 204).ok, std::optional<bool>(false));
    QVERIFY_THROWS_EXCEPTION(Json::DecodeError, Api::decodeResponse<ControlAck>(R"({"ok":1})", 200));
    // An empty body is an error even with status 200; it is not treated like "{}".
    QVERIFY_THROWS_EXCEPTION(Json::DecodeError, Api::decodeResponse<ControlAck>("", 200));
    // "ok" is a proper Boolean, so the number under "n" alone makes this reply fail.
    QVERIFY_THROWS_EXCEPTION(Json::DecodeError, Api::decodeResponse<Api::Ack>(R"({"ok":true,"n":2})", 200));
    // A literal null is none only where the reply is optional.
    QCOMPARE(Api::decodeResponse<std::optional<TypingResponse>>(" null\n", 200), std::nullopt);
    QVERIFY_THROWS_EXCEPTION(Json::DecodeError, Api::decodeResponse<TypingResponse>("null", 200));
    // Identity: platform optional, fingerprint required.
    const auto id = Api::decodeResponse<Api::ServerIdentityResponse>(R"({"fingerprint":"f","pubkey":"p","platform":null})", 200);
    QCOMPARE(id.fingerprint, u"f"_s);
    QVERIFY(!id.platform);
    QVERIFY_THROWS_EXCEPTION(Json::DecodeError, Api::decodeResponse<Api::ServerIdentityResponse>(R"({"pubkey":"p"})", 200));
    // A token and a user with id and username are not enough for this reply type.
    QVERIFY_THROWS_EXCEPTION(Json::DecodeError,
                             Api::decodeResponse<Api::KeyAuthResponse>(R"({"token":"t","user":{"id":1,"username":"a"}})", 200));
}

void TstApi::pairingPayload_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    // White space around the object is ignored, whereas in the "not an object" row a single stray
    // letter in front makes the text invalid.
    QTest::newRow("surrounded") << u"  \n{\"v\":1,\"url\":\"https://h:1\",\"fp\":\"F\",\"code\":\"C\"}\n "_s << true;
    QTest::newRow("no v") << u"{\"url\":\"u\",\"fp\":\"F\",\"code\":\"C\"}"_s << false;
    // The version must be a JSON number; the text "1" is not converted.
    QTest::newRow("wrong type") << u"{\"v\":\"1\",\"url\":\"u\",\"fp\":\"F\",\"code\":\"C\"}"_s << false;
    QTest::newRow("not an object") << u"x{\"v\":1}"_s << false;
    QTest::newRow("array") << u"[1]"_s << false;
}

void TstApi::pairingPayload()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    const auto p = PairingPayload::parse(text);
    QCOMPARE(bool(p), valid);
    if (p) {
        QCOMPARE(p->url, u"https://h:1"_s);
        // Writing the payload out and parsing it again must give an equal value, which also covers
        // the fields not checked by name.
        QCOMPARE(PairingPayload::parse(p->qrString()), p);
    }
}

void TstApi::deviceKeyCreatesOnceAndSigns()
{
    // The backend plays the keyring and outlives the stores, each of which has its own cache.
    auto backend = std::make_shared<MemorySecretBackend>();
    auto store = std::make_shared<SecretStore>(backend);
    const auto p = QCoro::waitFor(DeviceKey::publicKeyB64(store));
    QVERIFY(p);
    // The public key is a 65-byte uncompressed point: 22 groups of four Base64 characters make 88,
    // and the first byte is the marker 0x04.
    QCOMPARE(p->size(), 88);
    const QByteArray point = QByteArray::fromBase64(p->toLatin1());
    QCOMPARE(point.size(), 65);
    QCOMPARE(point.at(0), char(0x04));
    QCOMPARE(backend->writeCount(), 1);
    QVERIFY(backend->items().contains(DeviceKey::itemKey()));
    QVERIFY(DeviceKey::itemKey().endsWith(u".device-key"_s));

    // A new run (new store, same keyring) finds the same key.
    auto nextRun = std::make_shared<SecretStore>(backend);
    QCOMPARE(QCoro::waitFor(DeviceKey::publicKeyB64(nextRun)), p);
    const auto sig = QCoro::waitFor(DeviceKey::sign("abc", nextRun));
    QVERIFY(sig);
    QVERIFY(DeviceKey::verify(*p, "abc", *sig));
    QVERIFY(!DeviceKey::verify(*p, "abd", *sig));
    // Still the single write from creation: neither finding the key again nor signing with it
    // stores anything.
    QCOMPARE(backend->writeCount(), 1);
}

void TstApi::deviceKeyOnlyWhenTheStoreCanKeepIt()
{
    // Creation refused: nothing, one log line, nothing kept.
    auto backend = std::make_shared<MemorySecretBackend>();
    backend->setMode(MemorySecretBackend::Mode::CreationRefused);
    auto store = std::make_shared<SecretStore>(backend);
    // Expected warnings have to be registered before the call that logs them, and the test fails
    // if one does not appear.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"keyring refused to store"_s));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^\\[Velloran\\] DeviceKey create failed: "_s));
    QVERIFY(!QCoro::waitFor(DeviceKey::publicKeyB64(store)));
    QVERIFY(backend->items().isEmpty());
    // A refused write normally leaves its value in the cache. A device key must not stay there, or
    // it would be used in this run and be gone in the next.
    QVERIFY(!store->cached(DeviceKey::itemKey()));

    // A key exists; the next run finds the keyring locked: nothing, and no new key.
    backend->setMode(MemorySecretBackend::Mode::Normal);
    const auto p = QCoro::waitFor(DeviceKey::publicKeyB64(store));
    QVERIFY(p);
    const int writes = backend->writeCount();
    backend->setMode(MemorySecretBackend::Mode::Locked);
    // A new store starts with an empty cache, so it has to ask the locked keyring; the old one
    // could answer from memory.
    auto lockedRun = std::make_shared<SecretStore>(backend);
    QVERIFY(!QCoro::waitFor(DeviceKey::publicKeyB64(lockedRun)));
    QVERIFY(!QCoro::waitFor(DeviceKey::sign("abc", lockedRun)));
    // A locked keyring must not be mistaken for one without a key, because creating a new key
    // would replace the existing one.
    QCOMPARE(backend->writeCount(), writes);
    backend->setMode(MemorySecretBackend::Mode::Normal);
    // The same store finds the original key once the keyring opens, so the failed read was not
    // remembered as "no key".
    QCOMPARE(QCoro::waitFor(DeviceKey::publicKeyB64(lockedRun)), p);

    // Without a keyring no key is made at all.
    auto sessionOnly = SecretStore::sessionOnly();
    QVERIFY(!QCoro::waitFor(DeviceKey::publicKeyB64(sessionOnly)));
    QVERIFY(!sessionOnly->cached(DeviceKey::itemKey()));
}

void TstApi::secretStoreCacheAndOrder()
{
    auto backend = std::make_shared<MemorySecretBackend>();
    auto store = std::make_shared<SecretStore>(backend);
    QVERIFY(store->isPersistent());
    // Writes land in the cache at once and reach the keyring in call order.
    auto w1 = store->write(u"token"_s, u"one"_s);
    // Started before the first write has been awaited. If the two could overtake each other, the
    // keyring might end up with "one".
    auto w2 = store->write(u"token"_s, u"t+/=é"_s);
    QCOMPARE(store->cached(u"token"_s), std::optional<QString>(u"t+/=é"_s));
    QVERIFY(QCoro::waitFor(std::move(w1)));
    QVERIFY(QCoro::waitFor(std::move(w2)));
    QCOMPARE(backend->items().value(u"token"_s), u"t+/=é"_s);

    auto next = std::make_shared<SecretStore>(backend);
    // The cache lookup does not reach into the keyring; a stored value shows up only after a load
    // or read.
    QVERIFY(!next->cached(u"token"_s));
    // Loading a key that does not exist does not disturb the others in the list.
    QCoro::waitFor(next->load({u"token"_s, u"nothing"_s}));
    QCOMPARE(next->cached(u"token"_s), std::optional<QString>(u"t+/=é"_s));
    QCOMPARE(QCoro::waitFor(next->read(u"nothing"_s)).status, SecretStore::ReadStatus::NotFound);

    QVERIFY(QCoro::waitFor(next->remove(u"token"_s)));
    QVERIFY(!next->cached(u"token"_s));
    QVERIFY(!backend->items().contains(u"token"_s));
}

void TstApi::secretStoreRefusalKeepsValueInMemory()
{
    auto backend = std::make_shared<MemorySecretBackend>();
    backend->setMode(MemorySecretBackend::Mode::Locked);
    auto store = std::make_shared<SecretStore>(backend);
    QTest::ignoreMessage(QtWarningMsg, "[Velloran] The keyring refused to store \"token\"; it is kept in memory for this session");
    QVERIFY(!QCoro::waitFor(store->write(u"token"_s, u"secret-value"_s)));
    // Persistence describes the kind of store, not the outcome of the last write, so it stays true
    // after a refusal.
    QVERIFY(store->isPersistent());
    // The write reported failure, yet the value can still be read in this session because the
    // store keeps it in memory.
    const auto r = QCoro::waitFor(store->read(u"token"_s));
    QCOMPARE(r.status, SecretStore::ReadStatus::Found);
    QCOMPARE(r.value, u"secret-value"_s);
    // A read the keyring refuses is an error, not "not found".
    const auto other = QCoro::waitFor(store->read(u"other"_s));
    QCOMPARE(other.status, SecretStore::ReadStatus::Error);
    QVERIFY(!other.error.isEmpty());
    // The refused secret must not end up in the ordinary settings under its own name.
    QVERIFY(!Defaults::standard().keys().join(u' ').contains(u"token"_s));
}

void TstApi::secretStoreSessionOnly()
{
    auto store = SecretStore::sessionOnly();
    QVERIFY(!store->isPersistent());
    // False means that the value will not outlast the session; the read below still finds it.
    QVERIFY(!QCoro::waitFor(store->write(u"token"_s, u"t"_s)));
    QCOMPARE(QCoro::waitFor(store->read(u"token"_s)).value, u"t"_s);
    // Each call makes a separate store, so a value written to one is not visible in another.
    QCOMPARE(QCoro::waitFor(SecretStore::sessionOnly()->read(u"token"_s)).status, SecretStore::ReadStatus::NotFound);
}

void TstApi::installationId()
{
    resetInstallationIdForTesting();
    // The leading colons are needed because the test slot has the same name and would hide the
    // free function.
    const QString id = ::installationId();
    // 32 hex digits and four hyphens make 36 characters, so the id is stored without braces.
    QCOMPARE(id.size(), 36);
    QCOMPARE(id, id.toUpper());
    QCOMPARE(Defaults::standard().string(u"deviceUUID"_s), id);
    Defaults::setWriteLogEnabled(true);
    // Emptied after the id exists, so the log shows only what the second call writes, which must
    // be nothing.
    Defaults::clearWriteLog();
    QCOMPARE(::installationId(), id);
    QVERIFY(Defaults::writeLog().isEmpty());
    Defaults::setWriteLogEnabled(false);

    // Any text already stored is the id, unchanged.
    Defaults::standard().setValue(u"deviceUUID"_s, u"not-a-uuid"_s);
    // Forgets the id held in memory, so the next call has to take the new text from the settings.
    resetInstallationIdForTesting();
    QCOMPARE(::installationId(), u"not-a-uuid"_s);
    // Leaves no made-up id in memory for code that runs after this test.
    resetInstallationIdForTesting();
}

// Creates the application object before running the tests; waiting on a coroutine runs an event
// loop, which needs one.
QTEST_MAIN(TstApi)
#include "tst_api.moc"
