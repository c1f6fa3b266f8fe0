// The installation's P-256 signing key, kept in the secret store.
//
// The private key is stored as PKCS#8 DER in base64 under "<app id>.device-key"
// and read again on every use (it is in memory only while a signature is made).
// A key is created only when the store answers "not found" and can keep it: a
// lookup error, or a store without keyring, gives no key, so no server binds a
// token to a key that would be gone at the next start.
#pragma once

#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

class SecretStore;

namespace DeviceKey {

// The secret store item that holds the key.
QString itemKey();

// The public key: base64 of the 65-byte uncompressed point (88 characters).
QCoro::Task<std::optional<QString>> publicKeyB64(std::shared_ptr<SecretStore> store = {});
// Base64 of the DER ECDSA P-256 / SHA-256 signature over `data`.
QCoro::Task<std::optional<QString>> sign(QByteArray data, std::shared_ptr<SecretStore> store = {});

// Pure helpers (tests verify with them).
std::optional<QString> publicKeyOfPkcs8(const QByteArray &pkcs8Der);
bool verify(const QString &publicKeyB64, const QByteArray &data, const QString &signatureB64);

} // namespace DeviceKey
