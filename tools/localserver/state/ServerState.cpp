/*
 * Keeps the server's users, conversations and messages in memory, hands out their ids and turns
 * them into JSON for clients and for the data file. Message bodies live in one hash by id, while
 * each conversation holds an ascending list of its message ids; adding and removing must keep the
 * two in step. Paging, unread counts and the last message all rely on that order. The save and
 * load pair stores the bodies without the id lists, which load rebuilds and sorts.
 */
#include "state/ServerState.h"

#include "core/JsonBody.h"

#include <QJsonDocument>
#include <QRandomGenerator>
#include <algorithm>
#include <stdexcept>

namespace localserver {

// The pointer leads into a std::map, so it survives the adding of other users and ends only when
// this entry is erased or the whole state is replaced.
User *ServerState::user(qint64 id)
{
    auto it = users.find(id);
    return it == users.end() ? nullptr : &it->second;
}

const User *ServerState::user(qint64 id) const
{
    auto it = users.find(id);
    return it == users.end() ? nullptr : &it->second;
}

// Scans the users in id order, ignoring case, so if two names differ only in case the lower id
// wins.
User *ServerState::userByName(const QString &name)
{
    for (auto &[id, u] : users)
        if (u.username.compare(name, Qt::CaseInsensitive) == 0)
            return &u;
    return nullptr;
}

Chat *ServerState::chat(qint64 id)
{
    auto it = chats.find(id);
    return it == chats.end() ? nullptr : &it->second;
}

const Chat *ServerState::chat(qint64 id) const
{
    auto it = chats.find(id);
    return it == chats.end() ? nullptr : &it->second;
}

// Unlike users and chats, messages sit in a QHash, where an insert or removal can move the
// entries. Fetch the pointer again after addMessage or removeMessage instead of keeping it.
Message *ServerState::message(qint64 id)
{
    auto it = messages.find(id);
    return it == messages.end() ? nullptr : &it.value();
}

// Takes the next id and stores the user; a name already in use is not refused here, so a caller
// that needs unique names checks with userByName first.
qint64 ServerState::addUser(const QString &name, bool bot, qint64 now)
{
    User u;
    u.id = nextUser++;
    u.username = name;
    u.bot = bot;
    u.lastSeen = now;
    users[u.id] = u;
    // botIds repeats what the bot flag says, as a list in the order of adding; the check keeps an
    // id from being listed twice.
    if (bot && !botIds.contains(u.id))
        botIds << u.id;
    return u.id;
}

QString ServerState::newToken(qint64 userId)
{
    // Eight 32-bit words from the system's generator make 32 bytes, which become a token of 64 hex
    // digits.
    quint32 words[8];
    QRandomGenerator::system()->fillRange(words);
    const QString t = QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(words), sizeof words).toHex());
    tokens.insert(t, userId);
    return t;
}

// Roles, read marks and the avatar start empty, so a caller that wants an owner sets it on the
// returned reference. That reference stays valid while more chats are added, because std::map does
// not move its entries.
Chat &ServerState::addChat(const QString &kind, const QString &title, const QList<qint64> &members, qint64 now)
{
    Chat c;
    c.id = nextChat++;
    c.kind = kind;
    c.title = title;
    c.members = members;
    c.createdAt = now;
    auto &ref = chats[c.id];
    ref = c;
    return ref;
}

// Stores the body and appends its id to the conversation. Since nextMessage only counts up here,
// appending keeps messageIds ascending without a sort. The returned reference points into the hash
// and holds only until the next insert or removal.
Message &ServerState::addMessage(qint64 chatId, qint64 senderId, const QString &text, const QJsonObject &extra,
                                 qint64 now)
{
    Message m;
    m.id = nextMessage++;
    m.chatId = chatId;
    m.senderId = senderId;
    // The name is copied at this moment, so a later rename does not change older messages; an
    // unknown sender gets an empty name.
    const User *u = user(senderId);
    m.senderName = u ? u->username : QString();
    m.text = text;
    m.createdAt = now;
    m.extra = extra;
    messages.insert(m.id, m);
    if (Chat *c = chat(chatId))
        c->messageIds.push_back(m.id);
    return messages[m.id];
}

void ServerState::removeMessage(qint64 id)
{
    // The body is removed last, because m points into the hash and its chatId is needed to find
    // the conversation.
    Message *m = message(id);
    if (!m)
        return;
    if (Chat *c = chat(m->chatId)) {
        // A binary search, which works because messageIds is ascending.
        auto it = std::lower_bound(c->messageIds.begin(), c->messageIds.end(), id);
        if (it != c->messageIds.end() && *it == id)
            c->messageIds.erase(it);
        // Clears the pin along with its message, so that no conversation points to a removed id.
        if (c->pinnedId == id)
            c->pinnedId = 0;
    }
    messages.remove(id);
}

// Removes the conversation with its messages, its build and its live status, which are all keyed
// by ids and would otherwise stay behind. The chat itself goes last because c points into the map.
void ServerState::removeChat(qint64 id)
{
    Chat *c = chat(id);
    if (!c)
        return;
    for (qint64 m : c->messageIds)
        messages.remove(m);
    builds.remove(id);
    claudeStatus.remove(id);
    chats.erase(id);
}

Chat *ServerState::directBetween(qint64 a, qint64 b)
{
    for (auto &[id, c] : chats) {
        if (c.kind != QLatin1String("direct"))
            continue;
        // A conversation with oneself has a single member, so a == b looks for a one-member list;
        // otherwise both ids must be in a list of exactly two, in either order.
        if (a == b ? (c.members.size() == 1 && c.members[0] == a)
                   : (c.members.size() == 2 && c.members.contains(a) && c.members.contains(b)))
            return &c;
    }
    return nullptr;
}

// Cuts a window out of the ascending id list and looks up the bodies. With ids 5, 6, 7, 8, 9,
// before 8 and limit 2, the end falls on 8 and the result is 6 and 7. The pointers lead into the
// hash, so use them before the messages change.
QList<const Message *> ServerState::page(qint64 chatId, qint64 before, int limit) const
{
    QList<const Message *> out;
    const Chat *c = chat(chatId);
    if (!c)
        return out;
    // lower_bound finds the place even when the message with the id before has been removed
    // meanwhile.
    auto end = before > 0 ? std::lower_bound(c->messageIds.begin(), c->messageIds.end(), before) : c->messageIds.end();
    // The limit is cut to what lies before end, so begin cannot run past the start of the list.
    auto begin = end - std::min<qsizetype>(limit, end - c->messageIds.begin());
    out.reserve(end - begin);
    for (auto it = begin; it != end; ++it) {
        auto m = messages.constFind(*it);
        if (m != messages.constEnd())
            out << &m.value();
    }
    return out;
}

// Control messages and the working notice, both known by how their text starts, do not raise the
// unread count.
bool ServerState::countsAsUnread(const Message &m)
{
    // The literal is split after \x02 because C is a hex digit and would otherwise be read as part
    // of the escape.
    return !m.text.startsWith(QStringLiteral("\x02" "CCCTL")) && !m.text.startsWith(QStringLiteral("💭 Claude is working"));
}

// Walks back from the newest message and stops at the viewer's read mark, so the cost depends on
// how much is unread and not on the length of the history.
qint64 ServerState::unread(const Chat &c, qint64 viewer) const
{
    // A viewer without a mark gets the default 0, so the whole history is counted, apart from
    // their own messages and those countsAsUnread leaves out.
    const qint64 mark = c.reads.value(viewer).lastReadId;
    qint64 n = 0;
    for (auto it = c.messageIds.rbegin(); it != c.messageIds.rend() && *it > mark; ++it) {
        const auto m = messages.constFind(*it);
        if (m != messages.constEnd() && m->senderId != viewer && countsAsUnread(*m))
            ++n;
    }
    return n;
}

QJsonObject ServerState::userJson(const User &u) const
{
    // Starts from the profile, so the fields set below win over profile entries of the same name.
    // A zero time or a false guest flag is left out instead of being sent.
    QJsonObject o = u.profile;
    o.insert(QStringLiteral("id"), u.id);
    o.insert(QStringLiteral("username"), u.username);
    if (u.avatarAt)
        o.insert(QStringLiteral("avatarAt"), u.avatarAt);
    if (u.lastSeen)
        o.insert(QStringLiteral("lastSeen"), u.lastSeen);
    if (u.guest)
        o.insert(QStringLiteral("isGuest"), true);
    return o;
}

QJsonObject ServerState::userJson(qint64 id) const
{
    const User *u = user(id);
    return u ? userJson(*u) : QJsonObject();
}

QJsonObject ServerState::messageJson(const Message &m) const
{
    // As in userJson, the free-form part goes in first and cannot override the id, sender or text.
    QJsonObject o = m.extra;
    o.insert(QStringLiteral("id"), m.id);
    o.insert(QStringLiteral("chatId"), m.chatId);
    o.insert(QStringLiteral("senderId"), m.senderId);
    o.insert(QStringLiteral("senderName"), m.senderName);
    o.insert(QStringLiteral("text"), m.text);
    o.insert(QStringLiteral("createdAt"), m.createdAt);
    if (m.editedAt)
        o.insert(QStringLiteral("editedAt"), m.editedAt);
    return o;
}

// The result is made for one viewer, because of the unread count; the same object must not be sent
// to the other members.
QJsonObject ServerState::chatJson(const Chat &c, qint64 viewer) const
{
    QJsonObject o;
    o.insert(QStringLiteral("id"), c.id);
    o.insert(QStringLiteral("kind"), c.kind);
    if (!c.title.isEmpty())
        o.insert(QStringLiteral("title"), c.title);
    QJsonArray members;
    // Member ids without a user are skipped, so this array can be shorter than c.members.
    for (qint64 id : c.members)
        if (const User *u = user(id))
            members.append(userJson(*u));
    o.insert(QStringLiteral("members"), members);
    // The list is ascending, so its last id is the newest message.
    if (!c.messageIds.empty())
        if (auto m = messages.constFind(c.messageIds.back()); m != messages.constEnd())
            o.insert(QStringLiteral("lastMessage"), messageJson(*m));
    o.insert(QStringLiteral("createdAt"), c.createdAt);
    o.insert(QStringLiteral("tovakAgent"), c.tovakAgent);
    if (c.avatarAt)
        o.insert(QStringLiteral("avatarAt"), c.avatarAt);
    QJsonArray reads;
    for (auto it = c.reads.begin(); it != c.reads.end(); ++it)
        reads.append(QJsonObject{{QStringLiteral("userId"), it.key()},
                                 {QStringLiteral("lastReadId"), it->lastReadId},
                                 {QStringLiteral("updatedAt"), it->at}});
    o.insert(QStringLiteral("reads"), reads);
    o.insert(QStringLiteral("unread"), unread(c, viewer));
    // A pinned id of 0 means no pin, and then the field is absent.
    if (c.pinnedId)
        if (auto m = messages.constFind(c.pinnedId); m != messages.constEnd())
            o.insert(QStringLiteral("pinnedMessage"), messageJson(*m));
    return o;
}

QJsonObject ServerState::defaultNotifPrefs()
{
    // The five categories start with the same settings; the value is copied into each, so changing
    // one later leaves the others alone.
    const QJsonObject cat{{QStringLiteral("level"), QStringLiteral("Banner")}, {QStringLiteral("sound"), true}};
    return {{QStringLiteral("directMessages"), cat}, {QStringLiteral("groupMessages"), cat},
            {QStringLiteral("mentions"), cat},       {QStringLiteral("calls"), cat},
            {QStringLiteral("communityPosts"), cat}, {QStringLiteral("muteAll"), false}};
}

// ---- data file section -------------------------------------------------------

static QJsonArray idArray(const QList<qint64> &ids)
{
    QJsonArray a;
    for (qint64 id : ids)
        a.append(id);
    return a;
}

// Writes the whole state as one object. Names and structure must match load, so a new field has to
// be added in both places.
QJsonObject ServerState::save() const
{
    QJsonArray us, cs, ms, ts, ks;
    for (const auto &[id, u] : users)
        us.append(QJsonObject{{"id", u.id}, {"username", u.username}, {"bot", u.bot}, {"guest", u.guest},
                              {"avatarAt", u.avatarAt}, {"avatarFile", u.avatarFile}, {"profile", u.profile},
                              {"lastSeen", u.lastSeen}, {"lastDevice", u.lastDevice}, {"lastClient", u.lastClient},
                              {"notifPrefs", u.notifPrefs}});
    for (const auto &[id, c] : chats) {
        QJsonObject roles, reads;
        // JSON object names are strings, so the user ids are written as decimal text and load
        // parses them back.
        for (auto it = c.roles.begin(); it != c.roles.end(); ++it)
            roles.insert(QString::number(it.key()), *it);
        // A read mark becomes a pair, the last read id first and its time second; load reads them
        // by position.
        for (auto it = c.reads.begin(); it != c.reads.end(); ++it)
            reads.insert(QString::number(it.key()), QJsonArray{it->lastReadId, it->at});
        cs.append(QJsonObject{{"id", c.id}, {"kind", c.kind}, {"title", c.title}, {"members", idArray(c.members)},
                              {"roles", roles}, {"createdAt", c.createdAt}, {"tovakAgent", c.tovakAgent},
                              {"avatarAt", c.avatarAt}, {"avatarFile", c.avatarFile}, {"reads", reads},
                              {"pinnedId", c.pinnedId}, {"invite", c.invite}});
        // Messages go into one flat array, found through the id lists; chatId is what ties each
        // one to its conversation again.
        for (qint64 mid : c.messageIds) {
            // On a const hash, operator[] returns a copy, which the reference keeps alive for this
            // round of the loop.
            const Message &m = messages[mid];
            ms.append(QJsonObject{{"id", m.id}, {"chatId", m.chatId}, {"senderId", m.senderId},
                                  {"senderName", m.senderName}, {"text", m.text}, {"createdAt", m.createdAt},
                                  {"editedAt", m.editedAt}, {"extra", m.extra}});
        }
    }
    for (auto it = tokens.begin(); it != tokens.end(); ++it)
        ts.append(QJsonObject{{"token", it.key()}, {"userId", *it}});
    for (auto it = deviceKeys.begin(); it != deviceKeys.end(); ++it)
        ks.append(QJsonObject{{"pubkey", QString::fromLatin1(it.key())}, {"userId", it->userId}, {"label", it->label}});
    // The trailing underscore keeps these apart from the members builds and claudeStatus that they
    // are filled from.
    QJsonObject builds_, status_;
    for (auto it = builds.begin(); it != builds.end(); ++it)
        builds_.insert(QString::number(it.key()), *it);
    for (auto it = claudeStatus.begin(); it != claudeStatus.end(); ++it)
        status_.insert(QString::number(it.key()), *it);
    QJsonObject health;
    for (auto it = siteHealth.begin(); it != siteHealth.end(); ++it)
        health.insert(it.key(), *it);
    return {{"nextUser", nextUser}, {"nextChat", nextChat}, {"nextMessage", nextMessage}, {"users", us},
            {"chats", cs}, {"messages", ms}, {"tokens", ts}, {"deviceKeys", ks}, {"agentId", agentId},
            {"botIds", idArray(botIds)}, {"claudeHost", claudeHost}, {"builds", builds_}, {"claudeStatus", status_},
            {"linkedServers", QJsonArray::fromStringList(linkedServers)},
            {"discoveredServers", QJsonArray::fromStringList(discoveredServers)}, {"fleetSites", fleetSites},
            {"siteHealth", health}, {"networkIdentity", networkIdentity}, {"openaiKey", openaiKey}};
}

void ServerState::load(const QJsonObject &o)
{
    // Strict: every reader goes through JsonBody, which throws on a wrong type.
    auto body = [](const QJsonObject &obj) { return JsonBody(QJsonDocument(obj).toJson()); };
    const JsonBody top = body(o);
    // Everything is read into a separate state that replaces this one in the last line, so a throw
    // on the way leaves the current state as it was.
    ServerState s;
    s.nextUser = top.integer("nextUser");
    s.nextChat = top.integer("nextChat");
    s.nextMessage = top.integer("nextMessage");
    for (const QJsonValue &v : o.value("users").toArray()) {
        const JsonBody b = body(v.toObject());
        User u;
        u.id = b.integer("id");
        u.username = b.str("username");
        u.bot = b.boolean("bot");
        u.guest = b.boolean("guest");
        u.avatarAt = b.integer("avatarAt");
        u.avatarFile = b.str("avatarFile");
        u.profile = b.obj("profile");
        u.lastSeen = b.integer("lastSeen");
        u.lastDevice = b.str("lastDevice");
        u.lastClient = b.str("lastClient");
        u.notifPrefs = b.obj("notifPrefs");
        s.users[u.id] = u;
    }
    for (const QJsonValue &v : o.value("chats").toArray()) {
        const JsonBody b = body(v.toObject());
        Chat c;
        c.id = b.integer("id");
        c.kind = b.str("kind");
        c.title = b.str("title");
        c.members = b.intList("members");
        const QJsonObject roles = b.obj("roles"), reads = b.obj("reads");
        for (auto it = roles.begin(); it != roles.end(); ++it)
            c.roles.insert(it.key().toLongLong(), it->toString());
        // Takes the pair that save wrote: [1000005, 1700] becomes lastReadId 1000005 and at 1700.
        for (auto it = reads.begin(); it != reads.end(); ++it)
            c.reads.insert(it.key().toLongLong(), {qint64(it->toArray().at(0).toDouble()),
                                                   qint64(it->toArray().at(1).toDouble())});
        c.createdAt = b.integer("createdAt");
        c.tovakAgent = b.boolean("tovakAgent");
        c.avatarAt = b.integer("avatarAt");
        c.avatarFile = b.str("avatarFile");
        c.pinnedId = b.integer("pinnedId");
        c.invite = b.str("invite");
        s.chats[c.id] = c;
    }
    for (const QJsonValue &v : o.value("messages").toArray()) {
        const JsonBody b = body(v.toObject());
        Message m;
        m.id = b.integer("id");
        m.chatId = b.integer("chatId");
        m.senderId = b.integer("senderId");
        m.senderName = b.str("senderName");
        m.text = b.str("text");
        m.createdAt = b.integer("createdAt");
        m.editedAt = b.integer("editedAt");
        m.extra = b.obj("extra");
        // The chats must be loaded before this loop, since each message is attached to its
        // conversation here; one without a conversation makes the whole load fail.
        Chat *c = s.chat(m.chatId);
        if (!c)
            throw std::runtime_error("message in an unknown conversation");
        c->messageIds.push_back(m.id);
        s.messages.insert(m.id, m);
    }
    // Restores the ascending order whatever the order in the file; the binary searches and the
    // last message depend on it.
    for (auto &[id, c] : s.chats)
        std::sort(c.messageIds.begin(), c.messageIds.end());
    for (const QJsonValue &v : o.value("tokens").toArray()) {
        const JsonBody b = body(v.toObject());
        s.tokens.insert(b.str("token"), b.integer("userId"));
    }
    for (const QJsonValue &v : o.value("deviceKeys").toArray()) {
        const JsonBody b = body(v.toObject());
        // The base64 text is the key of the hash, while the record holds the decoded bytes.
        const QByteArray pub = b.str("pubkey").toLatin1();
        s.deviceKeys.insert(pub, {QByteArray::fromBase64(pub), b.integer("userId"), b.str("label")});
    }
    s.agentId = top.integer("agentId");
    s.botIds = top.intList("botIds");
    if (top.has("claudeHost"))  // data files saved before a status was set keep the default
        s.claudeHost = top.obj("claudeHost");
    // Both maps are keyed by chat id, written as text like the roles above.
    const QJsonObject bs = top.obj("builds"), st = top.obj("claudeStatus");
    for (auto it = bs.begin(); it != bs.end(); ++it)
        s.builds.insert(it.key().toLongLong(), it->toObject());
    for (auto it = st.begin(); it != st.end(); ++it)
        s.claudeStatus.insert(it.key().toLongLong(), it->toObject());
    for (const QJsonValue &v : o.value("linkedServers").toArray())
        s.linkedServers << v.toString();
    for (const QJsonValue &v : o.value("discoveredServers").toArray())
        s.discoveredServers << v.toString();
    s.fleetSites = o.value("fleetSites").toArray();
    // Absent in data files written before the health site existed.
    const QJsonObject health = o.value("siteHealth").toObject();
    for (auto it = health.begin(); it != health.end(); ++it)
        s.siteHealth.insert(it.key(), it->toObject());
    s.networkIdentity = top.str("networkIdentity");
    s.openaiKey = top.boolean("openaiKey");
    *this = std::move(s);
}

} // namespace localserver
