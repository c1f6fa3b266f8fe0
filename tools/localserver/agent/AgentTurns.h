// Simulated agent turns: a human message in a session queues a prompt; a turn posts
// the working status and bubble, build progress for deploy prompts, an approval
// prompt, a screenshot, the reply with its meta (or marker lines), then goes idle.
// Also the demo people, who type and answer direct messages.
#pragma once

#include "core/Module.h"

#include <QHash>
#include <QList>
#include <QSet>

namespace localserver {

struct Chat;

class AgentTurns : public Module {
public:
    using Module::Module;
    QString name() const override { return QStringLiteral("turns"); }
    void install() override {}
    void reset() override;
    void messageStored(const Message &m) override;
    QJsonObject save() const override;
    void load(const QJsonObject &o) override;

    // form: "meta" (default), "markers" or "plain".
    void startTurn(qint64 chatId, qint64 promptId, const QString &prompt, const QString &form);
    void stop(qint64 chatId);
    // Moves the queued prompt `promptId` to the front of the session's queue; false
    // when no such prompt waits there.
    bool sendNow(qint64 chatId, qint64 promptId);
    // While a session is held its turn stops after the working bubble and status;
    // later prompts queue behind it. Releasing runs the rest.
    void hold(qint64 chatId, bool on);
    // The session's context count back to 0.
    void clearContext(qint64 chatId);
    qint64 contextTokens(qint64 chatId) const { return m_ctx.value(chatId); }
    // The ids of the prompts waiting in the session's queue, in order.
    QList<qint64> queuedPrompts(qint64 chatId) const;
    bool keepBubble = false;
    QString defaultForm = QStringLiteral("meta");
    QSet<qint64> people; // users who answer direct messages themselves
    QSet<qint64> held;   // sessions whose turns are held

private:
    struct Prompt {
        qint64 id = 0;
        QString text;
        QString form;
    };
    struct Turn {
        quint64 gen = 0;
        bool running = false;
        bool waitingApproval = false;
        bool parked = false; // stopped after its working bubble while held
        qint64 bubbleId = 0;
        Prompt prompt;
        QList<Prompt> queue;
    };
    void next(qint64 chatId);
    void step(qint64 chatId, quint64 gen, int delayMs, std::function<void()> fn);
    void proceed(qint64 chatId);
    void finish(qint64 chatId, quint64 gen);
    void reply(qint64 chatId);
    QJsonObject status(qint64 chatId, const QString &state) const;
    QString model(qint64 chatId) const;
    QString account(qint64 chatId) const;
    void personAnswers(const Chat &c, qint64 person, const QString &text);

    QHash<qint64, Turn> m_turns;
    QHash<qint64, qint64> m_ctx; // chat → context tokens
    quint64 m_gen = 0;
};

} // namespace localserver
