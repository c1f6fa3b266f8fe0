// The add-members sheet's candidates: the known users of the group's own server
// other than the agent and the members, sorted by name, with the ticks.
#pragma once

#include "store/Store.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QSet>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

class AddMembersModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Store *store READ store WRITE setStore NOTIFY storeChanged REQUIRED)
    Q_PROPERTY(double chatId READ chatIdNumber WRITE setChatIdNumber NOTIFY chatIdChanged)
    // The group's members when the sheet opened (user ids).
    Q_PROPERTY(QVariantList existingMemberIds READ existingMemberIds WRITE setExistingMemberIds NOTIFY
                   existingMemberIdsChanged)
    Q_PROPERTY(bool empty READ empty NOTIFY emptyChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    // Not busy and someone is ticked.
    Q_PROPERTY(bool canAdd READ canAdd NOTIFY canAddChanged)

public:
    enum Role { UserIdRole = Qt::UserRole + 1, NameRole, AvatarUrlRole, PickedRole };
    Q_ENUM(Role)

    explicit AddMembersModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    Store *store() const { return m_store; }
    void setStore(Store *store);
    qint64 chatId() const { return m_chatId; }
    void setChatId(qint64 chatId);
    // QML numbers: global ids fit a double's exact range.
    double chatIdNumber() const { return double(m_chatId); }
    void setChatIdNumber(double chatId) { setChatId(qint64(chatId)); }
    QVariantList existingMemberIds() const;
    void setExistingMemberIds(const QVariantList &ids);
    bool empty() const { return m_rows.isEmpty(); }
    bool busy() const { return m_busy; }
    bool canAdd() const { return !m_busy && !m_picked.isEmpty(); }

    // Ticks or unticks a row's user.
    Q_INVOKABLE void toggle(int row);
    // Adds the ticked users; `finished` follows whatever the outcome.
    Q_INVOKABLE void add();

signals:
    void storeChanged();
    void chatIdChanged();
    void existingMemberIdsChanged();
    void emptyChanged();
    void busyChanged();
    void canAddChanged();
    void finished();

private:
    void rebuild();
    QCoro::Task<> run(qint64 chatId, QList<qint64> ids);
    void setBusy(bool busy);

    QPointer<Store> m_store;
    qint64 m_chatId = 0;
    QSet<qint64> m_existing;
    QList<User> m_rows;
    // Ticks survive list changes: an id ticked before its user left the list is still sent.
    QSet<qint64> m_picked;
    bool m_busy = false;
};
