/*
 * Checks the signature of an update record and computes SHA-256 digests, both through OpenSSL.
 * signedText() builds the exact bytes a signature covers, verify() tests them against a PEM public
 * key such as the one builtInPublicKey() reads, and Sha256 hashes data handed over in pieces.
 * verify() answers false for an unusable key just as for a signature that does not match.
 */
#include "UpdateSignature.h"

#include <QFile>
#include <QRegularExpression>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

namespace UpdateSignature {

QByteArray signedText(qint64 build, const QString &version, const QString &url, const QString &sha256)
{
    // The signer must produce the same bytes: build 12 and version 1.3 begin with
    // "velloran-update-v1\n12\n1.3\n", and no newline follows the last field. A change in order or
    // prefix makes existing signatures fail.
    return QByteArrayLiteral("velloran-update-v1\n") + QByteArray::number(build) + '\n' + version.toUtf8() + '\n'
        + url.toUtf8() + '\n' + sha256.toUtf8();
}

bool verify(const QByteArray &message, const QByteArray &derSignature, const QByteArray &publicKeyPem)
{
    if (derSignature.isEmpty() || publicKeyPem.isEmpty())
        return false;
    // The BIO reads the caller's bytes in place; the parsed key no longer needs it, so it is freed
    // right after.
    BIO *bio = BIO_new_mem_buf(publicKeyPem.constData(), int(publicKeyPem.size()));
    if (!bio)
        return false;
    EVP_PKEY *key = PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    if (!key)
        return false;
    bool ok = false;
    // Only a P-256 EC key is accepted.
    char group[64] = {};
    // OpenSSL's name for P-256 is "prime256v1"; a key on another curve, such as secp384r1, leaves
    // ok false.
    size_t groupLen = 0;
    if (EVP_PKEY_is_a(key, "EC")
        && EVP_PKEY_get_utf8_string_param(key, "group", group, sizeof group, &groupLen) == 1
        && qstrcmp(group, "prime256v1") == 0) {
        if (EVP_MD_CTX *ctx = EVP_MD_CTX_new()) {
            // Compared with 1 because OpenSSL reports errors with other values, some of them
            // negative, which would otherwise count as true.
            if (EVP_DigestVerifyInit(ctx, nullptr, EVP_sha256(), nullptr, key) == 1)
                ok = EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char *>(derSignature.constData()),
                                      size_t(derSignature.size()),
                                      reinterpret_cast<const unsigned char *>(message.constData()),
                                      size_t(message.size()))
                    == 1;
            EVP_MD_CTX_free(ctx);
        }
    }
    EVP_PKEY_free(key);
    return ok;
}

QByteArray builtInPublicKey()
{
    QFile f(QStringLiteral(":/velloran/update/update-signing.pub.pem"));
    // If the resource cannot be opened, the empty key makes verify() return false.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

bool isSha256Hex(const QString &text)
{
    // Lower case only, the form hexDigest() gives, so the two compare as plain strings.
    static const QRegularExpression re(QStringLiteral("^[0-9a-f]{64}$"));
    return re.match(text).hasMatch();
}

struct Sha256::Ctx {
    EVP_MD_CTX *md = nullptr;
    // Freeing null does nothing, so this also holds after hexDigest() has released the context.
    ~Ctx() { EVP_MD_CTX_free(md); }
};

Sha256::Sha256() : m_ctx(std::make_unique<Ctx>())
{
    m_ctx->md = EVP_MD_CTX_new();
    // A context that cannot be set up is dropped; a null md is what add() and hexDigest() test
    // for.
    if (m_ctx->md && EVP_DigestInit_ex(m_ctx->md, EVP_sha256(), nullptr) != 1) {
        EVP_MD_CTX_free(m_ctx->md);
        m_ctx->md = nullptr;
    }
}

Sha256::~Sha256() = default;

void Sha256::add(const char *data, qsizetype size)
{
    if (m_ctx->md && size > 0)
        EVP_DigestUpdate(m_ctx->md, data, size_t(size));
}

// Ends the hash and can be used once: the context is released, so a second call gives an empty
// string and a later add() is ignored. A digest of 32 bytes gives 64 characters.
QString Sha256::hexDigest()
{
    if (!m_ctx->md)
        return {};
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    const bool ok = EVP_DigestFinal_ex(m_ctx->md, out, &len) == 1;
    EVP_MD_CTX_free(m_ctx->md);
    m_ctx->md = nullptr;
    if (!ok)
        return {};
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(out), int(len)).toHex());
}

} // namespace UpdateSignature
