// The remote folder browser of one machine: the levels walked from its home
// folder, the access level for the session, the new-folder alert's state and
// the two host actions of the screen (start a session here, make a folder).
#pragma once

#include "FolderListModel.h"

#include "models/Config.h"
#include "store/AppTypes.h"
#include "store/Store.h"

#include <QPointer>
#include <QStringList>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

class FolderBrowserModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Store *store READ store WRITE setStore NOTIFY storeChanged REQUIRED)
    // The machine's server number, sent with every host command.
    Q_PROPERTY(int server READ serverNumber WRITE setServerNumber NOTIFY serverChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(bool creating READ creating NOTIFY creatingChanged)
    // The level on screen (the stack's last element).
    Q_PROPERTY(bool hasCurrent READ hasCurrent NOTIFY stackChanged)
    Q_PROPERTY(QString currentPath READ currentPath NOTIFY stackChanged)
    Q_PROPERTY(int depth READ depth NOTIFY stackChanged)
    // "Up a level" acts: two levels or more, or a first level with a parent.
    Q_PROPERTY(bool canGoUp READ canGoUp NOTIFY stackChanged)
    Q_PROPERTY(FolderListModel *folders READ folders CONSTANT)
    // The access level: its raw value, and the label, detail and icon to show.
    Q_PROPERTY(QString permission READ permissionRaw WRITE setPermissionRaw NOTIFY permissionChanged)
    Q_PROPERTY(int permissionIndex READ permissionIndex WRITE setPermissionIndex NOTIFY permissionChanged)
    Q_PROPERTY(QStringList permissionLabels READ permissionLabels CONSTANT)
    Q_PROPERTY(QString permissionDetail READ permissionDetail NOTIFY permissionChanged)
    Q_PROPERTY(QString permissionIcon READ permissionIcon NOTIFY permissionChanged)
    Q_PROPERTY(bool showNewFolder READ showNewFolder WRITE setShowNewFolder NOTIFY showNewFolderChanged)
    Q_PROPERTY(QString newFolderName READ newFolderName WRITE setNewFolderName NOTIFY newFolderNameChanged)

public:
    explicit FolderBrowserModel(QObject *parent = nullptr);

    Store *store() const { return m_store; }
    void setStore(Store *store);
    qint64 server() const { return m_server; }
    void setServer(qint64 server);
    int serverNumber() const { return int(m_server); }
    void setServerNumber(int server) { setServer(server); }
    bool loading() const { return m_loading; }
    bool creating() const { return m_creating; }
    const QList<CCListing> &stack() const { return m_stack; }
    std::optional<CCListing> current() const;
    bool hasCurrent() const { return !m_stack.isEmpty(); }
    QString currentPath() const { return hasCurrent() ? m_stack.last().path : QString(); }
    int depth() const { return int(m_stack.size()); }
    bool canGoUp() const;
    FolderListModel *folders() { return &m_folders; }
    Config::CCPermission permission() const { return m_permission; }
    void setPermission(Config::CCPermission permission);
    QString permissionRaw() const { return m_permission.rawValue(); }
    void setPermissionRaw(const QString &raw) { setPermission(Config::CCPermission::fromRawValue(raw)); }
    int permissionIndex() const;
    void setPermissionIndex(int index);
    QStringList permissionLabels() const;
    QString permissionDetail() const { return m_permission.detail(); }
    QString permissionIcon() const { return m_permission.icon(); }
    bool showNewFolder() const { return m_showNewFolder; }
    void setShowNewFolder(bool on);
    QString newFolderName() const { return m_newFolderName; }
    void setNewFolderName(const QString &name);

    // Lists `path` and puts the listing on the stack (alone when `replacing`);
    // without a reply the stack stays.
    Q_INVOKABLE void fetch(const QString &path, bool replacing);
    // The first load when the screen appears: the home folder, only while
    // nothing is on screen.
    Q_INVOKABLE void appear();
    // Opens the current level's folder at `index`: from its known children
    // without asking the host, else by listing it.
    Q_INVOKABLE void open(int index);
    Q_INVOKABLE void goUp();
    // Asks for the home folder again (the unreachable state's "Retry").
    Q_INVOKABLE void retry() { fetch(QStringLiteral("~"), true); }
    // Opens the "New folder" alert with an empty name.
    Q_INVOKABLE void beginNewFolder();
    // Starts an agent session in the current folder; emits `finished` once.
    Q_INVOKABLE void startHere();
    // Makes the folder named in the alert inside the current one, then lists
    // the current folder again.
    Q_INVOKABLE void createFolder();

signals:
    void storeChanged();
    void serverChanged();
    void loadingChanged();
    void creatingChanged();
    void stackChanged();
    void permissionChanged();
    void showNewFolderChanged();
    void newFolderNameChanged();
    // A session start ended: the new conversation's id, or an invalid variant.
    void finished(const QVariant &id);

private:
    QCoro::Task<> runFetch(QString path, bool replacing);
    QCoro::Task<> runStart(QString path, Config::CCPermission permission, qint64 server);
    QCoro::Task<> runCreateFolder(QString parent, QString name, qint64 server);
    void setLoading(bool on);
    void setCreating(bool on);
    void setStack(QList<CCListing> stack);

    QPointer<Store> m_store;
    qint64 m_server = 0;
    QList<CCListing> m_stack;
    FolderListModel m_folders;
    // True from the start: the first frame shows "Reading folders…".
    bool m_loading = true;
    bool m_creating = false;
    Config::CCPermission m_permission = Config::CCPermission::ask;
    bool m_showNewFolder = false;
    QString m_newFolderName;
};
