// The rows of the Permissions card over the app's one permissions model: for
// each permission its texts, the status shown and the trailing control
// ("on", "allow" or "settings"). The statuses are read again when the card
// is made and each time the app becomes active.
#pragma once

#include "platform/MacPermissions.h"
#include "store/Store.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class PermissionRows : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Store *store READ store WRITE setStore NOTIFY storeChanged REQUIRED)
    // One map per permission, in order: id, title, detail, icon, status, trailing.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY rowsChanged)
    Q_PROPERTY(QString checkSymbol READ checkSymbol CONSTANT)

public:
    explicit PermissionRows(QObject *parent = nullptr);

    Store *store() const { return m_store; }
    void setStore(Store *store);
    QVariantList rows() const;
    static QString checkSymbol();

    // The status shown for `perm`: a missing entry is unknown.
    static MacPermissions::Status shownStatus(MacPermissions::Perm perm);
    // "on" for granted, "allow" for a permission the app may still ask for,
    // "settings" for everything else, or "none" when the system has no settings
    // pane to open for it.
    static QString trailingKind(MacPermissions::Status status, bool canPrompt, bool hasSettingsPane = true);
    static QString statusText(MacPermissions::Status status);

    // Starts the permission's action (ask or open its settings); returns at once.
    Q_INVOKABLE void act(const QString &id);
    Q_INVOKABLE void refresh();

signals:
    void storeChanged();
    void rowsChanged();

private:
    QPointer<Store> m_store;
};
