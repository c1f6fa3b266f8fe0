// The messaging tests' shared setup: local chat servers, a signed-in store with an
// extra server, and small readers of the servers' request logs and histories.
#pragma once

#include "SignInTestKit.h"

#include "LocalServer.h"

#include "models/IDCodec.h"

#include <memory>

namespace MessagingTest {

using namespace SignInTest;

inline QString baseText(const LocalServer &s)
{
    QString t = s.baseUrl().toString();
    if (t.endsWith('/'))
        t.chop(1);
    return t;
}

// Port 0 asks the system for a free port, so the address has to be read from baseUrl() after the
// start. A failed start ends the whole test program through qFatal, and a test never receives a
// server that did not start.
inline std::unique_ptr<LocalServer> server(qint64 firstMessageId = 1, qint64 firstChatId = 10001)
{
    LocalServer::Options o;
    o.timeScale = 0;
    o.firstMessageId = firstMessageId;
    o.firstChatId = firstChatId;
    auto s = std::make_unique<LocalServer>(o);
    const QString err = s->start(QStringLiteral("127.0.0.1"), 0);
    if (!err.isEmpty())
        qFatal("local server: %s", qPrintable(err));
    return s;
}

// The path must equal the logged one in full, not just begin with it. Entries keep the order of
// the log.
inline QList<LocalServer::LogEntry> requests(const LocalServer &s, const QString &path, const QByteArray &method = "GET")
{
    QList<LocalServer::LogEntry> out;
    for (const auto &e : s.requestLog())
        if (e.event == QLatin1String("request") && e.path == path && e.method == method)
            out.append(e);
    return out;
}

inline QList<qint64> ids(const QList<Message> &list)
{
    QList<qint64> out;
    for (const auto &m : list)
        out.append(m.id);
    return out;
}

// Both ends are included and the arguments are the server's own ids: range(3, 5, 1) gives 3, 4 and
// 5, each encoded for server 1. When from is above to, the list is empty.
inline QList<qint64> range(qint64 from, qint64 to, qint64 server = 0)
{
    QList<qint64> out;
    for (qint64 i = from; i <= to; ++i)
        out.append(IDCodec::encode(i, server));
    return out;
}

// Reads the history straight from the server and encodes message and conversation ids, so the
// result can be compared with what the store holds for that server. An upTo of 0 means no limit.
inline QList<Message> serverHistory(const LocalServer &s, qint64 chat, qint64 server = 0, qint64 upTo = 0)
{
    QList<Message> out;
    for (const auto &v : s.messages(chat)) {
        Message m = decode<Message>(v.toObject());
        // upTo is one of the server's own ids, so this test has to come before the id is encoded
        // below.
        if (upTo && m.id > upTo)
            continue;
        m.id = IDCodec::encode(m.id, server);
        m.chatId = IDCodec::encode(m.chatId, server);
        out.append(m);
    }
    return out;
}

// chat and viewer are the server's own ids. Just the conversation id and the last message's two
// ids are encoded; other ids in the summary stay as the server sent them.
inline ChatSummary chatOf(const LocalServer &s, qint64 chat, qint64 viewer, qint64 server)
{
    ChatSummary c = decode<ChatSummary>(s.chat(chat, viewer));
    c.id = IDCodec::encode(c.id, server);
    if (c.lastMessage) {
        c.lastMessage->id = IDCodec::encode(c.lastMessage->id, server);
        // c.id is already encoded at this point, so it is copied and not encoded a second time.
        c.lastMessage->chatId = c.id;
    }
    return c;
}

// Returns a copy, so look the conversation up again after the store changes.
inline std::optional<ChatSummary> findChat(const Store &s, qint64 id)
{
    for (const auto &c : s.chats())
        if (c.id == id)
            return c;
    return std::nullopt;
}

inline LocalServer::Fault fault(const QByteArray &method, const QString &path, int status, const QByteArray &body,
                         int delayMs = 0)
{
    LocalServer::Fault f;
    f.method = method;
    f.path = path;
    f.status = status;
    f.body = body;
    f.delayMs = delayMs;
    return f;
}

// A signed-in store on the primary server B, with server X joined as extra server 1.
struct World {
    // Members are destroyed in reverse order: the store goes first, while both servers and the
    // installation still exist.
    Installation inst;
    std::unique_ptr<LocalServer> B = server();
    // Both servers number their messages from 1, so equal message ids occur on both and only the
    // encoded server number tells them apart.
    std::unique_ptr<LocalServer> X = server(1, 1);
    qint64 U = 0, bot = 0, xU = 0, xAnn = 0;
    std::unique_ptr<Store> s;

    // Signs in by setting the user, address and token directly, without a resync. X already has
    // its users, but the store learns of it only through joinExtra().
    World()
    {
        U = B->addUser(QStringLiteral("you"));
        bot = B->addUser(QStringLiteral("agent"), true);
        xU = X->addUser(QStringLiteral("youx"));
        xAnn = X->addUser(QStringLiteral("ann"));
        s = inst.start();
        User me;
        me.id = U;
        me.username = QStringLiteral("you");
        s->setMe(me);
        s->setServerURLString(baseText(*B));
        s->setToken(B->tokenFor(U));
    }

    // The token and account id are set before the server list, so both are in place when the store
    // is told of server 1.
    void joinExtra()
    {
        ServerProfile p;
        p.serverId = 1;
        p.name = QStringLiteral("x");
        p.url = baseText(*X);
        s->setServerTokens({{1, X->tokenFor(xU)}});
        s->setServerMeId({{1, xU}});
        s->setExtraServers({p});
    }
};

} // namespace MessagingTest
