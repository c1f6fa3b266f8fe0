/*
 * Walks a machine's folders as a stack of listings whose last element is the level on screen.
 * appear() loads the first level, open() pushes one, goUp() pops one or replaces the only one by
 * its parent, and each change goes through setStack(), which also refills the folder list. Host
 * calls are coroutines that work with values copied at the start and check that the model still
 * lives after each wait.
 */
#include "FolderBrowserModel.h"

FolderBrowserModel::FolderBrowserModel(QObject *parent)
    : QObject(parent)
{
}

void FolderBrowserModel::setStore(Store *store)
{
    if (m_store == store)
        return;
    m_store = store;
    emit storeChanged();
}

void FolderBrowserModel::setServer(qint64 server)
{
    if (m_server == server)
        return;
    m_server = server;
    emit serverChanged();
}

std::optional<CCListing> FolderBrowserModel::current() const
{
    if (m_stack.isEmpty())
        return std::nullopt;
    return m_stack.last();
}

bool FolderBrowserModel::canGoUp() const
{
    // With a single level left there is nothing to pop, so going up depends on the host having
    // named a parent.
    return m_stack.size() > 1 || (!m_stack.isEmpty() && m_stack.last().parent.has_value());
}

void FolderBrowserModel::setPermission(Config::CCPermission permission)
{
    if (m_permission == permission)
        return;
    m_permission = permission;
    emit permissionChanged();
}

int FolderBrowserModel::permissionIndex() const
{
    return int(Config::CCPermission::allCases().indexOf(m_permission));
}

void FolderBrowserModel::setPermissionIndex(int index)
{
    const auto &all = Config::CCPermission::allCases();
    // An index outside the list, such as -1 for no selection, leaves the permission as it is.
    if (index >= 0 && index < all.size())
        setPermission(all[index]);
}

// The labels follow the order of allCases(), which permissionIndex() and setPermissionIndex()
// count by, so a row in a picker is also the index to set.
QStringList FolderBrowserModel::permissionLabels() const
{
    QStringList out;
    for (const auto &p : Config::CCPermission::allCases())
        out << p.label();
    return out;
}

void FolderBrowserModel::setShowNewFolder(bool on)
{
    if (m_showNewFolder == on)
        return;
    m_showNewFolder = on;
    emit showNewFolderChanged();
}

void FolderBrowserModel::setNewFolderName(const QString &name)
{
    if (m_newFolderName == name)
        return;
    m_newFolderName = name;
    emit newFolderNameChanged();
}

void FolderBrowserModel::setLoading(bool on)
{
    if (m_loading == on)
        return;
    m_loading = on;
    emit loadingChanged();
}

void FolderBrowserModel::setCreating(bool on)
{
    if (m_creating == on)
        return;
    m_creating = on;
    emit creatingChanged();
}

void FolderBrowserModel::setStack(QList<CCListing> stack)
{
    m_stack = std::move(stack);
    // The rows are replaced before stackChanged, so a handler that reads currentPath finds the
    // folder list of the same level.
    m_folders.setDirs(m_stack.isEmpty() ? QList<CCFolder>{} : m_stack.last().dirs);
    emit stackChanged();
}

void FolderBrowserModel::fetch(const QString &path, bool replacing)
{
    runFetch(path, replacing);
}

QCoro::Task<> FolderBrowserModel::runFetch(QString path, bool replacing)
{
    QPointer self = this;
    // On the very first fetch this emits nothing, because m_loading starts out true; the signal
    // comes when the loading ends.
    setLoading(true);
    std::optional<CCListing> listing;
    if (m_store)
        listing = co_await m_store->ccListDirs(path, m_server);
    if (!self)
        co_return;
    if (listing) {
        // Replacing starts from an empty stack, so the new listing becomes the only level;
        // otherwise it goes on top of the levels held when the reply arrives.
        QList<CCListing> next = replacing ? QList<CCListing>{} : m_stack;
        next.append(*listing);
        setStack(std::move(next));
    }
    setLoading(false);
}

void FolderBrowserModel::appear()
{
    // A screen that appears again keeps the level it was on.
    if (m_stack.isEmpty())
        fetch(QStringLiteral("~"), true);
}

void FolderBrowserModel::open(int index)
{
    if (m_stack.isEmpty() || index < 0 || index >= m_stack.last().dirs.size())
        return;
    const CCFolder folder = m_stack.last().dirs[index];
    // Children that are present but empty still count as known: the level opens empty, without a
    // request.
    if (folder.children) {
        // The host delivered this folder's subfolders with the listing.
        QList<CCListing> next = m_stack;
        // The pushed listing is built by hand, with the current level's path as its parent.
        next.append(CCListing{folder.path, m_stack.last().path, *folder.children});
        setStack(std::move(next));
        return;
    }
    fetch(folder.path, false);
}

void FolderBrowserModel::goUp()
{
    // A level above is still on the stack, so it is shown again as it was listed, without asking
    // the host. From a lone /a/b with parent /a, the other branch fetches /a with replacing set,
    // and the depth stays 1.
    if (m_stack.size() >= 2) {
        QList<CCListing> next = m_stack;
        next.removeLast();
        setStack(std::move(next));
    } else if (!m_stack.isEmpty() && m_stack.last().parent) {
        fetch(*m_stack.last().parent, true);
    }
}

void FolderBrowserModel::beginNewFolder()
{
    // The name is cleared first, so the alert never shows the one typed last time.
    setNewFolderName(QString());
    setShowNewFolder(true);
}

void FolderBrowserModel::startHere()
{
    // The creating flag blocks a second press while the host is still working, which would start a
    // second session.
    if (m_stack.isEmpty() || m_creating)
        return;
    runStart(m_stack.last().path, m_permission, m_server);
}

QCoro::Task<> FolderBrowserModel::runStart(QString path, Config::CCPermission permission, qint64 server)
{
    // The sheet (and this model) may close while the host works: the store is
    // held apart so the new conversation is still selected then, but only a
    // living model reports back (a late report must not close another sheet).
    QPointer self = this;
    QPointer<Store> store = m_store;
    if (!store)
        co_return;
    setCreating(true);
    const std::optional<qint64> id = co_await store->ccCreateSession(path, permission, server);
    // The store is tested again because it too may have gone during the wait; this happens before
    // the self check, so the selection does not depend on the model.
    if (store && id)
        store->setSelectedChatId(*id);
    if (!self)
        co_return;
    setCreating(false);
    emit finished(id ? QVariant(*id) : QVariant());
}

void FolderBrowserModel::createFolder()
{
    if (m_stack.isEmpty())
        return;
    // Blanks around the name are dropped, so " docs " makes docs, and a name of blanks alone makes
    // nothing.
    const QString name = m_newFolderName.trimmed();
    if (name.isEmpty())
        return;
    runCreateFolder(m_stack.last().path, name, m_server);
}

QCoro::Task<> FolderBrowserModel::runCreateFolder(QString parent, QString name, qint64 server)
{
    QPointer self = this;
    if (!m_store)
        co_return;
    setLoading(true);
    // The created path is not used: the parent is listed again as it is now.
    co_await m_store->ccCreateFolder(parent, name, server);
    // self has to be tested first: m_store is a member and can't be read once the model is gone.
    if (!self || !m_store) {
        if (self)
            setLoading(false);
        co_return;
    }
    const std::optional<CCListing> listing = co_await m_store->ccListDirs(parent, server);
    if (!self)
        co_return;
    if (listing && !m_stack.isEmpty()) {
        QList<CCListing> next = m_stack;
        // The fresh listing takes the place of the last level instead of being added, so the depth
        // stays the same; without a reply the old listing remains.
        next.last() = *listing;
        setStack(std::move(next));
    }
    setLoading(false);
}
