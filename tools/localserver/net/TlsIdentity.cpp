/*
 * Makes and loads the private keys and X.509 certificates for TLS, using OpenSSL to build them and
 * PEM text to pass them to Qt's classes. An identity gets a slot's key from a pool shared by the
 * process and guarded by poolLock, and its destructor returns the keys there. use() issues a new
 * certificate on each call but keeps the slot's key, so a slot's fingerprint stays the same until
 * adopt() replaces the key. configuration() hands out what use() or useFiles() loaded, so one of
 * them has to come first.
 */
#include "net/TlsIdentity.h"

#include <QCryptographicHash>
#include <QFile>
#include <QList>
#include <QMutex>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace localserver {

namespace {

QByteArray bioBytes(BIO *bio)
{
    char *data = nullptr;
    // The pointer refers to memory inside the BIO, so the bytes are copied here and callers free
    // the BIO only afterwards.
    const long len = BIO_get_mem_data(bio, &data);
    return QByteArray(data, int(len));
}

EVP_PKEY *readKey(const QByteArray &pem)
{
    BIO *bio = BIO_new_mem_buf(pem.constData(), int(pem.size()));
    EVP_PKEY *k = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    return k;
}

QByteArray publicBytesOf(EVP_PKEY *k)
{
    // With a null pointer i2d_PublicKey allocates the buffer itself, hence the OPENSSL_free. A
    // P-256 key gives 1 + 32 + 32 = 65 bytes.
    unsigned char *der = nullptr;
    const int len = i2d_PublicKey(k, &der);
    if (len <= 0)
        return {};
    QByteArray out(reinterpret_cast<const char *>(der), len);
    OPENSSL_free(der);
    return out;
}

KeyMaterial generate(const QString &algorithm)
{
    EVP_PKEY *k = algorithm == QLatin1String("rsa") ? EVP_RSA_gen(2048) : EVP_EC_gen("P-256");
    KeyMaterial m;
    m.algorithm = algorithm;
    // A failed generation leaves privatePem empty; use() notices it when readKey() returns null.
    if (!k)
        return m;
    BIO *bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, k, nullptr, nullptr, 0, nullptr, nullptr);
    m.privatePem = bioBytes(bio);
    BIO_free(bio);
    m.publicBytes = publicBytesOf(k);
    EVP_PKEY_free(k);
    return m;
}

// Keys no live server holds, by algorithm; reused before new ones are made (RSA is slow).
QMutex poolLock;
QList<KeyMaterial> freeKeys;
QList<QByteArray> liveKeys; // public bytes of keys in use

KeyMaterial takeFromPool(const QString &algorithm)
{
    {
        QMutexLocker lock(&poolLock);
        for (qsizetype i = 0; i < freeKeys.size(); ++i)
            if (freeKeys[i].algorithm == algorithm) {
                KeyMaterial m = freeKeys.takeAt(i);
                liveKeys.append(m.publicBytes);
                return m;
            }
    }
    // Generated outside the lock, whose scope has ended above, so a slow RSA key does not hold up
    // other threads.
    KeyMaterial m = generate(algorithm);
    QMutexLocker lock(&poolLock);
    liveKeys.append(m.publicBytes);
    return m;
}

void giveBack(const KeyMaterial &m)
{
    QMutexLocker lock(&poolLock);
    liveKeys.removeOne(m.publicBytes);
    freeKeys.append(m);
}

struct TestCa {
    QByteArray keyPem;
    QByteArray certPem;
};

X509 *makeCertificate(EVP_PKEY *subjectKey, EVP_PKEY *issuerKey, X509 *issuerCert, const char *cn, bool ca,
                      bool loopbackNames)
{
    X509 *x = X509_new();
    X509_set_version(x, 2);
    unsigned char serial[16];
    RAND_bytes(serial, sizeof serial);
    // Clears the top bit so that the serial stays positive in 16 DER bytes: 0xFF becomes 0x7F.
    serial[0] &= 0x7F;
    BIGNUM *bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(x));
    BN_free(bn);
    // Starts a day in the past, so a client whose clock is somewhat behind accepts it.
    X509_gmtime_adj(X509_getm_notBefore(x), -24 * 3600);
    X509_gmtime_adj(X509_getm_notAfter(x), 3650L * 24 * 3600);
    X509_set_pubkey(x, subjectKey);
    X509_NAME *name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>(cn), -1, -1, 0);
    // Without an issuer certificate the subject's own name is used, which makes it self-signed
    // when issuerKey is the same key.
    X509_set_issuer_name(x, issuerCert ? X509_get_subject_name(issuerCert) : name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The context must point at the certificate with its public key set, as the "hash" value of
    // the subject key identifier is computed from that key.
    X509V3_set_ctx(&ctx, issuerCert ? issuerCert : x, x, nullptr, nullptr, 0);
    auto addExt = [&](int nid, const char *value) {
        X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
        if (ext) {
            X509_add_ext(x, ext, -1);
            X509_EXTENSION_free(ext);
        }
    };
    if (ca) {
        addExt(NID_basic_constraints, "critical,CA:TRUE");
        addExt(NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        addExt(NID_basic_constraints, "CA:FALSE");
        addExt(NID_ext_key_usage, "serverAuth");
    }
    addExt(NID_subject_key_identifier, "hash");
    if (loopbackNames)
        addExt(NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1,IP:::1");
    else
        addExt(NID_subject_alt_name, "DNS:velloran-localserver.invalid");
    // Signing comes last because the signature covers the names, dates, key and extensions set
    // above.
    X509_sign(x, issuerKey, EVP_sha256());
    return x;
}

QByteArray certPem(X509 *x)
{
    BIO *bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, x);
    QByteArray out = bioBytes(bio);
    BIO_free(bio);
    return out;
}

const TestCa &processTestCa()
{
    // Built once, on the first call, and kept as PEM; the static's initialisation is thread-safe,
    // and all identities of the process share this CA.
    static const TestCa ca = [] {
        TestCa c;
        const KeyMaterial m = generate(QStringLiteral("p256"));
        c.keyPem = m.privatePem;
        EVP_PKEY *k = readKey(m.privatePem);
        X509 *x = makeCertificate(k, k, nullptr, "Velloran local test CA", true, false);
        c.certPem = certPem(x);
        X509_free(x);
        EVP_PKEY_free(k);
        return c;
    }();
    return ca;
}

} // namespace

TlsIdentity::TlsIdentity() = default;

TlsIdentity::~TlsIdentity()
{
    for (const KeyMaterial &m : std::as_const(m_keys))
        giveBack(m);
}

bool TlsIdentity::validSlot(const QString &slot)
{
    static const QStringList kSlots{QStringLiteral("p256-a"), QStringLiteral("p256-b"), QStringLiteral("rsa-a"),
                                   QStringLiteral("rsa-b")};
    return kSlots.contains(slot);
}

void TlsIdentity::adopt(const QMap<QString, KeyMaterial> &keys)
{
    for (auto it = keys.begin(); it != keys.end(); ++it) {
        if (!validSlot(it.key()) || it->privatePem.isEmpty())
            continue;
        // The slot's previous key goes back to the pool. giveBack() takes poolLock itself, so it
        // must run before the lock below; the mutex is not recursive.
        if (m_keys.contains(it.key()))
            giveBack(m_keys.value(it.key()));
        m_keys.insert(it.key(), *it);
        QMutexLocker lock(&poolLock);
        liveKeys.append(it->publicBytes);
    }
}

QString TlsIdentity::use(const QString &slot, bool withTestCa)
{
    if (!validSlot(slot))
        return QStringLiteral("unknown key slot \"%1\" (p256-a, p256-b, rsa-a, rsa-b)").arg(slot);
    // The slot name's prefix picks the algorithm: rsa-b asks the pool for rsa, p256-a for p256. A
    // key once taken stays in m_keys for later calls.
    if (!m_keys.contains(slot))
        m_keys.insert(slot, takeFromPool(slot.startsWith(QLatin1String("rsa")) ? QStringLiteral("rsa")
                                                                              : QStringLiteral("p256")));
    const KeyMaterial &m = m_keys[slot];
    EVP_PKEY *k = readKey(m.privatePem);
    if (!k)
        return QStringLiteral("cannot make a TLS key");
    X509 *x = nullptr;
    if (withTestCa) {
        const TestCa &ca = processTestCa();
        EVP_PKEY *caKey = readKey(ca.keyPem);
        BIO *bio = BIO_new_mem_buf(ca.certPem.constData(), int(ca.certPem.size()));
        X509 *caCert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
        BIO_free(bio);
        x = makeCertificate(k, caKey, caCert, "velloran-localserver.invalid", false, true);
        X509_free(caCert);
        EVP_PKEY_free(caKey);
    } else {
        x = makeCertificate(k, k, nullptr, "velloran-localserver.invalid", false, false);
    }
    const QByteArray pem = certPem(x);
    X509_free(x);
    EVP_PKEY_free(k);
    m_cert = QSslCertificate(pem, QSsl::Pem);
    m_key = QSslKey(m.privatePem, m.algorithm == QLatin1String("rsa") ? QSsl::Rsa : QSsl::Ec, QSsl::Pem);
    if (m_cert.isNull() || m_key.isNull())
        return QStringLiteral("cannot load the generated TLS certificate");
    m_publicBytes = m.publicBytes;
    m_slot = slot;
    m_testCa = withTestCa;
    return {};
}

QString TlsIdentity::useFiles(const QString &certFile, const QString &keyFile)
{
    QFile cf(certFile), kf(keyFile);
    if (!cf.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot read %1: %2").arg(certFile, cf.errorString());
    if (!kf.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot read %1: %2").arg(keyFile, kf.errorString());
    const QByteArray certBytes = cf.readAll(), keyBytes = kf.readAll();
    EVP_PKEY *k = readKey(keyBytes);
    if (!k)
        return QStringLiteral("%1 holds no private key").arg(keyFile);
    // QSslKey has to be told the algorithm, so OpenSSL parses the key first; whatever is not RSA
    // is passed on as EC.
    const bool rsa = EVP_PKEY_get_base_id(k) == EVP_PKEY_RSA;
    EVP_PKEY_free(k);
    m_cert = QSslCertificate(certBytes, QSsl::Pem);
    m_key = QSslKey(keyBytes, rsa ? QSsl::Rsa : QSsl::Ec, QSsl::Pem);
    if (m_cert.isNull() || m_key.isNull())
        return QStringLiteral("cannot load %1 and %2").arg(certFile, keyFile);
    m_publicBytes = publicBytesOfCertificate(certBytes);
    m_slot = QStringLiteral("file");
    return {};
}

QString TlsIdentity::fingerprint() const { return fingerprintOf(m_publicBytes); }

QString TlsIdentity::fingerprintOf(const QByteArray &publicBytes)
{
    if (publicBytes.isEmpty())
        return {};
    return QString::fromLatin1(QCryptographicHash::hash(publicBytes, QCryptographicHash::Sha256).toBase64());
}

QByteArray TlsIdentity::publicBytesOfCertificate(const QByteArray &pem)
{
    BIO *bio = BIO_new_mem_buf(pem.constData(), int(pem.size()));
    X509 *x = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    if (!x)
        return {};
    // The key is borrowed from the certificate and must not be freed; its bytes are copied before
    // X509_free.
    EVP_PKEY *k = X509_get0_pubkey(x);
    const QByteArray out = k ? publicBytesOf(k) : QByteArray();
    X509_free(x);
    return out;
}

QSslConfiguration TlsIdentity::configuration() const
{
    QSslConfiguration c = QSslConfiguration::defaultConfiguration();
    c.setLocalCertificate(m_cert);
    c.setPrivateKey(m_key);
    c.setPeerVerifyMode(QSslSocket::VerifyNone);
    c.setProtocol(QSsl::TlsV1_2OrLater);
    // HTTP/1.1 is the only protocol offered in ALPN, so a client that also speaks HTTP/2 does not
    // choose it.
    c.setAllowedNextProtocols({QByteArrayLiteral("http/1.1")});
    return c;
}

QSslCertificate TlsIdentity::testCaCertificate() { return QSslCertificate(processTestCa().certPem, QSsl::Pem); }

} // namespace localserver
