// Server key pins: trust a self-signed chat server by the fingerprint of its key.
//
// PinRegistry is the one table "host:port" -> fingerprint, kept in Defaults
// under "serverPins". NetSession asks it during every TLS handshake: a pinned
// host:port is accepted exactly when the leaf key has the pinned fingerprint
// (names and dates are not checked); anything else is refused before a byte of
// the request is written. Unpinned hosts get Qt's normal verification.
#pragma once

#include <QMap>
#include <QMutex>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class PinRegistry {
public:
    static PinRegistry &shared();

    // "host:port": the host as QUrl normalises it (lower case, IPv6 without
    // brackets); without an explicit port 443 for "https" and "wss", 80 otherwise.
    static QString hostPort(const QUrl &url);

    std::optional<QString> pin(const QString &hostPort) const;
    // Stores (or replaces) a pin and drops every cached connection.
    void setPin(const QString &fingerprint, const QString &hostPort);
    // Stores a pin only when the key has none; true when it was stored.
    bool pinIfAbsent(const QString &fingerprint, const QString &hostPort);
    // Removes a pin (the table is written even when there was none) and drops cached connections.
    void removePin(const QString &hostPort);

    // An "http" URL whose host:port is pinned becomes "https" on the same port
    // (port 80 written out when the URL had none); anything else is returned unchanged.
    QUrl upgraded(const QUrl &url) const;

    // Test support: forget the table and read "serverPins" again.
    static void reloadForTesting();

private:
    PinRegistry();
    void store(const QMap<QString, QString> &copy);

    mutable QMutex m_lock;
    QMap<QString, QString> m_pins;
};

namespace Pins {

// Base64 (with padding) SHA-256 of the leaf's bare key: the uncompressed EC
// point, or the PKCS#1 RSAPublicKey DER. Any other key type: none.
std::optional<QString> fingerprint(const QSslCertificate &leaf);
std::optional<QString> fingerprintOfDer(const QByteArray &certificateDer);

// The pin decision for one handshake: true when the host:port is pinned and the
// leaf matches. On a mismatch (other key or none) the mismatch line is reported.
bool acceptPinned(const QString &hostPort, const QSslCertificate &leaf);

// "PinningDelegate: KEY MISMATCH for <host:port> — refusing connection".
QString mismatchLine(const QString &hostPort);

// Writes the mismatch line for a host:port where the pin check writes it.
void reportMismatch(const QString &hostPort);

// Where the mismatch line goes: stdout unless a test installed a hook.
void setMismatchHook(std::function<void(const QString &line)> hook);

} // namespace Pins
