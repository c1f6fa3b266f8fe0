// One running app per user session. The first process listens on a local
// socket; a later one hands its "velloran:" arguments to it and exits.
//
// Protocol, one connection per start: the newcomer sends each argument as one
// UTF-8 line, then an empty line; the instance answers "ok\n". A connection
// with no argument is a plain raise request. The instance reads at most 16
// lines of at most 8 KiB each and drops lines that are longer or not UTF-8;
// nothing is acted on before the closing empty line arrives.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <chrono>

class QDeadlineTimer;
class QLocalServer;
class QLocalSocket;

class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Outcome { Primary, Forwarded, NotAnswering };

    explicit SingleInstance(QString socketPath = defaultSocketPath(), QObject *parent = nullptr);
    ~SingleInstance() override;

    // $XDG_RUNTIME_DIR/velloran/instance.sock; without XDG_RUNTIME_DIR,
    // <temp>/velloran-<uid>/instance.sock. The folder is made 0700 by start().
    static QString defaultSocketPath();

    // If an instance answers: send each "velloran:" argument of `arguments`
    // (argv without argv[0]) as one UTF-8 line (none: a raise request), wait up
    // to the answer time-out for "ok" -> Forwarded. No answer -> NotAnswering.
    // No instance or a stale socket (removed) -> this process listens -> Primary.
    // Blocking: meant for process start, before the event loop runs.
    Outcome start(const QStringList &arguments);

    // How long a newcomer waits for the instance's "ok" (2 s).
    void setAnswerTimeout(std::chrono::milliseconds timeout) { m_answerTimeout = timeout; }

    const QString &socketPath() const { return m_path; }
    // Whether this process listens (start() gave Primary and the socket could be made).
    bool isListening() const;

    static constexpr int kMaxLines = 16;
    static constexpr int kMaxLineBytes = 8 * 1024;

signals:
    // Once per accepted connection, before its texts.
    void raiseRequested();
    // Each forwarded line, in order.
    void textReceived(const QString &text);

private:
    bool prepareFolder();
    Outcome forward(QLocalSocket &socket, const QStringList &arguments, const QDeadlineTimer &deadline);
    bool listen();
    void onNewConnection();

    QString m_path;
    std::chrono::milliseconds m_answerTimeout{2000};
    QPointer<QLocalServer> m_server;
};
