// A listener with its router, modules, state, hub, faults and logs: one chat server.
// LocalServer is the public face of it; modules reach everything through here.
#pragma once

#include "LocalServer.h"
#include "core/Module.h"
#include "core/Router.h"
#include "net/HttpConnection.h"
#include "net/Listener.h"
#include "net/TlsIdentity.h"
#include "realtime/Hub.h"
#include "state/ServerState.h"

#include <QElapsedTimer>
#include <QTimer>
#include <deque>
#include <memory>
#include <optional>

namespace localserver {

class Service : public QObject, public HttpHost {
    Q_OBJECT
public:
    Service(LocalServer *facade, const LocalServer::Options &options);
    ~Service() override;

    LocalServer *facade;
    LocalServer::Options opt;
    ServerState state;
    Hub hub;
    TlsIdentity tls;
    Router router;        // the chat server's routes
    Router controlRouter; // "/__control/..." (only with opt.control)
    std::vector<std::unique_ptr<Module>> modules;
    QString mediaDir;     // stored media (data file's "F.media/", else a temporary folder)
    QString lastError;

    template<class M>
    M *module() const
    {
        for (const auto &m : modules)
            if (auto p = dynamic_cast<M *>(m.get()))
                return p;
        return nullptr;
    }

    QString start(const QString &host, quint16 port);
    void stop();
    quint16 port() const { return m_listener.serverPort(); }
    QString host() const { return m_host; }
    QUrl baseUrl(bool https) const;

    // Time: clock for expiries (injectable offset) and scaled delays for simulation.
    qint64 now() const { return QDateTime::currentMSecsSinceEpoch() + m_clockOffset; }
    void advanceClock(qint64 ms) { m_clockOffset += ms; }
    int scaled(int ms) const { return int(ms * opt.timeScale); }
    // Runs fn after the scaled delay, unless the server is reset or gone first.
    // realTime: the delay is taken as it stands, whatever the time scale.
    void later(int ms, std::function<void()> fn, bool realTime = false);

    // Auth.
    qint64 authenticate(const HttpRequest &req) const;
    qint64 tokenUser(const QString &token) const { return state.tokens.value(token, 0); }

    // Shared operations used by several modules.
    Chat &memberChat(qint64 chatId, qint64 userId); // 404 / 403 texts
    Message &storeMessage(qint64 chatId, qint64 senderId, const QString &text, const QJsonObject &extra = {});
    void deleteMessage(qint64 messageId);
    void messageChanged(const Message &m, const char *type); // "messageEdited" / "messageUpdated"
    void chatChanged(const Chat &c, const char *type);       // "chatCreated" / "chatUpdated"
    void userChanged(const User &u, const char *type);       // "userJoined" / "userUpdated"
    // Sets a user's profile fields (address, lat, lon, competence, experience, email,
    // phone), lastSeen, lastDevice and lastClient (null removes one; other keys are
    // ignored), then pushes `event` ("userJoined", "userUpdated"; "" none) to every socket.
    // False for an unknown user or event.
    bool setUserFields(qint64 userId, const QJsonObject &fields, const QString &event);
    void sendToChat(const Chat &c, const QJsonObject &event, WebSocketConnection *except = nullptr);
    void setBuild(qint64 chatId, const QString &state, int percent, const QString &label);
    void setClaudeStatus(qint64 chatId, const QJsonObject &status);

    // Faults and logs.
    void addFault(const LocalServer::Fault &f) { m_faults.append(f); }
    void clearFaults() { m_faults.clear(); }
    int faultsLeft() const { return int(m_faults.size()); }
    QList<LocalServer::LogEntry> log() const { return {m_log.begin(), m_log.end()}; }
    QList<LocalServer::FrameEntry> frames() const { return {m_frames.begin(), m_frames.end()}; }
    void clearLogs();
    void logFrame(const LocalServer::FrameEntry &e);
    int refuseStatus = 0;
    LocalServer::Transcription transcription;
    QByteArray refuseBody;
    int upgradeDelayMs = 0;         // real time between an upgrade request and its answer

    // Persistence.
    void changed();
    bool save();
    QString load(); // "" or the reason the data file cannot be read
    void reset();
    void seedDemo();
    void applyIdBases();
    bool demoSeeded = false;
    // A demo to seed once the listener runs: its addresses name the real port.
    bool seedWhenListening = false;

    // HttpHost
    void handleRequest(HttpConnection *c, const HttpRequest &req) override;
    void logEarlyReply(HttpConnection *c, const HttpRequest &partial, int status) override;
    void logConnectionEvent(int connection, bool tls, const QString &event, const QString &note) override;
    bool tlsEnabled() const override { return opt.tls; }
    QSslConfiguration tlsConfiguration() const override { return tls.configuration(); }
    HttpLimits httpLimits() const override;

private:
    void onConnection(qintptr fd);
    HttpResponse run(const HttpRequest &req, bool control);
    // Why a control request is refused (an Origin, a Host that is not a loopback
    // name, a body that is not JSON), or none.
    static std::optional<HttpResponse> controlRefusal(const HttpRequest &req);
    void answer(HttpConnection *c, const HttpRequest &req, const HttpResponse &r, const QString &fault,
                bool truncate, QElapsedTimer timer, bool close = false);
    void upgrade(HttpConnection *c, const HttpRequest &req);
    void acceptUpgrade(HttpConnection *c, const HttpRequest &req);
    void handleFrame(WebSocketConnection *ws, qint64 userId, const QByteArray &text);
    void appendLog(LocalServer::LogEntry e);

    Listener m_listener;
    QString m_host;
    int m_connections = 0;
    int m_nextConnection = 1;
    int m_nextSocket = 1;
    qint64 m_seq = 0;
    qint64 m_clockOffset = 0;
    quint64 m_generation = 0;
    std::deque<LocalServer::LogEntry> m_log;
    std::deque<LocalServer::FrameEntry> m_frames;
    QList<LocalServer::Fault> m_faults;
    QTimer m_saveTimer;
    bool m_saveFailed = false;
    bool m_canSave = false; // only after the data file was read (or found absent): never overwrite a file we could not read
    QObject m_laterContext;
};

} // namespace localserver
