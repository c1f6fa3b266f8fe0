// Server keys and certificates for TLS on the same port: key slots drawn from a
// process-wide pool (distinct between live servers), a self-signed certificate or one
// issued by the process's test CA, and the key fingerprint clients pin.
#pragma once

#include <QByteArray>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QString>

#include <memory>

namespace localserver {

// One private key (P-256 or RSA-2048) as PEM, with its public key bytes.
struct KeyMaterial {
    QString algorithm;          // "p256" or "rsa"
    QByteArray privatePem;      // PKCS #8
    QByteArray publicBytes;     // 0x04‖X‖Y, or the PKCS #1 RSAPublicKey DER
};

class TlsIdentity {
public:
    TlsIdentity();
    ~TlsIdentity();

    static bool validSlot(const QString &slot);
    // Selects (making when needed) the slot's key and issues a certificate for it. "" or error.
    QString use(const QString &slot, bool testCa);
    // Serves given PEM files instead of a slot. "" or error.
    QString useFiles(const QString &certFile, const QString &keyFile);

    QString slot() const { return m_slot; }
    bool testCa() const { return m_testCa; }
    QString fingerprint() const;       // base64 SHA-256 of publicKeyBytes()
    QByteArray publicKeyBytes() const { return m_publicBytes; }
    QSslCertificate certificate() const { return m_cert; }
    QSslConfiguration configuration() const;

    // Keys of this identity by slot, for the data file; adopt() puts them back.
    QMap<QString, KeyMaterial> keys() const { return m_keys; }
    void adopt(const QMap<QString, KeyMaterial> &keys);

    static QSslCertificate testCaCertificate();
    static QString fingerprintOf(const QByteArray &publicBytes);
    // Public key bytes of a PEM certificate's key (for tests and checks).
    static QByteArray publicBytesOfCertificate(const QByteArray &pem);

private:
    QString m_slot;
    bool m_testCa = false;
    QMap<QString, KeyMaterial> m_keys;
    QSslCertificate m_cert;
    QSslKey m_key;
    QByteArray m_publicBytes;
};

} // namespace localserver
