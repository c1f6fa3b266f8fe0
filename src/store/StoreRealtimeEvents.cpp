// The one event dispatcher: every frame of every server's socket is decoded,
// folded into global ids and applied here, synchronously and in arrival order.
// What must wait (history load, resync, extra-server connect, typing expiry,
// stale-build watchdog) is started afterwards on the main thread.
#include "store/Store.h"

#include "models/IDCodec.h"
#include "util/Timing.h"

#include <algorithm>
#include <chrono>

namespace {

using ms = std::chrono::milliseconds;
// Decodes a frame and applies it to chats, messages, users, typing marks, builds, read marks and
// presence. handleEvent only parses; applyEvent then brings the ids into the global form, drops
// events that lack needed fields, and picks a branch by type, in that order, because the branches
// dereference optionals and compare ids with the store's. Typing marks and build states get a
// delayed check that compares a stamp or a generation, so an old timer can't remove newer state.
// upsertUser keeps the user list and the member copies inside the chats in step.
constexpr ms kTypingExpiryCheck{5'200};
// Shorter than the check delay, so a mark that wasn't renewed is old enough when its check runs. A
// mark set at 0 s and renewed at 3 s is 2.2 s old at the first check and stays; the second check,
// at 8.2 s, removes it.
constexpr qint64 kTypingLifetimeMs = 5'000;
constexpr ms kBuildWatchdog{90'000};

// An absent id is not foreign, so events may leave out fields without being dropped here.
bool foreign(std::optional<qint64> id)
{
    return id && IDCodec::serverId(*id) != 0;
}

} // namespace

void Store::handleEvent(const QString &text, qint64 server)
{
    auto event = WsEvent::fromFrame(text.toUtf8());
    if (!event)
        return;
    applyEvent(std::move(*event), server);
}

void Store::applyEvent(WsEvent ev, qint64 server)
{
    if (server == 0) {
        // One server never touches another's conversations: ids of another server on
        // the primary socket make the whole event void.
        if (foreign(ev.chatId) || foreign(ev.userId) || (ev.message && foreign(ev.message->chatId))
            || (ev.chat && foreign(ev.chat->id)) || (ev.user && foreign(ev.user->id)))
            return;
    } else {
        if (ev.message)
            remap(*ev.message, server);
        if (ev.chat)
            remap(*ev.chat, server);
        if (ev.user)
            remap(*ev.user, server);
        if (ev.chatId)
            ev.chatId = IDCodec::encode(*ev.chatId, server);
        // User ids go through mapUserId, not encode, so the result need not carry this server's
        // number; the presence branches test for that.
        if (ev.userId)
            ev.userId = mapUserId(*ev.userId, server);
        if (ev.messageId)
            ev.messageId = IDCodec::encode(*ev.messageId, server);
        if (ev.onlineIds)
            for (auto &id : *ev.onlineIds)
                id = mapUserId(id, server);
    }
    // The branches below dereference their fields unchecked and rely on this test. A new type
    // needs its fields required there too.
    if (!ev.hasNeededFields())
        return;
    const QString &type = ev.type;
    // Without an own user this is empty: u == meId is then false, and senderId != meId is true, so
    // a message counts as someone else's.
    const std::optional<qint64> meId = me() ? std::optional<qint64>(me()->id) : std::nullopt;

    if (type == u"message") {
        const Message m = *ev.message;
        // A message ends its sender's typing mark at once. The contains tests keep operator[] from
        // adding an empty entry for the chat.
        if (typing().contains(m.chatId) && typing()[m.chatId].contains(m.senderId))
            mutateTyping([&](auto &t) { t[m.chatId].remove(m.senderId); });
        if (!findChat(m.chatId)) {
            // The conversation comes in with its message through the resync or the bootstrap.
            if (server == 0) {
                resync();
            } else {
                for (const auto &profile : extraServers()) {
                    if (profile.serverId == server) {
                        connectServer(profile);
                        break;
                    }
                }
            }
            // Nothing below runs for this frame, so it raises no unread count and no banner.
            return;
        }
        captureCCSeen(m);
        captureCCProcessed(m);
        if (messages().contains(m.chatId)) {
            upsertMessage(m);
        } else {
            // A first load reading this history's page now gets the message once the
            // page is stored, if the page was read before it.
            FirstLoads::keep(firstLoads, m.chatId, {m, 0});
            if (selectedChatId() == m.chatId)
                openChat(m.chatId);
        }
        updateChatLast(m);
        if (!isBotUser(m.senderId) && m.id > 0 && !m.isCCControl())
            bumpUserActivity(m.chatId, m.createdAt);
        // Both conditions matter: a message in the selected chat still counts as unread while the
        // app is inactive.
        if (selectedChatId() == m.chatId && appActive()) {
            markRead(m.chatId);
        } else {
            if (m.senderId != meId && !m.isCCControl() && !m.isCCWorking()) {
                // The row is looked up only now, after the calls above that update the chat, and
                // not kept from the earlier findChat.
                if (const qsizetype i = chatRow(m.chatId); i >= 0)
                    mutateChats([&](ChatList &list) {
                        ChatSummary &c = list[i];
                        c.unread = c.unread.value_or(0) + 1;
                        noteChatChange(c.id, i, i, isSavedMessages(c) ? 0 : 1);
                    });
            }
            refreshBadge();
        }
        notifyIfNeeded(m);
        showInAppBanner(m);
        notifyDeployReadyIfNeeded(m.chatId);
        refreshGlobalDeploy();
    } else if (type == u"typing") {
        const qint64 c = *ev.chatId;
        const qint64 uid = ev.user->id;
        // Skips this device's own typing. The same user typing on another device is still marked.
        if (ev.device && !ev.device->isEmpty() && *ev.device == deviceId())
            return;
        const QDateTime now = Timing::instance().now();
        mutateTyping([&](auto &t) { t[c].insert(uid, now); });
        Timing::instance().singleShot(kTypingExpiryCheck, this, [this, c, uid] {
            // The mark may be gone already, removed by a message or by an earlier check.
            const auto outer = typing().constFind(c);
            if (outer == typing().constEnd())
                return;
            const auto stamp = outer->constFind(uid);
            if (stamp == outer->constEnd())
                return;
            if (stamp->msecsTo(Timing::instance().now()) >= kTypingLifetimeMs)
                mutateTyping([&](auto &t) { t[c].remove(uid); });
        });
    } else if (type == u"buildStatus") {
        const qint64 c = *ev.chatId;
        // Each build event raises the number, which makes the watchdogs of earlier events void. If
        // one event gives 4 and another 60 s later gives 5, the watchdog for 4 finds 5 and does
        // nothing; the build goes 90 s after the last event.
        const qint64 generation = buildClearGen().value(c, 0) + 1;
        if (*ev.state == u"done" || *ev.state == u"idle") {
            if (builds().contains(c))
                mutateBuilds([&](auto &b) { b.remove(c); });
            // Raised at the end of a build too, or a watchdog left from it could remove a build
            // that starts soon after.
            mutateBuildClearGen([&](auto &g) { g.insert(c, generation); });
            return;
        }
        mutateBuilds([&](auto &b) { b.insert(c, BuildStatus{*ev.state, ev.percent, ev.label}); });
        mutateBuildClearGen([&](auto &g) { g.insert(c, generation); });
        Timing::instance().singleShot(kBuildWatchdog, this, [this, c, generation] {
            if (buildClearGen().value(c, 0) == generation && builds().contains(c))
                mutateBuilds([&](auto &b) { b.remove(c); });
        });
    } else if (type == u"claudeStatus") {
        applyClaudeStatus(*ev.chatId, ev.status, server);
    } else if (type == u"read") {
        const qint64 c = *ev.chatId;
        const qint64 u = *ev.userId;
        const qint64 mid = *ev.messageId;
        const qint64 prev = reads().value(c).value(u, 0);
        // A read mark never moves back: with 40 stored, 38 is ignored, while 40 again only renews
        // the time.
        if (mid >= prev) {
            const qint64 at = ev.at.value_or(Timing::instance().nowMs());
            mutateReads([&](auto &r) { r[c].insert(u, mid); });
            mutateReadAt([&](auto &r) { r[c].insert(u, at); });
        }
        if (u == meId) {
            for (qsizetype i = 0; i < chats().size(); ++i) {
                if (chats()[i].id == c) {
                    // A missing count differs from 0 as well, so it is also set to 0.
                    if (chats()[i].unread != std::optional<qint64>(0))
                        mutateChats([&](ChatList &list) { list[i].unread = 0; });
                    break;
                }
            }
            clearNotifications(c);
            refreshBadge();
        }
    } else if (type == u"messageDeleted") {
        removeMessage(*ev.chatId, *ev.messageId);
    } else if (type == u"messageEdited" || type == u"messageUpdated") {
        mergeMessage(*ev.message, true);
        refreshChatLastIfNeeded(*ev.message);
    } else if (type == u"chatCreated" || type == u"chatUpdated") {
        upsertChat(*ev.chat);
    } else if (type == u"chatRemoved") {
        removeChat(*ev.chatId);
    } else if (type == u"userJoined") {
        const User u = *ev.user;
        // Must be tested before upsertUser, which adds the user and would make everyone look
        // known.
        const bool isNew = std::none_of(users().begin(), users().end(), [&](const User &x) { return x.id == u.id; });
        upsertUser(u);
        if (isNew && u.id != meId)
            notifyUserJoined(u);
    } else if (type == u"userUpdated") {
        const User u = *ev.user;
        upsertUser(u);
        // Only the primary server's record may replace me; one from an extra server changes just
        // the user list and the chat members.
        if (server == 0 && u.id == meId) {
            setMe(u);
            persistMe();
        }
    } else if (type == u"presence") {
        const qint64 u = *ev.userId;
        // An id mapped to another server's user is ignored: each server reports presence only for
        // its own users.
        if (IDCodec::serverId(u) != server)
            return;
        if (*ev.online) {
            if (!onlineUserIds().contains(u))
                mutateOnlineUserIds([&](auto &s) { s.insert(u); });
            return;
        }
        if (onlineUserIds().contains(u))
            mutateOnlineUserIds([&](auto &s) { s.remove(u); });
        // Without a lastSeen in the event, the stored one stays.
        if (ev.lastSeen) {
            for (qsizetype i = 0; i < users().size(); ++i) {
                if (users()[i].id == u) {
                    if (users()[i].lastSeen != ev.lastSeen)
                        mutateUsers([&](QList<User> &list) { list[i].lastSeen = ev.lastSeen; });
                    break;
                }
            }
        }
    } else if (type == u"presenceSnapshot") {
        // A snapshot replaces only its own server's share of the set. One from server 2 without
        // ids takes all of server 2's users offline and leaves those of server 0 as they were.
        QSet<qint64> next;
        next.reserve(onlineUserIds().size() + (ev.onlineIds ? ev.onlineIds->size() : 0));
        for (const qint64 id : onlineUserIds())
            if (IDCodec::serverId(id) != server)
                next.insert(id);
        if (ev.onlineIds)
            for (const qint64 id : *ev.onlineIds)
                if (IDCodec::serverId(id) == server)
                    next.insert(id);
        setOnlineUserIds(std::move(next));
    }
}

void Store::upsertUser(const User &user)
{
    qsizetype at = -1;
    for (qsizetype i = 0; i < users().size(); ++i) {
        if (users()[i].id == user.id) {
            at = i;
            break;
        }
    }
    if (at >= 0) {
        if (!(users()[at] == user))
            mutateUsers([&](QList<User> &list) { list[at] = user; });
    } else {
        // A new user is put in order by username; equal names keep their order.
        mutateUsers([&](QList<User> &list) {
            list.append(user);
            std::stable_sort(list.begin(), list.end(),
                             [](const User &a, const User &b) { return a.username < b.username; });
        });
    }
    // Member records follow the user record; only conversations that change are touched.
    QList<qsizetype> touched;
    for (qsizetype i = 0; i < chats().size(); ++i) {
        for (const auto &member : chats()[i].members) {
            if (member.id == user.id) {
                if (!(member == user))
                    touched.append(i);
                break;
            }
        }
    }
    if (touched.isEmpty())
        return;
    // The rows collected above are still valid, as nothing between changes the chats. One mutation
    // covers them all.
    mutateChats([&](ChatList &list) {
        for (const qsizetype i : touched) {
            for (auto &member : list[i].members) {
                if (member.id == user.id) {
                    member = user;
                    break;
                }
            }
        }
    });
}
