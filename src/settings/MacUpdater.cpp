#include "MacUpdater.h"

#include <QDebug>
#include <QJSEngine>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcUpdater, "velloran.updater")

MacUpdater *MacUpdater::instance()
{
    static MacUpdater *updater = [] {
        auto *u = new MacUpdater;
        QJSEngine::setObjectOwnership(u, QJSEngine::CppOwnership);
        return u;
    }();
    return updater;
}

MacUpdater *MacUpdater::create(QQmlEngine *, QJSEngine *)
{
    return instance();
}

void MacUpdater::checkFromMenu()
{
    ++m_menuChecks;
    emit menuChecksChanged();
    qCDebug(lcUpdater) << "update check asked from the menu; the updater is not built yet";
}
