// The one-minute soak: the client core against a local chat server that drops sockets,
// withholds pongs, refuses upgrades, fails and delays requests, restarts and is killed
// once. The run fails on any message lost or doubled, or a hang.
#include <QProcess>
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
        QVERIFY2(soak.waitForFinished(90000), "the soak did not end within 90 s");
        const QByteArray out = soak.readAllStandardOutput();
        const QByteArray err = soak.readAllStandardError();
        qInfo("%s", out.constData());
        QVERIFY2(soak.exitStatus() == QProcess::NormalExit && soak.exitCode() == 0, (out + err).constData());
        QVERIFY2(out.contains(" lost=0 doubled=0 phantom=0 stale=0 "), out.constData());
        QVERIFY2(out.contains("kill9=1"), out.constData());
        QVERIFY2(out.contains("result=ok"), out.constData());
    }
};

QTEST_GUILESS_MAIN(TstSoak)
#include "tst_soak.moc"
