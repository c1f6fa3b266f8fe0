// The pieces every system test stands on: the real app window on the X display,
// and a secret round trip through the keyring on the private session bus.
#include "TestSupport.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <qt6keychain/keychain.h>

namespace {

// Runs xwininfo -name Velloran; the window's geometry line, or empty.
QString windowInfo()
{
    // An empty result stands for "no such window yet", so the caller can poll this until the app
    // has mapped its window.
    QProcess p;
    p.start(QStringLiteral("xwininfo"), {QStringLiteral("-name"), QStringLiteral("Velloran")});
    p.waitForFinished(5000);
    // xwininfo exits non-zero while no window carries the name; its partial output is dropped
    // then.
    return p.exitCode() == 0 ? QString::fromUtf8(p.readAllStandardOutput()) : QString();
}

// Makes an asynchronous keychain job synchronous: a local event loop runs until the job emits
// finished, or for 20 s, so a silent keyring service cannot hang the test.
template <class Job> QKeychain::Error runJob(Job &job)
{
    QEventLoop loop;
    // Connected before start(), so the signal cannot be missed.
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    loop.exec();
    return job.error();
}

} // namespace

class TstHarness : public QObject {
    Q_OBJECT
private slots:
    void appShowsItsWindow()
    {
        VELLORAN_REQUIRE_SYSTEM_ENV();
        TestSupport::TempSettings tmp;
        QProcess app;
        app.setProcessChannelMode(QProcess::ForwardedChannels);
        app.start(QStringLiteral(VELLORAN_APP_PATH), {});
        QVERIFY(app.waitForStarted());
        QString info;
        // Each poll assigns info afresh, so once this passes it holds the geometry text parsed
        // below.
        QTRY_VERIFY_WITH_TIMEOUT(!(info = windowInfo()).isEmpty(), 20000);
        // "Width: 1000" yields 1000; without a match captured(1) is empty, toInt() gives 0 and the
        // comparison fails.
        const auto width = QRegularExpression(QStringLiteral("Width: (\\d+)")).match(info).captured(1).toInt();
        const auto height = QRegularExpression(QStringLiteral("Height: (\\d+)")).match(info).captured(1).toInt();
        QCOMPARE(width, 1000);
        QCOMPARE(height, 700);
        // On X11 systems this sends SIGTERM; the app has 10 s to end by itself.
        app.terminate();
        QVERIFY(app.waitForFinished(10000));
    }

    // Write, read, delete, read again: each block relies on the one before, and the last shows
    // that the delete took effect.
    void keyringRoundTrip()
    {
        VELLORAN_REQUIRE_SYSTEM_ENV();
        const QString service = QStringLiteral("velloran-harness-test");
        const QString key = QStringLiteral("probe");
        {
            QKeychain::WritePasswordJob job(service);
            // Without a keyring the write must fail, not fall back to plain-text storage.
            job.setInsecureFallback(false);
            job.setKey(key);
            // Six letters, a NUL and 0xff make 8 bytes. The explicit length keeps the NUL from
            // ending the array, and 0xff is not valid UTF-8, so any detour through text would
            // show.
            job.setBinaryData(QByteArray("s3cret\x00\xff", 8));
            QCOMPARE(runJob(job), QKeychain::NoError);
        }
        {
            QKeychain::ReadPasswordJob job(service);
            job.setKey(key);
            QCOMPARE(runJob(job), QKeychain::NoError);
            QCOMPARE(job.binaryData(), QByteArray("s3cret\x00\xff", 8));
        }
        {
            QKeychain::DeletePasswordJob job(service);
            job.setKey(key);
            QCOMPARE(runJob(job), QKeychain::NoError);
        }
        {
            QKeychain::ReadPasswordJob job(service);
            job.setKey(key);
            QCOMPARE(runJob(job), QKeychain::EntryNotFound);
        }
    }
};

QTEST_GUILESS_MAIN(TstHarness)
#include "tst_harness.moc"
