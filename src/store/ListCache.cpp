#include "store/ListCache.h"

#include "models/IDCodec.h"
#include "models/Json.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QSet>
#include <QStandardPaths>
#include <QThreadPool>

namespace {

// The file as read back: the account and server it was written for, and the rows.
struct CacheFile {
    qint64 format = 0;
    QString server;
    qint64 me = 0;
    ListCache::Rows rows;

    static CacheFile fromJson(const Json::Obj &o)
    {
        CacheFile f;
        f.format = o.req<qint64>(u"format");
        // Another format's members may not read as this one's: the format alone decides.
        if (f.format != ListCache::kFormat)
            return f;
        f.server = o.req<QString>(u"server");
        f.me = o.req<qint64>(u"me");
        f.rows.chats = o.req<QList<ChatSummary>>(u"chats");
        f.rows.users = o.req<QList<User>>(u"users");
        return f;
    }
    QJsonObject toJson() const
    {
        return Json::Out()
            .put(u"format", format)
            .put(u"server", server)
            .put(u"me", me)
            .put(u"chats", rows.chats)
            .put(u"users", rows.users);
    }
};

// A user as a row draws it: name and picture version; no address, e-mail or phone.
User rowUser(const User &u)
{
    User out;
    out.id = u.id;
    out.username = u.username;
    out.avatarAt = u.avatarAt;
    out.isGuest = u.isGuest;
    return out;
}

// One thread, so writes and removals happen in the order they were asked for.
QThreadPool &writer()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(1);
        p->setExpiryTimeout(5000);
        return p;
    }();
    return *pool;
}

} // namespace

namespace ListCache {

QString folder()
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/lists");
}

QString path(const QString &server, qint64 meId)
{
    // The name tells nothing of the account or server; the file says which it is.
    const QByteArray key = server.toUtf8() + '\n' + QByteArray::number(meId);
    return folder() + u'/'
           + QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(32))
           + QStringLiteral(".json");
}

QByteArray encode(const QString &server, qint64 meId, const Rows &rows)
{
    CacheFile f{.format = kFormat, .server = server, .me = meId, .rows = {}};
    QSet<qint64> members;
    f.rows.chats.reserve(rows.chats.size());
    for (ChatSummary c : rows.chats) {
        // What a row does not draw stays out of the file.
        c.pinnedMessage = std::nullopt;
        c.reads = std::nullopt;
        for (User &u : c.members) {
            members.insert(u.id);
            u = rowUser(u);
        }
        f.rows.chats.append(std::move(c));
    }
    for (const User &u : rows.users)
        if (members.contains(u.id))
            f.rows.users.append(rowUser(u));
    return QJsonDocument(f.toJson()).toJson(QJsonDocument::Compact);
}

std::optional<Rows> decode(const QByteArray &bytes, const QString &server, qint64 meId)
{
    if (bytes.isEmpty())
        return std::nullopt;
    try {
        CacheFile f = Json::decode<CacheFile>(bytes);
        if (f.format != kFormat || f.server != server || f.me != meId)
            return std::nullopt;
        return std::move(f.rows);
    } catch (const Json::DecodeError &) {
        return std::nullopt;
    }
}

std::optional<Rows> read(const QString &server, qint64 meId)
{
    QFile file(path(server, meId));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return decode(file.readAll(), server, meId);
}

namespace {

// Writes the file for `rows` now (on the writer thread).
void writeFile(const QString &target, const QString &server, qint64 meId, const Rows &rows)
{
    const QByteArray bytes = encode(server, meId, rows);
    // The folder and the file are the user's alone: the rows are private.
    QDir().mkpath(folder());
    QFile::setPermissions(folder(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return;
    }
    file.commit();
}

} // namespace

void write(const QString &server, qint64 meId, Rows rows)
{
    const QString target = path(server, meId);
    writer().start([server, meId, target, rows = std::move(rows)] { writeFile(target, server, meId, rows); });
}

void write(const QString &server, qint64 meId, ChatList chats, QList<User> users)
{
    const QString target = path(server, meId);
    // The lists are shared with the caller's until it changes them (a change copies
    // first), so the rows are picked here, off the caller's thread.
    writer().start([server, meId, target, chats = std::move(chats), users = std::move(users)] {
        Rows rows;
        rows.chats.reserve(chats.size());
        for (const ChatSummary &chat : chats)
            if (IDCodec::serverId(chat.id) == 0)
                rows.chats.append(chat);
        rows.users = users;
        writeFile(target, server, meId, rows);
    });
}

void remove(const QString &server, qint64 meId)
{
    const QString target = path(server, meId);
    writer().start([target] { QFile::remove(target); });
}

void waitForWrites()
{
    writer().waitForDone();
}

} // namespace ListCache
