// The Monitor screen's list: one section per watched site (in the store's
// order, titled with its name) holding its check rows. Rows are identified by
// site and position. The sections follow `fleetProjects` as inserts, removes,
// moves and changes at most once per event-loop turn; a status change re-reads
// that site's rows. The refresh loop (every site's check, then 15 s) runs while
// `active`.
#pragma once

#include "MonitorRows.h"

#include "store/Store.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include "ViewLoop.h"

class MonitorModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Store *store READ store WRITE setStore NOTIFY storeChanged REQUIRED)
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(int siteCount READ siteCount NOTIFY countChanged)
    Q_PROPERTY(ViewLoop *loop READ loop CONSTANT)
public:
    enum Role {
        KeyRole = Qt::UserRole + 1,
        SiteIdRole,
        SiteNameRole,
        FirstInSectionRole,
        LabelRole,
        KindRole,
        IconRole,
        DisplayValueRole,
        DotRole,
        ValueIsRedRole,
        LinkUrlRole,
    };
    struct Row {
        QString key;  // "<site id>/<position>"
        QUuid siteId;
        QString siteName;
        bool firstInSection = false;
        MonitorRows::Row row;
        bool operator==(const Row &) const = default;
    };

    explicit MonitorModel(QObject *parent = nullptr);
    ~MonitorModel() override;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    Store *store() const { return m_store; }
    void setStore(Store *store);
    bool active() const { return m_active; }
    void setActive(bool active);
    int count() const { return int(m_rows.size()); }
    int siteCount() const { return m_siteCount; }
    ViewLoop *loop() const { return m_loop; }
    const QList<Row> &rows() const { return m_rows; }

    // Opens a linked row's address in the browser; false for a row without one.
    Q_INVOKABLE bool open(int row);
    Q_INVOKABLE void checkSite(const QString &siteId);
    // One check of every site.
    Q_INVOKABLE void refresh();

    void rebuild();

Q_SIGNALS:
    void storeChanged();
    void activeChanged();
    void countChanged();

private:
    friend struct KeyedList;

    void scheduleRebuild();

    QPointer<Store> m_store;
    QList<QMetaObject::Connection> m_storeConnections;
    QList<Row> m_rows;
    int m_siteCount = 0;
    bool m_active = false;
    bool m_rebuildQueued = false;
    ViewLoop *m_loop = nullptr;
};
