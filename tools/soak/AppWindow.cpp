/*
 * Runs the app as a child process in directories of its own and drives it over its standard
 * streams. Commands go out as lines on its input, and answers come back as lines starting with
 * "probe ", which readOutput files by kind; ask then waits until a new answer of the wanted kind
 * has been counted. The waiting runs an event loop, because the output arrives through a Qt
 * signal. Memory figures come from /proc instead, without the app's help.
 */
#include "AppWindow.h"

#include "models/BuildConfig.h"
#include "util/Defaults.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcessEnvironment>
#include <QTimer>

#include <csignal>
#include <sys/prctl.h>

namespace {

// Waits in a nested event loop, so the child's output is still handled meanwhile; a plain sleep
// would hold back the answers being waited for. Other slots of this thread can run during the wait
// too.
void waitMs(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

// Prepares the directories and the sign-in, starts the app and waits up to ms for its "ready"
// line. Returns an empty string on success, otherwise the error text.
QString AppWindow::start(const QString &program, const QString &dir, const QString &base, const QString &token, int ms)
{
    const QString config = dir + QStringLiteral("/config"), runtime = dir + QStringLiteral("/runtime");
    for (const QString &sub : {config + QStringLiteral("/Velloran"), runtime, dir + QStringLiteral("/cache"),
                               dir + QStringLiteral("/data")})
        if (!QDir().mkpath(sub))
            return QStringLiteral("cannot make %1").arg(sub);
    // The XDG rules want the runtime directory to be open to its owner alone.
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // The sign-in the app finds at its start: the server and the session token.
    const QString previous = Defaults::filePath();
    // Points Defaults at the app's settings file just long enough to write the sign-in. The inner
    // block ends d before the standard store is closed and the harness's own path is put back.
    Defaults::setFilePath(config + QStringLiteral("/Velloran/settings.vdat"));
    {
        Defaults d;
        d.setValue(QStringLiteral("primaryBaseURL"), base);
        d.setValue(QStringLiteral("token"), token);
        d.flush();
    }
    Defaults::closeStandard();
    Defaults::setFilePath(previous);
    // The keyring lies outside dir, so a token stored there under this app id is cleared
    // separately. The result is ignored, so a machine without secret-tool still goes on.
    QProcess::execute(QStringLiteral("secret-tool"), {QStringLiteral("clear"), QStringLiteral("server"), Config::appId(),
                                                      QStringLiteral("user"), QStringLiteral("token")});

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // These variables send the app's settings, sockets, cache and data to the directories made
    // above.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("XDG_CACHE_HOME"), dir + QStringLiteral("/cache"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), dir + QStringLiteral("/data"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("VELLORAN_TEST_WINDOW_PROBE"), QStringLiteral("1"));
    m_log = dir + QStringLiteral("/app.log");
    m_process.setProcessEnvironment(env);
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    // Standard error goes to the log, which keeps its earlier content, while standard output stays
    // a pipe for the answers.
    m_process.setStandardErrorFile(m_log, QIODevice::Append);
    // The app dies with the harness, whatever ends it.
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    connect(&m_process, &QProcess::readyReadStandardOutput, this, [this] { readOutput(); });
    m_process.start(program, {});
    if (!m_process.waitForStarted(10000))
        return QStringLiteral("the app did not start: %1").arg(m_process.errorString());
    QElapsedTimer t;
    t.start();
    // Ends early when the app exits, so a crash at the start does not use up the whole time limit.
    while (!m_ready && running() && t.elapsed() < ms)
        waitMs(100);
    if (!m_ready)
        return running() ? QStringLiteral("the app was not signed in and connected within %1 s").arg(ms / 1000)
                         : QStringLiteral("the app ended at its start");
    return {};
}

void AppWindow::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // Asks the app to end and gives it 15 s to close down; only then is it killed, with 5 s more
    // for the process to be collected.
    m_process.terminate();
    if (!m_process.waitForFinished(15000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

void AppWindow::readOutput()
{
    m_out += m_process.readAllStandardOutput();
    // Output comes in arbitrary pieces, so only complete lines are taken and an unfinished one
    // stays in m_out for the next call.
    for (qsizetype at; (at = m_out.indexOf('\n')) >= 0;) {
        const QByteArray line = m_out.left(at);
        m_out.remove(0, at + 1);
        if (!line.startsWith("probe "))
            continue;
        const QByteArray rest = line.mid(6);
        // "probe rows {...}" gives the kind "rows" with the rest as its answer; "probe ready" has
        // no second space and gives an empty answer.
        const qsizetype space = rest.indexOf(' ');
        const QByteArray kind = space < 0 ? rest : rest.left(space);
        if (kind == "ready")
            m_ready = true;
        m_answers.insert(kind, space < 0 ? QByteArray() : rest.mid(space + 1));
        // The count tells ask that a new answer came, even when its text equals the one before.
        ++m_answerCount[kind];
    }
}

// Remembers the count for this kind, sends the command and waits for the count to change. The
// result is empty when the app is not running, ends or stays silent for ms. Answers carry no
// request number, so only their kind links them to the command.
std::optional<QByteArray> AppWindow::ask(const QByteArray &command, const QByteArray &answer, int ms)
{
    if (!running())
        return std::nullopt;
    const quint64 before = m_answerCount.value(answer);
    m_process.write(command + '\n');
    QElapsedTimer t;
    t.start();
    while (m_answerCount.value(answer) == before && running() && t.elapsed() < ms)
        waitMs(20);
    // Looks at the count again instead of the reason the loop ended, so an answer that arrived
    // just before the app exited is still returned.
    if (m_answerCount.value(answer) == before)
        return std::nullopt;
    return m_answers.value(answer);
}

// Sends the command without waiting; a caller that needs to know when the chat is shown has to
// ask, for example with rows.
void AppWindow::open(qint64 chat)
{
    if (running())
        m_process.write("open " + QByteArray::number(chat) + '\n');
}

std::optional<AppWindow::Rows> AppWindow::rows(int ms)
{
    const auto got = ask("rows", "rows", ms);
    if (!got)
        return std::nullopt;
    const QJsonObject o = QJsonDocument::fromJson(*got).object();
    Rows r;
    r.chat = o.value("chat").toInteger();
    r.rowsChat = o.value("rowsChat").toInteger();
    r.count = o.value("count").toInt();
    for (const auto &v : o.value("rows").toArray()) {
        const QJsonObject row = v.toObject();
        const bool pending = row.value("pending").toBool();
        // A pending row is given the id 0, whatever id the app reports for it.
        r.rows.append({pending ? 0 : row.value("id").toInteger(), row.value("text").toString(),
                       row.value("edited").toBool()});
    }
    return r;
}

std::optional<AppWindow::Frames> AppWindow::frames(int ms)
{
    const auto got = ask("frames", "frames", ms);
    if (!got)
        return std::nullopt;
    const QJsonObject o = QJsonDocument::fromJson(*got).object();
    Frames f;
    f.count = o.value("count").toInteger();
    f.over33 = o.value("over33").toInteger();
    f.maxMs = o.value("maxMs").toInteger();
    f.outside = o.value("outside").toInteger();
    f.maxOutsideMs = o.value("maxOutsideMs").toInteger();
    f.over100Outside = o.value("over100Outside").toInteger();
    f.stallMaxMs = o.value("stallMaxMs").toInteger();
    f.stallMaxOutsideMs = o.value("stallMaxOutsideMs").toInteger();
    f.stallsOutside = o.value("stallsOutside").toInteger();
    // Each entry of slow and stalls is an array of two numbers, taken by position.
    for (const auto &v : o.value("slow").toArray())
        f.slow.append({v.toArray().at(0).toInteger(), v.toArray().at(1).toInteger()});
    for (const auto &v : o.value("stalls").toArray())
        f.stalls.append({v.toArray().at(0).toInteger(), v.toArray().at(1).toInteger()});
    return f;
}

std::optional<QJsonObject> AppWindow::state(int ms)
{
    const auto got = ask("state", "state", ms);
    if (!got)
        return std::nullopt;
    return QJsonDocument::fromJson(*got).object();
}

bool AppWindow::grab(const QString &file, int ms)
{
    // The answer has another name than the command: "grabbed" with nothing after it means success,
    // and text after it counts as failure, as does no answer.
    const auto got = ask("grab " + file.toLocal8Bit(), "grabbed", ms);
    return got && got->isEmpty();
}

// Reads one figure from the process status: for the key VmRSS, the line "VmRSS:  5120 kB" gives
// 5120. The result is 0 when the app is not running, the file cannot be read or the key is absent.
qint64 AppWindow::statusKiB(const QByteArray &key) const
{
    if (!running())
        return 0;
    QFile f(QStringLiteral("/proc/%1/status").arg(m_process.processId()));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(key + ':'))
            return line.mid(key.size() + 1).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

std::optional<AppWindow::ResidentParts> AppWindow::residentParts() const
{
    if (!running())
        return std::nullopt;
    QFile f(QStringLiteral("/proc/%1/smaps").arg(m_process.processId()));
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    // 64 MiB, the alignment of the heaps that glibc's malloc makes for its further arenas on
    // 64-bit systems.
    constexpr quint64 kArenaAlign = quint64(64) << 20;
    ResidentParts parts;
    // Carried from line to line: a mapping's first line sets it, and the Rss line that follows
    // adds to it.
    qint64 *into = nullptr;  // the figure the current mapping's Rss adds to
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith("Rss:")) {
            if (into)
                *into += line.mid(4).trimmed().split(' ').value(0).toLongLong();
            continue;
        }
        // A mapping's first line: "start-end perms offset dev inode [name]"; the other
        // lines start with a field name and a colon.
        const qsizetype dash = line.indexOf('-');
        const qsizetype space = line.indexOf(' ');
        // The space test comes before line.at, so a line without a space is skipped before the
        // index is used.
        if (dash <= 0 || space < dash || line.at(space - 1) == ':')
            continue;
        bool ok = false;
        const quint64 start = line.left(dash).toULongLong(&ok, 16);
        if (!ok)
            continue;
        const QList<QByteArray> fields = line.simplified().split(' ');
        // The name is the sixth field onward, joined again because a path can contain spaces; an
        // anonymous mapping has five fields and gives an empty name.
        const QByteArray name = fields.size() > 5 ? fields.mid(5).join(' ') : QByteArray();
        // The first match wins. A nameless writable mapping at 7f1c04000000 counts as an arena,
        // since that address is a multiple of 64 MiB; one at 7f1c04021000 is not counted. Mappings
        // that fit no case are dropped, so the parts need not add up to the whole resident size.
        if (name == "[heap]")
            into = &parts.heap;
        else if (name.contains("JSGCHeap"))
            into = &parts.js;
        else if (name.startsWith('/'))
            into = &parts.files;
        else if (name.isEmpty() && start % kArenaAlign == 0 && fields.value(1).startsWith("rw"))
            into = &parts.arenas;
        else
            into = nullptr;
    }
    return parts;
}

QByteArray AppWindow::logTail(int lines) const
{
    QFile f(m_log);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QList<QByteArray> all = f.readAll().split('\n');
    // A newline at the end of the log makes an empty last piece, which counts as one of the lines;
    // a log with fewer lines is returned whole.
    return all.mid(std::max<qsizetype>(0, all.size() - lines)).join('\n');
}
