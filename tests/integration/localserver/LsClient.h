// Small independent clients for the local server's own tests: blocking HTTP over
// QNetworkAccessManager (TLS accepted only for an expected key fingerprint), raw
// sockets, a WebSocket that collects events, and the fingerprint and signing helpers.
#pragma once

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QWebSocket>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

namespace ls {

struct Reply {
    // Stays 0 when no HTTP response arrived, for example after a refused connection.
    int status = 0;
    QByteArray body;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QList<QNetworkReply::RawHeaderPair> headers;
    // A body that is not a JSON object gives an empty object, and errorText() is then an empty
    // string.
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
    QString errorText() const { return json().value(QStringLiteral("error")).toString(); }
    // Names match without regard to case. The first match wins, and a missing header gives a null
    // array.
    QByteArray header(const QByteArray &name) const
    {
        for (const auto &[k, v] : headers)
            if (k.compare(name, Qt::CaseInsensitive) == 0)
                return v;
        return {};
    }
};

// Fingerprint of a certificate's key: base64 SHA-256 of 0x04‖X‖Y or the PKCS #1 RSA key.
inline QString fingerprintOf(const QSslCertificate &cert)
{
    const QByteArray der = cert.toDer();
    // d2i_X509 moves the pointer it is given, so it gets this separate one and not the array's
    // own.
    const unsigned char *p = reinterpret_cast<const unsigned char *>(der.constData());
    X509 *x = d2i_X509(nullptr, &p, der.size());
    // An unreadable certificate gives an empty string. The TLS handlers below require a non-empty
    // pin, so this result can never match.
    if (!x)
        return {};
    unsigned char *out = nullptr;
    // With a null output pointer OpenSSL allocates the buffer, which must be released with
    // OPENSSL_free after the copy. The key from X509_get0_pubkey is borrowed from x and is not
    // freed separately.
    const int len = i2d_PublicKey(X509_get0_pubkey(x), &out);
    QByteArray bytes(reinterpret_cast<const char *>(out), len);
    OPENSSL_free(out);
    X509_free(x);
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toBase64());
}

class Http {
public:
    QString pin; // TLS: accept exactly this fingerprint
    QString token;

    // Blocks the caller but runs a local event loop, so a server living in the same thread can
    // still answer.
    Reply call(const QByteArray &method, const QUrl &url, const QByteArray &body = {}, int timeoutMs = 10000)
    {
        QNetworkRequest req(url);
        if (!token.isEmpty())
            req.setRawHeader("Authorization", "Bearer " + token.toLatin1());
        // Tests for null, not empty: the default body sends no content type, while an empty but
        // non-null array does.
        if (!body.isNull())
            req.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        QNetworkReply *r = m_nam.sendCustomRequest(req, method, body);
        // Errors can be ignored only while this signal is being handled; otherwise the handshake
        // fails. Without a pin, every certificate error stands.
        QObject::connect(r, &QNetworkReply::sslErrors, r, [this, r](const QList<QSslError> &) {
            if (!pin.isEmpty() && fingerprintOf(r->sslConfiguration().peerCertificate()) == pin)
                r->ignoreSslErrors();
        });
        QEventLoop loop;
        QObject::connect(r, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        // abort() makes the reply finish, which ends the loop, and the caller sees the
        // cancellation in error. The loop is the timer's context, so the callback cannot run once
        // this call has returned and the reply may be gone.
        QTimer::singleShot(timeoutMs, &loop, [r] { r->abort(); });
        // A reply that had already finished would not signal again, and the loop would then have
        // nothing but the time-out to end it.
        if (!r->isFinished())
            loop.exec();
        Reply out;
        out.status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        out.body = r->readAll();
        out.error = r->error();
        out.headers = r->rawHeaderPairs();
        r->deleteLater();
        return out;
    }

private:
    QNetworkAccessManager m_nam;
};

// Sends raw bytes and collects everything until the peer closes (or the time-out).
inline QByteArray rawExchange(quint16 port, const QByteArray &bytes, int timeoutMs = 5000)
{
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, port);
    if (!s.waitForConnected(timeoutMs))
        return {};
    // The bytes are only queued here; the event loop below sends them.
    s.write(bytes);
    QByteArray got;
    QEventLoop loop;
    QObject::connect(&s, &QTcpSocket::readyRead, &loop, [&] { got += s.readAll(); });
    QObject::connect(&s, &QTcpSocket::disconnected, &loop, &QEventLoop::quit);
    // On a time-out the bytes collected so far are returned, so the result alone does not show
    // whether the peer closed.
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    got += s.readAll();
    return got;
}

// A WebSocket client that keeps every event it receives.
class Ws : public QObject {
public:
    QWebSocket socket;
    QList<QJsonObject> events;
    QString pin;

    Ws()
    {
        // Text that is not a JSON object is still kept, as an empty object without a type.
        connect(&socket, &QWebSocket::textMessageReceived, this,
                [this](const QString &t) { events << QJsonDocument::fromJson(t.toUtf8()).object(); });
        connect(&socket, &QWebSocket::sslErrors, this, [this](const QList<QSslError> &) {
            if (!pin.isEmpty() && fingerprintOf(socket.sslConfiguration().peerCertificate()) == pin)
                socket.ignoreSslErrors();
        });
    }
    // Either signal ends the wait, so a failed attempt need not use up the five seconds. The
    // socket's final state gives the result.
    bool open(const QUrl &url)
    {
        bool done = false;
        const auto a = connect(&socket, &QWebSocket::connected, this, [&] { done = true; });
        const auto b = connect(&socket, &QWebSocket::disconnected, this, [&] { done = true; });
        socket.open(url);
        (void)QTest::qWaitFor([&] { return done; }, 5000);
        // The two handlers hold a reference to the local done, so they must be gone before this
        // function returns.
        disconnect(a);
        disconnect(b);
        return socket.state() == QAbstractSocket::ConnectedState;
    }
    QList<QJsonObject> ofType(const QString &type) const
    {
        QList<QJsonObject> out;
        for (const QJsonObject &e : events)
            if (e.value(QStringLiteral("type")).toString() == type)
                out << e;
        return out;
    }
    // Counts from the first event ever kept, not from this call. An earlier event satisfies it at
    // once; to wait for a second one, pass a count of 2.
    bool waitFor(const QString &type, int count = 1, int timeoutMs = 5000)
    {
        return QTest::qWaitFor([&] { return ofType(type).size() >= count; }, timeoutMs);
    }
    void send(const QJsonObject &o) { socket.sendTextMessage(QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact))); }
};

// A fresh P-256 key; pubkey = base64 of the 65-byte point; sign = base64 DER ECDSA-SHA256.
class DeviceKey {
public:
    DeviceKey() : m_key(EVP_EC_gen("P-256")) {}
    ~DeviceKey() { EVP_PKEY_free(m_key); }
    QString pubkey() const
    {
        unsigned char *out = nullptr;
        // The uncompressed point takes 1 + 32 + 32 = 65 bytes.
        const int len = i2d_PublicKey(m_key, &out);
        const QByteArray b(reinterpret_cast<const char *>(out), len);
        OPENSSL_free(out);
        return QString::fromLatin1(b.toBase64());
    }
    QString sign(const QByteArray &message) const
    {
        EVP_MD_CTX *ctx = EVP_MD_CTX_new();
        size_t len = 0;
        EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, m_key);
        // This first call, without a buffer, only asks for the largest possible signature size;
        // the second one signs and sets len to the real size.
        EVP_DigestSign(ctx, nullptr, &len, reinterpret_cast<const unsigned char *>(message.constData()), message.size());
        QByteArray sig(int(len), 0);
        EVP_DigestSign(ctx, reinterpret_cast<unsigned char *>(sig.data()), &len,
                       reinterpret_cast<const unsigned char *>(message.constData()), message.size());
        EVP_MD_CTX_free(ctx);
        // A DER signature varies in length: the buffer may hold 72 bytes while the signature takes
        // 70, and the unused end must not be encoded.
        sig.truncate(int(len));
        return QString::fromLatin1(sig.toBase64());
    }

private:
    EVP_PKEY *m_key;
};

// Starts a TLS handshake and tells whether it completed (waits on signals, not on a period).
inline bool tlsHandshake(QSslSocket &sock, quint16 port)
{
    // A failed handshake returns the socket to the unconnected state, which ends the wait early.
    // Certificate settings and error handling must be set on the socket by the caller beforehand.
    sock.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
    (void)QTest::qWaitFor([&] { return sock.isEncrypted() || sock.state() == QAbstractSocket::UnconnectedState; }, 5000);
    return sock.isEncrypted();
}

// Even an empty object gives the two bytes {}, so a body made here always gets the JSON content
// type in Http::call.
inline QByteArray json(const QJsonObject &o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }

} // namespace ls
