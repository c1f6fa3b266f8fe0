// Chat server with a simulated agent host, on loopback, for tests and for trying the app.
//
// How tests use it (in-process, on the test's own thread):
//
//     LocalServer::Options o;
//     o.tls = true;            // plain and TLS on the same port
//     o.demo = true;           // the demo account (sign in as "ann"); off = empty server
//     o.timeScale = 0;         // agent delays, typing, transcripts happen at once
//     LocalServer server(o);
//     QVERIFY2(server.start("127.0.0.1", 0).isEmpty(), "listen");
//     QUrl http = server.baseUrl();          // "http://127.0.0.1:<port>/"
//     QUrl https = server.baseUrl(true);     // "https://127.0.0.1:<port>/"
//     QString pin = server.fingerprint();    // base64 SHA-256 of the served public key
//
//     qint64 zoe = server.addUser("zoe");
//     QString token = server.tokenFor(zoe);  // "Authorization: Bearer <token>"
//     qint64 chat = server.createDirect(zoe, 1);
//     server.postMessage(chat, 1, "hi");     // stored, pushed to sockets like a REST send
//
//     server.addFault({.method = "GET", .path = "api/bootstrap", .status = 500,
//                      .body = R"({"error":"boom"})"});
//     // requestLog() holds requests (event "request") and connection events.
//
//     server.agentPost(chat, "reply", {{"for", 7}});   // the agent (or the session's bot) speaks
//     server.startAgentTurn(10006, "deploy it");       // a whole simulated turn
//     server.setRunnerSwitch({.op = "getprefs", .mode = "never"}); // the runner stays silent
//
// Everything runs on the thread that made the object; waits go through the signals
// below (QSignalSpy) or QTRY_*, never real sleeps. Expiries (device-key nonces,
// pairing codes, typing) read clockMs(), which advanceClock() moves forward.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSslCertificate>
#include <QTcpSocket>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <optional>

namespace localserver {
class Service;
}

class LocalServer : public QObject {
    Q_OBJECT
public:
    struct Options {
        bool tls = false;               // serve TLS beside plain HTTP on the same port
        QString tlsKey = QStringLiteral("p256-a"); // key slot: "p256-a", "p256-b", "rsa-a", "rsa-b"
        bool tlsTestCa = false;         // issue the certificate from the process's test CA
        QString certFile, keyFile;      // PEM files to serve instead of a generated slot
        bool demo = false;              // seed the demo account (only into a new data file)
        QString demoProfile;            // "" the primary demo; "extra": a second server's demo
        QStringList linked;             // addresses the bootstrap lists as linked servers
        QString platform = QStringLiteral("linux"); // what "api/server-identity" reports
        bool signup = true;             // an unknown name creates an account
        bool control = false;           // mirror the control API over HTTP under "/__control/"
        bool logToStderr = false;       // one line per request on stderr
        QString dataFile;               // persist state here (empty: memory only)
        double timeScale = 1.0;         // multiplies every simulated delay (0: at once)
        bool macHost = true;            // the simulated host is the user's Mac (home "/Users/ann"),
                                        // else another machine (home "/home/dev"; the
                                        // extra demo's Linux box: "/home/ann")
        // First ids of a new state (extra-server tests give each instance its own ranges).
        qint64 firstUserId = 1, firstChatId = 10001, firstMessageId = 1000001;

        // Limits; tests lower them.
        qint64 maxHeaderBytes = 64 * 1024;
        qint64 maxBodyBytes = 64LL * 1024 * 1024;
        qint64 maxMessageBytes = 1024 * 1024;
        qint64 maxFrameBytes = 16LL * 1024 * 1024;
        qint64 maxBacklogBytes = 16LL * 1024 * 1024;
        qint64 mediaQuotaBytes = 512LL * 1024 * 1024;
        int maxConnections = 512;
        int headerTimeoutMs = 10000;    // header block or TLS handshake
        int idleTimeoutMs = 120000;     // keep-alive idle
    };

    // One line of the request log: a request with its answer, or a connection event.
    struct LogEntry {
        qint64 seq = 0;
        qint64 atMs = 0;                // clockMs() when logged
        qint64 tookMs = -1;             // a request: from its arrival to its answer (-1: none sent)
        QString event;                  // "request", "connect", "tls", "tlsFailed", "closed", "rejected"
        bool tls = false;
        int connection = 0;             // connection number
        QByteArray method;
        QByteArray target;              // raw request target, query included
        QString path;                   // decoded path without the leading "/"
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;                // first 1 MiB
        qint64 bodyLength = 0;
        int status = 0;
        QString fault;                  // the fault applied, if any
        QString note;                   // connection events: what happened
        QByteArray header(const QByteArray &name) const;
    };

    // One line of a WebSocket's frame log.
    struct FrameEntry {
        int socket = 0;
        qint64 userId = 0;
        QString dir;                    // "in" or "out"
        int opcode = 0;                 // 1 text, 2 binary, 8 close, 9 ping, 10 pong
        QByteArray payload;
        int closeCode = 0;
        QString note;                   // "pong withheld", "pong delayed", "ignored: …"
    };

    // A scripted fault: matches method and path ("*" = one segment; no leading "/").
    struct Fault {
        QByteArray method = "*";
        QString path;
        int times = 1;                  // 0: until cleared
        int status = 0;                 // > 0: answer this instead of the handler's answer
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        int delayMs = 0;
        bool drop = false;              // close without answer
        bool hang = false;              // never answer, keep the connection open
        bool truncate = false;          // send half the body, then close
        // > 0: the answer's head without a length, then generated body bytes as the
        // peer reads them, this many at most, then nothing more with the connection
        // left open: a body that never ends, as far as its reader can tell.
        qint64 endless = 0;
        bool after = false;             // run the handler (state, events) first
    };

    enum class PongMode { Answer, Withhold, Delay };

    // What follows an audio upload with a server-side engine.
    struct Transcription {
        QString mode = QStringLiteral("default"); // "default": "Transcript of a N-byte voice message";
                                                  // "text": `text`; "empty": ""; "never": no transcript
        QString text;
        int delayMs = 1500;
    };

    // How the simulated runner answers control requests (per op, or for all ops with op "").
    struct RunnerSwitch {
        QString op;                     // "" = every op
        qint64 chatId = 0;              // 0 = every conversation
        QString mode = QStringLiteral("reply"); // "reply", "never", "raw", "endless"
                                        // ("endless": the chunked reads "readclaudemd",
                                        // "readenvfile" and "readfile" answer
                                        // {"text":"x","next":offset+1,"eof":false}, so the
                                        // host never ends a file; other ops as "reply")
        QString raw;                    // with "raw": the text after the prefix ("$ID" = request id)
        int delayMs = -1;               // -1: the default 200 ms. Multiplied by Options::timeScale
                                        // like every simulated delay: under the ui test kits'
                                        // timeScale 0 it is immediate unless realTime is set.
        bool realTime = false;          // true: delayMs is real time, whatever the time scale
        int flood = 0;                  // bot messages posted around the reply
        bool floodAfter = false;
        QString as;                     // "" = the bot; "user" = the requester; else a user name
        QString path;                   // "" = every request; else only requests with this "path"
        int after = 0;                  // the first n matching requests are answered normally
    };

    LocalServer(QObject *parent = nullptr);
    explicit LocalServer(const Options &options, QObject *parent = nullptr);
    ~LocalServer() override;

    const Options &options() const;

    // Starts listening; returns "" on success or the error text (loopback refusal, busy port,
    // unreadable data file, TLS files). host: an IPv4/IPv6 loopback literal or "localhost".
    QString start(const QString &host, quint16 port = 0);
    bool listen(const QHostAddress &address, quint16 port = 0);
    void stop();
    quint16 port() const;
    QString errorString() const;
    QUrl baseUrl(bool tls = false) const;   // with trailing "/"
    QUrl wsUrl(const QString &token, bool tls = false) const;

    // A loopback port that refuses connections for as long as the object lives: a TCP
    // socket stays bound to it without listening, so no other server (of this test or
    // of a test running beside it) can take the port, and a connection is refused at once.
    class RefusedPort {
    public:
        RefusedPort();
        ~RefusedPort();
        RefusedPort(const RefusedPort &) = delete;
        RefusedPort &operator=(const RefusedPort &) = delete;
        quint16 port() const;                // 0 when no port could be bound
        QString url() const;                 // "http://127.0.0.1:<port>"

    private:
        std::unique_ptr<QTcpSocket> m_socket;
    };

    // TLS.
    QString fingerprint() const;             // "" when TLS is off
    QByteArray publicKeyBytes() const;       // 0x04‖X‖Y or PKCS #1 RSAPublicKey DER
    QSslCertificate certificate() const;
    QSslCertificate testCaCertificate() const;
    QString tlsKeySlot() const;
    QString setTlsKey(const QString &slot, bool testCa = false); // "" or error

    // Time.
    qint64 clockMs() const;
    void advanceClock(qint64 ms);

    // State for test setup. Ids are the server's; the JSON is what the wire carries.
    qint64 addUser(const QString &name, bool bot = false);
    qint64 userId(const QString &name) const; // 0 when unknown
    QString tokenFor(qint64 userId);          // a new valid token
    void setAgentUser(qint64 userId);
    qint64 createDirect(qint64 a, qint64 b);  // existing pair, or new
    qint64 createGroup(const QString &title, qint64 owner, const QList<qint64> &members);
    void setTovakAgent(qint64 chatId, bool on);
    QJsonObject postMessage(qint64 chatId, qint64 senderId, const QString &text,
                            const QJsonObject &extra = {}); // extra: "meta", "replyTo", "media", …
    QJsonObject user(qint64 id) const;
    QJsonObject chat(qint64 chatId, qint64 viewer) const;
    QJsonArray messages(qint64 chatId) const; // ascending
    QJsonObject message(qint64 messageId) const;
    void setHostStatus(const QJsonObject &claudeHost);
    // The Mac's mirrored screen that "api/control/frame" serves.
    struct Screen {
        int width = 1600;
        int height = 1000;
        QString format = QStringLiteral("png"); // "png" or "jpeg"
        // "image": a picture whose colour and drawn number change with each
        // "screenshot" command; "204", "404": that status; "short": 200 with
        // exactly 100 bytes; "garbage": 200 with 101 bytes that are no image.
        QString mode = QStringLiteral("image");
    };
    void setScreen(const Screen &screen);
    void setBuild(qint64 chatId, const QString &state, int percent = -1, const QString &label = {});
    void setClaudeStatus(qint64 chatId, const QJsonObject &status); // {} = none

    // Media. addMedia stores bytes and returns the path it is served at, "media/<name>"
    // ("" for an extension that is not 1 to 10 letters or digits, or over the quota).
    QString addMedia(const QByteArray &bytes, const QString &ext);
    // Avatars served at "api/users/<id>/avatar" and "api/chats/<id>/avatar", announced
    // like an upload ("userUpdated", "chatUpdated"); empty bytes take the avatar away.
    void setUserAvatar(qint64 userId, const QByteArray &bytes);
    void setChatAvatar(qint64 chatId, const QByteArray &bytes);
    // A user's profile fields, lastSeen, lastDevice and lastClient (null removes one),
    // then `event` ("userJoined", "userUpdated" or none) with the user record to every
    // socket. False for an unknown user or event.
    bool setUserFields(qint64 userId, const QJsonObject &fields, const QString &event = {});

    // Watched websites: a health site on a loopback port of its own. "health/<name>"
    // answers the record set for the name ({} answers 503; an unknown name 404).
    QString startHealth(const QString &host, quint16 port = 0); // "" or the error, as start()
    QUrl healthBaseUrl() const;                                  // "http://127.0.0.1:<port>/"
    void setSiteHealth(const QString &name, const QJsonObject &record);
    // The health listener's faults ("health/<name>" paths) and its request log,
    // headers as sent (an Authorization header is seen present or absent).
    void addHealthFault(const Fault &fault);
    void clearHealthFaults();
    QList<LogEntry> healthRequestLog() const;
    void clearHealthLog();

    // The maker's account site on a loopback port of its own.
    struct CloudAccount {
        QString email, password;
        QString name;        // "" = the account has no name
        QJsonArray servers;  // [{"id","name","url","connectionCode"}] in the account's order
    };
    struct CloudSwitches {
        QString approveAs;        // "" = show the form; else the page answers the callback at once
        QString callback;         // "" normal; "bare" (no query), "empty" ("code="), "double" ("code=A&code=B")
        bool omitEmail = false;   // the exchange leaves out "email"
        bool omitName = false;    // the exchange leaves out "name"
    };
    QString startCloud(const QString &host, quint16 port = 0); // "" or the error, as start()
    QUrl cloudBaseUrl() const;                                  // "http://127.0.0.1:<port>/"
    void setCloudAccount(const CloudAccount &account);          // adds or replaces by e-mail
    void revokeCloudTokens(const QString &email = {});          // "" = every token
    void setCloudSwitches(const CloudSwitches &switches);
    void addCloudFault(const Fault &fault);
    void clearCloudFaults();
    QList<LogEntry> cloudRequestLog() const;                    // secrets written as "***"
    void clearCloudLog();
    QString cloudDemoPassword() const;

    // The maker's update feed: "mac.json" answers the signed manifest of this build,
    // "updates/<name>" serves the updates folder's files.
    struct UpdateFeed {
        qint64 build = 0;
        QString version;
        QString publishedAt;            // "" = left out
        std::optional<QString> url;     // none: "https://<request host>/updates/Velloran-<build>.zip"
        QString signature = QStringLiteral("good"); // "good"; "bad": a signature of another text; "none": left out
        QString cacheControl;           // "" = no "Cache-Control" header
        QJsonObject extraKeys;          // more keys of the record
    };
    void setUpdateFeed(const UpdateFeed &feed);
    void setUpdatesFolder(const QString &path);

    // Simulated agent host.
    QJsonObject agentPost(qint64 chatId, const QString &text, const QJsonObject &meta = {});
    void setRunnerSwitch(const RunnerSwitch &s);
    void clearRunnerSwitches();
    void startAgentTurn(qint64 chatId, const QString &prompt, const QString &form = QStringLiteral("meta"));
    // While held, a session's turn stops after its working bubble and "working" status
    // and later prompts queue behind it; releasing runs the rest in order.
    void holdTurns(qint64 chatId, bool held);
    // Puts a file into the simulated host's file tree ("~" is the host's home);
    // folders are made as needed.
    void putHostFile(const QString &path, const QByteArray &bytes);

    // Faults and logs.
    void addFault(const Fault &fault);
    void setTranscription(const Transcription &t);
    void clearFaults();
    // Fault rules not yet used up: a request that met its rule has reached the server.
    int faultsLeft() const;
    QList<LogEntry> requestLog() const;
    QList<FrameEntry> frameLog() const;
    void clearLogs();

    // WebSockets.
    int socketCount(qint64 userId = 0) const; // 0 = all
    void setPongMode(PongMode mode, int delayMs = 0);
    void setRefuseUpgrades(int status, const QByteArray &body = {}); // status 0 = accept
    // Upgrades are answered, and their sockets registered for events, this much later (real time).
    void setUpgradeDelay(int ms);
    void setFreeze(bool frozen);              // stop reading and writing on every socket
    void setEventsAsBinary(bool binary);
    void closeSockets(qint64 userId, int code, const QString &reason = {}); // userId 0 = all
    void dropSockets(qint64 userId);          // TCP reset, no close frame
    void pushRaw(const QByteArray &payload, int opcode = 1, qint64 userId = 0);
    void pushEvent(const QJsonObject &event, qint64 userId = 0); // 0 = every socket

    // Persistence: writes the data file now (normally 500 ms after a change and at stop()).
    bool save();
    void reset(); // empties the state (and reseeds the demo when options().demo)

    localserver::Service &service();

signals:
    void requestLogged(const LocalServer::LogEntry &entry);
    void frameLogged(const LocalServer::FrameEntry &entry);
    void messageStored(qint64 chatId, qint64 messageId);
    void eventSent(qint64 userId, const QByteArray &type);
    void socketOpened(qint64 userId);
    void socketClosed(qint64 userId, int code);
    void controlReplied(qint64 chatId, const QString &requestId);
    void turnFinished(qint64 chatId);

private:
    std::unique_ptr<localserver::Service> d;
};
