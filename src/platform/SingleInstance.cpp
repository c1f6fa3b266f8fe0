/*
 * Lets the first process listen on a local socket and later ones pass their arguments to it.
 * start() prepares the folder, takes a lock file and tries to connect: a connection leads to
 * forward(), a missing listener to listen(), and other errors count as not answering. On the
 * listening side, onNewConnection() gives each socket its own Request, which gathers bytes until
 * the closing line and only then sets off the reply and the signals.
 */
#include "platform/SingleInstance.h"

#include "util/Timing.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QLoggingCategory>
#include <QStringDecoder>

#include <cerrno>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

Q_LOGGING_CATEGORY(lcInstance, "velloran.instance")

// A newcomer that never finishes its request is dropped after this long.
constexpr std::chrono::milliseconds kReadLimit{5000};

// One incoming request, read line by line as its bytes arrive.
struct Request {
    // Bytes not yet split into lines; a partial line stays here until the next read.
    QByteArray buffer;
    bool discarding = false; // inside a line already known to be too long
    // Counts dropped lines too, so they also use up the limit.
    int lines = 0;
    QStringList texts;
    bool done = false;

    // Takes the complete lines out of the buffer; true once the closing empty line came.
    bool take()
    {
        for (;;) {
            const qsizetype end = buffer.indexOf('\n');
            if (end < 0) {
                // An unfinished line past 8192 bytes is thrown away as it arrives, which keeps the
                // buffer from growing without end.
                if (buffer.size() > SingleInstance::kMaxLineBytes)
                    discarding = true;
                if (discarding)
                    buffer.clear();
                return false;
            }
            const QByteArray line = buffer.left(end);
            buffer.remove(0, end + 1);
            // The tail of an overlong line may be empty when the break arrives on its own;
            // skipping it before the empty test keeps it from passing as the closing line.
            if (discarding) {
                discarding = false;
                ++lines;
                continue;
            }
            if (line.isEmpty())
                return true;
            // The 17th line raises the count to 17 and is skipped, but reading goes on so that the
            // closing line is still found.
            if (++lines > SingleInstance::kMaxLines || line.size() > SingleInstance::kMaxLineBytes)
                continue;
            // Stateless makes a character cut off at the end of the line an error.
            QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            const QString text = utf8(line);
            if (utf8.hasError())
                continue;
            texts.append(text);
        }
    }
};

} // namespace

SingleInstance::SingleInstance(QString socketPath, QObject *parent) : QObject(parent), m_path(std::move(socketPath)) {}

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close(); // removes the socket file
}

QString SingleInstance::defaultSocketPath()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // A relative value is treated as unset; user id 1000 then gets "velloran-1000" in the
    // temporary folder.
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime))
        return runtime + QStringLiteral("/velloran/instance.sock");
    return QDir::tempPath() + QStringLiteral("/velloran-%1/instance.sock").arg(::getuid());
}

bool SingleInstance::isListening() const
{
    return m_server && m_server->isListening();
}

// The socket's folder: made 0700 if missing; used only when it is a real
// folder (not a link) of this user, and then made 0700 again.
bool SingleInstance::prepareFolder()
{
    const QString dir = QFileInfo(m_path).absolutePath();
    QDir().mkpath(QFileInfo(dir).absolutePath());
    const QByteArray native = QFile::encodeName(dir);
    // An existing folder is no failure yet: the checks below decide whether it may be used.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        qCWarning(lcInstance).noquote() << "Cannot make the folder" << dir << ":" << qt_error_string(errno);
        return false;
    }
    struct stat st {};
    // lstat looks at a link itself, where stat would report on its target.
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
        qCWarning(lcInstance).noquote() << "The folder" << dir << "is not a private folder of this user";
        return false;
    }
    if ((st.st_mode & 07777) != 0700 && ::chmod(native.constData(), 0700) != 0) {
        qCWarning(lcInstance).noquote() << "Cannot make the folder" << dir << "private:" << qt_error_string(errno);
        return false;
    }
    return true;
}

SingleInstance::Outcome SingleInstance::start(const QStringList &arguments)
{
    if (!prepareFolder()) {
        qCWarning(lcInstance) << "Running without the single-instance check";
        // Primary without a server: the app runs, but isListening() stays false.
        return Outcome::Primary;
    }
    // The lock keeps two processes starting together from both taking over the socket.
    QLockFile lock(QFileInfo(m_path).absolutePath() + QStringLiteral("/instance.lock"));
    // This wait of up to 5 s comes before the answer deadline starts, so it does not shorten that
    // one.
    if (!lock.tryLock(5000))
        qCWarning(lcInstance) << "The start-up lock is held; going on without it";

    // One time-out covers connecting, sending and the answer.
    const QDeadlineTimer deadline(m_answerTimeout);
    QLocalSocket socket;
    socket.connectToServer(m_path);
    if (socket.waitForConnected(int(deadline.remainingTime()))) {
        // An instance is there, so no takeover follows and other starters need not wait for this
        // exchange.
        lock.unlock();
        return forward(socket, arguments, deadline);
    }
    // Only these two errors show that nobody listens. After any other, such as a time-out, the
    // socket file stays, since a live instance may still own it.
    switch (socket.error()) {
    case QLocalSocket::ServerNotFoundError:
    case QLocalSocket::ConnectionRefusedError:
        // Nobody listens: no socket, or one left by a process that died.
        QLocalServer::removeServer(m_path);
        listen();
        return Outcome::Primary;
    default:
        qCWarning(lcInstance).noquote() << "The running instance cannot be reached:" << socket.errorString();
        return Outcome::NotAnswering;
    }
}

SingleInstance::Outcome SingleInstance::forward(QLocalSocket &socket, const QStringList &arguments,
                                                const QDeadlineTimer &deadline)
{
    // For "--x" and "velloran:a" this becomes "velloran:a\n\n"; with no match it is just "\n", a
    // raise request.
    QByteArray request;
    for (const QString &argument : arguments) {
        // A line break inside an argument would split it into two requests.
        if (!argument.startsWith(QLatin1String("velloran:"), Qt::CaseInsensitive)
            || argument.contains(QLatin1Char('\n')) || argument.contains(QLatin1Char('\r')))
            continue;
        request += argument.toUtf8() + '\n';
    }
    request += '\n';

    socket.write(request);
    while (socket.bytesToWrite() > 0 && socket.state() == QLocalSocket::ConnectedState) {
        if (!socket.waitForBytesWritten(int(deadline.remainingTime())))
            break;
    }
    QByteArray reply;
    while (!reply.contains('\n')) {
        // The instance disconnects right after replying, so bytes that came in before the wait
        // failed are still collected.
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(int(deadline.remainingTime()))) {
            reply += socket.readAll();
            break;
        }
        reply += socket.readAll();
    }
    if (reply.startsWith("ok\n"))
        return Outcome::Forwarded;
    return Outcome::NotAnswering;
}

bool SingleInstance::listen()
{
    auto *server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(m_path)) {
        qCWarning(lcInstance).noquote() << "Cannot listen on" << m_path << ":" << server->errorString();
        delete server;
        return false;
    }
    m_server = server;
    connect(server, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
    return true;
}

void SingleInstance::onNewConnection()
{
    // One signal may stand for several waiting connections, so the queue is emptied.
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // Shared by the read handler and the time limit below, so it lives as long as either needs
        // it.
        auto request = std::make_shared<Request>();
        auto read = [this, socket, request] {
            if (request->done)
                return;
            request->buffer += socket->readAll();
            if (!request->take())
                return;
            request->done = true;
            socket->write("ok\n");
            // The reply goes out before the signals, so slow handlers do not use up the newcomer's
            // time-out.
            socket->flush();
            socket->disconnectFromServer();
            // A handler may delete this object, so the guard is tested before each further signal.
            QPointer self = this;
            emit raiseRequested();
            for (const QString &text : std::as_const(request->texts)) {
                if (!self)
                    return;
                emit textReceived(text);
            }
        };
        connect(socket, &QLocalSocket::readyRead, this, read);
        Timing::instance().singleShot(kReadLimit, socket, [socket, request] {
            if (!request->done)
                socket->abort();
        });
        // Bytes that arrived before readyRead was connected may not be announced again, so they
        // are read now.
        if (socket->bytesAvailable() > 0)
            read();
    }
}
