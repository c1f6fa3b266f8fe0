// One app per session: real processes meet on the instance socket. The probe
// program runs the same check as the app and prints what it receives.
#include "platform/SingleInstance.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// A running primary: its stdout is read line by line.
class Primary {
public:
    // Starts the probe without waiting for it; a failed start shows up later as output that never
    // comes.
    explicit Primary(const QString &socketPath)
    {
        process.setProgram(QStringLiteral(INSTANCE_PROBE_PATH));
        process.setArguments({socketPath});
        process.start();
    }
    ~Primary()
    {
        if (process.state() != QProcess::NotRunning) {
            // End of input asks the probe to leave by itself. A kill would leave the socket file
            // behind, and staleSocketIsTakenOver() relies on an orderly exit removing it.
            process.closeWriteChannel();
            if (!process.waitForFinished(5000))
                process.kill();
            // After kill() this collects the ended process; if the first wait succeeded, it
            // returns at once.
            process.waitForFinished(5000);
        }
    }
    // Every line printed so far.
    QStringList lines()
    {
        m_out += process.readAllStandardOutput();
        // Splitting gives one element more than there are newlines, so removeLast() has something
        // to take even without output: "primary\nrai" becomes {"primary", "rai"} and yields
        // {"primary"}. A UTF-8 character cut in half can sit only in that dropped rest.
        QStringList out = QString::fromUtf8(m_out).split(QLatin1Char('\n'));
        out.removeLast(); // the unfinished rest
        return out;
    }
    QProcess process;

private:
    QByteArray m_out;
};

// The defaults stand for a probe that did not start or finish in time, so a test comparing with 0
// or 1 fails on them.
struct Run {
    int exitCode = -1;
    QString out;
};

// A newcomer: runs to its end.
Run runProbe(const QString &socketPath, const QStringList &arguments)
{
    QProcess p;
    // The socket path is the probe's first argument; what the test passes follows it.
    p.start(QStringLiteral(INSTANCE_PROBE_PATH), QStringList{socketPath} + arguments);
    if (!p.waitForFinished(15000)) {
        p.kill();
        p.waitForFinished();
        return {};
    }
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()).trimmed()};
}

// Sends raw bytes as a newcomer would and returns the instance's answer.
QByteArray sendRaw(const QString &socketPath, const QByteArray &bytes)
{
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(5000))
        return "no connection";
    // write() only queues the bytes; with no event loop running here, the waits below send them.
    socket.write(bytes);
    QByteArray reply;
    // Stops at the first newline, after 10 seconds of silence or when the connection closes, and
    // returns whatever has arrived by then.
    while (!reply.contains('\n') && socket.waitForReadyRead(10000))
        reply += socket.readAll();
    return reply;
}

} // namespace

class TestSingleInstance : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    // The socket sits in a subfolder that init() does not create, so a test can leave that to the
    // instance or prepare the folder itself.
    QString path;

    std::unique_ptr<Primary> startPrimary()
    {
        auto primary = std::make_unique<Primary>(path);
        // On a failure the macro leaves its function with a plain return, which does not fit one
        // that returns a pointer. The lambda takes that return; the failure is still recorded.
        [&] { QTRY_COMPARE_WITH_TIMEOUT(primary->lines(), QStringList{u"primary"_s}, 15000); }();
        return primary;
    }

private slots:
    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        path = dir->path() + u"/velloran/instance.sock"_s;
    }
    void cleanup() { dir.reset(); }

    void defaultSocketPath()
    {
        const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", "/run/user/4242");
        QCOMPARE(SingleInstance::defaultSocketPath(), u"/run/user/4242/velloran/instance.sock"_s);
        qunsetenv("XDG_RUNTIME_DIR");
        QCOMPARE(SingleInstance::defaultSocketPath(),
                 QDir::tempPath() + u"/velloran-%1/instance.sock"_s.arg(::getuid()));
        // qgetenv() gives an empty array for an unset variable, so in that case it simply stays
        // unset.
        if (!saved.isEmpty())
            qputenv("XDG_RUNTIME_DIR", saved);
    }

    void forwardsOnlyAppLinks()
    {
        auto primary = startPrimary();
        struct stat st {};
        // The primary has created the folder itself, open to its owner only.
        QCOMPARE(::stat(QFile::encodeName(dir->path() + u"/velloran"_s).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, 0700u);

        const QString join = u"velloran://join?server=http%3A%2F%2F127.0.0.1%3A9"_s;
        // Two of the five arguments get through. The scheme matches in either case and non-ASCII
        // text survives. The last one holds a newline, which would read as two lines in a request
        // made of lines, and is dropped whole.
        const Run run = runProbe(path, {join, u"https://example.org"_s, u"--flag"_s, u"VELLORAN:x/ü"_s,
                                        u"velloran://a\nvelloran://b"_s});
        QCOMPARE(run.out, u"forwarded"_s);
        QCOMPARE(run.exitCode, 0);
        // Polled, because the newcomer can exit before the primary's output has been read. The
        // raise comes first, then the links in argument order.
        QTRY_COMPARE(primary->lines(), (QStringList{u"primary"_s, u"raise"_s, u"text "_s + join, u"text VELLORAN:x/ü"_s}));
    }

    void plainStartAsksForARaise()
    {
        auto primary = startPrimary();
        const Run run = runProbe(path, {});
        QCOMPARE(run.out, u"forwarded"_s);
        QCOMPARE(run.exitCode, 0);
        QTRY_COMPARE(primary->lines(), (QStringList{u"primary"_s, u"raise"_s}));
        // The same again, and another newcomer with only foreign links: a raise each.
        QCOMPARE(runProbe(path, {u"file:///etc/passwd"_s}).exitCode, 0);
        QTRY_COMPARE(primary->lines(), (QStringList{u"primary"_s, u"raise"_s, u"raise"_s}));
    }

    void staleSocketIsTakenOver()
    {
        {
            auto first = startPrimary();
            first->process.kill(); // SIGKILL: the socket file stays behind
            QVERIFY(first->process.waitForFinished(5000));
        }
        // Without the leftover file the second start would prove nothing about taking over.
        QVERIFY(QFileInfo::exists(path));

        auto second = startPrimary();
        const Run run = runProbe(path, {u"velloran://join?server=x"_s});
        QCOMPARE(run.out, u"forwarded"_s);
        QTRY_COMPARE(second->lines(), (QStringList{u"primary"_s, u"raise"_s, u"text velloran://join?server=x"_s}));

        // An orderly exit removes the socket; the next start is primary again.
        second.reset();
        QVERIFY(!QFileInfo::exists(path));
        QCOMPARE(startPrimary()->lines(), QStringList{u"primary"_s});
    }

    void silentInstanceIsNotAnswering()
    {
        // Something listens but never replies (a hung instance).
        QDir().mkpath(QFileInfo(path).path());
        // The system completes connections for a listening socket, so the probe connects, but
        // nobody here accepts or replies while runProbe() blocks.
        QLocalServer hung;
        QVERIFY(hung.listen(path));
        const Run run = runProbe(path, {u"--answer-timeout=300"_s, u"velloran://join?server=x"_s});
        QCOMPARE(run.out, u"not-answering"_s);
        QCOMPARE(run.exitCode, 1);
        QVERIFY(QFileInfo::exists(path)); // not taken over
    }

    void linesAreLimited()
    {
        auto primary = startPrimary();
        QByteArray request;
        QStringList expected{u"primary"_s, u"raise"_s};
        // The scheme and its colon take 9 bytes, so the whole line is exactly kMaxLineBytes long,
        // its newline not counted.
        const QByteArray longest = "velloran:" + QByteArray(SingleInstance::kMaxLineBytes - 9, 'a');
        for (int i = 1; i <= 20; ++i) {
            QByteArray line = "velloran:" + QByteArray::number(i);
            if (i == 2)
                line = longest; // exactly 8 KiB: kept
            else if (i == 3)
                line = longest + 'b'; // one byte over: dropped
            else if (i == 4)
                line = "velloran:\xff\xfe"; // not UTF-8: dropped
            else if (i == 5)
                line = QByteArray(100000, 'x'); // far over, arriving in pieces: dropped
            request += line + '\n';
            if (i <= SingleInstance::kMaxLines && (i < 3 || i > 5))
                expected << u"text "_s + QString::fromUtf8(line);
        }
        // The added newline forms the empty line that closes the request. The answer is ok
        // although some lines were dropped.
        QCOMPARE(sendRaw(path, request + '\n'), QByteArray("ok\n"));
        QTRY_COMPARE(primary->lines(), expected);

        // A request cut off before its closing empty line is not acted on.
        {
            QLocalSocket socket;
            socket.connectToServer(path);
            QVERIFY(socket.waitForConnected(5000));
            socket.write("velloran:cut\n");
            QVERIFY(socket.waitForBytesWritten(5000));
            socket.disconnectFromServer();
        }
        // A complete request shows that the instance still serves. The exact comparison after it
        // would also reveal a raise or text from the cut one.
        QCOMPARE(sendRaw(path, "velloran:after\n\n"), QByteArray("ok\n"));
        QTRY_COMPARE(primary->lines(), expected + QStringList({u"raise"_s, u"text velloran:after"_s}));
    }

    void unsafeFolderIsNotUsed()
    {
        // A folder of someone else's or a link: no socket there, the app runs alone.
        const QString target = dir->path() + u"/elsewhere"_s;
        QVERIFY(QDir().mkpath(target));
        QVERIFY(QFile::link(target, dir->path() + u"/velloran"_s));
        // Runs inside the test process, so that its warnings can be expected here. An expected
        // message that never comes fails the test.
        SingleInstance instance(path);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"is not a private folder"_s));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"without the single-instance check"_s));
        QCOMPARE(instance.start({}), SingleInstance::Outcome::Primary);
        QVERIFY(!instance.isListening());
        // The link was not followed: nothing was created in its target.
        QVERIFY(QDir(target).isEmpty());
    }

    void openFolderIsMadePrivate()
    {
        const QString folder = dir->path() + u"/velloran"_s;
        QVERIFY(QDir().mkpath(folder));
        // Set explicitly, since the mode mkpath() gives depends on the umask. Unlike the link
        // above, a folder of one's own is tightened to 0700 and used.
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0755) == 0);
        SingleInstance instance(path);
        QCOMPARE(instance.start({}), SingleInstance::Outcome::Primary);
        QVERIFY(instance.isListening());
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(folder).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, 0700u);
    }
};

// Runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_single_instance.moc"
