// A signed-in store over the local chat server and its simulated agent host, with
// extra server instances on their own id ranges, for the host command tests.
#pragma once

#include "SignInTestKit.h"

#include "LocalServer.h"
#include "agent/AgentTurns.h"
#include "agent/ControlChannel.h"
#include "agent/HostCommands.h"
#include "core/Service.h"

#include "models/IDCodec.h"
#include "store/ServerProfile.h"
#include "util/Timing.h"

#include <QJsonArray>
#include <QRegularExpression>

namespace HostTest {

using namespace SignInTest;

inline const QString kPrefix = QStringLiteral("\x02" "CCCTL");

inline QString baseText(const LocalServer &s)
{
    QString t = s.baseUrl().toString();
    if (t.endsWith('/'))
        t.chop(1);
    return t;
}

inline std::unique_ptr<LocalServer> makeServer(qint64 firstUser = 1, qint64 firstChat = 10001,
                                               qint64 firstMsg = 1000001, double timeScale = 0, bool macHost = true)
{
    LocalServer::Options o;
    o.macHost = macHost;
    o.timeScale = timeScale;
    o.firstUserId = firstUser;
    o.firstChatId = firstChat;
    o.firstMessageId = firstMsg;
    auto s = std::make_unique<LocalServer>(o);
    const QString err = s->start(QStringLiteral("127.0.0.1"), 0);
    if (!err.isEmpty())
        qFatal("local server: %s", qPrintable(err));
    return s;
}

// One control request the app posted: its JSON and the conversation it went into.
struct Posted {
    QJsonObject request;
    qint64 carrier = 0;
    QString text;
};

inline QList<Posted> controlRequests(const LocalServer &s)
{
    QList<Posted> out;
    static const QRegularExpression path(QStringLiteral("^api/chats/(\\d+)/messages$"));
    for (const auto &e : s.requestLog()) {
        if (e.event != QLatin1String("request") || e.method != "POST")
            continue;
        const auto match = path.match(e.path);
        if (!match.hasMatch())
            continue;
        const QString text = QJsonDocument::fromJson(e.body).object().value("text").toString();
        if (!text.startsWith(kPrefix))
            continue;
        out << Posted{QJsonDocument::fromJson(text.mid(kPrefix.size()).toUtf8()).object(),
                      match.captured(1).toLongLong(), text};
    }
    return out;
}

inline QStringList ops(const LocalServer &s)
{
    QStringList out;
    for (const auto &p : controlRequests(s))
        out << p.request.value("op").toString();
    return out;
}

// GET requests of the server whose path starts with `prefix`.
inline QList<LocalServer::LogEntry> gets(const LocalServer &s, const QString &prefix)
{
    QList<LocalServer::LogEntry> out;
    for (const auto &e : s.requestLog())
        if (e.event == QLatin1String("request") && e.method == "GET" && e.path.startsWith(prefix))
            out << e;
    return out;
}

// Reads of one conversation's newest page by the reply poll.
inline int polls(const LocalServer &s, qint64 chat)
{
    int n = 0;
    for (const auto &e : s.requestLog())
        if (e.event == QLatin1String("request") && e.method == "GET"
            && e.path == QStringLiteral("api/chats/%1/messages").arg(chat) && e.target.contains("limit=50"))
            ++n;
    return n;
}

inline localserver::ControlChannel &runner(LocalServer &s)
{
    return *s.service().module<localserver::ControlChannel>();
}
inline localserver::HostCommands &host(LocalServer &s)
{
    return *s.service().module<localserver::HostCommands>();
}
inline localserver::AgentTurns &turns(LocalServer &s)
{
    return *s.service().module<localserver::AgentTurns>();
}

// The primary server with the user ann, a bot user and the agent user; W is an agent
// session of ann and the bot. The store is signed in and resynced.
struct Primary {
    Installation inst;
    std::unique_ptr<LocalServer> server;
    qint64 ann = 0, bot = 0, agent = 0, W = 0;
    std::unique_ptr<Store> store;

    explicit Primary(double timeScale = 0)
        : server(makeServer(1, 10001, 1000001, timeScale))
    {
        ann = server->addUser(QStringLiteral("ann"));
        bot = server->addUser(QStringLiteral("bot"), true);
        agent = server->addUser(QStringLiteral("claude"));
        server->setAgentUser(agent);
        W = server->createDirect(ann, bot);
        store = inst.start();
        store->setServerURLString(baseText(*server));
        store->setToken(server->tokenFor(ann));
        QCoro::waitFor(store->resync());
        server->clearLogs();
    }

    // An extra server instance numbered `number`, known to the store with ann's
    // account there; returns the instance (its users "ann" and bot "b<number>").
    struct Extra {
        std::unique_ptr<LocalServer> server;
        qint64 ann = 0, bot = 0;
        ServerProfile profile;
    };
    Extra addExtra(qint64 number)
    {
        Extra x;
        x.server = makeServer(number * 500, number * 100, number * 9000000, 0, false);
        x.ann = x.server->addUser(QStringLiteral("ann"));
        x.bot = x.server->addUser(QStringLiteral("b%1").arg(number), true);
        x.profile.serverId = number;
        x.profile.name = QStringLiteral("x%1").arg(number);
        x.profile.url = baseText(*x.server);
        x.profile.secret = QStringLiteral("s");
        auto servers = store->extraServers();
        servers.append(x.profile);
        store->setExtraServers(servers);
        auto tokens = store->serverTokens();
        tokens.insert(number, x.server->tokenFor(x.ann));
        store->setServerTokens(tokens);
        auto meIds = store->serverMeId();
        meIds.insert(number, x.ann);
        store->setServerMeId(meIds);
        auto bots = store->extraBotIds();
        bots.insert(IDCodec::encode(x.bot, number));
        store->setExtraBotIds(bots);
        return x;
    }
    // Puts a conversation of extra server `number` into `chats` (global ids).
    qint64 addExtraChat(const Extra &x, qint64 raw)
    {
        ChatSummary c = decode<ChatSummary>(x.server->chat(raw, x.ann));
        store->remap(c, x.profile.serverId);
        store->mutateChats([&](auto &list) { list.append(c); });
        return c.id;
    }
};

// Three instances for the account moves: the Mac (primary) with conversation C;
// server 1 with E (current account eve, named account dave); server 2 whose host
// runs carol by default, with the private agent session D.
struct Fleet {
    Primary p;
    Primary::Extra one = p.addExtra(1);
    Primary::Extra two = p.addExtra(2);
    qint64 C = p.W;
    qint64 rawE = one.server->createDirect(one.ann, one.bot);
    qint64 E = p.addExtraChat(one, rawE);
    qint64 rawD = two.server->createDirect(two.ann, two.bot);
    qint64 D = p.addExtraChat(two, rawD);

    Fleet()
    {
        ClaudeUsage usage;
        usage.email = QStringLiteral("bob@x.com");
        p.store->setClaudeUsage(usage);
        p.store->setServerClaudeEmail({{0, QStringLiteral("bob@x.com")}, {2, QStringLiteral("Carol@x.com")}});
        p.store->setServerNamedAccounts({{1, {ClaudeNamedAccount{QStringLiteral("dave@x.com"), std::nullopt}}}});
        p.store->setServerChatAccounts({{1, {{E, QStringLiteral("eve@x.com")}}}});
        host(*p.server).signIn = {true, QStringLiteral("bob@x.com"), QStringLiteral("max"), QStringLiteral("Acme")};
        host(*one.server).signIn = {true, QStringLiteral("eve@x.com"), QStringLiteral("pro"), QString()};
        host(*one.server).accounts = {QStringLiteral("dave@x.com")};
        host(*two.server).signIn = {true, QStringLiteral("Carol@x.com"), QStringLiteral("max"), QString()};
        clearLogs();
    }
    void clearLogs()
    {
        p.server->clearLogs();
        one.server->clearLogs();
        two.server->clearLogs();
    }
    int requestCount() const
    {
        return int(controlRequests(*p.server).size() + controlRequests(*one.server).size()
                   + controlRequests(*two.server).size());
    }
    std::optional<QString> move(qint64 chatId, const QString &to)
    {
        return QCoro::waitFor(p.store->switchChatAccount(chatId, to));
    }
};


} // namespace HostTest
