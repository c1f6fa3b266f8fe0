/*
 * Keeps the id in a function-local static optional, so the settings are consulted once per process
 * and even an empty saved text counts as known.
 */
#include "InstallationId.h"

#include "util/Defaults.h"

#include <QUuid>

#include <optional>

namespace {
std::optional<QString> &cachedId()
{
    static std::optional<QString> id;
    return id;
}
} // namespace

QString installationId()
{
    auto &id = cachedId();
    if (id)
        return *id;
    const QString key = QStringLiteral("deviceUUID");
    const QVariant stored = Defaults::standard().value(key);
    // A missing key or a value of another type gets a new id, saved in its place.
    if (stored.typeId() == QMetaType::QString) {
        id = stored.toString();
    } else {
        id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        Defaults::standard().setValue(key, *id);
    }
    return *id;
}

void resetInstallationIdForTesting()
{
    cachedId().reset();
}
