// The one-minute soak: the client core against a local chat server that drops sockets,
// withholds pongs, refuses upgrades, fails and delays requests, restarts and is killed
// once. The run fails on any message lost or doubled, a hang, or a held history left
// unloaded for 30 s or longer.
#include <QProcess>
#include <QRegularExpression>
#include <cstdio>
#include <QTest>

class TstSoak : public QObject {
    Q_OBJECT
private slots:
    void oneMinute_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("plain") << QStringList{QStringLiteral("--seed"), QStringLiteral("7")};
        QTest::newRow("tls") << QStringList{QStringLiteral("--seed"), QStringLiteral("8"), QStringLiteral("--tls")};
    }
    void oneMinute()
    {
        QFETCH(QStringList, args);
        QProcess soak;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        soak.setProcessEnvironment(env);
        soak.setProcessChannelMode(QProcess::SeparateChannels);
        soak.start(QStringLiteral(VELLORAN_SOAK_PATH), QStringList{QStringLiteral("--minutes"), QStringLiteral("1")} + args);
        QVERIFY(soak.waitForStarted());
        const bool finished = soak.waitForFinished(90000);
        if (!finished) {
            soak.kill();
            soak.waitForFinished();
        }
        const QByteArray out = soak.readAllStandardOutput();
        const QByteArray err = soak.readAllStandardError();
        // The longest time a history that was held stayed unloaded: under 30 s.
        const QRegularExpressionMatch reload = QRegularExpression(QStringLiteral(R"( reloadMax=([0-9.]+)s )"))
                                                   .match(QString::fromUtf8(out));
        const bool reloadOk = reload.hasMatch() && reload.captured(1).toDouble() < 30.0;
        const bool ok = reloadOk && finished && soak.exitStatus() == QProcess::NormalExit && soak.exitCode() == 0
                        && out.contains(" lost=0 doubled=0 phantom=0 stale=0 ") && out.contains("kill9=1")
                        && out.contains("result=ok");
        if (ok) {
            qInfo("%s", out.constData());
        } else {
            // The whole summary and trace, unfiltered: a failure message is cut short.
            std::fwrite(out.constData(), 1, size_t(out.size()), stderr);
            std::fwrite(err.constData(), 1, size_t(err.size()), stderr);
            std::fflush(stderr);
        }
        QVERIFY2(finished, "the soak did not end within 90 s (output above)");
        QVERIFY2(soak.exitStatus() == QProcess::NormalExit && soak.exitCode() == 0, "the soak failed (output above)");
        QVERIFY2(out.contains(" lost=0 doubled=0 phantom=0 stale=0 "), "messages lost or doubled (output above)");
        QVERIFY2(out.contains("kill9=1"), "the server was not killed once (output above)");
        QVERIFY2(out.contains("result=ok"), "the soak failed (output above)");
        QVERIFY2(reloadOk, "a held history stayed unloaded 30 s or longer (output above)");
    }
};

QTEST_GUILESS_MAIN(TstSoak)
#include "tst_soak.moc"
