// The own profile (photo, address with its map position, skills, contact data,
// user name) saved on the primary server, and the local work documents and tasks.
#include "store/Store.h"

#include "platform/Geocoder.h"
#include "store/StoreSignInSupport.h"
#include "util/Timing.h"

#include <algorithm>

// Sends profile edits to the primary server and adopts the User record that comes back: it becomes
// me, is persisted and replaces the entry with the same id in users; if there is no such entry,
// none is added. The address, info, contact and name updates await their call through whileCurrent
// and adopt nothing when it yields no user, while the avatar upload compares store and session
// itself after its wait. Work documents and tasks need no server call: a copy of the list is
// changed and then set back whole.
void Store::adoptOwnUser(const User &user)
{
    setMe(user);
    persistMe();
    for (qsizetype i = 0; i < users().size(); ++i) {
        if (users()[i].id == user.id) {
            mutateUsers([&](QList<User> &list) { list[i] = user; });
            break;
        }
    }
}

QCoro::Task<> Store::uploadAvatar(QByteArray jpeg)
{
    const auto client = api();
    if (!client)
        co_return;
    QPointer<Store> self = this;
    // Compared again after the wait: a different counter means the answer belongs to an earlier
    // session and must not be written into the present one.
    const quint64 session = sessionCounter;
    try {
        const User user = co_await client->uploadAvatar(jpeg);
        if (!self || self->sessionCounter != session)
            co_return;
        adoptOwnUser(user);
        setLastError(std::nullopt);
    } catch (...) {
        // self is tested first, since no member may be read once the store is gone. An error from
        // an earlier session is dropped like a late answer.
        if (!self || self->sessionCounter != session)
            co_return;
        setLastErrorFrom(std::current_exception());
    }
    // The same photo to every extra server, one after another; their answers are dropped.
    QList<qint64> servers;
    // The ids are copied before the loop below, which suspends at each upload while extraServers()
    // may change. This part also runs when the primary upload failed.
    for (const auto &p : extraServers())
        if (p.serverId != 0)
            servers.append(p.serverId);
    for (const qint64 server : servers) {
        if (!self || self->sessionCounter != session)
            co_return;
        const auto extra = apiFor(server);
        if (!extra)
            continue;
        // Caught per server, so one that fails doesn't keep the photo from the next.
        try {
            co_await extra->uploadAvatar(jpeg);
        } catch (...) {
        }
    }
}

QCoro::Task<bool> Store::updateAddress(QString address)
{
    const auto client = api();
    if (!client)
        co_return false;
    QPointer<Store> self = this;
    const quint64 session = sessionCounter;
    std::optional<double> lat, lon;
    if (!address.isEmpty()) {
        // The local shared pointer keeps the geocoder alive during the wait, even if m_geocoder is
        // replaced meanwhile.
        std::shared_ptr<Geocoder> geocoder = m_geocoder ? m_geocoder : std::make_shared<NullGeocoder>();
        const auto places = co_await geocoder->geocode(address);
        if (!self || self->sessionCounter != session)
            co_return false;
        // Only the first place counts.
        if (places && !places->isEmpty() && places->first().latitude && places->first().longitude) {
            lat = places->first().latitude;
            lon = places->first().longitude;
        }
    }
    const auto user = co_await whileCurrent(std::nullopt, client->updateAddress(address, lat, lon));
    if (!user)
        co_return false;
    adoptOwnUser(*user);
    // lat and lon are only set together, so testing lat covers both. The server has accepted the
    // address by now, so this is just a notice and the result stays true.
    if (!address.isEmpty() && !lat)
        setLastError(QStringLiteral("Address saved, but it couldn't be located on the map"));
    else
        setLastError(std::nullopt);
    co_return true;
}

QCoro::Task<> Store::updateProfileInfo(QString competence, QString experience)
{
    const auto client = api();
    if (!client)
        co_return;
    if (const auto user = co_await whileCurrent(std::nullopt, client->updateProfileInfo(competence, experience))) {
        adoptOwnUser(*user);
        setLastError(std::nullopt);
    }
}

QCoro::Task<> Store::updateContact(QString email, QString phone)
{
    const auto client = api();
    if (!client)
        co_return;
    if (const auto user = co_await whileCurrent(std::nullopt, client->updateContact(email, phone))) {
        adoptOwnUser(*user);
        setLastError(std::nullopt);
    }
}

QCoro::Task<bool> Store::updateUsername(QString username)
{
    const auto client = api();
    if (!client)
        co_return false;
    const auto user = co_await whileCurrent(std::nullopt, client->updateUsername(username));
    if (!user)
        co_return false;
    adoptOwnUser(*user);
    setLastError(std::nullopt);
    co_return true;
}

// --- local work items ------------------------------------------------------------------------

void Store::saveWorkDoc(const WorkDoc &doc)
{
    QList<WorkDoc> list = workDocs();
    const auto at = std::find_if(list.begin(), list.end(), [&](const WorkDoc &d) { return d.id == doc.id; });
    if (at != list.end())
        *at = doc;
    else
        list.append(doc);
    // Latest change first; documents with the same updatedAt keep their order.
    std::stable_sort(list.begin(), list.end(), [](const WorkDoc &a, const WorkDoc &b) { return a.updatedAt > b.updatedAt; });
    setWorkDocs(list);
}

void Store::deleteWorkDoc(const WorkDoc &doc)
{
    QList<WorkDoc> list = workDocs();
    list.removeIf([&](const WorkDoc &d) { return d.id == doc.id; });
    setWorkDocs(list);  // written even when nothing matched
}

void Store::addWorkTask(const QString &title)
{
    const QString trimmed = title.trimmed();
    if (trimmed.isEmpty())
        return;
    WorkTask task;
    task.title = trimmed;
    task.createdAt = Timing::instance().now();
    QList<WorkTask> list = workTasks();
    // New tasks go to the front, so the list needs no sorting.
    list.prepend(task);
    setWorkTasks(list);
}

void Store::toggleWorkTask(const WorkTask &task)
{
    QList<WorkTask> list = workTasks();
    const auto at = std::find_if(list.begin(), list.end(), [&](const WorkTask &t) { return t.id == task.id; });
    if (at == list.end())
        return;
    // Flips the stored flag, not the one in the passed task, so an outdated copy from the caller
    // does no harm.
    at->done = !at->done;
    setWorkTasks(list);
}

void Store::deleteWorkTask(const WorkTask &task)
{
    QList<WorkTask> list = workTasks();
    list.removeIf([&](const WorkTask &t) { return t.id == task.id; });
    setWorkTasks(list);
}
