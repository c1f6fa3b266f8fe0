/*
 * Keeps a persistent map from host:port to a key fingerprint and decides whether a presented
 * certificate matches it. NetSession looks up the pin during a handshake and calls acceptPinned(),
 * which hashes the leaf's public key and compares. A change goes into the map under the lock, then
 * a copy is written to the settings and cached connections are dropped. Because the key is hashed
 * and not the certificate, a renewed certificate with the same key still matches.
 */
#include "Pins.h"

#include "NetSession.h"
#include "util/Defaults.h"

#include <QCryptographicHash>
#include <QMutexLocker>
#include <QVariantMap>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include <cstdio>
#include <memory>

namespace {

const QString kPinsKey = QStringLiteral("serverPins");

std::unique_ptr<PinRegistry> &instanceSlot()
{
    static std::unique_ptr<PinRegistry> p;
    return p;
}

std::function<void(const QString &)> &mismatchHook()
{
    static std::function<void(const QString &)> hook;
    return hook;
}

// The EC point in uncompressed form, converting a compressed one.
std::optional<QByteArray> uncompressedPoint(X509_PUBKEY *xpk, const unsigned char *pk, int len)
{
    // 0x04 marks an uncompressed point. On P-256 that is 65 bytes, against 33 starting with 0x02
    // or 0x03 when compressed; bringing both to one form gives one key one fingerprint.
    if (len > 0 && pk[0] == 0x04)
        return QByteArray(reinterpret_cast<const char *>(pk), len);
    EVP_PKEY *key = X509_PUBKEY_get0(xpk);  // owned by xpk
    if (!key)
        return std::nullopt;
    // The conversion format is a setting on the key object, so it is changed on a duplicate and
    // the certificate's own key stays as it was.
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> copy(EVP_PKEY_dup(key), EVP_PKEY_free);
    if (!copy
        || EVP_PKEY_set_utf8_string_param(copy.get(), OSSL_PKEY_PARAM_EC_POINT_CONVERSION_FORMAT, "uncompressed") != 1)
        return std::nullopt;
    size_t size = 0;
    // With a null buffer this call only reports the size; the second one fills the buffer.
    if (EVP_PKEY_get_octet_string_param(copy.get(), OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, nullptr, 0, &size) != 1)
        return std::nullopt;
    QByteArray out(qsizetype(size), Qt::Uninitialized);
    if (EVP_PKEY_get_octet_string_param(copy.get(), OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY,
                                        reinterpret_cast<unsigned char *>(out.data()), size, &size) != 1)
        return std::nullopt;
    out.resize(qsizetype(size));
    if (out.isEmpty() || out.at(0) != 0x04)
        return std::nullopt;
    return out;
}

} // namespace

// --- PinRegistry ------------------------------------------------------------------

PinRegistry &PinRegistry::shared()
{
    auto &slot = instanceSlot();
    if (!slot)
        slot.reset(new PinRegistry);
    return *slot;
}

// Destroys the previous registry, so a reference obtained from shared() must not be kept across
// this call.
void PinRegistry::reloadForTesting()
{
    instanceSlot().reset(new PinRegistry);
}

PinRegistry::PinRegistry()
{
    const QVariant stored = Defaults::standard().value(kPinsKey);
    if (stored.typeId() != QMetaType::QVariantMap)
        return;
    const QVariantMap map = stored.toMap();
    // Filled apart from m_pins, so that an early return leaves the registry empty and not half
    // loaded.
    QMap<QString, QString> pins;
    for (auto it = map.begin(); it != map.end(); ++it) {
        if (it.value().typeId() != QMetaType::QString)
            return;  // any value that is not text: start empty
        pins.insert(it.key(), it.value().toString());
    }
    m_pins = pins;
}

QString PinRegistry::hostPort(const QUrl &url)
{
    // The key always names a port: an https or wss URL for host "chat" without one gives
    // "chat:443", any other scheme "chat:80".
    int port = url.port(-1);
    if (port < 0) {
        const QString scheme = url.scheme();
        port = (scheme == QLatin1String("https") || scheme == QLatin1String("wss")) ? 443 : 80;
    }
    return url.host() + QLatin1Char(':') + QString::number(port);
}

std::optional<QString> PinRegistry::pin(const QString &hostPort) const
{
    QMutexLocker lock(&m_lock);
    const auto it = m_pins.constFind(hostPort);
    if (it == m_pins.cend())
        return std::nullopt;
    return *it;
}

// Replaces an existing pin. The settings are written after the lock is released, so pin() lookups
// don't wait for the write.
void PinRegistry::setPin(const QString &fingerprint, const QString &hostPort)
{
    QMap<QString, QString> copy;
    {
        QMutexLocker lock(&m_lock);
        m_pins.insert(hostPort, fingerprint);
        copy = m_pins;
    }
    store(copy);
}

// The test and the insert share one lock, so of two concurrent callers only one gets true. An
// existing pin is kept, and false is returned even when the fingerprint is the same.
bool PinRegistry::pinIfAbsent(const QString &fingerprint, const QString &hostPort)
{
    QMap<QString, QString> copy;
    {
        QMutexLocker lock(&m_lock);
        if (m_pins.contains(hostPort))
            return false;
        m_pins.insert(hostPort, fingerprint);
        copy = m_pins;
    }
    store(copy);
    return true;
}

void PinRegistry::removePin(const QString &hostPort)
{
    QMap<QString, QString> copy;
    {
        QMutexLocker lock(&m_lock);
        m_pins.remove(hostPort);
        copy = m_pins;
    }
    store(copy);
}

void PinRegistry::store(const QMap<QString, QString> &copy)
{
    QVariantMap map;
    for (auto it = copy.begin(); it != copy.end(); ++it)
        map.insert(it.key(), it.value());
    Defaults::standard().setValue(kPinsKey, map);
    // No connection opened under the old rule may be reused.
    NetSession::dropCachedConnections();
}

// Only http URLs whose own host:port is pinned change. Port 80 is written out because https would
// otherwise default to 443: "chat" pinned as "chat:80" must still look up "chat:80" after the
// switch.
QUrl PinRegistry::upgraded(const QUrl &url) const
{
    if (url.scheme() != QLatin1String("http"))
        return url;
    if (!pin(hostPort(url)))
        return url;
    QUrl out = url;
    out.setScheme(QStringLiteral("https"));
    if (url.port(-1) < 0)
        out.setPort(80);
    return out.isValid() ? out : url;
}

// --- fingerprint and decision ---------------------------------------------------

namespace Pins {

std::optional<QString> fingerprintOfDer(const QByteArray &der)
{
    // d2i_X509 advances the pointer it is given, hence a separate variable.
    const auto *p = reinterpret_cast<const unsigned char *>(der.constData());
    std::unique_ptr<X509, decltype(&X509_free)> cert(d2i_X509(nullptr, &p, long(der.size())), X509_free);
    if (!cert)
        return std::nullopt;
    X509_PUBKEY *xpk = X509_get_X509_PUBKEY(cert.get());
    if (!xpk)
        return std::nullopt;
    ASN1_OBJECT *alg = nullptr;
    const unsigned char *pk = nullptr;
    int len = 0;
    // pk points into the certificate, so cert has to outlive every use of it.
    if (X509_PUBKEY_get0_param(&alg, &pk, &len, nullptr, xpk) != 1 || !pk || len <= 0)
        return std::nullopt;
    QByteArray raw;
    // Only EC and RSA keys have a fingerprint; another type, such as Ed25519, gives nullopt, which
    // acceptPinned() treats as a mismatch.
    switch (OBJ_obj2nid(alg)) {
    case NID_X9_62_id_ecPublicKey: {
        auto point = uncompressedPoint(xpk, pk, len);
        if (!point)
            return std::nullopt;
        raw = *point;
        break;
    }
    case NID_rsaEncryption:
    case NID_rsassaPss:
        raw = QByteArray(reinterpret_cast<const char *>(pk), len);  // RSAPublicKey DER
        break;
    default:
        return std::nullopt;
    }
    // The hash covers the bare key bytes without the algorithm header around them, so it differs
    // from a hash of the whole SubjectPublicKeyInfo. The 32 bytes become 44 base64 characters.
    return QString::fromLatin1(QCryptographicHash::hash(raw, QCryptographicHash::Sha256).toBase64());
}

std::optional<QString> fingerprint(const QSslCertificate &leaf)
{
    if (leaf.isNull())
        return std::nullopt;
    return fingerprintOfDer(leaf.toDer());
}

QString mismatchLine(const QString &hostPort)
{
    return QStringLiteral("PinningDelegate: KEY MISMATCH for ") + hostPort + QStringLiteral(" \u2014 refusing connection");
}

void setMismatchHook(std::function<void(const QString &)> hook)
{
    mismatchHook() = std::move(hook);
}

// False has two meanings: no pin, which is not reported, or a failed match, which is. Callers
// therefore look up the pin first and leave unpinned hosts to Qt's verdict.
bool acceptPinned(const QString &hostPort, const QSslCertificate &leaf)
{
    const auto pinned = PinRegistry::shared().pin(hostPort);
    if (!pinned)
        return false;
    const auto fp = fingerprint(leaf);
    if (fp && *fp == *pinned)
        return true;
    reportMismatch(hostPort);
    return false;
}

void reportMismatch(const QString &hostPort)
{
    const QString line = mismatchLine(hostPort);
    // A hook that is set replaces the console output.
    if (mismatchHook()) {
        mismatchHook()(line);
    } else {
        std::fputs(line.toUtf8().constData(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }
}

} // namespace Pins
