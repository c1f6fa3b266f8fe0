/*
 * Answers control requests that arrive as stored messages with a fixed prefix. messageStored
 * parses the request, lets the test switches shape the outcome, has answer build the reply and
 * posts it after a delay into the conversation that carried the request. answer serves the session
 * preferences itself, hands host operations to HostCommands, and passes stop, clear and now on to
 * AgentTurns. The preferences live here, one record per chat made on first use, and both other
 * modules read and change them through prefs.
 */
#include "agent/ControlChannel.h"

#include "agent/AgentTurns.h"
#include "agent/HostCommands.h"
#include "core/Service.h"

#include <QJsonDocument>

namespace localserver {

// Replies start with the same prefix as requests, so messageStored sees them too and tells them
// apart by "kind".
static const QString kControl = QStringLiteral("\x02" "CCCTL");

// An escaped slash is still valid JSON: "/a" goes out as "\/a" and parses back to the same text.
QByteArray runnerJson(const QJsonObject &o)
{
    // "/" never appears in JSON outside strings, so a plain replace escapes exactly the string slashes.
    return QJsonDocument(o).toJson(QJsonDocument::Compact).replace("/", "\\/");
}

static QJsonArray defaultModels()
{
    return {QJsonObject{{"id", "claude-opus-4-8"}, {"name", "Opus 4.8"}},
            QJsonObject{{"id", "claude-sonnet-4-6"}, {"name", "Sonnet 4.6"}},
            QJsonObject{{"id", "claude-haiku-4-5-20251001"}, {"name", "Haiku 4.5"}}};
}

void ControlChannel::install() { models = defaultModels(); }

void ControlChannel::reset()
{
    switches.clear();
    m_switchHits.clear();
    requests = {};
    m_prefs.clear();
    ignored.clear();
    models = defaultModels();
}

// The first bot in member order wins. The agent user counts only when there is no such bot.
qint64 ControlChannel::sessionBot(const Chat &c) const
{
    for (qint64 id : c.members)
        if (s.state.botIds.contains(id))
            return id;
    if (s.state.agentId && c.members.contains(s.state.agentId) && (!c.isGroup() || c.tovakAgent))
        return s.state.agentId;
    return 0;
}

// Creates the record on the first call, even for an unknown chat. The reference points into a
// hash, so it must not be kept across a call that may add another chat's record.
SessionPrefs &ControlChannel::prefs(qint64 chatId)
{
    auto it = m_prefs.find(chatId);
    if (it == m_prefs.end()) {
        SessionPrefs p;
        const Chat *c = s.state.chat(chatId);
        QString title = c ? c->title : QString();
        if (title.isEmpty() && c)
            if (const User *bot = s.state.user(sessionBot(*c)))
                title = bot->username;
        // The folder is named after the title, else the bot's username, else the chat id, as in
        // ~/projects/42. It is fixed at creation: a later change of title does not move it.
        p.workdir = QStringLiteral("~/projects/") + (title.isEmpty() ? QString::number(chatId) : title);
        it = m_prefs.insert(chatId, p);
    }
    return *it;
}

// Carries out one operation and returns the reply without its id and kind. Models and host
// operations come first because they need no session in the target conversation.
QJsonObject ControlChannel::answer(const QString &op, const QJsonObject &req, qint64 target, qint64 requester)
{
    auto fail = [](const QString &err) { return QJsonObject{{"ok", false}, {"err", err}}; };
    if (op == QLatin1String("models"))
        return {{"ok", true}, {"models", models}};
    if (HostCommands::handles(op))
        return s.module<HostCommands>()->answer(op, req, target, requester);
    static const QStringList sessionOps{"getprefs", "setperm", "seteffort", "setmodel", "setchrome", "stop",
                                          "clear",    "now"};
    // Tested before the session, so an unknown operation is reported as such in any conversation.
    if (!sessionOps.contains(op))
        return fail(QStringLiteral("unknown op: ") + op);
    const Chat *c = s.state.chat(target);
    if (!c || !sessionBot(*c))
        return fail(QStringLiteral("no agent session in this conversation"));
    SessionPrefs &p = prefs(target);
    if (op == QLatin1String("getprefs"))
        return {{"ok", true},          {"perm", p.perm},           {"effort", p.effort},
                {"model", p.model},    {"chrome", p.chrome},       {"workdir", p.workdir},
                {"chromeUsed", p.chromeUsed}, {"screenshotUsed", p.screenshotUsed}};
    if (op == QLatin1String("setperm")) {
        QString perm = req.value("perm").toString();
        // "full" is another word for "dangerous" and is stored as the latter, which is also what
        // "getprefs" then returns.
        if (perm == QLatin1String("full"))
            perm = QStringLiteral("dangerous");
        // A value that is no string reads as empty and fails here. The message goes through a
        // variant so that a number such as 5 still shows.
        if (perm != QLatin1String("ask") && perm != QLatin1String("dangerous"))
            return fail(QStringLiteral("unknown perm: ") + req.value("perm").toVariant().toString());
        p.perm = perm;
    } else if (op == QLatin1String("seteffort")) {
        const QString e = req.value("effort").toString();
        static const QStringList efforts{"low", "medium", "high", "xhigh", "max"};
        if (!efforts.contains(e))
            return fail(QStringLiteral("unknown effort: ") + req.value("effort").toVariant().toString());
        p.effort = e;
    } else if (op == QLatin1String("setmodel")) {
        // An empty string is accepted; AgentTurns then reports its default model.
        if (!req.value("model").isString())
            return fail(QStringLiteral("model must be a text"));
        p.model = req.value("model").toString();
    } else if (op == QLatin1String("setchrome")) {
        // Checked first because toBool would quietly read a text such as "true" as false.
        if (!req.value("chrome").isBool())
            return fail(QStringLiteral("chrome must be a boolean"));
        p.chrome = req.value("chrome").toBool();
    } else if (op == QLatin1String("stop")) {
        // Stopping when no turn runs does nothing and still answers ok.
        if (auto *turns = s.module<AgentTurns>())
            turns->stop(target);
    } else if (op == QLatin1String("clear")) {
        if (auto *turns = s.module<AgentTurns>())
            turns->clearContext(target);
    } else if (op == QLatin1String("now")) {
        auto *turns = s.module<AgentTurns>();
        const auto msgId = JsonBody::wholeNumber(req.value("msgId"));
        // Works for a prompt that still waits; one already running has left the queue and fails
        // here.
        if (!turns || !msgId || !turns->sendNow(target, *msgId))
            return fail(QStringLiteral("no such queued prompt"));
    }
    s.changed();
    return {{"ok", true}};
}

// Takes in a stored message and, when it is a request, schedules the reply. The operation itself
// is carried out at once; only the answer is delayed.
void ControlChannel::messageStored(const Message &m)
{
    if (!m.text.startsWith(kControl))
        return;
    const QJsonDocument doc = QJsonDocument::fromJson(m.text.mid(kControl.size()).toUtf8());
    const QJsonObject req = doc.object();
    // Broken JSON gives an empty object and ends up here too. Replies, kind "r", are passed over
    // silently, the rest is kept in ignored for inspection.
    if (!doc.isObject() || !req.value("id").isString() || !req.value("op").isString()
        || req.value("kind").toString() != QLatin1String("q")) {
        if (req.value("kind").toString() != QLatin1String("r"))
            ignored << m.text;
        return;
    }
    if (s.state.botIds.contains(m.senderId) || m.senderId == s.state.agentId)
        return;
    const QString id = req.value("id").toString();
    const QString op = req.value("op").toString();
    const auto named = JsonBody::wholeNumber(req.value("chatId"));
    // A request may name another conversation to act on. The reply still goes to the one that
    // carried it.
    const qint64 target = named ? *named : m.chatId;
    const qint64 carrier = m.chatId;

    // Recorded before the switches apply, so a request that gets no reply is listed as well.
    requests.append(req);
    LocalServer::RunnerSwitch sw;
    // Switches may have been added since the last request. Growing the list keeps the earlier
    // counts and starts new ones at 0.
    if (m_switchHits.size() != switches.size())
        m_switchHits.resize(switches.size());
    // The last matching switch wins. The count is raised at the end of the condition, so it covers
    // full matches only; with after = 2 the third match is the first to take effect.
    for (qsizetype i = 0; i < switches.size(); ++i) {
        const auto &candidate = switches.at(i);
        if ((candidate.op.isEmpty() || candidate.op == op)
            && (candidate.chatId == 0 || candidate.chatId == target || candidate.chatId == carrier)
            && (candidate.path.isEmpty() || req.value("path").toString() == candidate.path)
            && ++m_switchHits[i] > candidate.after)
            sw = candidate;
    }
    if (sw.mode == QLatin1String("never"))
        return;

    qint64 sender = 0;
    // The reply can come from the requester or a named user. An unknown name leaves 0 and falls
    // through to the usual choice: the target's bot, the carrier's bot, then the agent.
    if (sw.as == QLatin1String("user")) {
        sender = m.senderId;
    } else if (!sw.as.isEmpty()) {
        if (const User *u = s.state.userByName(sw.as))
            sender = u->id;
    }
    if (!sender) {
        const Chat *t = s.state.chat(target);
        const Chat *cc = s.state.chat(carrier);
        sender = t ? sessionBot(*t) : 0;
        if (!sender && cc)
            sender = sessionBot(*cc);
        if (!sender)
            sender = s.state.agentId;
    }
    if (!sender)
        return;

    QByteArray text;
    static const QStringList chunkedReads{"readclaudemd", "readenvfile", "readfile"};
    if (sw.mode == QLatin1String("raw")) {
        // Sent as it stands apart from the id, so it need not be valid JSON.
        text = QString(sw.raw).replace(QStringLiteral("$ID"), id).toUtf8();
    } else if (sw.mode == QLatin1String("endless") && chunkedReads.contains(op)) {
        // A file that never ends: one character per reply, always more to come.
        const qint64 offset = JsonBody::wholeNumber(req.value("offset")).value_or(0);
        text = runnerJson({{"id", id}, {"kind", "r"}, {"text", "x"}, {"next", offset + 1}, {"eof", false}});
    } else {
        QJsonObject reply = answer(op, req, target, m.senderId);
        // Put in last, so they replace keys of the same name. The id lets the requester match
        // reply to request.
        reply.insert("id", id);
        reply.insert("kind", "r");
        text = runnerJson(reply);
    }
    // A negative delay means none was set, which gives 200 ms.
    const int delay = sw.delayMs >= 0 ? sw.delayMs : 200;
    const int flood = sw.flood;
    const bool floodAfter = sw.floodAfter;
    s.later(delay, [this, carrier, sender, text, flood, floodAfter, id] {
        // The conversation may be gone by now. It is checked again after the flood and before each
        // flood message, because storing a message runs other code.
        if (!s.state.chat(carrier))
            return;
        auto floodNow = [&] {
            for (int i = 1; i <= flood && s.state.chat(carrier); ++i)
                s.storeMessage(carrier, sender, QStringLiteral("Working on it (%1/%2)").arg(i).arg(flood));
        };
        if (!floodAfter)
            floodNow();
        if (!s.state.chat(carrier))
            return;
        s.storeMessage(carrier, sender, kControl + QString::fromUtf8(text));
        emit s.facade->controlReplied(carrier, id);
        if (floodAfter)
            floodNow();
    }, sw.realTime);
}

// Keeps preferences and models. Switches, their counts and the recorded requests are left out.
QJsonObject ControlChannel::save() const
{
    QJsonObject prefs;
    for (auto it = m_prefs.begin(); it != m_prefs.end(); ++it)
        prefs.insert(QString::number(it.key()),
                     QJsonObject{{"perm", it->perm}, {"effort", it->effort}, {"model", it->model},
                                 {"chrome", it->chrome}, {"workdir", it->workdir}, {"chromeUsed", it->chromeUsed},
                                 {"screenshotUsed", it->screenshotUsed}});
    return {{"prefs", prefs}, {"models", models}};
}

void ControlChannel::load(const QJsonObject &o)
{
    const QJsonObject prefs = o.value("prefs").toObject();
    for (auto it = prefs.begin(); it != prefs.end(); ++it) {
        const QJsonObject p = it->toObject();
        // The values are positional and must follow the order of the members in SessionPrefs. A
        // key missing from the saved record loads as empty or false, not as the member's default.
        m_prefs.insert(it.key().toLongLong(),
                       {p.value("perm").toString(), p.value("effort").toString(), p.value("model").toString(),
                        p.value("chrome").toBool(), p.value("workdir").toString(), p.value("chromeUsed").toBool(),
                        p.value("screenshotUsed").toBool()});
    }
    if (o.value("models").isArray())
        models = o.value("models").toArray();
}

} // namespace localserver
