// The launcher badge over com.canonical.Unity.LauncherEntry: an Update signal
// naming the app's desktop file with the count and whether to show it.
#pragma once

#include "platform/BadgeSink.h"

#include <QDBusConnection>
#include <QObject>

class UnityLauncherBadge : public QObject, public BadgeSink {
    Q_OBJECT
public:
    explicit UnityLauncherBadge(const QDBusConnection &bus = QDBusConnection::sessionBus(), QObject *parent = nullptr);
    void setCount(qint64 count) override;

    static QString objectPath() { return QStringLiteral("/com/velloran/LauncherEntry"); }
    static QString appUri();

private:
    QDBusConnection m_bus;
};
