/*
 * Hands out the built-in server addresses and the app id, taken from compile-time macros that have
 * a local default when the build defines none. The three server bases sit in one struct that is
 * swapped as a whole, while the cloud, update and capture values each have an override string that
 * wins once it is not empty. The getters look at this process-wide state on each call, so a
 * changed base shows at the next call, but a string fetched earlier keeps its old text.
 */
#include "BuildConfig.h"

#include <QUrl>

#ifndef VELLORAN_PUBLIC_SERVER
#define VELLORAN_PUBLIC_SERVER "http://127.0.0.1:8391"
#endif
#ifndef VELLORAN_DEFAULT_SERVER
#define VELLORAN_DEFAULT_SERVER "http://localhost:8391"
#endif
#ifndef VELLORAN_MAC_SERVER
#define VELLORAN_MAC_SERVER "http://localhost:8395"
#endif
#ifndef VELLORAN_CLOUD_BASE
#define VELLORAN_CLOUD_BASE "http://127.0.0.1:8393"
#endif
#ifndef VELLORAN_UPDATE_HOST
#define VELLORAN_UPDATE_HOST "localhost:8391"
#endif
#ifndef VELLORAN_CAPTURE_BASE
#define VELLORAN_CAPTURE_BASE ""
#endif
#ifndef VELLORAN_APP_ID
#define VELLORAN_APP_ID "org.velloran.Velloran"
#endif

namespace Config {

namespace {
// The member initialisers carry the built-in values, so a fresh Bases{} is all a reset needs.
struct Bases {
    QString publicBase = QStringLiteral(VELLORAN_PUBLIC_SERVER);
    QString defaultBase = QStringLiteral(VELLORAN_DEFAULT_SERVER);
    QString macBase = QStringLiteral(VELLORAN_MAC_SERVER);
};
// Built at first use, so a caller that runs during static initialisation still finds the strings
// filled.
Bases &bases()
{
    static Bases b;
    return b;
}
} // namespace

QString publicServer() { return bases().publicBase; }
QString defaultServer() { return bases().defaultBase; }
QString macServer() { return bases().macBase; }

void setServersForTesting(const QString &publicBase, const QString &defaultBase, const QString &macBase)
{
    bases() = Bases{publicBase, defaultBase, macBase};
}

void resetServersForTesting() { bases() = Bases{}; }

namespace {
QString &cloudOverride()
{
    static QString base;
    return base;
}
} // namespace

QString cloudAccountBase()
{
    QString b = cloudOverride().isEmpty() ? QStringLiteral(VELLORAN_CLOUD_BASE) : cloudOverride();
    // Runs for an override too, and takes off repeated slashes: a base ending in "//" loses both.
    while (b.endsWith(QLatin1Char('/')))
        b.chop(1);
    return b;
}

// Leaves out the scheme, port and path of the base.
QString cloudAccountHost() { return QUrl(cloudAccountBase()).host(); }

void setCloudBaseForTesting(const QString &base) { cloudOverride() = base; }

namespace {
QString &updateHostOverride()
{
    static QString host;
    return host;
}
} // namespace

QString updateHost()
{
    return updateHostOverride().isEmpty() ? QStringLiteral(VELLORAN_UPDATE_HOST) : updateHostOverride();
}

void setUpdateHostForTesting(const QString &host) { updateHostOverride() = host; }

namespace {
QString &captureOverride()
{
    static QString base;
    return base;
}
} // namespace

QString captureBase()
{
    return captureOverride().isEmpty() ? QStringLiteral(VELLORAN_CAPTURE_BASE) : captureOverride();
}

void setCaptureBaseForTesting(const QString &base) { captureOverride() = base; }

QString appId() { return QStringLiteral(VELLORAN_APP_ID); }

} // namespace Config
