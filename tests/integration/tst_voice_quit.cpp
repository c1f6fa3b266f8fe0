// Quitting during a recording: the real recorder on the PulseAudio test
// microphone, in a probe program that quits the ordinary way. No crash report
// follows and no take is left.
#include "TestAudio.h"
#include "TestSupport.h"
#include "util/CrashReporter.h"
#include "util/Defaults.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

class TstVoiceQuit : public QObject {
    Q_OBJECT
private slots:
    void quitDuringRecording()
    {
        const QString problem = TestAudio::microphoneProblem();
        if (!problem.isEmpty())
            QFAIL(qPrintable(problem));
        TestSupport::TempSettings settings;
        QTemporaryDir runtime;
        QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QProcess probe;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), settings.dir() + QStringLiteral("/data"));
        probe.setProcessEnvironment(env);
        probe.start(QStringLiteral(VOICE_QUIT_PROBE_PATH), {settings.settingsFile()});
        QVERIFY(probe.waitForFinished(30000));
        QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
        QVERIFY2(probe.exitCode() == 0, probe.readAllStandardError().constData());
        const QString take = QString::fromUtf8(probe.readAllStandardOutput()).trimmed();
        QVERIFY2(take.startsWith(runtime.path() + QStringLiteral("/velloran/voice/vm-")), qPrintable(take));
        QVERIFY(!QFile::exists(take));
        QVERIFY(QDir(runtime.path() + QStringLiteral("/velloran/voice")).entryList(QDir::Files).isEmpty());

        // This process reads the probe's settings as the next launch would.
        Defaults::closeStandard();
        Defaults::setFilePath(settings.settingsFile());
        QCOMPARE(CrashLog::pendingReport(), std::nullopt);
        QVERIFY(!Defaults::standard().contains(QStringLiteral("crashActivity")));
    }
};

QTEST_GUILESS_MAIN(TstVoiceQuit)
#include "tst_voice_quit.moc"
