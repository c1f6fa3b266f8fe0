// The maker's update feed, served by the chat server: "GET mac.json" answers
// the signed manifest of the configured build and "GET updates/<name>" serves
// files of the updates folder. The manifest is signed with the development key
// (dev-keys/update-signing.pem, built into this server only).
#pragma once

#include "LocalServer.h"
#include "core/Module.h"

#include <optional>

namespace localserver {

class UpdateFeed : public Module {
public:
    using Module::Module;
    QString name() const override { return QStringLiteral("updateFeed"); }
    void install() override;

    std::optional<LocalServer::UpdateFeed> feed;  // none: "mac.json" answers 404
    QString updatesFolder;

    // The manifest for a request that reached the server as `host` ("127.0.0.1:<port>").
    QJsonObject manifest(const QString &host) const;

    // The text a signature covers, and an ECDSA P-256 / SHA-256 signature of it (DER).
    static QByteArray signedText(qint64 build, const QString &version, const QString &url, const QString &sha256);
    static QByteArray sign(const QByteArray &text);
    // SHA-256 (lower-case hex) of a file; of nothing when it cannot be read.
    static QString fileDigest(const QString &path);
};

LocalServer::UpdateFeed updateFeedFromBody(const class JsonBody &b);

} // namespace localserver
