// The simulated agent runner's side of the control channel: reads control requests
// posted into conversations and answers them there, with per-session preferences
// and test switches (delay, never, raw, flood, sender).
#pragma once

#include "LocalServer.h"
#include "core/Module.h"

#include <QHash>
#include <QJsonArray>

namespace localserver {

struct Chat;

struct SessionPrefs {
    QString perm = QStringLiteral("ask");
    QString effort = QStringLiteral("medium");
    QString model;
    bool chrome = true;
    QString workdir;
    bool chromeUsed = false;
    bool screenshotUsed = false;
};

class ControlChannel : public Module {
public:
    using Module::Module;
    QString name() const override { return QStringLiteral("runner"); }
    void install() override;
    void reset() override;
    void messageStored(const Message &m) override;
    QJsonObject save() const override;
    void load(const QJsonObject &o) override;

    // The bot that speaks for a conversation: its bot member, else the agent user
    // (which in a group acts only while "tovakAgent" is on); 0 when it is no session.
    qint64 sessionBot(const Chat &c) const;
    SessionPrefs &prefs(qint64 chatId);

    QList<LocalServer::RunnerSwitch> switches;
    void clearSwitches()
    {
        switches.clear();
        m_switchHits.clear();
    }
    QJsonArray models;
    QStringList ignored; // control texts that were not requests (never printed)
    QList<QJsonObject> requests; // every request the runner read, in order

private:
    QJsonObject answer(const QString &op, const QJsonObject &req, qint64 target, qint64 requester);
    QHash<qint64, SessionPrefs> m_prefs;
    QList<int> m_switchHits; // matches of each switch so far (for "after")
};

// Compact JSON with "/" written as "\/", as the runner writes it.
QByteArray runnerJson(const QJsonObject &o);

} // namespace localserver
