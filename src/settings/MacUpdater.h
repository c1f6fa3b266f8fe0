// The self-updater: reads the running build, fetches the maker's signed update
// feed, and on request downloads the offered build, checks it, starts the swap
// script that replaces the installed bundle and relaunches it, and quits.
//
// The feed and the archive are trusted only through the maker's signature
// (built-in public key) and the SHA-256 digest it covers; the host and an
// extra test CA only decide where they are fetched from.
#pragma once

#include "AlertPresenter.h"

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QString>

#include <QCoro/QCoroTask>

#include <exception>
#include <optional>

class UpdatePlatform;

class UpdateError : public std::exception {
public:
    enum Kind {
        Network,    // transport failure or time-out
        BadStatus,  // a reply status other than the one wanted
        Decode,     // the feed body is not a manifest
        Signature,  // the manifest's signature does not verify
        BadURL,     // the archive address is not an https URL with a host
        Download,   // the archive's body is empty
        Digest,     // the archive is not the one the signed manifest names
        Stage,      // the archive could not be written or staged here
        TooLarge,   // the feed's body passed its limit
        Archive,    // the archive's listing is refused
        Script,     // the swap script could not be written or started
    };
    explicit UpdateError(Kind kind) : m_kind(kind) {}
    Kind kind() const { return m_kind; }
    const char *what() const noexcept override { return "update failed"; }

private:
    Kind m_kind;
};

namespace MacUpdater {

// One record of the update feed.
struct Manifest {
    qint64 build = 0;
    QString version;
    QString url;
    std::optional<QString> publishedAt;
    QString sha256;     // of the archive, 64 lower-case hex digits
    QString signature;  // base64 of the DER signature

    Manifest() = default;
    Manifest(qint64 build, QString version, QString url, std::optional<QString> publishedAt = std::nullopt)
        : build(build), version(std::move(version)), url(std::move(url)), publishedAt(std::move(publishedAt))
    {
    }
    bool operator==(const Manifest &) const = default;
};

// The running app's build number (0 when it cannot be read).
qint64 currentBuild();

// Fetches and checks the feed. Throws UpdateError.
QCoro::Task<Manifest> fetchManifest();

// Downloads, checks and stages the manifest's archive, starts the swap script,
// waits the quit delay and ends the app. Throws UpdateError (the app keeps running).
QCoro::Task<> downloadAndInstall(Manifest manifest);

// What a failed check (`installing` false) or installation says, the same in the
// menu's alert and the settings section: the update server could not be reached,
// or the update could not be verified, downloaded or installed.
QString failureText(std::exception_ptr error, bool installing);

// The menu command: starts one check with alerts and returns at once.
void checkFromMenu();

// Installed once by main (tests install their own). Not owned.
void setPlatform(UpdatePlatform *platform);
UpdatePlatform *platform();
void setAlertPresenter(AlertPresenter *presenter);

// Points feed and downloads at another host ("" restores the built-in one) and
// trusts extra CA certificates for them, besides the system ones.
void setSourceForTesting(const QString &host, const QList<QSslCertificate> &extraCaCertificates);

namespace detail {

// Base 10, an optional sign, digits only, within signed 64 bits; anything else 0.
qint64 parseBuild(const std::optional<QString> &text);
bool isUpToDate(qint64 current, qint64 feedBuild);

// Decodes a feed body and checks its signature against publicKeyPem. Throws
// UpdateError (Decode or Signature).
Manifest decodeManifest(const QByteArray &body, const QByteArray &publicKeyPem);

// The swap script's text. A value holding a line feed, carriage return or NUL
// throws UpdateError(Script).
QString composeSwapScript(const QString &dest, const QString &self, const QString &zip, const QString &versionsDir,
                          const QString &relaunchLog);

// Where the script installs: the running bundle when it lies under the
// platform's applications root, else "<root>Velloran".
QString destination(UpdatePlatform &platform);

// Writes the script (0755) into the private folder and starts it detached.
// Throws UpdateError(Script).
void launchSwapScript(const QString &zip);

} // namespace detail

} // namespace MacUpdater
