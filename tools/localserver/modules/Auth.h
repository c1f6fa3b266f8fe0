// Sign-in: name login, guest login, server identity, device keys, pairing codes.
#pragma once

#include "core/Module.h"

#include <QHash>
#include <QList>

namespace localserver {

class Auth : public Module {
public:
    using Module::Module;
    QString name() const override { return QStringLiteral("auth"); }
    void install() override;
    void reset() override
    {
        m_challenges.clear();
        m_pairCodes.clear();
    }

    // A 65-byte uncompressed point on P-256.
    static bool validP256Point(const QByteArray &point);
    // DER ECDSA-SHA256 signature over message by the given point.
    static bool verify(const QByteArray &point, const QByteArray &message, const QByteArray &derSignature);

private:
    struct Challenge {
        QString nonce;
        qint64 expiresAt = 0;
    };
    struct PairCode {
        qint64 userId = 0;
        qint64 expiresAt = 0;
    };
    QHash<QByteArray, QList<Challenge>> m_challenges; // pubkey text → open nonces
    QHash<QString, PairCode> m_pairCodes;
};

} // namespace localserver
