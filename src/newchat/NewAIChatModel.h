// The new agent-conversation sheet: the typed name and one creation at a time.
#pragma once

#include "store/Store.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

class NewAIChatModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Store *store READ store WRITE setStore NOTIFY storeChanged REQUIRED)
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY titleChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    // Not busy and the name holds more than blanks.
    Q_PROPERTY(bool canCreate READ canCreate NOTIFY canCreateChanged)

public:
    explicit NewAIChatModel(QObject *parent = nullptr);

    Store *store() const { return m_store; }
    void setStore(Store *store);
    QString title() const { return m_title; }
    void setTitle(const QString &title);
    bool busy() const { return m_busy; }
    bool canCreate() const;

    // Creates a group of the agent named by the trimmed title; nothing when the
    // name is empty, a creation runs or no agent is known.
    Q_INVOKABLE void create();

signals:
    void storeChanged();
    void titleChanged();
    void busyChanged();
    void canCreateChanged();
    // A creation ended, whatever its outcome: the sheet closes.
    void finished();

private:
    QCoro::Task<> run(QString title, qint64 agent);
    void setBusy(bool busy);

    QPointer<Store> m_store;
    QString m_title;
    bool m_busy = false;
};
