/*
 * Serves the REST routes for conversations and messages, and carries out the changes behind them.
 * A handler takes the caller's id, looks up the chat or message as that user, checks group and
 * role rules, changes s.state, then tells the members through s.hub or the event helpers of s.
 * Refusals are thrown as HttpError, so the checks stand ahead of the first change. Typing reports
 * are the one thing kept here, in m_typing; the rest lives in s.state. Chats are passed by
 * reference, and such a reference must not be used once deleteChat has run for it.
 */
#include "modules/Conversations.h"

#include "core/Service.h"

#include <QRandomGenerator>

#include <algorithm>
#include <optional>

namespace localserver {

namespace {

// A user without an entry gets an empty string, which equals none of the role names, so the role
// checks below fail for them.
QString roleOf(const Chat &c, qint64 user) { return c.roles.value(user); }

bool canManage(const Chat &c, qint64 user)
{
    const QString r = roleOf(c, user);
    return r == QLatin1String("Owner") || r == QLatin1String("Admin");
}

// Direct conversations pass untested: their members get no roles, and either of them may act. Only
// in a group must the role be "Owner" or "Admin".
void requireManager(const Chat &c, qint64 user)
{
    if (c.isGroup() && !canManage(c, user))
        throw HttpError(403, QStringLiteral("only the owner or an admin can do this"));
}

// The text in what opens the error sentence, so pass a plural: "invites" gives "invites are for
// groups only".
void requireGroup(const Chat &c, const QString &what)
{
    if (!c.isGroup())
        throw HttpError(400, what + QStringLiteral(" are for groups only"));
}

// Finds the message first and then looks up its chat as this user, so a message id alone is not
// enough to reach a message. The result refers to the stored message itself: edits through it
// change the state, and it must not be used after the message is deleted.
Message &memberMessage(Service &s, qint64 messageId, qint64 userId)
{
    Message *m = s.state.message(messageId);
    if (!m)
        throw HttpError(404, QStringLiteral("no such message"));
    s.memberChat(m->chatId, userId);
    return *m;
}

// A person, not the agent user or a bot.
bool isHuman(const ServerState &st, qint64 id)
{
    const User *u = st.user(id);
    // Bots are known in two ways, by the id list and by the flag on the user, and either one is
    // enough. An id with no user record counts as human unless it is the agent's or in the bot
    // list.
    return id != st.agentId && !st.botIds.contains(id) && !(u && u->bot);
}

QString nameOf(const ServerState &st, qint64 id)
{
    const User *u = st.user(id);
    return u ? u->username : QStringLiteral("Someone");
}

// Draws 8 characters from an alphabet of 32 that leaves out I, O, 0 and 1, which are easily
// mistaken for each other when read aloud or typed. The array's size is 33 with the closing zero
// byte, hence the minus 1: bounded(32) gives 0 to 31.
QString newInvite()
{
    static const char alphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    QString code;
    for (int i = 0; i < 8; ++i)
        code += QLatin1Char(alphabet[QRandomGenerator::system()->bounded(int(sizeof alphabet - 1))]);
    return code;
}

} // namespace

// Keeps one report per user and chat, so a newer report replaces the older one, device included.
// Nothing is sent when typing ends: the GET typing route lets a report lapse by its age.
void Conversations::typing(const Chat &c, qint64 userId, const QString &device, WebSocketConnection *except)
{
    m_typing[c.id][userId] = {s.now(), device};
    QJsonObject ev{{QStringLiteral("type"), QStringLiteral("typing")},
                   {QStringLiteral("chatId"), c.id},
                   {QStringLiteral("user"), s.state.userJson(userId)}};
    if (!device.isEmpty())
        ev.insert(QStringLiteral("device"), device);
    s.sendToChat(c, ev, except);
}

// The event carries the stored mark and not the reported id. With the mark at 40, a report of 35
// changes nothing and the members are told 40 again, with the time that mark was set.
void Conversations::markRead(Chat &c, qint64 userId, qint64 messageId, WebSocketConnection *except)
{
    ReadMarkState &mark = c.reads[userId];
    if (messageId > mark.lastReadId) {
        mark.lastReadId = messageId;
        mark.at = s.now();
    }
    s.sendToChat(c, QJsonObject{{QStringLiteral("type"), QStringLiteral("read")},
                                {QStringLiteral("chatId"), c.id},
                                {QStringLiteral("userId"), userId},
                                {QStringLiteral("messageId"), mark.lastReadId},
                                {QStringLiteral("at"), mark.at}},
                 except);
    s.changed();
}

// Works in two passes, so an unknown id throws before anyone has been added. Ids already in the
// chat and repeats are dropped: members 1 and 2 with ids 2, 3, 3 add only 3.
void Conversations::addMembers(Chat &c, const QList<qint64> &ids)
{
    QList<qint64> added;
    for (qint64 id : ids) {
        if (!s.state.user(id))
            throw HttpError(404, QStringLiteral("no such user"));
        if (!c.members.contains(id) && !added.contains(id))
            added << id;
    }
    for (qint64 id : added) {
        c.members << id;
        c.roles.insert(id, QStringLiteral("User"));
    }
    // Each member gets a chat object built for them, so this cannot be one shared send. For
    // newcomers the chat is new ("chatCreated"); the others already have it and get "chatUpdated".
    for (qint64 member : c.members)
        s.hub.send({member}, QJsonObject{{QStringLiteral("type"), added.contains(member) ? QStringLiteral("chatCreated")
                                                                                           : QStringLiteral("chatUpdated")},
                                         {QStringLiteral("chat"), s.state.chatJson(c, member)}});
    s.changed();
}

void Conversations::deleteChat(qint64 chatId)
{
    Chat *c = s.state.chat(chatId);
    if (!c)
        return;
    // Copied before removeChat, because c points at the removed chat afterwards and the list is
    // still needed to tell its members. An unknown id has already returned without any event.
    const QList<qint64> members = c->members;
    s.state.removeChat(chatId);
    m_typing.remove(chatId);
    s.hub.send(members, QJsonObject{{QStringLiteral("type"), QStringLiteral("chatRemoved")},
                                    {QStringLiteral("chatId"), chatId}});
    s.changed();
}

void Conversations::removeMember(Chat &c, qint64 userId, qint64 by)
{
    // Taken now because deleteChat below ends the life of c, and because the note at the end goes
    // by id.
    const qint64 id = c.id;
    const bool group = c.isGroup();
    c.members.removeAll(userId);
    c.roles.remove(userId);
    c.reads.remove(userId);
    // The removed user is no longer in c.members, so the update to the remaining members would
    // pass them by; they are told separately that the chat is gone for them.
    s.hub.send({userId}, QJsonObject{{QStringLiteral("type"), QStringLiteral("chatRemoved")},
                                     {QStringLiteral("chatId"), id}});
    if (c.members.isEmpty()) {
        deleteChat(id);
        return;
    }
    s.chatChanged(c, "chatUpdated");
    // The others read who went in the conversation itself.
    if (group)
        systemNote(id, by, by == userId ? nameOf(s.state, userId) + QStringLiteral(" left the conversation")
                                        : nameOf(s.state, by) + QStringLiteral(" removed ") + nameOf(s.state, userId));
}

// Decides between deleting the chat and removing one member. Bots and the agent do not keep a
// group alive: if the leaver is the last person, the chat is deleted even though those are still
// members.
void Conversations::leave(Chat &c, qint64 userId)
{
    const auto staysHuman = [&](qint64 id) { return id != userId && isHuman(s.state, id); };
    if (!c.isGroup() || std::none_of(c.members.begin(), c.members.end(), staysHuman)) {
        deleteChat(c.id);
        return;
    }
    // A group keeps an owner: the longest-standing person left takes over from its only one.
    std::optional<qint64> heir;
    // An heir is needed only when the leaver is an owner and no other member is one. New members
    // are appended to the list, so the first person found in it has been there longest; the check
    // above has made sure that find_if finds somebody. With members 1 (owner), 2 (bot), 3 and 4,
    // user 3 takes over.
    if (roleOf(c, userId) == QLatin1String("Owner")
        && std::none_of(c.members.begin(), c.members.end(),
                        [&](qint64 id) { return id != userId && roleOf(c, id) == QLatin1String("Owner"); }))
        heir = *std::find_if(c.members.begin(), c.members.end(), staysHuman);
    // Set before removeMember, so the update it sends is made from a chat that already has its new
    // owner.
    if (heir)
        c.roles.insert(*heir, QStringLiteral("Owner"));
    const qint64 id = c.id;
    removeMember(c, userId, userId);
    if (heir)
        systemNote(id, userId, nameOf(s.state, *heir) + QStringLiteral(" is now the owner"));
}

// The note is stored like a message from senderId, with the "sys" mark to tell it apart. In leave
// the sender is already out of the member list by this time.
void Conversations::systemNote(qint64 chatId, qint64 senderId, const QString &text)
{
    s.storeMessage(chatId, senderId, text, {{QStringLiteral("meta"), QJsonObject{{QStringLiteral("sys"), true}}}});
}

// Registers the routes; the handlers capture this, so the module has to outlive the router's use
// of them. A star in a path stands for an id: c.id() reads the first and c.id(1) the second.
void Conversations::install()
{
    Router &r = s.router;

    r.add("GET", QStringLiteral("api/chats/*/messages"), [this](Ctx &c) {
        const qint64 me = c.userId();
        const qint64 chatId = c.id();
        s.memberChat(chatId, me);
        int limit = 50;
        // Without "limit" a page has 50 messages. A value that is no number or lies outside 1 to
        // 200 is refused, not clamped.
        if (c.req.hasQuery(QStringLiteral("limit"))) {
            bool ok = false;
            limit = c.req.query(QStringLiteral("limit")).toInt(&ok);
            if (!ok || limit < 1 || limit > 200)
                throw HttpError(400, QStringLiteral("limit must be 1 to 200"));
        }
        // Zero stands for a request without "before". A client cannot send it, since values of
        // zero and below are refused.
        qint64 before = 0;
        if (c.req.hasQuery(QStringLiteral("before"))) {
            bool ok = false;
            before = c.req.query(QStringLiteral("before")).toLongLong(&ok);
            if (!ok || before <= 0)
                throw HttpError(400, QStringLiteral("before must be a message id"));
        }
        QJsonArray out;
        for (const Message *m : s.state.page(chatId, before, limit))
            out.append(s.state.messageJson(*m));
        return HttpResponse::json({{QStringLiteral("messages"), out}});
    });

    r.add("POST", QStringLiteral("api/chats/*/messages"), [this](Ctx &c) {
        const qint64 me = c.userId();
        const qint64 chatId = c.id();
        s.memberChat(chatId, me);
        const JsonBody b = c.body();
        const QString text = b.str(QStringLiteral("text"));
        const auto replyTo = b.optInt(QStringLiteral("replyTo"));
        // The limit counts UTF-8 bytes, not characters: a text of 10 letters "é" counts as 20.
        if (text.toUtf8().size() > s.opt.maxMessageBytes)
            throw HttpError(413, QStringLiteral("message too long"));
        QJsonObject extra;
        // The quoted message must be in the same chat; one from elsewhere gets the same 404 as one
        // that does not exist. Its sender and text are copied into the reply, so the quote shows
        // the text as it was when the reply was sent.
        if (replyTo) {
            const Message *orig = s.state.message(*replyTo);
            if (!orig || orig->chatId != chatId)
                throw HttpError(404, QStringLiteral("no such message"));
            extra.insert(QStringLiteral("replyTo"), QJsonObject{{QStringLiteral("id"), orig->id},
                                                                {QStringLiteral("senderId"), orig->senderId},
                                                                {QStringLiteral("senderName"), orig->senderName},
                                                                {QStringLiteral("text"), orig->text}});
        }
        const Message &m = s.storeMessage(chatId, me, text, extra);
        return HttpResponse::json(s.state.messageJson(m));
    });

    r.add("POST", QStringLiteral("api/chats/*/read"), [this](Ctx &c) {
        const qint64 me = c.userId();
        Chat &chat = s.memberChat(c.id(), me);
        markRead(chat, me, c.body().integer(QStringLiteral("messageId")), nullptr);
        return HttpResponse::ok();
    });

    r.add("POST", QStringLiteral("api/chats/*/typing"), [this](Ctx &c) {
        const qint64 me = c.userId();
        const Chat &chat = s.memberChat(c.id(), me);
        typing(chat, me, c.body(true).optStr(QStringLiteral("device")).value_or(QString()), nullptr);
        return HttpResponse::ok();
    });

    r.add("GET", QStringLiteral("api/chats/*/typing"), [this](Ctx &c) {
        const qint64 me = c.userId();
        const Chat &chat = s.memberChat(c.id(), me);
        const QString device = c.req.query(QStringLiteral("device"));
        QJsonArray out;
        const auto &typers = m_typing.value(chat.id);
        for (auto it = typers.begin(); it != typers.end(); ++it) {
            // A report counts for 5000 ms inclusive: one made at 10000 is listed at 15000 and gone
            // at 15001. The device filter keeps a client from seeing its own typing, while the
            // same user typing on another device still shows. Without "device" nobody is filtered
            // out.
            if (s.now() - it->at > 5000 || (!device.isEmpty() && it->device == device))
                continue;
            if (const User *u = s.state.user(it.key()))
                out.append(QJsonObject{{QStringLiteral("userId"), u->id}, {QStringLiteral("username"), u->username}});
        }
        return HttpResponse::json({{QStringLiteral("typing"), out}});
    });

    r.add("POST", QStringLiteral("api/chats/join"), [this](Ctx &c) {
        const qint64 me = c.userId();
        const QString code = c.body().str(QStringLiteral("code"));
        // A chat without an invite has an empty code, so an empty code in the request must not be
        // compared, or it would match such a chat. Joining again as a member adds nothing and
        // sends no events, but still returns the chat.
        for (auto &[id, chat] : s.state.chats)
            if (!code.isEmpty() && chat.invite == code) {
                if (!chat.members.contains(me))
                    addMembers(chat, {me});
                return HttpResponse::json(s.state.chatJson(chat, me));
            }
        throw HttpError(404, QStringLiteral("Invalid invite code"));
    });

    r.add("PATCH", QStringLiteral("api/messages/*"), [this](Ctx &c) {
        const qint64 me = c.userId();
        Message &m = memberMessage(s, c.id(), me);
        const QString text = c.body().str(QStringLiteral("text"));
        // Only the sender may edit, whatever role others have. This check and the length check
        // come before the text is touched, so a refused edit leaves the message as it was.
        if (m.senderId != me)
            throw HttpError(403, QStringLiteral("only the sender can edit this message"));
        if (text.toUtf8().size() > s.opt.maxMessageBytes)
            throw HttpError(413, QStringLiteral("message too long"));
        m.text = text;
        m.editedAt = s.now();
        s.messageChanged(m, "messageEdited");
        return HttpResponse::json(s.state.messageJson(m));
    });

    r.add("DELETE", QStringLiteral("api/messages/*"), [this](Ctx &c) {
        const qint64 me = c.userId();
        Message &m = memberMessage(s, c.id(), me);
        // The pointer can be followed without a test because memberMessage has just looked up this
        // same chat.
        const Chat &chat = *s.state.chat(m.chatId);
        // Owners and admins may delete other people's messages in groups. In a direct conversation
        // only the sender can.
        if (m.senderId != me && !(chat.isGroup() && canManage(chat, me)))
            throw HttpError(403, QStringLiteral("only the sender, the owner or an admin can delete this message"));
        s.deleteMessage(m.id);
        return HttpResponse::ok();
    });

    // Both routes share one handler, which holds its own copy of pin. A chat has one pinned
    // message: pinning replaces the last, and 0 means none. Unpinning a message that is not the
    // pinned one leaves the pin alone, so with 7 pinned, unpinning 5 keeps 7.
    for (const bool pin : {true, false})
        r.add("POST", pin ? QStringLiteral("api/messages/*/pin") : QStringLiteral("api/messages/*/unpin"),
              [this, pin](Ctx &c) {
                  const qint64 me = c.userId();
                  Message &m = memberMessage(s, c.id(), me);
                  Chat &chat = *s.state.chat(m.chatId);
                  if (pin)
                      chat.pinnedId = m.id;
                  else if (chat.pinnedId == m.id)
                      chat.pinnedId = 0;
                  s.chatChanged(chat, "chatUpdated");
                  return HttpResponse::json(s.state.chatJson(chat, me));
              });

    r.add("POST", QStringLiteral("api/chats/*/forward"), [this](Ctx &c) {
        const qint64 me = c.userId();
        const qint64 target = c.id();
        s.memberChat(target, me);
        // The caller must be able to see both the target chat and the chat the message comes from.
        // The message is copied, so storing the new one cannot disturb what is being read from it.
        const Message src = memberMessage(s, c.body().integer(QStringLiteral("messageId")), me);
        QJsonObject extra;
        // Only these parts travel with the text. A reply quote or the "sys" mark stays behind with
        // the original.
        for (const char *key : {"media", "album", "transcript"})
            if (src.extra.contains(QLatin1String(key)))
                extra.insert(QLatin1String(key), src.extra.value(QLatin1String(key)));
        // Credit stays with the first author: if B forwards A's message and C forwards B's copy,
        // the new message still names A.
        extra.insert(QStringLiteral("forwardedFrom"),
                     src.extra.contains(QStringLiteral("forwardedFrom"))
                         ? src.extra.value(QStringLiteral("forwardedFrom"))
                         : QJsonObject{{QStringLiteral("senderId"), src.senderId},
                                       {QStringLiteral("senderName"), src.senderName}});
        const Message &m = s.storeMessage(target, me, src.text, extra);
        return HttpResponse::json(s.state.messageJson(m));
    });

    r.add("GET", QStringLiteral("api/chats/*/invite"), [this](Ctx &c) {
        const qint64 me = c.userId();
        const Chat &chat = s.memberChat(c.id(), me);
        requireGroup(chat, QStringLiteral("invites"));
        return HttpResponse::json(chat.invite.isEmpty() ? QJsonObject()
                                                        : QJsonObject{{QStringLiteral("code"), chat.invite}});
    });
    r.add("POST", QStringLiteral("api/chats/*/invite"), [this](Ctx &c) {
        const qint64 me = c.userId();
        Chat &chat = s.memberChat(c.id(), me);
        requireGroup(chat, QStringLiteral("invites"));
        // A new code overwrites the old one, and join compares with the current code only, so the
        // old code stops working at once.
        chat.invite = newInvite();
        s.changed();
        return HttpResponse::json({{QStringLiteral("code"), chat.invite}});
    });
    r.add("DELETE", QStringLiteral("api/chats/*/invite"), [this](Ctx &c) {
        const qint64 me = c.userId();
        Chat &chat = s.memberChat(c.id(), me);
        requireGroup(chat, QStringLiteral("invites"));
        chat.invite.clear();
        s.changed();
        return HttpResponse::json({});
    });

    r.add("POST", QStringLiteral("api/chats"), [this](Ctx &c) {
        const qint64 me = c.userId();
        const JsonBody b = c.body();
        const QString kind = b.str(QStringLiteral("kind"));
        if (kind == QLatin1String("direct")) {
            const qint64 other = b.integer(QStringLiteral("userId"));
            if (!s.state.user(other))
                throw HttpError(404, QStringLiteral("no such user"));
            // Asking again for a direct conversation returns the one that exists, without a new
            // chat or event.
            if (Chat *existing = s.state.directBetween(me, other))
                return HttpResponse::json(s.state.chatJson(*existing, me));
            // A chat with oneself has a single member, so the same id is not listed twice.
            Chat &chat = s.state.addChat(QStringLiteral("direct"), {}, other == me ? QList<qint64>{me}
                                                                                  : QList<qint64>{me, other},
                                         s.now());
            s.chatChanged(chat, "chatCreated");
            return HttpResponse::json(s.state.chatJson(chat, me));
        }
        if (kind == QLatin1String("group")) {
            const QString title = b.str(QStringLiteral("title"));
            const QList<qint64> ids = b.intList(QStringLiteral("memberIds"));
            // The creator comes first and repeats are skipped: user 1 asking for 2, 1, 2 gets
            // members 1 and 2, with 1 as "Owner" and 2 as "User". An unknown id throws before the
            // chat is created.
            QList<qint64> members{me};
            for (qint64 id : ids) {
                if (!s.state.user(id))
                    throw HttpError(404, QStringLiteral("no such user"));
                if (!members.contains(id))
                    members << id;
            }
            Chat &chat = s.state.addChat(QStringLiteral("group"), title, members, s.now());
            for (qint64 id : members)
                chat.roles.insert(id, id == me ? QStringLiteral("Owner") : QStringLiteral("User"));
            s.chatChanged(chat, "chatCreated");
            return HttpResponse::json(s.state.chatJson(chat, me));
        }
        throw HttpError(400, QStringLiteral("\"kind\" must be \"direct\" or \"group\""));
    });

    r.add("PATCH", QStringLiteral("api/chats/*"), [this](Ctx &c) {
        const qint64 me = c.userId();
        Chat &chat = s.memberChat(c.id(), me);
        const JsonBody b = c.body();
        const auto title = b.optStr(QStringLiteral("title"));
        const auto agent = b.optBool(QStringLiteral("tovakAgent"));
        if (!title && !agent)
            throw HttpError(400, QStringLiteral("missing \"title\""));
        if (title) {
            // Only the title needs a manager; the agent switch is open to each member. Checked
            // before either value is set, so a refused rename does not flip the switch that came
            // with it.
            requireManager(chat, me);
            chat.title = *title;
        }
        if (agent)
            chat.tovakAgent = *agent;
        s.chatChanged(chat, "chatUpdated");
        return HttpResponse::json(s.state.chatJson(chat, me));
    });

    r.add("DELETE", QStringLiteral("api/chats/*"), [this](Ctx &c) {
        const qint64 me = c.userId();
        // Leaving and deleting are one request: a group another person stays in
        // loses only this member; otherwise the conversation goes for everyone.
        leave(s.memberChat(c.id(), me), me);
        return HttpResponse::ok();
    });

    r.add("POST", QStringLiteral("api/chats/*/members"), [this](Ctx &c) {
        const qint64 me = c.userId();
        Chat &chat = s.memberChat(c.id(), me);
        requireGroup(chat, QStringLiteral("members"));
        const QList<qint64> ids = c.body().intList(QStringLiteral("user_ids"));
        requireManager(chat, me);
        addMembers(chat, ids);
        return HttpResponse::json(s.state.chatJson(chat, me));
    });

    r.add("DELETE", QStringLiteral("api/chats/*/members/*"), [this](Ctx &c) {
        const qint64 me = c.userId();
        Chat &chat = s.memberChat(c.id(), me);
        requireGroup(chat, QStringLiteral("members"));
        const qint64 who = c.id(1);
        if (!chat.members.contains(who))
            throw HttpError(404, QStringLiteral("no such user"));
        // Going oneself needs no role, removing somebody else does. One's own exit runs through
        // leave, which handles the owner's succession and the deletion of a group without people.
        if (who != me)
            requireManager(chat, me);
        if (who == me)
            leave(chat, me);
        else
            removeMember(chat, who, me);
        return HttpResponse::ok();
    });

    r.add("GET", QStringLiteral("api/communities"), [this](Ctx &c) {
        const qint64 me = c.userId();
        QJsonArray roles;
        // Gives one flat list with a row for each role entry in the caller's groups: groups with 3
        // and 2 entries make 5 rows.
        for (const auto &[id, chat] : s.state.chats)
            if (chat.isGroup() && chat.members.contains(me))
                for (auto it = chat.roles.begin(); it != chat.roles.end(); ++it)
                    roles.append(QJsonObject{{QStringLiteral("chatId"), id},
                                             {QStringLiteral("userId"), it.key()},
                                             {QStringLiteral("role"), *it}});
        return HttpResponse::json({{QStringLiteral("groupRoles"), roles}});
    });

    r.add("POST", QStringLiteral("api/groups/*/role"), [this](Ctx &c) {
        const qint64 me = c.userId();
        Chat &chat = s.memberChat(c.id(), me);
        requireGroup(chat, QStringLiteral("roles"));
        const JsonBody b = c.body();
        const qint64 who = b.integer(QStringLiteral("user_id"));
        const QString role = b.str(QStringLiteral("role"));
        if (role != QLatin1String("Owner") && role != QLatin1String("Admin") && role != QLatin1String("User"))
            throw HttpError(400, QStringLiteral("\"role\" must be \"Owner\", \"Admin\" or \"User\""));
        if (!chat.members.contains(who))
            throw HttpError(404, QStringLiteral("no such user"));
        requireManager(chat, me);
        // Ownership is handed over, not shared: the giver becomes "Admin" and the receiver
        // "Owner". The giver's role is written first, so an owner who names themselves is set to
        // "Admin" and then back to "Owner" by the insert below.
        if (role == QLatin1String("Owner")) {
            if (roleOf(chat, me) != QLatin1String("Owner"))
                throw HttpError(403, QStringLiteral("only the owner can give \"Owner\""));
            chat.roles.insert(me, QStringLiteral("Admin"));
        } else if (roleOf(chat, who) == QLatin1String("Owner")) {
            // An owner cannot be lowered directly, not even by themselves, as that could leave the
            // group without one.
            throw HttpError(403, QStringLiteral("the owner keeps \"Owner\" until giving it away"));
        }
        chat.roles.insert(who, role);
        s.chatChanged(chat, "chatUpdated");
        return HttpResponse::ok();
    });
}

} // namespace localserver
