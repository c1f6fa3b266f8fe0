/*
 * Works out each address afresh on every call and caches nothing, so each call reads the
 * environment and the setting again.
 */
#include "ServiceAddresses.h"

#include "models/BuildConfig.h"
#include "util/Defaults.h"

#include <QCoreApplication>

namespace ServiceAddresses {

namespace {

QString resolve(const char *env, const char *setting, const QString &builtIn)
{
    // Trimmed before the test, so a value of only blanks counts as unset and falls through to the
    // next source.
    const QString fromEnv = qEnvironmentVariable(env).trimmed();
    if (!fromEnv.isEmpty())
        return fromEnv;
    const QString fromSetting = Defaults::standard().string(QString::fromLatin1(setting)).trimmed();
    if (!fromSetting.isEmpty())
        return fromSetting;
    return builtIn;
}

QString withoutTrailingSlash(QString base)
{
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base;
}

} // namespace

QString tileTemplate()
{
    return resolve(kTileEnv, kTileSetting, QStringLiteral("https://tile.openstreetmap.org/{z}/{x}/{y}.png"));
}

QString geocoderBase()
{
    return withoutTrailingSlash(resolve(kGeocoderEnv, kGeocoderSetting, QStringLiteral("https://nominatim.openstreetmap.org")));
}

QString suggestionsBase()
{
    return withoutTrailingSlash(resolve(kSuggestEnv, kSuggestSetting, QStringLiteral("https://photon.komoot.io")));
}

QString captureBase()
{
    // Passed on as configured: a trailing slash stays, unlike with the two bases above.
    return resolve(kCaptureEnv, kCaptureSetting, Config::captureBase());
}

QString tileAttribution()
{
    return QStringLiteral("\u00a9 OpenStreetMap contributors");
}

QByteArray userAgent()
{
    // An empty version gives "Velloran/dev".
    const QString version = QCoreApplication::applicationVersion();
    return "Velloran/" + (version.isEmpty() ? QByteArray("dev") : version.toUtf8()) + " (" + Config::appId().toUtf8()
           + "; desktop messenger, people map and address search)";
}

} // namespace ServiceAddresses
