// The self-updater against the local server's update feed over loopback TLS:
// the feed's checks, the download's refusals, the quit delay, and the real
// swap script run in a sandbox against a stand-in app.
#include "MacUpdater.h"
#include "UpdateTestKit.h"

#include "LocalServer.h"
#include "models/BuildConfig.h"
#include "util/BuildInfo.h"
#include "util/Timing.h"

#include <QtTest>

using namespace MacUpdater;

namespace {

// Couples a sandbox with a running TLS server and makes both the updater's source and platform for
// as long as the object lives. Those two are process-wide settings, so the destructor has to put
// them back before the next test. The server is declared after the box and is therefore destroyed
// first, while the updates folder it serves still exists.
struct Feed {
    UpdateTest::Sandbox box;
    std::unique_ptr<LocalServer> server;

    Feed()
    {
        // Port 0 leaves the choice of a free port to the system, which is why host() asks the
        // server for its port instead of using a fixed one.
        LocalServer::Options o;
        o.tls = true;
        o.tlsTestCa = true;
        o.timeScale = 0;
        server = std::make_unique<LocalServer>(o);
        // start() gives back an empty string on success and an error text otherwise. Calling
        // qVerify directly records a failure without leaving the constructor, so the rest of the
        // set-up still runs.
        QTest::qVerify(server->start(QStringLiteral("127.0.0.1"), 0).isEmpty(), "start", "", __FILE__, __LINE__);
        // Has to come after start(), because host() reads the port. The server's test CA is handed
        // over as the trusted one; untrustedCertificateRefused shows what happens with an empty
        // list.
        setSourceForTesting(host(), {server->testCaCertificate()});
        server->setUpdatesFolder(box.path(QStringLiteral("updates")));
        QDir().mkpath(box.path(QStringLiteral("updates")));
        // The updater gets a plain pointer to a member of this object, so it must be cleared
        // before the box goes away. The destructor body does that, as it runs before the members
        // are destroyed.
        setPlatform(&box);
    }
    ~Feed()
    {
        setPlatform(nullptr);
        setSourceForTesting(QString(), {});
        BuildInfo::resetForTesting();
    }
    QString host() const { return QStringLiteral("127.0.0.1:%1").arg(server->port()); }
    // The server's own download URL ends in the same file name, so a file written here is what a
    // manifest without an explicit url leads to.
    QString archive(qint64 build) const
    {
        return box.path(QStringLiteral("updates/Velloran-%1.zip").arg(build));
    }
    // Leaving url as nullopt lets the server fill in its own https address for the build. An empty
    // string is a different case: it is sent as a url that is present but empty, which
    // refusedDownloads relies on.
    void offer(qint64 build, const QString &version, std::optional<QString> url = std::nullopt,
               const QString &signature = QStringLiteral("good"))
    {
        LocalServer::UpdateFeed f;
        f.build = build;
        f.version = version;
        f.url = std::move(url);
        f.signature = signature;
        server->setUpdateFeed(f);
    }
    // The prefix is matched against the logged path, which has no leading slash, while the strings
    // returned are the full targets with slash and query. The prefix "mac.json" thus yields
    // entries such as "/mac.json?t=1700000000".
    QStringList requests(const QString &prefix) const
    {
        QStringList out;
        for (const auto &e : server->requestLog())
            if (e.event == QLatin1String("request") && e.path.startsWith(prefix))
                out << QString::fromLatin1(e.target);
        return out;
    }
};

// Runs a task to its end; true when it threw UpdateError. (QCoro::waitFor never
// returns from a task that throws: the exception is caught here, inside a coroutine.)
template <class T> bool throwsUpdateError(QCoro::Task<T> task)
{
    // The task is passed as a parameter and not captured, so it is moved into the wrapper's
    // coroutine frame and lives as long as the wrapper is suspended.
    auto wrap = [](QCoro::Task<T> t) -> QCoro::Task<int> {
        try {
            co_await std::move(t);
        } catch (const UpdateError &) {
            co_return 1;
        } catch (...) {
            // Any other exception gets a code of its own, so the caller sees false for it just as
            // for success: only an UpdateError counts as the expected refusal.
            co_return 2;
        }
        co_return 0;
    };
    return QCoro::waitFor(wrap(std::move(task))) == 1;
}

// The error a task ends with (none when it succeeds).
template <class T> std::exception_ptr failureOf(QCoro::Task<T> task)
{
    // Carries the caught exception out as an ordinary result. The wrapper task then ends normally
    // and waitFor can return.
    struct Failure {
        std::exception_ptr error;
    };
    auto wrap = [](QCoro::Task<T> t) -> QCoro::Task<Failure> {
        try {
            co_await std::move(t);
        } catch (...) {
            co_return Failure{std::current_exception()};
        }
        co_return Failure{};
    };
    return QCoro::waitFor(wrap(std::move(task))).error;
}

// Rethrows the stored exception to find its type. Both a null pointer (the task succeeded) and an
// exception that is not an UpdateError give nullopt, so checking that the result has a value
// proves at once that the task failed and failed in the expected way.
std::optional<UpdateError::Kind> kindOf(std::exception_ptr e)
{
    try {
        if (e)
            std::rethrow_exception(e);
    } catch (const UpdateError &error) {
        return error.kind();
    } catch (...) {
    }
    return std::nullopt;
}

} // namespace

// Every test builds its own sandbox, and a test with a _data companion runs once per row with a
// fresh one. The updater's source, its platform and the installed Timing are shared by the whole
// process, so they are reset within each test that sets them.
class TstUpdateIntegration : public QObject {
    Q_OBJECT
private slots:
    void feedOverTls()
    {
        Feed feed;
        Timing virtualTime;
        // The clock stands at 999 ms past a whole second so that rounding and cutting off differ:
        // rounding would give t=1700000001, cutting off gives the t=1700000000 checked below.
        virtualTime.setVirtual(true, QDateTime::fromMSecsSinceEpoch(1'700'000'000'999, Qt::UTC));
        Timing::install(&virtualTime);
        LocalServer::UpdateFeed f;
        f.build = 118;
        f.version = QStringLiteral("2.3");
        f.publishedAt = QStringLiteral("2026-12-01");
        f.cacheControl = QStringLiteral("max-age=3600");
        // A key the manifest checks below do not look for; the fetch has to succeed with it
        // present.
        f.extraKeys = {{"channel", "stable"}};
        feed.server->setUpdateFeed(f);
        const Manifest m = QCoro::waitFor(fetchManifest());
        const Manifest again = QCoro::waitFor(fetchManifest());
        // The clock is a local object, so it is uninstalled before the checks: a failing QCOMPARE
        // returns at once and would otherwise leave Timing pointing at a destroyed object.
        Timing::install(nullptr);
        QCOMPARE(m.build, qint64(118));
        QCOMPARE(m.version, QStringLiteral("2.3"));
        QCOMPARE(m.publishedAt, std::optional<QString>(QStringLiteral("2026-12-01")));
        // The feed set no url, so this is the one the server made from its own address and the
        // build number.
        QCOMPARE(m.url, QStringLiteral("https://%1/updates/Velloran-118.zip").arg(feed.host()));
        QCOMPARE(again.build, m.build);
        QCOMPARE(again.url, m.url);
        QCOMPARE(again.sha256, m.sha256);  // the signature itself differs: ECDSA signs with a fresh nonce
        // Whole seconds, the fraction cut off; a cacheable reply is fetched again all the same.
        QCOMPARE(feed.requests(QStringLiteral("mac.json")),
                 QStringList(2, QStringLiteral("/mac.json?t=1700000000")));
    }

    // Each failure, and the reason the alert and the section give for it: the
    // server could not be reached, or what it sent could not be verified.
    void feedFailures_data()
    {
        // "how" picks the branch that breaks the feed in the test below, and "said" is the exact
        // text failureText() must then give.
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("said");
        const QString unreachable = QStringLiteral("Could not reach the update server.");
        const QString unverified = QStringLiteral("The update could not be verified.");
        QTest::newRow("refused port") << "refused" << unreachable;
        QTest::newRow("404 html page") << "404" << unreachable;
        QTest::newRow("500 with a signed body") << "500" << unreachable;
        QTest::newRow("bad signature") << "bad" << unverified;
        // Only a signature that is present and wrong reads as unverified. A reply without one is
        // reported like an unusable answer from the server.
        QTest::newRow("no signature") << "none" << unreachable;
        QTest::newRow("build as text") << "text" << unreachable;
        QTest::newRow("not json") << "garbage" << unreachable;
        QTest::newRow("no feed configured") << "unset" << unreachable;
        QTest::newRow("dropped connection") << "drop" << unreachable;
        QTest::newRow("more than the limit, without end") << "endless" << unreachable;
        QTest::newRow("more than the limit, announced") << "announced" << unreachable;
    }
    void feedFailures()
    {
        QFETCH(QString, how);
        QFETCH(QString, said);
        Feed feed;
        LocalServer::RefusedPort refused;
        // All rows start from a feed for build 119. "bad" and "none" are passed on as the kind of
        // signature; the other rows begin with a good one and are broken by the branches below.
        feed.offer(119, QStringLiteral("2.4"), std::nullopt, how == QLatin1String("bad") || how == QLatin1String("none") ? how : QStringLiteral("good"));
        if (how == QLatin1String("refused")) {
            setSourceForTesting(QStringLiteral("127.0.0.1:%1").arg(refused.port()), {feed.server->testCaCertificate()});
        } else if (how == QLatin1String("404")) {
            feed.server->addFault({.path = QStringLiteral("mac.json"), .status = 404,
                                   .headers = {{"Content-Type", "text/html"}}, .body = "<html>Not Found</html>"});
        } else if (how == QLatin1String("500")) {
            feed.server->addFault({.path = QStringLiteral("mac.json"), .status = 500, .after = true});
        } else if (how == QLatin1String("text")) {
            feed.server->addFault({.path = QStringLiteral("mac.json"), .status = 200,
                                   .body = "{\"build\":\"119\",\"version\":\"2.4\",\"url\":\"https://x/y.zip\"}"});
        } else if (how == QLatin1String("garbage")) {
            feed.server->addFault({.path = QStringLiteral("mac.json"), .status = 200, .body = "{\"build\":"});
        } else if (how == QLatin1String("unset")) {
            // The replacement server has no feed and no updates folder set. It listens on a port
            // of its own and brings its own CA certificate, so the source must be set again after
            // it has started.
            feed.server.reset(new LocalServer([] {
                LocalServer::Options o;
                o.tls = true;
                o.tlsTestCa = true;
                return o;
            }()));
            QVERIFY(feed.server->start(QStringLiteral("127.0.0.1"), 0).isEmpty());
            setSourceForTesting(feed.host(), {feed.server->testCaCertificate()});
        } else if (how == QLatin1String("drop")) {
            // Every attempt (Qt sends a GET again once when its connection drops).
            feed.server->addFault({.path = QStringLiteral("mac.json"), .times = 0, .drop = true});
        } else if (how == QLatin1String("endless")) {
            // A body that never ends: the fetch ends once more than 1 MB has come,
            // not when the transfer times out (a minute).
            feed.server->addFault({.path = QStringLiteral("mac.json"), .endless = qint64(64) << 20});
        } else if (how == QLatin1String("announced")) {
            // The body is 1,048,577 bytes, one more than 1 << 20, so it exceeds the limit by the
            // smallest possible amount.
            feed.server->addFault({.path = QStringLiteral("mac.json"), .status = 200,
                                   .body = QByteArray((1 << 20) + 1, ' ')});
        }
        QElapsedTimer took;
        took.start();
        const std::exception_ptr failure = failureOf(fetchManifest());
        // Must pass before the kind is dereferenced further down; QVERIFY leaves the test when
        // there is no UpdateError.
        QVERIFY(kindOf(failure));
        // The flag is false for a failed feed fetch; refusedDownloads passes true for a failed
        // install.
        QCOMPARE(failureText(failure, false), said);
        if (how == QLatin1String("endless") || how == QLatin1String("announced")) {
            QCOMPARE(*kindOf(failure), UpdateError::TooLarge);
            // Ten seconds is far below the one-minute transfer timeout, so a fetch that merely
            // waited for that timeout would fail here even if it ended in an error.
            QVERIFY2(took.elapsed() < 10000, qPrintable(QString::number(took.elapsed())));
        }
    }

    void untrustedCertificateRefused()
    {
        Feed feed;
        feed.offer(119, QStringLiteral("2.4"));
        // Replaces the source the Feed constructor set with the same host but no extra CA. The
        // handshake then fails before any HTTP request is sent, which is why the log has to be
        // empty.
        setSourceForTesting(feed.host(), {});
        QVERIFY(throwsUpdateError(fetchManifest()));
        QCOMPARE(feed.requests(QStringLiteral("mac.json")), QStringList());
    }

    // Every refusal before the script: nothing started, nothing left behind, the app runs on.
    // Each with the reason the alert and the section give: the archive could not be
    // downloaded, verified (not the signed one) or installed.
    void refusedDownloads_data()
    {
        QTest::addColumn<QString>("how");
        // Tells whether the archive may be asked for at all. The two bad urls are to be refused
        // before any request goes out; the other rows fail on what comes back.
        QTest::addColumn<bool>("requested");
        QTest::addColumn<QString>("said");
        const QString download = QStringLiteral("The update could not be downloaded.");
        const QString install = QStringLiteral("The update could not be installed.");
        QTest::newRow("empty url") << "emptyUrl" << false << download;
        QTest::newRow("http url") << "httpUrl" << false << download;
        QTest::newRow("404 html") << "404" << true << download;
        QTest::newRow("no Velloran folder") << "noTop" << true << install;
        QTest::newRow("dot-dot entry") << "dotdot" << true << install;
        QTest::newRow("no executable") << "noExe" << true << install;
        QTest::newRow("bytes differ from the signed digest") << "digest" << true
                                                             << QStringLiteral("The update could not be verified.");
        QTest::newRow("truncated body") << "truncate" << true << download;
        QTest::newRow("empty archive") << "empty" << true << download;
    }
    void refusedDownloads()
    {
        QFETCH(QString, how);
        QFETCH(bool, requested);
        QFETCH(QString, said);
        Feed feed;
        UpdateTest::Bundle bundle;
        if (how == QLatin1String("noTop"))
            bundle.top = QStringLiteral("Other");
        bundle.withDotDot = how == QLatin1String("dotdot");
        bundle.withExecutable = how != QLatin1String("noExe");
        // The archive is written before the manifest is fetched, so the digest in the manifest
        // describes these very bytes. A badly built bundle therefore passes the digest check and
        // is refused for its contents, as "installed" and not "verified" in the expected text
        // shows.
        QVERIFY(UpdateTest::zipBundle(feed.box.path("work"), feed.archive(119), bundle));
        if (how == QLatin1String("empty"))
            QVERIFY(UpdateTest::writeFile(feed.archive(119), {}));
        // Three states matter here: nullopt for the server's own url, an empty string, and a plain
        // http address. The manifest fetch below must succeed with all of them, since the refusal
        // is expected from downloadAndInstall.
        std::optional<QString> url;
        if (how == QLatin1String("emptyUrl"))
            url = QString();
        if (how == QLatin1String("httpUrl"))
            url = QStringLiteral("http://%1/updates/Velloran-119.zip").arg(feed.host());
        feed.offer(119, QStringLiteral("2.4"), url);
        const Manifest m = QCoro::waitFor(fetchManifest());
        // The manifest is already held with the digest of the first archive. Replacing the file
        // now makes the download complete and well formed, yet different from what was signed.
        if (how == QLatin1String("digest")) {
            UpdateTest::Bundle other;
            other.version = QStringLiteral("2.5");
            QVERIFY(UpdateTest::zipBundle(feed.box.path("work"), feed.archive(119), other));
        }
        if (how == QLatin1String("404"))
            feed.server->addFault({.path = QStringLiteral("updates/*"), .status = 404,
                                   .headers = {{"Content-Type", "text/html"}}, .body = "<html>Not Found</html>"});
        if (how == QLatin1String("truncate"))
            feed.server->addFault({.path = QStringLiteral("updates/*"), .truncate = true});

        const std::exception_ptr failure = failureOf(downloadAndInstall(m));
        QVERIFY(kindOf(failure));
        QCOMPARE(failureText(failure, true), said);
        // One request and no more: a failed download is not to be tried again.
        QCOMPARE(feed.requests(QStringLiteral("updates/")).size(), requested ? 1 : 0);
        // Includes whatever was already staged when the refusal came, such as a partly received
        // archive.
        QCOMPARE(feed.box.privateFiles(), QStringList());
        QVERIFY(feed.box.starts.isEmpty());
        QCOMPARE(feed.box.terminations, 0);
    }

    // A good archive: staged, script started, and the app ended 1.5 s later, not before.
    void quitDelay()
    {
        Feed feed;
        QVERIFY(UpdateTest::zipBundle(feed.box.path("work"), feed.archive(119), {}));
        feed.offer(119, QStringLiteral("2.4"));
        const Manifest m = QCoro::waitFor(fetchManifest());
        // Installing the same build twice replaces the first staged archive.
        QVERIFY(UpdateTest::writeFile(feed.box.privatePath() + QStringLiteral("/Velloran-mac-119.zip"), "old"));

        Timing virtualTime;
        // Switched to virtual time only now, after the manifest fetch, so that the quit delay
        // passes when the test advances the clock and not by waiting.
        virtualTime.setVirtual(true);
        Timing::install(&virtualTime);
        bool done = false;
        bool failed = false;
        // The lambda is kept in a named variable because its captures live in the lambda object,
        // not in the coroutine frame; it has to outlive the suspended task. waitFor would not do
        // here, as it would block before the test could advance the clock.
        auto run = [&]() -> QCoro::Task<> {
            try {
                co_await downloadAndInstall(m);
            } catch (const UpdateError &) {
                failed = true;
            }
            done = true;
        };
        auto task = run();
        // The download itself runs over real sockets, so this waits in real time, up to 20 s,
        // while the event loop turns.
        QTRY_COMPARE_WITH_TIMEOUT(feed.box.starts.size(), 1, 20000);
        QVERIFY(!failed);
        QCOMPARE(feed.box.privateFiles(), (QStringList{QStringLiteral("Velloran-mac-119.zip"),
                                                       QStringLiteral("velloran-self-update.sh")}));
        QCOMPARE(UpdateTest::sha256Hex(feed.box.privatePath() + QStringLiteral("/Velloran-mac-119.zip")), m.sha256);
        // 1499 ms is one short of the 1500 ms delay. Events are processed before the check so that
        // a quit that came too early would have its chance to show.
        virtualTime.advance(std::chrono::milliseconds(1499));
        QCoreApplication::processEvents();
        QCOMPARE(feed.box.terminations, 0);
        virtualTime.advance(std::chrono::milliseconds(1));
        // The coroutine resumes through the event loop, so the end is polled for and not expected
        // right after the clock moves.
        QTRY_VERIFY(done);
        QCOMPARE(feed.box.terminations, 1);
        Timing::install(nullptr);
    }

    // The real script in the sandbox: backup, swap and relaunch, or the old
    // bundle put back when the new one cannot be moved in.
    void swapScript_data()
    {
        QTest::addColumn<bool>("refuseMove");
        QTest::newRow("swap") << false;
        QTest::newRow("rollback") << true;
    }
    void swapScript()
    {
        QFETCH(bool, refuseMove);
        UpdateTest::Sandbox box;
        // The root is joined to the bundle name without a separator, so it must end in a slash;
        // privatePath() does not, and gets one added below.
        const QString apps = box.applicationsRoot();
        const QString dest = apps + QStringLiteral("Velloran");
        QVERIFY(UpdateTest::makeBundle(apps, {.build = QStringLiteral("118"), .version = QStringLiteral("2.3"),
                                              .executable = QStringLiteral(VELLORAN_FAKE_APP)}));
        const QString zip = box.privatePath() + QStringLiteral("/Velloran-mac-119.zip");
        // No build is given, so the archive holds the Bundle default, which the checks below
        // expect to be 119 against the installed 118.
        QVERIFY(UpdateTest::zipBundle(box.path("work"), zip, {.executable = QStringLiteral(VELLORAN_FAKE_APP)}));
        box.bundle = dest;
        setPlatform(&box);
        // This provides velloran-self-update.sh in the private folder. The test runs that file
        // itself below, to choose its environment and read its exit code, so the platform can be
        // cleared straight away.
        detail::launchSwapScript(zip);
        setPlatform(nullptr);

        const QString log = box.path("fake.log");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("FAKE_VELLORAN_LOG"), log);
        env.insert(QStringLiteral("FAKE_VELLORAN_SECONDS"), QStringLiteral("0"));
        if (refuseMove) {
            // A mv that refuses to move anything onto the destination but the old bundle.
            const QString bin = box.path("bin");
            // Stands in for mv and looks only at the first two arguments. Moving the destination
            // to .old passes, since the second argument is then not the destination; moving the
            // new bundle in exits with 1; moving .old back passes. The real mv is called by its
            // full path, as a plain "mv" would find this script again.
            QVERIFY(UpdateTest::writeFile(bin + QStringLiteral("/mv"),
                                          "#!/bin/bash\n"
                                          "if [ \"$2\" = \"$TEST_DEST\" ] && [ \"$1\" != \"$TEST_DEST.old\" ]; then exit 1; fi\n"
                                          "exec /bin/mv \"$@\"\n",
                                          true));
            env.insert(QStringLiteral("TEST_DEST"), dest);
            // The folder goes in front of the existing PATH so that this mv is found first while
            // the other tools still resolve.
            env.insert(QStringLiteral("PATH"), bin + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
        }
        QProcess script;
        script.setProcessEnvironment(env);
        script.start(QStringLiteral("/bin/bash"), {box.privatePath() + QStringLiteral("/velloran-self-update.sh")});
        QVERIFY(script.waitForFinished(60000));
        // A rollback still counts as a failed update: the old bundle is back in place, but the
        // script has to exit with 1.
        QCOMPARE(script.exitCode(), refuseMove ? 1 : 0);

        const QString build = refuseMove ? QStringLiteral("118") : QStringLiteral("119");
        QCOMPARE(BuildInfo::readBundleValue(dest + QStringLiteral("/BUILD")), std::optional<QString>(build));
        // Holds for both rows: after a swap the set-aside bundle is gone, and after a rollback it
        // has been moved back to its place.
        QVERIFY(!QFileInfo::exists(dest + QStringLiteral(".old")));
        // One backup is expected even when the swap was rolled back, and its name ends in the
        // build that was replaced, 118, not the new one.
        const QStringList backups = QDir(apps + QStringLiteral("Velloran Versions")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        QCOMPARE(backups.size(), 1);
        QVERIFY2(QRegularExpression(QStringLiteral("^Velloran-\\d{8}-\\d{6}-b118$")).match(backups[0]).hasMatch(),
                 qPrintable(backups[0]));
        // The relaunch: the destination's executable, on the build now installed.
        const QString expected = QStringLiteral(" %1/bin/velloran %2").arg(dest, build);
        // The relaunched app runs apart from the script and may write its log after the script has
        // ended, so the file is polled for up to 10 s. Until it exists, open() fails and the
        // condition is simply false.
        QVERIFY(UpdateTest::waitFor([&] {
            QFile f(log);
            return f.open(QIODevice::ReadOnly) && QString::fromUtf8(f.readAll()).contains(expected);
        }, 10000));
    }

    // Five backups at most, the newest kept.
    void backupsPruned()
    {
        UpdateTest::Sandbox box;
        const QString apps = box.applicationsRoot();
        const QString versions = apps + QStringLiteral("Velloran Versions");
        // Six old backups, with names and modification times in the same order: i = 0 is dated ten
        // days back and i = 5 five days back. The 2026010x part is only a name that sorts, not a
        // real date for i = 0.
        for (int i = 0; i < 6; ++i) {
            const QString old = versions + QStringLiteral("/Velloran-2026010%1-000000-b1").arg(i);
            QVERIFY(QDir().mkpath(old));
            const qint64 t = QDateTime::currentSecsSinceEpoch() - (10 - i) * 86400;
            QProcess touch;
            // The time is set after the folder has been created, because creating it stamps it
            // with the present.
            touch.start(QStringLiteral("touch"), {QStringLiteral("-m"), QStringLiteral("-d"),
                                                  QStringLiteral("@%1").arg(t), old});
            QVERIFY(touch.waitForFinished() && touch.exitCode() == 0);
        }
        QVERIFY(UpdateTest::makeBundle(apps, {.build = QStringLiteral("118"), .executable = QStringLiteral(VELLORAN_FAKE_APP)}));
        const QString zip = box.privatePath() + QStringLiteral("/Velloran-mac-119.zip");
        QVERIFY(UpdateTest::zipBundle(box.path("work"), zip, {.executable = QStringLiteral(VELLORAN_FAKE_APP)}));
        setPlatform(&box);
        detail::launchSwapScript(zip);
        setPlatform(nullptr);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("FAKE_VELLORAN_LOG"), box.path("fake.log"));
        QProcess script;
        script.setProcessEnvironment(env);
        script.start(QStringLiteral("/bin/bash"), {box.privatePath() + QStringLiteral("/velloran-self-update.sh")});
        QVERIFY(script.waitForFinished(60000));
        QStringList left = QDir(versions).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
        // Six old backups and the one just made are seven, so two must go: i = 0 and i = 1,
        // leaving i = 2 to 5 and the new one.
        QCOMPARE(left.size(), 5);
        // The list is sorted by name, so the new backup has to come after 20260105 to be last.
        QVERIFY(left.last().endsWith(QStringLiteral("-b118")));
        // The two oldest went.
        QVERIFY(!left.contains(QStringLiteral("Velloran-20260100-000000-b1")));
        QVERIFY(!left.contains(QStringLiteral("Velloran-20260101-000000-b1")));
        // Keeps the sandbox alive until the relaunched app has written its log there, as that can
        // happen after the script has ended.
        QVERIFY(UpdateTest::waitFor([&] { return QFileInfo::exists(box.path("fake.log")); }, 10000));
    }
};

// Provides a QCoreApplication without a GUI; its event loop is what the network requests and the
// waits above run on.
QTEST_GUILESS_MAIN(TstUpdateIntegration)
#include "tst_update_feed.moc"
