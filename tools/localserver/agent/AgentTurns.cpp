/*
 * Plays the agent's side of a conversation as a chain of timed steps. A prompt enters a chat's
 * queue through messageStored or startTurn; next takes the front one and posts the working mark,
 * proceed schedules the visible work, reply stores the answer, and finish goes idle and starts the
 * following prompt. Delayed work is tied to its turn by a generation number, so a stopped or reset
 * turn loses its remaining steps once that number no longer matches. The session's bot, model and
 * effort come from ControlChannel, the account from HostCommands when that module is present.
 */
#include "agent/AgentTurns.h"

#include "agent/ControlChannel.h"
#include "agent/HostCommands.h"
#include "core/Service.h"
#include "modules/Conversations.h"
#include "modules/Media.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QJsonDocument>
#include <QPainter>

namespace localserver {

namespace {
const QString kWorking = QStringLiteral("💭 Claude is working…");
// The literal is split because a hex escape takes in the hex digits that follow it: in one piece,
// the C's after \x02 would become part of the character code.
const QString kControl = QStringLiteral("\x02" "CCCTL");
const QString kNow = QStringLiteral("\x02" "CCNOW");

// With the form "plain" a line starts with a space and a tab, with any other form with the \x02
// character. The pair MSG and 7 gives CCMSG=7 behind that start.
QString markerLines(const QList<QPair<QString, QString>> &lines, const QString &form)
{
    QStringList out;
    for (const auto &[key, value] : lines)
        out << (form == QLatin1String("plain") ? QStringLiteral(" \t") : QStringLiteral("\x02")) + QStringLiteral("CC")
                   + key + QLatin1Char('=') + value;
    return out.join(QLatin1Char('\n'));
}
} // namespace

// The generation counter goes up instead of back to 0. A step still waiting from before the reset
// then cannot match a turn started after it, because next hands out a fresh number per turn.
void AgentTurns::reset()
{
    m_turns.clear();
    m_ctx.clear();
    people.clear();
    held.clear();
    keepBubble = false;
    ++m_gen;
}

// An empty model in the preferences means none was chosen, so the default id is reported. Asking
// also creates the chat's preferences if it has none yet.
QString AgentTurns::model(qint64 chatId) const
{
    auto *cc = s.module<ControlChannel>();
    const QString m = cc ? cc->prefs(chatId).model : QString();
    return m.isEmpty() ? QStringLiteral("claude-opus-4-8") : m;
}

QString AgentTurns::account(qint64 chatId) const
{
    // A reply names the account the host runs the conversation on now.
    if (const auto *host = s.module<HostCommands>())
        return host->accountOf(chatId);
    // Without that module the recorded host status decides: the chat's own entry, then the first
    // listed account. An empty list yields an empty string, since at(0) out of range gives an
    // undefined value.
    const QJsonObject host = s.state.claudeHost;
    const QString perChat = host.value("chatAccounts").toObject().value(QString::number(chatId)).toString();
    if (!perChat.isEmpty())
        return perChat;
    return host.value("accounts").toArray().at(0).toObject().value("email").toString();
}

QJsonObject AgentTurns::status(qint64 chatId, const QString &state) const
{
    // On a const hash this gives a copy, or a default Turn for an unknown chat, so asking for a
    // status adds no entry.
    const Turn &t = m_turns[chatId];
    auto *cc = s.module<ControlChannel>();
    QJsonObject o{{"state", state},
                  {"tok", QJsonObject{{"ctx", m_ctx.value(chatId)}}},
                  {"model", model(chatId)},
                  {"acct", account(chatId)},
                  {"eff", cc ? cc->prefs(chatId).effort : QStringLiteral("medium")},
                  {"at", s.now()}};
    // An idle status names no prompt, and neither does a turn started without a known message,
    // whose prompt id is 0.
    if (state != QLatin1String("idle") && t.prompt.id) {
        o.insert("msgId", t.prompt.id);
        o.insert("seen", t.prompt.id);
    }
    return o;
}

void AgentTurns::messageStored(const Message &m)
{
    // Control requests, working marks and the server's own notes ask nothing.
    if (m.text.startsWith(kControl) || m.text.startsWith(QStringLiteral("💭 Claude is working"))
        || m.extra.value(QStringLiteral("meta")).toObject().value(QStringLiteral("sys")).toBool())
        return;
    // The agent's own messages come back through here as well. Letting them pass would turn each
    // reply into a new prompt.
    const Chat *c = s.state.chat(m.chatId);
    if (!c || s.state.botIds.contains(m.senderId) || m.senderId == s.state.agentId)
        return;
    if (people.contains(m.senderId))
        return;
    // A demo person in a direct conversation answers.
    if (!c->isGroup() && c->members.size() == 2)
        for (qint64 other : c->members)
            if (other != m.senderId && people.contains(other)) {
                personAnswers(*c, other, m.text);
                return;
            }
    auto *cc = s.module<ControlChannel>();
    if (!cc || !cc->sessionBot(*c))
        return;
    Turn &t = m_turns[m.chatId];
    // While a turn waits for approval, the next human message is its answer and not a prompt. Text
    // that starts with "y" after trimming, such as " Yes", approves; anything else declines. Both
    // ways lead to reply and finish, a refusal just stores a note first.
    if (t.waitingApproval) {
        t.waitingApproval = false;
        // The turn keeps its generation across the wait, so a stop within these 200 ms still
        // cancels the reply.
        const quint64 gen = t.gen;
        const bool yes = m.text.trimmed().toLower().startsWith(QLatin1String("y"));
        step(m.chatId, gen, 200, [this, chatId = m.chatId, gen, yes] {
            if (!yes) {
                s.storeMessage(chatId, s.module<ControlChannel>()->sessionBot(*s.state.chat(chatId)),
                               QStringLiteral("Skipped that step."));
            }
            reply(chatId);
            finish(chatId, gen);
        });
        return;
    }
    Prompt p{m.id, m.text, defaultForm};
    // A marked prompt loses its mark and goes ahead of those waiting. It does not interrupt the
    // running turn.
    if (p.text.startsWith(kNow)) {
        p.text = p.text.mid(kNow.size());
        t.queue.prepend(p);
    } else {
        t.queue.append(p);
    }
    // A running turn needs no push here: finish calls next when the queue still holds something.
    if (!t.running)
        next(m.chatId);
}

void AgentTurns::startTurn(qint64 chatId, qint64 promptId, const QString &prompt, const QString &form)
{
    Turn &t = m_turns[chatId];
    // With no id given, the newest message from neither a bot nor the agent counts as the prompt.
    // If there is none the id stays 0.
    if (!promptId)
        if (const Chat *c = s.state.chat(chatId))
            for (auto it = c->messageIds.rbegin(); it != c->messageIds.rend(); ++it) {
                const Message *m = s.state.message(*it);
                if (m && !s.state.botIds.contains(m->senderId) && m->senderId != s.state.agentId) {
                    promptId = m->id;
                    break;
                }
            }
    t.queue.append({promptId, prompt, form.isEmpty() ? defaultForm : form});
    if (!t.running)
        next(chatId);
}

// Runs fn after the delay if the chat still exists and its turn still has generation gen.
// Callbacks may therefore dereference the chat without a check of their own. Delays count from the
// moment of scheduling, not from the previous step.
void AgentTurns::step(qint64 chatId, quint64 gen, int delayMs, std::function<void()> fn)
{
    s.later(delayMs, [this, chatId, gen, fn = std::move(fn)] {
        // Uses find, because the subscript would create an empty turn for a chat whose state was
        // reset meanwhile.
        auto it = m_turns.find(chatId);
        if (it == m_turns.end() || it->gen != gen || !s.state.chat(chatId))
            return;
        fn();
    });
}

// Starts the front prompt, or marks the session as not running when nothing waits or the chat is
// gone. Callers make sure no other turn is running.
void AgentTurns::next(qint64 chatId)
{
    Turn &t = m_turns[chatId];
    if (t.queue.isEmpty() || !s.state.chat(chatId)) {
        t.running = false;
        return;
    }
    auto *cc = s.module<ControlChannel>();
    const qint64 bot = cc->sessionBot(*s.state.chat(chatId));
    // With no bot to speak, the waiting prompts are dropped; otherwise they would sit in the queue
    // with nobody to answer them.
    if (!bot) {
        t.queue.clear();
        t.running = false;
        return;
    }
    t.running = true;
    t.prompt = t.queue.takeFirst();
    // A new number for this turn, so steps left over from an earlier one are dropped.
    t.gen = ++m_gen;
    t.bubbleId = 0;
    const quint64 gen = t.gen;
    // The context grows by a fixed 1200 plus the prompt's length: "hello" in a fresh session makes
    // it 1205.
    m_ctx[chatId] += 1200 + t.prompt.text.size();
    const QString form = t.prompt.form;
    const qint64 pid = t.prompt.id;

    s.setClaudeStatus(chatId, status(chatId, QStringLiteral("working")));
    // The bubble appears after 100 ms, before proceed's first edit at 300 ms. Until then bubbleId
    // is 0 and finish has nothing to delete.
    step(chatId, gen, 100, [this, chatId, bot, form, pid] {
        QString text = kWorking + QStringLiteral("\nReading the project");
        QJsonObject extra;
        if (form == QLatin1String("meta"))
            extra.insert("meta", QJsonObject{{"working", true}, {"for", pid}, {"seen", pid}});
        else
            text += QLatin1Char('\n') + markerLines({{"MSG", QString::number(pid)}, {"SEEN", QString::number(pid)}}, form);
        m_turns[chatId].bubbleId = s.storeMessage(chatId, bot, text, extra).id;
    });
    if (held.contains(chatId)) {
        // A held session stops here, working, until it is released.
        t.parked = true;
        return;
    }
    proceed(chatId);
}

// Schedules the rest of the turn from words in the prompt. The variable at holds the running
// offset: a plain prompt is answered at 500 ms; "deploy" adds eight steps of 150 ms, which moves
// the reply to 1700 ms; a screenshot adds 150 ms more. After a hold these delays count from the
// release.
void AgentTurns::proceed(qint64 chatId)
{
    Turn &t = m_turns[chatId];
    const quint64 gen = t.gen;
    const qint64 bot = s.module<ControlChannel>()->sessionBot(*s.state.chat(chatId));
    const QString lower = t.prompt.text.toLower();
    const bool deploy = lower.contains(QLatin1String("deploy"));
    const bool approve = lower.contains(QLatin1String("approve"));
    const bool shot = t.prompt.text.contains(QStringLiteral("📸 Capture écran"));
    step(chatId, gen, 300, [this, chatId] {
        // The bubble may have been deleted in the meantime, so it is looked up by id again.
        if (Message *b = s.state.message(m_turns[chatId].bubbleId)) {
            b->text.replace(QStringLiteral("Reading the project"), QStringLiteral("Editing files"));
            s.messageChanged(*b, "messageUpdated");
        }
    });
    int at = 300;
    if (deploy) {
        // Six reports, 0 to 100 percent, at 450 to 1200 ms. 0, 20 and 40 read as compiling, 60 and
        // above as uploading.
        for (int p = 0; p <= 100; p += 20) {
            at += 150;
            step(chatId, gen, at, [this, chatId, p] {
                s.setBuild(chatId, QStringLiteral("building"), p,
                           p < 60 ? QStringLiteral("Compiling") : QStringLiteral("Uploading build"));
            });
        }
        at += 150;
        step(chatId, gen, at, [this, chatId] { s.setBuild(chatId, QStringLiteral("deploying"), -1, {}); });
        at += 150;
        step(chatId, gen, at, [this, chatId] { s.setBuild(chatId, QStringLiteral("done"), -1, {}); });
    }
    if (shot) {
        at += 150;
        step(chatId, gen, at, [this, chatId, bot] {
            QImage img(1600, 900, QImage::Format_RGB32);
            img.fill(QColor(40, 60, 90));
            QByteArray png;
            QBuffer buf(&png);
            buf.open(QIODevice::WriteOnly);
            img.save(&buf, "PNG");
            const QString name = s.module<Media>()->store(png, QStringLiteral("png"));
            s.storeMessage(chatId, bot, QString(),
                           {{"media", QJsonObject{{"kind", "image"}, {"url", "/media/" + name}, {"width", 1600},
                                                  {"height", 900}}}});
            // Recorded in the preferences so that a later "getprefs" reports that a screenshot was
            // taken.
            if (auto *cc = s.module<ControlChannel>())
                cc->prefs(chatId).screenshotUsed = true;
        });
    }
    at += 200;
    // No finish is scheduled here: the turn stays running, and prompts from startTurn queue up,
    // until messageStored receives the answer or stop ends it.
    if (approve) {
        step(chatId, gen, at, [this, chatId, bot] {
            m_turns[chatId].waitingApproval = true;
            s.storeMessage(chatId, bot, QStringLiteral("🔐 Allow this step? Reply yes or no."));
        });
        return;
    }
    step(chatId, gen, at, [this, chatId, gen] {
        reply(chatId);
        finish(chatId, gen);
    });
}

// Stores the answer to the current prompt and leaves the turn's state alone; the caller ends the
// turn with finish. Does nothing when the chat has no session bot.
void AgentTurns::reply(qint64 chatId)
{
    Turn &t = m_turns[chatId];
    const Chat *c = s.state.chat(chatId);
    auto *cc = s.module<ControlChannel>();
    const qint64 bot = c ? cc->sessionBot(*c) : 0;
    if (!bot)
        return;
    const qint64 pid = t.prompt.id;
    const qint64 ctx = m_ctx.value(chatId);
    // The last share is the remainder, so the three always add up to ctx despite integer division:
    // 1205 splits into 843, 241 and 121.
    const qint64 warm = ctx * 7 / 10, fresh = ctx / 5, create = ctx - warm - fresh;
    const QString eff = cc->prefs(chatId).effort;
    QString text = QStringLiteral("Done: ") + t.prompt.text.trimmed();
    QJsonObject extra;
    // The same facts travel either as structured meta or as marker lines in the text, depending on
    // the form the prompt was queued with.
    if (t.prompt.form == QLatin1String("meta")) {
        extra.insert("meta", QJsonObject{{"for", pid},
                                         {"seen", pid},
                                         {"done", QJsonArray{pid}},
                                         {"tok", QJsonObject{{"ctx", ctx}, {"warm", warm}, {"fresh", fresh}, {"create", create}}},
                                         {"model", model(chatId)},
                                         {"acct", account(chatId)},
                                         {"eff", eff}});
    } else {
        text += QLatin1Char('\n')
                + markerLines({{"FOR", QString::number(pid)},
                               {"SEEN", QString::number(pid)},
                               {"DONE", QString::number(pid)},
                               {"TOK", QStringLiteral("%1,%2,%3,%4").arg(ctx).arg(warm).arg(fresh).arg(create)},
                               {"MODEL", model(chatId)},
                               {"ACCT", account(chatId)},
                               {"EFF", eff}},
                              t.prompt.form);
    }
    if (t.prompt.text.toLower().contains(QLatin1String("deploy"))) {
        const QJsonObject target{{"kind", "web"},
                                 {"url", s.baseUrl(false).toString() + QStringLiteral("demo-site/")},
                                 {"label", "Staging"}};
        // Compact JSON keeps the target on the single line that starts with the tag.
        text += QStringLiteral("\n[DEPLOY] ") + QString::fromUtf8(QJsonDocument(target).toJson(QJsonDocument::Compact));
    }
    s.storeMessage(chatId, bot, text, extra);
}

// Ends the turn with generation gen and starts the next queued prompt. Another generation means
// the turn was already stopped or replaced, so nothing is touched.
void AgentTurns::finish(qint64 chatId, quint64 gen)
{
    Turn &t = m_turns[chatId];
    if (t.gen != gen)
        return;
    if (t.bubbleId && !keepBubble)
        s.deleteMessage(t.bubbleId);
    t.bubbleId = 0;
    t.parked = false;
    s.setClaudeStatus(chatId, status(chatId, QStringLiteral("idle")));
    t.running = false;
    // Emitted after running is cleared, so a listener finds the session idle, and before the next
    // queued prompt starts.
    emit s.facade->turnFinished(chatId);
    if (!t.queue.isEmpty())
        next(chatId);
}

// Setting a hold affects turns that next starts afterwards; one already past that point runs to
// its end. Releasing resumes a turn only if it is parked.
void AgentTurns::hold(qint64 chatId, bool on)
{
    if (on) {
        held.insert(chatId);
        return;
    }
    held.remove(chatId);
    auto it = m_turns.find(chatId);
    if (it != m_turns.end() && it->running && it->parked) {
        it->parked = false;
        proceed(chatId);
    }
}

bool AgentTurns::sendNow(qint64 chatId, qint64 promptId)
{
    auto it = m_turns.find(chatId);
    if (it == m_turns.end())
        return false;
    for (qsizetype i = 0; i < it->queue.size(); ++i)
        if (it->queue.at(i).id == promptId) {
            // The others keep their order: 5, 6, 7 with 7 sent now becomes 7, 5, 6. The running
            // prompt has left the queue, so its id is not found.
            it->queue.move(i, 0);
            return true;
        }
    return false;
}

// A reply still to come in the running turn then reports a context of 0, as the count is added
// when a turn starts.
void AgentTurns::clearContext(qint64 chatId)
{
    m_ctx.remove(chatId);
    s.changed();
}

QList<qint64> AgentTurns::queuedPrompts(qint64 chatId) const
{
    QList<qint64> ids;
    for (const Prompt &p : m_turns.value(chatId).queue)
        ids << p.id;
    return ids;
}

// Drops the waiting prompts, posts a note and ends the turn. The queue must be emptied before
// finish, which would otherwise start the next prompt.
void AgentTurns::stop(qint64 chatId)
{
    auto it = m_turns.find(chatId);
    if (it == m_turns.end() || !it->running)
        return;
    const quint64 gen = it->gen;
    it->queue.clear();
    it->waitingApproval = false;
    if (const Chat *c = s.state.chat(chatId))
        if (const qint64 bot = s.module<ControlChannel>()->sessionBot(*c))
            s.storeMessage(chatId, bot, QStringLiteral("Stopped."));
    finish(chatId, gen);
    // Looked up again because finish calls out to other code, which may change the hash. The
    // number is raised only now, since finish needs the old one to match.
    it = m_turns.find(chatId);
    if (it != m_turns.end())
        it->gen = ++m_gen; // cancels the remaining steps
}

// These two callbacks belong to no turn, so stop does not cancel them. They keep the chat's id
// instead of the reference and look the chat up again when they run.
void AgentTurns::personAnswers(const Chat &c, qint64 person, const QString &text)
{
    const qint64 chatId = c.id;
    s.later(300, [this, chatId, person] {
        if (const Chat *ch = s.state.chat(chatId))
            s.module<Conversations>()->typing(*ch, person, QString(), nullptr);
    });
    const QString answer = text.trimmed().endsWith(QLatin1Char('?')) ? QStringLiteral("Good question, let me check.")
                                                                     : QStringLiteral("Sounds good 👍");
    s.later(1800, [this, chatId, person, answer] {
        const Chat *ch = s.state.chat(chatId);
        // Someone who left the conversation within the 1.8 seconds no longer answers.
        if (ch && ch->members.contains(person))
            s.storeMessage(chatId, person, answer);
    });
}

// Saves the context counts and the demo people. Turns and queues are not saved, so work in
// progress does not come back.
QJsonObject AgentTurns::save() const
{
    QJsonObject ctx;
    for (auto it = m_ctx.begin(); it != m_ctx.end(); ++it)
        ctx.insert(QString::number(it.key()), *it);
    QJsonArray ppl;
    for (qint64 id : people)
        ppl.append(id);
    return {{"ctx", ctx}, {"people", ppl}};
}

// Adds to what is already there and clears nothing. Ids pass through double, which is exact up to
// 2^53.
void AgentTurns::load(const QJsonObject &o)
{
    const QJsonObject ctx = o.value("ctx").toObject();
    for (auto it = ctx.begin(); it != ctx.end(); ++it)
        m_ctx.insert(it.key().toLongLong(), qint64(it->toDouble()));
    for (const QJsonValue &v : o.value("people").toArray())
        people.insert(qint64(v.toDouble()));
}

} // namespace localserver
