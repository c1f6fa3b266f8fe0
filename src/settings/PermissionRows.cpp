/*
 * Presents the shared MacPermissions state to QML as a list of plain maps and passes the user's
 * actions back to it. No status is kept here: rows() builds the whole list anew on each read, and
 * a statusChanged of the shared object goes out as rowsChanged so that bindings read it again. The
 * store serves only to tell when the app becomes active, which triggers refresh().
 */
#include "settings/PermissionRows.h"

#include "settings/SettingsModel.h"

#include <QVariantMap>

PermissionRows::PermissionRows(QObject *parent) : QObject(parent)
{
    connect(&MacPermissions::shared(), &MacPermissions::statusChanged, this, &PermissionRows::rowsChanged);
}

void PermissionRows::setStore(Store *store)
{
    if (m_store == store)
        return;
    // The old store's connections are cut first, so a replaced store can no longer trigger a
    // refresh here.
    if (m_store)
        disconnect(m_store, nullptr, this, nullptr);
    m_store = store;
    if (m_store)
        connect(m_store, &StoreState::appActiveChanged, this, [this] {
            // The signal comes for both directions, and only the turn to active matters: the user
            // may have changed a permission in the system settings meanwhile.
            if (m_store && m_store->appActive())
                refresh();
        });
    emit storeChanged();
}

MacPermissions::Status PermissionRows::shownStatus(MacPermissions::Perm perm)
{
    return MacPermissions::shared().status().value(perm, MacPermissions::Status::unknown);
}

QString PermissionRows::trailingKind(MacPermissions::Status status, bool canPrompt, bool hasSettingsPane)
{
    if (status == MacPermissions::Status::granted)
        return QStringLiteral("on");
    // Without canPrompt an undetermined permission falls through to the last line, like a denied
    // one: "settings" if it has a pane, otherwise "none".
    if (status == MacPermissions::Status::notDetermined && canPrompt)
        return QStringLiteral("allow");
    return hasSettingsPane ? QStringLiteral("settings") : QStringLiteral("none");
}

QString PermissionRows::statusText(MacPermissions::Status status)
{
    switch (status) {
    case MacPermissions::Status::granted: return QStringLiteral("granted");
    case MacPermissions::Status::denied: return QStringLiteral("denied");
    case MacPermissions::Status::notDetermined: return QStringLiteral("notDetermined");
    case MacPermissions::Status::unknown: break;
    }
    return QStringLiteral("unknown");
}

QVariantList PermissionRows::rows() const
{
    QVariantList out;
    for (const MacPermissions::Perm p : MacPermissions::allCases()) {
        const MacPermissions::PermInfo &info = MacPermissions::info(p);
        const MacPermissions::Status s = shownStatus(p);
        out << QVariantMap{{QStringLiteral("id"), info.id},
                           {QStringLiteral("title"), info.title},
                           {QStringLiteral("detail"), info.detail},
                           {QStringLiteral("icon"), info.icon},
                           {QStringLiteral("status"), statusText(s)},
                           {QStringLiteral("trailing"),
                            trailingKind(s, info.canPrompt, MacPermissions::shared().hasSettingsPane(p))}};
    }
    return out;
}

void PermissionRows::act(const QString &id)
{
    // An id that matches no permission is ignored.
    if (const auto perm = MacPermissions::fromId(id))
        MacPermissions::shared().act(*perm);  // runs on by itself; the model refreshes after it
}

void PermissionRows::refresh()
{
    MacPermissions::shared().refresh();
}

QString PermissionRows::checkSymbol()
{
    return SettingsModel::checkSymbol();
}
