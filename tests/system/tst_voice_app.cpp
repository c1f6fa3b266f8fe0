// A voice message in the real app under the harness's X server, recorded from
// the PulseAudio test microphone: a held press on the conversation starts the
// recording, the overlay's Send uploads the take, the message shows as a voice
// message in the opened conversation and its play button plays it to the
// sound server.
#include "RealApp.h"
#include "TestAudio.h"
#include "TestSupport.h"

#include "LocalServer.h"
#include "models/BuildConfig.h"
#include "util/Defaults.h"

#include <QTemporaryDir>
#include <QTest>

using namespace RealApp;

namespace {

// A press held for `ms` at (x, y) inside the window.
void holdAt(const QString &window, int x, int y, int ms)
{
    xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QString::number(x), QString::number(y)});
    QTest::qWait(150);
    xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
    QTest::qWait(ms);
    xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
}

// A click at (x, y) inside the window.
void clickAt(const QString &window, int x, int y)
{
    xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QString::number(x), QString::number(y)});
    QTest::qWait(150);
    xdotool({QStringLiteral("click"), QStringLiteral("1")});
}

QList<LocalServer::LogEntry> requests(const LocalServer &server, const QByteArray &method, const QString &path)
{
    QList<LocalServer::LogEntry> out;
    for (const auto &e : server.requestLog())
        if (e.event == QLatin1String("request") && e.method == method && e.path == path)
            out << e;
    return out;
}

// Places in the 1000 × 700 window: the first conversation row, the overlay's
// Send and the first voice message's play button.
constexpr int kRowX = 150, kRowY = 175;
constexpr int kSendX = 550, kSendY = 595;
constexpr int kPlayX = 785, kPlayY = 162;

} // namespace

class TstVoiceApp : public QObject {
    Q_OBJECT
private slots:
    void recordSendAndPlay();
};

void TstVoiceApp::recordSendAndPlay()
{
    VELLORAN_REQUIRE_SYSTEM_ENV();
    const QString problem = TestAudio::microphoneProblem();
    if (!problem.isEmpty())
        QFAIL(qPrintable(problem));
    LocalServer::Options o;
    o.timeScale = 0;
    LocalServer server(o);
    QVERIFY(server.start(QStringLiteral("127.0.0.1"), 0).isEmpty());
    const qint64 ann = server.addUser(QStringLiteral("ann"));
    const qint64 bob = server.addUser(QStringLiteral("bob"));
    const qint64 chat = server.createDirect(ann, bob);
    const QString mediaPath = QStringLiteral("api/chats/%1/media").arg(chat);

    App app;
    app.seed({{QStringLiteral("primaryBaseURL"), server.baseUrl().toString().chopped(1)},
              {QStringLiteral("token"), server.tokenFor(ann)},
              // The first-run permission request has nothing to ask here.
              {QStringLiteral("macPermissionsOnboarded"), true}});
    QTemporaryDir scratch;
    const QString signal = scratch.filePath(QStringLiteral("signal.wav"));
    {
        QFile f(signal);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(TestAudio::signalWav(10));
    }

    QVERIFY(app.start());
    const QString window = waitForWindow(60000);
    QVERIFY(!window.isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(!requests(server, "GET", QStringLiteral("api/bootstrap")).isEmpty(), 30000);
    QTest::qWait(1500);

    // A held press on the one conversation records for it.
    TestAudio::Playback playing;
    QVERIFY(playing.start(signal));
    QTest::qWait(500);
    holdAt(window, kRowX, kRowY, 1200);
    QTest::qWait(2500);
    QVERIFY(!TestSupport::grabScreen(QStringLiteral("voice-app-recording")).isEmpty());
    clickAt(window, kSendX, kSendY);
    QTRY_COMPARE_WITH_TIMEOUT(requests(server, "POST", mediaPath).size(), 1, 15000);
    playing.stop();
    const LocalServer::LogEntry post = requests(server, "POST", mediaPath).first();
    QVERIFY2(post.target.contains("kind=audio&ext=m4a&engine=whisper"), post.target.constData());
    const QString posted = scratch.filePath(QStringLiteral("posted.m4a"));
    {
        QFile f(posted);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(post.body);
    }
    const TestAudio::Probe p = TestAudio::probe(posted);
    QCOMPARE(p.codec, QStringLiteral("aac"));
    QVERIFY2(p.seconds >= 2.0, qPrintable(QString::number(p.seconds)));
    QVERIFY2(p.rms() > 0.02, qPrintable(QString::number(p.rms())));
    // The take is gone from the app's private folder.
    QTRY_VERIFY_WITH_TIMEOUT(QDir(app.runtime.path() + QStringLiteral("/velloran/voice"))
                                 .entryList({QStringLiteral("vm-*.m4a")}, QDir::Files)
                                 .isEmpty(),
                             5000);

    // The voice message in the conversation: its play button plays it to the sound server.
    QTest::qWait(1000);
    clickAt(window, kRowX, kRowY);
    QTest::qWait(2000);
    QVERIFY(!TestSupport::grabScreen(QStringLiteral("voice-app-message")).isEmpty());
    {
        TestAudio::Capture monitor;
        clickAt(window, kPlayX, kPlayY);
        const bool fetched = QTest::qWaitFor([&] {
            for (const auto &e : server.requestLog())
                if (e.event == QLatin1String("request") && e.method == "GET" && e.path.startsWith(QLatin1String("media/")))
                    return true;
            return false;
        }, 10000);
        QVERIFY(fetched);
        QTest::qWait(800);
        QVERIFY(!TestSupport::grabScreen(QStringLiteral("voice-app-playing")).isEmpty());
        QTest::qWait(3500);
        const double rms = monitor.finish();
        QVERIFY2(rms > 0.01, qPrintable(QString::number(rms)));
    }
    QVERIFY(!TestSupport::grabScreen(QStringLiteral("voice-app-played")).isEmpty());
}

QTEST_GUILESS_MAIN(TstVoiceApp)
#include "tst_voice_app.moc"
