/*
 * Fills the server state with one of two demo worlds, chosen by the demoProfile option: run()
 * builds the primary one itself and hands over to runExtra() for "extra". Both create accounts
 * first, then chats with messages and read marks, then the agent host's status, since each step
 * needs the ids returned by the ones before it. All history times come from a local clock that
 * starts some days back and moves on with every entry. The primary world also stores generated
 * avatars through the Media module and marks bob as virtually online in the hub.
 */
#include "seed/DemoSeed.h"

#include "agent/AgentTurns.h"
#include "core/Service.h"
#include "modules/Media.h"

#include <QBuffer>
#include <QDateTime>
#include <QImage>
#include <QPainter>

namespace localserver {

namespace {

QByteArray image(int w, int h, const QColor &color, const char *format)
{
    // The constructor leaves the pixels uninitialized, so the fill has to come before painting.
    // RGB32 has no alpha channel, which suits JPEG as well as PNG.
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(color);
    QPainter p(&img);
    p.setPen(Qt::white);
    // The outline takes the middle half of each side: a 128 x 128 image gets a circle in the
    // square at 32,32 with sides of 64, a 640 x 240 one gets a wide ellipse.
    p.drawEllipse(QRect(w / 4, h / 4, w / 2, h / 2));
    // Painting must be finished before the image is saved. The buffer then writes directly into
    // bytes, which is why bytes is declared before it.
    p.end();
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, format);
    return bytes;
}

} // namespace

void DemoSeed::run()
{
    // Any profile other than "extra" gets the primary demo. The two are never mixed, because this
    // branch returns before anything is added.
    if (s.opt.demoProfile == QLatin1String("extra")) {
        runExtra();
        return;
    }
    ServerState &st = s.state;
    const qint64 now = s.now();
    qint64 t = now - 3LL * 24 * 3600 * 1000;
    // Each call moves the shared clock on by a minute and returns the new time, so chats, messages
    // and read marks get rising timestamps in the order they are created. Three days hold 4320
    // steps and about 155 are used, so the history stays in the past.
    auto at = [&t](qint64 stepMs = 60000) { return t += stepMs; };

    const qint64 ann = st.addUser(QStringLiteral("ann"), false, now);
    const qint64 bob = st.addUser(QStringLiteral("bob"), false, now);
    const qint64 cleo = st.addUser(QStringLiteral("cleo"), false, now - 3600000);
    const qint64 dan = st.addUser(QStringLiteral("dan"), false, now - 7200000);
    const qint64 claude = st.addUser(QStringLiteral("Claude Code"), false, now);
    const qint64 webshop = st.addUser(QStringLiteral("webshop"), true, now);
    const qint64 api = st.addUser(QStringLiteral("api-server"), true, now);
    st.agentId = claude;
    st.user(ann)->profile = {{"email", "ann@example.com"}, {"competence", "Product"}};

    // Both avatars below are stored through this module, so the service must have it before
    // seeding starts.
    Media *media = s.module<Media>();
    User &b = *st.user(bob);
    b.avatarFile = media->store(image(128, 128, QColor(70, 130, 180), "PNG"), QStringLiteral("png"));
    b.avatarAt = now;
    // Presence lists bob as online although count() stays 0 for him until a real client connects.
    s.hub.setVirtualOnline(bob, true);

    // Returns the id of the new message, which replies, read marks and meta fields further down
    // refer to. Using returned ids keeps those links right when messages are added or reordered.
    auto msg = [&](qint64 chat, qint64 sender, const QString &text, const QJsonObject &extra = {}) -> qint64 {
        return st.addMessage(chat, sender, text, extra, at()).id;
    };

    // 10001 Saved Messages.
    Chat &saved = st.addChat(QStringLiteral("direct"), {}, {ann}, at());
    msg(saved.id, ann, QStringLiteral("Note to self: buy milk"));

    // 10002 ann and bob.
    const qint64 dm = st.addChat(QStringLiteral("direct"), {}, {ann, bob}, at()).id;
    const qint64 first = msg(dm, bob, QStringLiteral("Hi Ann! Are we still on for Friday?"));
    // The quote repeats the sender and text of the first message next to its id, so a change to
    // that text has to be made here as well.
    msg(dm, ann, QStringLiteral("Yes! 7 pm at the usual place."),
        {{"replyTo", QJsonObject{{"id", first}, {"senderId", bob}, {"senderName", "bob"},
                                 {"text", "Hi Ann! Are we still on for Friday?"}}}});
    msg(dm, bob, QStringLiteral("Great, I'll book a table."),
        {{"reactions", QJsonArray{QJsonObject{{"emoji", "👍"}, {"userIds", QJsonArray{ann}}}}}});
    msg(dm, ann, QStringLiteral("Perfect"));
    msg(dm, bob, QStringLiteral("Did you see the new build?"));
    const qint64 annLast = msg(dm, ann, QStringLiteral("Not yet, will look tonight"));
    msg(dm, bob, QStringLiteral("It has the new onboarding"));
    msg(dm, bob, QStringLiteral("Tell me what you think"));
    // Ann's mark stops at her own last message, so bob's two later ones stay unread for her.
    st.chat(dm)->reads.insert(ann, {annLast, at()});
    st.chat(dm)->reads.insert(bob, {annLast, at()});

    // 10003 group "Team".
    Chat &team = st.addChat(QStringLiteral("group"), QStringLiteral("Team"), {ann, bob, cleo}, at());
    // Only the id is kept for later use. After the messages are added the chat is looked up again
    // with st.chat(), so nothing depends on the reference staying valid.
    const qint64 teamId = team.id;
    team.roles = {{ann, "Owner"}, {bob, "Admin"}, {cleo, "User"}};
    team.invite = QStringLiteral("TEAM2024");
    team.avatarFile = media->store(image(640, 240, QColor(200, 120, 60), "JPEG"), QStringLiteral("jpg"));
    team.avatarAt = now;
    const qint64 people3[] = {ann, bob, cleo};
    qint64 pinned = 0, teamMark = 0;
    for (int i = 1; i <= 120; ++i) {
        // Up to 115 the senders rotate by i % 3: message 1 is from bob, 2 from cleo, 3 from ann.
        // From 116 on only cleo (even) and bob (odd) write, so no message after ann's read mark is
        // her own.
        const qint64 sender = i > 115 ? (i % 2 ? bob : cleo) : people3[i % 3];
        const qint64 id = msg(teamId, sender, QStringLiteral("Team message %1").arg(i));
        if (i == 10)
            pinned = id;
        // With the mark at message 115 of 120, ann has exactly five unread messages, 116 to 120.
        if (i == 115)
            teamMark = id;
    }
    st.chat(teamId)->pinnedId = pinned;
    st.chat(teamId)->reads.insert(ann, {teamMark, at()});

    // 10004 group "Launch" with the agent switched on.
    Chat &launch = st.addChat(QStringLiteral("group"), QStringLiteral("Launch"), {ann, dan, claude}, at());
    const qint64 launchId = launch.id;
    launch.roles = {{ann, "Owner"}, {dan, "User"}, {claude, "User"}};
    launch.tovakAgent = true;
    msg(launchId, claude, QStringLiteral("CCSYS Claude Code joined the conversation"));
    msg(launchId, dan, QStringLiteral("Launch checklist is ready"));
    // Marks the newest message as read, so this group starts without unread messages for ann. The
    // list cannot be empty here, as two messages were just added.
    st.chat(launchId)->reads.insert(ann, {st.chat(launchId)->messageIds.back(), at()});

    // 10005 ann and Claude Code.
    const qint64 cc = st.addChat(QStringLiteral("direct"), {}, {ann, claude}, at()).id;
    const qint64 q = msg(cc, ann, QStringLiteral("What can you do?"));
    // The meta object ties the answer to the question: "for", "seen" and "done" all hold the id q,
    // with "done" as an array because one answer can settle several messages.
    const qint64 a = msg(cc, claude, QStringLiteral("I can read and change your projects, run builds and deploy."),
                         {{"meta", QJsonObject{{"for", q}, {"seen", q}, {"done", QJsonArray{q}}, {"model", "claude-opus-4-8"},
                                               {"eff", "medium"}, {"acct", "ann@example.com"},
                                               {"tok", QJsonObject{{"ctx", 18000}}}}}});
    st.chat(cc)->reads.insert(ann, {a, at()});

    // 10006 session "webshop": meta history with a system note, a decision prompt and a deploy.
    Chat &shop = st.addChat(QStringLiteral("direct"), QStringLiteral("webshop"), {ann, webshop}, at());
    const qint64 shopId = shop.id;
    msg(shopId, webshop, QStringLiteral("Session started in ~/projects/webshop"), {{"meta", QJsonObject{{"sys", true}}}});
    const qint64 p1 = msg(shopId, ann, QStringLiteral("Add a discount field to the checkout"));
    // This answer asks back, so it names p1 in "for" and "seen" but has no "done". The request
    // stays open until the final reply lists p1 and p2 together.
    msg(shopId, webshop, QStringLiteral("Should the discount apply before or after tax?\n1. Before tax\n2. After tax"),
        {{"meta", QJsonObject{{"for", p1}, {"seen", p1}}}});
    const qint64 p2 = msg(shopId, ann, QStringLiteral("Before tax, then deploy"));
    // The staging site is this server's demo page, at an address the preview can
    // open (the demo is seeded once the server listens).
    const QString staging = s.baseUrl(false).toString() + QStringLiteral("demo-site/");
    const QJsonObject target{{"kind", "web"}, {"url", staging}, {"label", "Staging"}};
    // The target is written as compact JSON so that the marker and its whole object stay on one
    // line. In the token counts, warm 30000, fresh 8000 and create 4000 add up to the ctx of
    // 42000.
    const qint64 r2 = msg(shopId, webshop,
                          QStringLiteral("Discount added and deployed.\n[DEPLOY] ")
                              + QString::fromUtf8(QJsonDocument(target).toJson(QJsonDocument::Compact)),
                          {{"meta", QJsonObject{{"for", p2}, {"seen", p2}, {"done", QJsonArray{p1, p2}},
                                                {"tok", QJsonObject{{"ctx", 42000}, {"warm", 30000}, {"fresh", 8000}, {"create", 4000}}},
                                                {"model", "claude-opus-4-8"}, {"acct", "ann@example.com"}, {"eff", "medium"}}}});
    st.chat(shopId)->reads.insert(ann, {r2, at()});

    // 10007 session "api-server": marker-line history.
    Chat &apiChat = st.addChat(QStringLiteral("direct"), QStringLiteral("api-server"), {ann, api}, at());
    const qint64 apiId = apiChat.id;
    // The literal is split after \x02 because a hex escape takes every hex digit that follows;
    // written in one piece, the two letters C would become part of the escape.
    msg(apiId, api, QStringLiteral("\x02" "CCSYS Session resumed"));
    const qint64 p3 = msg(apiId, ann, QStringLiteral("Check the login page in the browser and take a screenshot"));
    // Carries the same kind of data as the meta objects above, but as lines in the text, each
    // starting with \x02. The single arg() call replaces every %1, so all three id lines name p3.
    // The token line follows the same sum: 20000 + 3000 + 2000 = 25000.
    const qint64 r3 = msg(apiId, api,
                          QStringLiteral("The login page renders fine.\n\x02" "CCFOR=%1\n\x02" "CCSEEN=%1\n\x02" "CCDONE=%1\n"
                                         "\x02" "CCTOK=25000,20000,3000,2000\n\x02" "CCMODEL=claude-sonnet-4-6\n"
                                         "\x02" "CCACCT=work@example.com\n\x02" "CCEFF=high\n\x02" "CCCHROME=1\n\x02" "CCSHOT=1")
                              .arg(p3));
    st.chat(apiId)->reads.insert(ann, {r3, at()});

    // The agent host.
    const QString reset5 = QDateTime::fromMSecsSinceEpoch(now + 2 * 3600000, Qt::UTC).toString(Qt::ISODate);
    // Both reset times are relative to the seeding time, two hours and four days ahead, so they
    // lie inside the five-hour and seven-day windows whenever the demo is started.
    const QString reset7 = QDateTime::fromMSecsSinceEpoch(now + 4LL * 24 * 3600000, Qt::UTC).toString(Qt::ISODate);
    auto usage = [&](double five, double seven, const QString &email) {
        return QJsonObject{{"fiveHour", QJsonObject{{"utilization", five}, {"resets_at", reset5}}},
                           {"sevenDay", QJsonObject{{"utilization", seven}, {"resets_at", reset7}}},
                           {"email", email}};
    };
    // The top-level usage repeats the first account's figures, so the two calls must stay equal.
    // JSON object keys are strings, hence QString::number() for the chat ids, and the accounts
    // given there match the ones named in each session's last reply.
    st.claudeHost = {{"online", true},
                     {"mac", "Demo Mac"},
                     {"platform", "macos"},
                     {"usage", usage(34, 61, "ann@example.com")},
                     {"rescueOnline", true},
                     {"inputHelperOnline", true},
                     {"accounts", QJsonArray{QJsonObject{{"email", "ann@example.com"}, {"usage", usage(34, 61, "ann@example.com")}},
                                             QJsonObject{{"email", "work@example.com"}, {"usage", usage(8, 22, "work@example.com")}}}},
                     {"chatAccounts", QJsonObject{{QString::number(shopId), "ann@example.com"},
                                                  {QString::number(apiId), "work@example.com"}}}};
    // "docs" answers on the instance's health listener ("api/fleet/sites" fills in its address).
    st.fleetSites = {QJsonObject{{"name", "webshop"}, {"healthURL", "http://127.0.0.1:1/health"}},
                     QJsonObject{{"name", "docs"}, {"healthURL", "health/docs"}}};
    // Three hours back, which matches the uptimeSeconds of 10800 below (3 x 3600); change both
    // together.
    const QString started = QDateTime::fromMSecsSinceEpoch(now - 3LL * 3600 * 1000, Qt::UTC).toString(Qt::ISODate);
    // The key has to equal the site's name in fleetSites and the last part of its health path.
    st.siteHealth.insert(QStringLiteral("docs"),
                         QJsonObject{{"ok", true},
                                     {"service", "docs"},
                                     {"time", QDateTime::fromMSecsSinceEpoch(now, Qt::UTC).toString(Qt::ISODate)},
                                     {"uptimeSeconds", 10800},
                                     {"version", QJsonObject{{"commit", "a1b2c3d"}}},
                                     {"startedAt", started},
                                     {"env", "production"},
                                     {"visitors", QJsonObject{{"today", 128}}},
                                     {"backup", QJsonObject{{"kind", "s3"}}},
                                     {"custom", QJsonArray{QJsonObject{{"label", "SSL"},
                                                                       {"kind", "check"},
                                                                       {"ok", true},
                                                                       {"value", "expires in 60d"}},
                                                           QJsonObject{{"label", "Dashboard"},
                                                                       {"kind", "link"},
                                                                       {"url", "http://127.0.0.1:8391/demo-site/"}}}}});

    // The module is optional here, and without it the list is simply not set. Ann, the agent and
    // the session accounts are left out of it.
    if (auto *turns = s.module<AgentTurns>())
        turns->people = {bob, cleo, dan};
}

void DemoSeed::runExtra()
{
    ServerState &st = s.state;
    const qint64 now = s.now();
    qint64 t = now - 2LL * 24 * 3600 * 1000;
    // Same one-minute clock as in run(), but starting two days back.
    auto at = [&t](qint64 stepMs = 60000) { return t += stepMs; };

    // Filler accounts first, so the people's ids differ from the primary demo's.
    for (int i = 0; i < 8; ++i)
        st.addUser(QStringLiteral("lab-%1").arg(i + 1), false, now - 86400000);
    // With eight fillers before her, ann is the ninth account here and the first in the primary
    // demo.
    const qint64 ann = st.addUser(QStringLiteral("ann"), false, now);
    const qint64 bob = st.addUser(QStringLiteral("bob"), false, now);
    const qint64 cleo = st.addUser(QStringLiteral("cleo"), false, now - 3600000);
    const qint64 claude = st.addUser(QStringLiteral("Claude Code"), false, now);
    const qint64 infra = st.addUser(QStringLiteral("infra"), true, now);
    st.agentId = claude;

    auto msg = [&](qint64 chat, qint64 sender, const QString &text, const QJsonObject &extra = {}) -> qint64 {
        return st.addMessage(chat, sender, text, extra, at()).id;
    };

    // Agent session "infra" on the Linux host.
    Chat &session = st.addChat(QStringLiteral("direct"), QStringLiteral("infra"), {ann, infra}, at());
    // Kept as a plain id, as in run(), for the messages and the later lookup.
    const qint64 sessionId = session.id;
    msg(sessionId, infra, QStringLiteral("Session started in ~/infra"), {{"meta", QJsonObject{{"sys", true}}}});
    const qint64 p1 = msg(sessionId, ann, QStringLiteral("How full are the disks on the build box?"));
    // Answers and settles p1 in one go, so the session has no open request, and the read mark
    // below leaves nothing unread.
    const qint64 r1 = msg(sessionId, infra, QStringLiteral("/ is at 41 %, /var at 67 %. Nothing urgent."),
                          {{"meta", QJsonObject{{"for", p1}, {"seen", p1}, {"done", QJsonArray{p1}},
                                                {"model", "claude-sonnet-4-6"}, {"acct", "lab@example.com"},
                                                {"eff", "medium"}, {"tok", QJsonObject{{"ctx", 12000}}}}}});
    st.chat(sessionId)->reads.insert(ann, {r1, at()});

    // Group "Ops".
    Chat &ops = st.addChat(QStringLiteral("group"), QStringLiteral("Ops"), {ann, bob, cleo}, at());
    const qint64 opsId = ops.id;
    ops.roles = {{ann, "Owner"}, {bob, "Admin"}, {cleo, "User"}};
    msg(opsId, bob, QStringLiteral("The lab box rebooted at 3 am, all services came back."));
    // Ann has read up to this message, so only bob's next one is unread for her.
    const qint64 mark = msg(opsId, cleo, QStringLiteral("Thanks, I checked the backups too."));
    msg(opsId, bob, QStringLiteral("Next maintenance window is Thursday."));
    st.chat(opsId)->reads.insert(ann, {mark, at()});

    const QString reset5 = QDateTime::fromMSecsSinceEpoch(now + 3 * 3600000, Qt::UTC).toString(Qt::ISODate);
    const QString reset7 = QDateTime::fromMSecsSinceEpoch(now + 5LL * 24 * 3600000, Qt::UTC).toString(Qt::ISODate);
    // A smaller status than the primary demo's: one account's usage at the top level, with no
    // account list, no chat assignment and no rescue or input helper flags.
    st.claudeHost = {{"online", true},
                     {"mac", "Lab Linux box"},
                     {"platform", "linux"},
                     {"usage", QJsonObject{{"fiveHour", QJsonObject{{"utilization", 12}, {"resets_at", reset5}}},
                                           {"sevenDay", QJsonObject{{"utilization", 30}, {"resets_at", reset7}}},
                                           {"email", "lab@example.com"}}}};

    // Dan does not exist in this profile, so the list holds just the two other members of "Ops".
    if (auto *turns = s.module<AgentTurns>())
        turns->people = {bob, cleo};
}

} // namespace localserver
