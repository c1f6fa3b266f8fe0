// The values of one watched site's detail: thumbnail address, title link,
// header word and colour, the server button and its copy state (1.6 s), the
// "Verified" line, the status section's rows and the Git row. It is made for
// one site id: showing another site makes a new one.
#pragma once

#include "store/Store.h"

#include <QPointer>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

class FleetDetailModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Store *store READ store WRITE setStore NOTIFY storeChanged REQUIRED)
    Q_PROPERTY(QString siteId READ siteId WRITE setSiteId NOTIFY siteIdChanged)
    Q_PROPERTY(bool exists READ exists NOTIFY changed)
    Q_PROPERTY(QString name READ name NOTIFY changed)
    Q_PROPERTY(QString websiteUrl READ websiteUrl NOTIFY changed)
    Q_PROPERTY(QString thumbnailUrl READ thumbnailUrl NOTIFY changed)
    // "online", "offline" or "loading".
    Q_PROPERTY(QString status READ status NOTIFY changed)
    Q_PROPERTY(QString headerWord READ headerWord NOTIFY changed)
    Q_PROPERTY(bool detailed READ detailed NOTIFY changed)
    Q_PROPERTY(QString offlineMessage READ offlineMessage NOTIFY changed)
    Q_PROPERTY(bool hasServer READ hasServer NOTIFY changed)
    Q_PROPERTY(QString serverButtonText READ serverButtonText NOTIFY changed)
    Q_PROPERTY(bool copied READ copied NOTIFY changed)
    Q_PROPERTY(QString verifiedText READ verifiedText NOTIFY changed)
    // The health rows: {icon, label, value, link} maps.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    Q_PROPERTY(QString gitName READ gitName NOTIFY changed)
    Q_PROPERTY(QString gitLink READ gitLink NOTIFY changed)
public:
    explicit FleetDetailModel(QObject *parent = nullptr);

    Store *store() const { return m_store; }
    void setStore(Store *store);
    QString siteId() const { return m_siteId.isNull() ? QString() : m_siteId.toString(QUuid::WithoutBraces); }
    void setSiteId(const QString &id);

    bool exists() const { return m_project.has_value(); }
    QString name() const { return m_project ? m_project->name : QString(); }
    QString websiteUrl() const;
    QString thumbnailUrl() const;
    QString status() const;
    QString headerWord() const;
    bool detailed() const;
    QString offlineMessage() const { return currentStatus().message(); }
    bool hasServer() const { return m_project && m_project->server.has_value(); }
    QString serverButtonText() const;
    bool copied() const { return m_copied; }
    QString verifiedText() const;
    QVariantList rows() const;
    QString gitName() const;
    QString gitLink() const;

    // Copies the server's address and shows "Copied <ip>" for 1.6 s.
    Q_INVOKABLE void copyServer();
    // One check of the site (the view came on screen, or the refresh action).
    Q_INVOKABLE void check();
    // Opens a web link (title, thumbnail, backup and Git rows).
    Q_INVOKABLE bool openLink(const QString &url);

Q_SIGNALS:
    void storeChanged();
    void siteIdChanged();
    void changed();

private:
    void reload();
    FleetStatus currentStatus() const;

    QPointer<Store> m_store;
    QList<QMetaObject::Connection> m_storeConnections;
    QUuid m_siteId;
    std::optional<FleetProject> m_project;
    bool m_copied = false;
};

// What the Machines detail pane shows, from `selectedMachine`: "none" (nothing
// selected or a removed site), "site" with the site's id, or "mac".
class FleetPaneModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Store *store READ store WRITE setStore NOTIFY storeChanged REQUIRED)
    Q_PROPERTY(QString mode READ mode NOTIFY changed)
    Q_PROPERTY(QString siteId READ siteId NOTIFY changed)
public:
    explicit FleetPaneModel(QObject *parent = nullptr) : QObject(parent) {}
    Store *store() const { return m_store; }
    void setStore(Store *store);
    QString mode() const { return m_mode; }
    QString siteId() const { return m_siteId; }

Q_SIGNALS:
    void storeChanged();
    void changed();

private:
    void reload();

    QPointer<Store> m_store;
    QList<QMetaObject::Connection> m_storeConnections;
    QString m_mode = QStringLiteral("none");
    QString m_siteId;
};
