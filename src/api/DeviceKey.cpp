/*
 * Keeps one P-256 private key in the secret store, as base64 of its PKCS#8 DER form, and signs
 * with it. publicKeyB64() and sign() both get the key through findOrCreate(), which makes it on
 * first use while holding a lock, so overlapping calls can't create two different keys. The key is
 * parsed afresh for each call and not kept in a global. publicKeyOfPkcs8() and verify() work on
 * their arguments alone. OpenSSL failures come back as nullopt or false.
 */
#include "DeviceKey.h"

#include "AsyncMutex.h"
#include "SecretStore.h"
#include "models/BuildConfig.h"

#include <QDebug>

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

namespace {

using PKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

// One lock for the whole process, whichever store a caller passes in.
AsyncMutex &findOrCreateLock()
{
    static AsyncMutex m;
    return m;
}

// Takes the oldest queued error, then empties the queue so that a later failure doesn't report a
// leftover. An empty queue gives "?".
QString opensslError()
{
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0)
        return QStringLiteral("?");
    char buf[256];
    ERR_error_string_n(code, buf, sizeof buf);
    return QString::fromLatin1(buf);
}

PKey fromPkcs8(const QByteArray &der)
{
    // d2i_AutoPrivateKey advances the pointer it is given, so it gets a local one. Bytes that
    // don't parse yield a null key.
    const auto *p = reinterpret_cast<const unsigned char *>(der.constData());
    return PKey(d2i_AutoPrivateKey(nullptr, &p, long(der.size())), EVP_PKEY_free);
}

std::optional<QByteArray> toPkcs8(EVP_PKEY *key)
{
    std::unique_ptr<PKCS8_PRIV_KEY_INFO, decltype(&PKCS8_PRIV_KEY_INFO_free)> info(EVP_PKEY2PKCS8(key),
                                                                                    PKCS8_PRIV_KEY_INFO_free);
    if (!info)
        return std::nullopt;
    // A null pointer makes OpenSSL allocate the output buffer, which must then be released here.
    unsigned char *out = nullptr;
    const int len = i2d_PKCS8_PRIV_KEY_INFO(info.get(), &out);
    if (len <= 0)
        return std::nullopt;
    QByteArray der(reinterpret_cast<const char *>(out), len);
    // Overwrites the private key bytes before freeing them; a plain free would leave them in
    // memory.
    OPENSSL_clear_free(out, size_t(len));
    return der;
}

std::optional<QByteArray> encodedPublicKey(EVP_PKEY *key)
{
    size_t size = 0;
    // The first call only asks for the size, the second fills the buffer.
    if (EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, nullptr, 0, &size) != 1)
        return std::nullopt;
    QByteArray out(qsizetype(size), Qt::Uninitialized);
    if (EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY,
                                        reinterpret_cast<unsigned char *>(out.data()), size, &size) != 1)
        return std::nullopt;
    out.resize(qsizetype(size));
    // An uncompressed P-256 point is the byte 0x04 plus 32 bytes each for X and Y, 65 in all. The
    // 33-byte compressed form is refused.
    if (out.size() != 65 || out.at(0) != 0x04)
        return std::nullopt;
    return out;
}

// Finds the stored key, or creates and stores one when the store has none.
QCoro::Task<std::optional<QByteArray>> findOrCreate(std::shared_ptr<SecretStore> store)
{
    auto &lock = findOrCreateLock();
    co_await lock.lock();
    // Releases the lock on each co_return and on an exception. A caller waiting meanwhile then
    // runs its own read and finds the key just stored.
    struct Unlock {
        AsyncMutex &m;
        ~Unlock() { m.unlock(); }
    } unlock{lock};

    const auto found = co_await store->read(DeviceKey::itemKey());
    // The stored text isn't checked here: if it holds no valid key, fromPkcs8() fails later, and
    // the entry is not replaced.
    if (found.status == SecretStore::ReadStatus::Found)
        co_return QByteArray::fromBase64(found.value.toLatin1());
    // A failed read is not the same as no key: creating one now could overwrite a key that is
    // already registered.
    if (found.status == SecretStore::ReadStatus::Error || !store->isPersistent())
        co_return std::nullopt;  // try again at the next launch

    PKey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"), EVP_PKEY_free);
    if (!key) {
        qWarning().noquote() << QStringLiteral("[Velloran] DeviceKey create failed: ") + opensslError();
        co_return std::nullopt;
    }
    auto der = toPkcs8(key.get());
    if (!der) {
        qWarning().noquote() << QStringLiteral("[Velloran] DeviceKey create failed: ") + opensslError();
        co_return std::nullopt;
    }
    // The result is awaited because a key may only be handed out once the store has confirmed it.
    const bool kept = co_await store->write(DeviceKey::itemKey(), QString::fromLatin1(der->toBase64()));
    if (!kept) {
        // Not kept by the keyring: drop it, so no token is bound to a key of this run only.
        co_await store->remove(DeviceKey::itemKey());
        qWarning().noquote() << QStringLiteral("[Velloran] DeviceKey create failed: the keyring did not store the key");
        co_return std::nullopt;
    }
    co_return der;
}

// A null store stands for the shared one.
std::shared_ptr<SecretStore> orShared(std::shared_ptr<SecretStore> store)
{
    return store ? store : SecretStore::shared();
}

} // namespace

namespace DeviceKey {

QString itemKey()
{
    return Config::appId() + QStringLiteral(".device-key");
}

// The 65-byte point becomes 88 base64 characters, the form verify() takes.
std::optional<QString> publicKeyOfPkcs8(const QByteArray &pkcs8Der)
{
    PKey key = fromPkcs8(pkcs8Der);
    if (!key)
        return std::nullopt;
    auto point = encodedPublicKey(key.get());
    if (!point)
        return std::nullopt;
    return QString::fromLatin1(point->toBase64());
}

QCoro::Task<std::optional<QString>> publicKeyB64(std::shared_ptr<SecretStore> store)
{
    auto der = co_await findOrCreate(orShared(std::move(store)));
    if (!der)
        co_return std::nullopt;
    co_return publicKeyOfPkcs8(*der);
}

QCoro::Task<std::optional<QString>> sign(QByteArray data, std::shared_ptr<SecretStore> store)
{
    auto der = co_await findOrCreate(orShared(std::move(store)));
    if (!der)
        co_return std::nullopt;
    PKey key = fromPkcs8(*der);
    // Must follow the parse: the key object has its own copy by now, so the DER bytes can be wiped
    // before signing.
    der->fill('\0');
    if (!key)
        co_return std::nullopt;
    MdCtx ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1)
        co_return std::nullopt;
    size_t size = 0;
    const auto *bytes = reinterpret_cast<const unsigned char *>(data.constData());
    // With no output buffer this call only reports the largest possible signature size.
    if (EVP_DigestSign(ctx.get(), nullptr, &size, bytes, size_t(data.size())) != 1)
        co_return std::nullopt;
    QByteArray sig(qsizetype(size), Qt::Uninitialized);
    if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char *>(sig.data()), &size, bytes, size_t(data.size())) != 1)
        co_return std::nullopt;
    // A DER-encoded ECDSA signature varies in length and is often shorter than that maximum.
    // Without the cut, uninitialized bytes would end up in the base64 text.
    sig.resize(qsizetype(size));
    co_return QString::fromLatin1(sig.toBase64());
}

// The counterpart of sign(): SHA-256 with ECDSA over the same data, key and signature both in
// base64.
bool verify(const QString &publicKeyB64, const QByteArray &data, const QString &signatureB64)
{
    const QByteArray point = QByteArray::fromBase64(publicKeyB64.toLatin1());
    const QByteArray sig = QByteArray::fromBase64(signatureB64.toLatin1());
    // Build a P-256 public key from the encoded point.
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> pctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr),
                                                                      EVP_PKEY_CTX_free);
    if (!pctx || EVP_PKEY_fromdata_init(pctx.get()) != 1)
        return false;
    // The parameters point into the bytes of point and don't copy them, so point must live until
    // EVP_PKEY_fromdata has run. The group name is needed because the point alone doesn't name its
    // curve.
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, const_cast<char *>("P-256"), 0),
        OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, const_cast<char *>(point.constData()),
                                          size_t(point.size())),
        OSSL_PARAM_construct_end(),
    };
    EVP_PKEY *raw = nullptr;
    if (EVP_PKEY_fromdata(pctx.get(), &raw, EVP_PKEY_PUBLIC_KEY, params) != 1)
        return false;
    PKey key(raw, EVP_PKEY_free);
    MdCtx ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1)
        return false;
    // Compared with 1 because OpenSSL returns 0 for a mismatch and may return a negative value for
    // other errors, which would count as true in a plain test.
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char *>(sig.constData()), size_t(sig.size()),
                            reinterpret_cast<const unsigned char *>(data.constData()), size_t(data.size()))
        == 1;
}

} // namespace DeviceKey
