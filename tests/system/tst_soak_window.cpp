// Two minutes of the soak against the real app's window: the app signed in to a local
// chat server that drops sockets, withholds pongs, refuses upgrades, fails and delays
// requests, restarts and is killed once, while other users send, edit and delete and
// two conversations are opened in turn every minute. Every opened conversation's rows
// must match the server's history at the end: none lost, doubled, stale or left over.
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <cstdio>

class TstSoakWindow : public QObject {
    Q_OBJECT
private slots:
    void twoMinutes()
    {
        QProcess soak;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));  // the app's own is set apart
        soak.setProcessEnvironment(env);
        soak.setProcessChannelMode(QProcess::SeparateChannels);
        soak.start(QStringLiteral(VELLORAN_SOAK_PATH),
                   {QStringLiteral("--app"), QStringLiteral(VELLORAN_APP_PATH), QStringLiteral("--minutes"),
                    QStringLiteral("2"), QStringLiteral("--seed"), QStringLiteral("5")});
        QVERIFY(soak.waitForStarted());
        const bool finished = soak.waitForFinished(225000);
        if (!finished) {
            soak.terminate();
            if (!soak.waitForFinished(10000)) {
                soak.kill();
                soak.waitForFinished();
            }
        }
        const QByteArray out = soak.readAllStandardOutput();
        const QByteArray err = soak.readAllStandardError();
        const QString summary = QString::fromUtf8(out).split(QLatin1Char('\n')).filter(QStringLiteral("soak-window:")).value(0);
        const auto figure = [&](const QString &name) {
            const auto m = QRegularExpression(QStringLiteral(" %1=(\\d+)").arg(name)).match(summary);
            return m.hasMatch() ? m.captured(1).toLongLong() : -1;
        };
        const bool ok = finished && soak.exitStatus() == QProcess::NormalExit && soak.exitCode() == 0
                        && summary.contains(QStringLiteral("result=ok"));
        if (ok) {
            qInfo("%s", qPrintable(summary));
        } else {
            // The whole summary and trace, unfiltered: a failure message is cut short.
            std::fwrite(out.constData(), 1, size_t(out.size()), stderr);
            std::fwrite(err.constData(), 1, size_t(err.size()), stderr);
            std::fflush(stderr);
        }
        QVERIFY2(finished, "the run did not end within 225 s (output above)");
        QVERIFY2(!summary.isEmpty(), "no summary line (output above)");
        QCOMPARE(figure(QStringLiteral("lost")), 0);
        QCOMPARE(figure(QStringLiteral("doubled")), 0);
        QCOMPARE(figure(QStringLiteral("stale")), 0);
        QCOMPARE(figure(QStringLiteral("phantom")), 0);
        // The rows of the opened conversations were compared, and the window drew frames.
        QVERIFY2(figure(QStringLiteral("opened")) >= 4 && figure(QStringLiteral("rows")) > 0, qPrintable(summary));
        QVERIFY2(figure(QStringLiteral("frames")) > 0, qPrintable(summary));
        QVERIFY2(summary.contains(QStringLiteral("kill9=1")), "the server was not killed once (output above)");
        QVERIFY2(ok, "the run failed (output above)");
    }
};

QTEST_GUILESS_MAIN(TstSoakWindow)
#include "tst_soak_window.moc"
