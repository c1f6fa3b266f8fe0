// The self-updater behind the "Check for updates…" menu command. The update
// check itself is not built yet: a call is counted and logged, nothing opens.
#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

class MacUpdater : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int menuChecks READ menuChecks NOTIFY menuChecksChanged)
public:
    static MacUpdater *instance();
    static MacUpdater *create(QQmlEngine *, QJSEngine *);

    // Starts the update check and returns at once.
    Q_INVOKABLE void checkFromMenu();
    int menuChecks() const { return m_menuChecks; }

signals:
    void menuChecksChanged();

private:
    explicit MacUpdater(QObject *parent = nullptr) : QObject(parent) {}
    int m_menuChecks = 0;
};
