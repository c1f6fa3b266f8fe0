// Trust checks of the self-updater: the manifest's signature and the
// archive's SHA-256 digest (OpenSSL 3, EVP).
#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

namespace UpdateSignature {

// The UTF-8 text a manifest's "signature" covers.
QByteArray signedText(qint64 build, const QString &version, const QString &url, const QString &sha256);

// True when derSignature is a valid ECDSA P-256 / SHA-256 signature of message
// under the PEM public key. Any malformed input gives false.
bool verify(const QByteArray &message, const QByteArray &derSignature, const QByteArray &publicKeyPem);

// The public key built into the app (a resource); the only key the updater trusts.
QByteArray builtInPublicKey();

// 64 lower-case hex digits.
bool isSha256Hex(const QString &text);

// SHA-256 over data that arrives in pieces.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256 &) = delete;
    Sha256 &operator=(const Sha256 &) = delete;

    void add(const char *data, qsizetype size);
    void add(const QByteArray &data) { add(data.constData(), data.size()); }
    // Lower-case hex digest; the object is spent afterwards.
    QString hexDigest();

private:
    struct Ctx;
    std::unique_ptr<Ctx> m_ctx;
};

} // namespace UpdateSignature
