// The group-creation panel: its name, the members ticked among the known users,
// and creating the group on the primary server.
#pragma once

#include "store/Store.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

struct GroupCandidateRow {
    qint64 userId = 0;
    QString name;
    QUrl avatarUrl;
    bool picked = false;

    qint64 key() const { return userId; }
    bool operator==(const GroupCandidateRow &) const = default;
};

// The users who may be added: the store's users without the own user and the
// agent user, in the store's order (bots stay).
class GroupCandidatesModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by GroupCreateModel")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { UserIdRole = Qt::UserRole + 1, NameRole, AvatarUrlRole, PickedRole };
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : count(); }
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return int(m_rows.size()); }
    void apply(const QList<GroupCandidateRow> &rows);

signals:
    void countChanged();

private:
    friend struct KeyedList;
    QList<GroupCandidateRow> m_rows;
};

class GroupCreateModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Store *store READ store WRITE setStore NOTIFY storeChanged REQUIRED)
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY titleChanged)
    // The ticked user ids (global ids).
    Q_PROPERTY(QVariantList picked READ pickedList NOTIFY pickedChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(bool canCreate READ canCreate NOTIFY canCreateChanged)
    Q_PROPERTY(GroupCandidatesModel *candidates READ candidates CONSTANT)

public:
    explicit GroupCreateModel(QObject *parent = nullptr);

    Store *store() const { return m_store; }
    void setStore(Store *store);
    QString title() const { return m_title; }
    void setTitle(const QString &title);
    const QList<qint64> &picked() const { return m_picked; }
    QVariantList pickedList() const;
    bool busy() const { return m_busy; }
    bool canCreate() const { return m_canCreate; }
    GroupCandidatesModel *candidates() { return &m_candidates; }

    // Ticks the user, or unticks one already ticked.
    Q_INVOKABLE void toggle(qint64 userId);
    // Creates the group; selects it when it came, and always asks to close.
    Q_INVOKABLE void create();

signals:
    void storeChanged();
    void titleChanged();
    void pickedChanged();
    void busyChanged();
    void canCreateChanged();
    void closeRequested();

private:
    QCoro::Task<> run(QString title, QList<qint64> members);
    void refreshCandidates();
    void updateCanCreate();
    void setBusy(bool on);

    QPointer<Store> m_store;
    QString m_title;
    QList<qint64> m_picked;  // in the order ticked
    bool m_busy = false;
    bool m_canCreate = false;
    GroupCandidatesModel m_candidates;
};
