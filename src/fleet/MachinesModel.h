// The Machines screen's list: every machine as a section (its rows carry the
// section's key, light and identity line; the first row of a section draws
// the header), with the Mac's row, the site rows, the conversation rows and
// "No projects yet" for a server machine with neither.
//
// The rows are regrouped at most once per event-loop turn when what the
// grouping reads changes, applied as inserts, removes, moves and changes keyed
// by row identity; a change of status, check time, selection or Mac link only
// re-reads the rows' lights and words. The refresh loop (every site's check,
// then the hosts' status, then 15 s) runs while `active`.
#pragma once

#include "FleetLogic.h"

#include "store/Store.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include "ViewLoop.h"

class MachinesModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Store *store READ store WRITE setStore NOTIFY storeChanged REQUIRED)
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(ViewLoop *loop READ loop CONSTANT)
public:
    enum Role {
        KeyRole = Qt::UserRole + 1,
        SectionRole,
        KindRole,
        SiteIdRole,
        ChatIdRole,
        TitleRole,
        SubtitleRole,
        WordRole,
        StatusRole,
        AnsweringRole,
        SelectedRole,
        FirstInSectionRole,
        SectionIdentityRole,
        SectionIsMacRole,
        SectionOnlineRole,
    };
    struct Row {
        QString key;      // "mac", "site:<id>", "chat:<id>", "empty:<host>"
        QString section;  // the machine's id
        QString kind;     // "mac", "site", "conversation", "empty"
        QUuid siteId;
        qint64 chatId = 0;
        QString title;
        QString subtitle;
        QString word;
        QString status;   // "online", "offline", "loading" (site rows)
        bool answering = false;
        bool selected = false;
        bool firstInSection = false;
        QString sectionIdentity;
        bool sectionIsMac = false;
        bool sectionOnline = false;
        bool operator==(const Row &) const = default;
    };

    explicit MachinesModel(QObject *parent = nullptr);
    ~MachinesModel() override;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    Store *store() const { return m_store; }
    void setStore(Store *store);
    bool active() const { return m_active; }
    void setActive(bool active);
    int count() const { return int(m_rows.size()); }
    ViewLoop *loop() const { return m_loop; }
    const QList<Row> &rows() const { return m_rows; }

    // The row's action: a site or the Mac becomes the selected machine; a
    // conversation opens in the conversations section.
    Q_INVOKABLE void select(int row);
    // One check of a site (a row came on screen or got another site).
    Q_INVOKABLE void checkSite(const QString &siteId);
    // The loop's work once: every site's check, then the hosts' status.
    Q_INVOKABLE void refresh();

    // Regroups now (tests and the benchmark; the store's changes do it queued).
    void rebuild();
    // Re-reads the lights, words and selection of the rows in place.
    void refreshLights();

Q_SIGNALS:
    void storeChanged();
    void activeChanged();
    void countChanged();

private:
    friend struct KeyedList;

    void scheduleRebuild();
    void scheduleLights();
    QCoro::Task<> refreshCycle();
    // The status-dependent fields of a row, from the store; true when one changed.
    bool fillLights(Row &row, const QHash<QString, bool> &sectionOnline) const;
    QHash<QString, bool> sectionLights() const;

    QPointer<Store> m_store;
    QList<QMetaObject::Connection> m_storeConnections;
    QList<Row> m_rows;
    QList<FleetLogic::Machine> m_machines;
    bool m_active = false;
    bool m_rebuildQueued = false;
    bool m_lightsQueued = false;
    ViewLoop *m_loop = nullptr;
};
