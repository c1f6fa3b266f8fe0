// The real app started over settings that hold plaintext secrets (as an older
// version left them): afterwards the keyring holds them and the settings file
// holds none of them.
#include "TestSupport.h"

#include "models/BuildConfig.h"
#include "util/Defaults.h"

#include <QDataStream>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QTest>
#include <QUuid>

namespace {

// The settings file as it is on disk.
QSettings::SettingsMap readSettingsFile(const QString &path)
{
    QSettings::SettingsMap map;
    QFile f(path);
    // A file that can't be opened gives an empty map.
    if (!f.open(QIODevice::ReadOnly))
        return map;
    QDataStream in(&f);
    // The stream version fixes how the map's values are decoded, so it has to suit the format the
    // file was written in.
    in.setVersion(QDataStream::Qt_6_4);
    in >> map;
    return map;
}

QString keyringLookup(const QString &key)
{
    QProcess p;
    // An item is found by two attributes, the app's id and the key's name. With no match
    // secret-tool prints nothing, so the result is empty, which the polling in the test takes as
    // "not there yet".
    p.start(QStringLiteral("secret-tool"),
            {QStringLiteral("lookup"), QStringLiteral("server"), Config::appId(), QStringLiteral("user"), key});
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// How QDataStream writes a text: UTF-16, big-endian.
QByteArray utf16be(const QString &s)
{
    QByteArray out;
    // The high byte goes first: "t" (U+0074) becomes 00 74. A search for the UTF-8 bytes alone
    // would miss a text stored this way.
    for (const QChar c : s) {
        out.append(char(c.unicode() >> 8));
        out.append(char(c.unicode() & 0xff));
    }
    return out;
}

// Waits for secret-tool to end and ignores its exit code, so clearing a key that isn't there is no
// failure.
void keyringClear(const QString &key)
{
    QProcess::execute(QStringLiteral("secret-tool"),
                      {QStringLiteral("clear"), QStringLiteral("server"), Config::appId(), QStringLiteral("user"), key});
}

} // namespace

class TstSecretsMove : public QObject {
    Q_OBJECT
private slots:
    void plaintextSecretsMoveIntoTheKeyring()
    {
        VELLORAN_REQUIRE_SYSTEM_ENV();
        const QStringList keys = {QStringLiteral("token"), QStringLiteral("serverTokens"), QStringLiteral("fleetTokens")};
        // Items left by an earlier run would otherwise be mixed up with what the app moves in this
        // one.
        for (const auto &k : keys)
            keyringClear(k);

        TestSupport::TempSettings tmp;
        // Random values make sure that a match in the keyring or in the file comes from this run;
        // the prefixes tell the three secrets apart in a failure message.
        const QString token = QStringLiteral("t-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        const QString serverToken = QStringLiteral("a-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        const QString siteToken = QStringLiteral("s-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        const QString projectId = QStringLiteral("11111111-2222-3333-4444-555555555555");
        {
            // The scope ends this Defaults object before the app opens the same file.
            Defaults d;
            d.setValue(QStringLiteral("token"), token);
            // Any traffic the start-up makes stays on loopback.
            d.setValue(QStringLiteral("primaryBaseURL"), QStringLiteral("http://127.0.0.1:9"));
            // The tokens are keyed by server number as text: "1" here belongs to the extra server
            // with serverId 1 below, whose own "secret" is left empty.
            d.setValue(QStringLiteral("serverTokens"),
                       QJsonDocument(QJsonObject{{"1", serverToken}}).toJson(QJsonDocument::Compact));
            d.setValue(QStringLiteral("extraServers"),
                       QJsonDocument(QJsonArray{QJsonObject{{"id", "00000001-0000-0000-0000-000000000000"},
                                                            {"serverId", 1},
                                                            {"name", "one"},
                                                            {"url", "http://127.0.0.1:10"},
                                                            {"secret", ""}}})
                           .toJson(QJsonDocument::Compact));
            // This token sits inside the project's record, not under a key of its own. The test
            // expects it in the keyring's "fleetTokens" item, keyed by the project's id.
            d.setValue(QStringLiteral("fleetProjects"),
                       QJsonDocument(QJsonArray{QJsonObject{{"id", projectId},
                                                            {"name", "site"},
                                                            {"healthURL", "http://127.0.0.1:11/health"},
                                                            {"token", siteToken}}})
                           .toJson(QJsonDocument::Compact));
            d.setValue(QStringLiteral("fleetSeedsPurged"), true);
        }

        QProcess app;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The app's settings file is <XDG_CONFIG_HOME>/Velloran/settings.vdat, the one seeded above.
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), tmp.dir());
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::ForwardedChannels);
        app.start(QStringLiteral(VELLORAN_APP_PATH), {});
        QVERIFY(app.waitForStarted());

        // The app moves the secrets while it runs, so the keyring and then the file are polled.
        // These waits must come before terminate(), which could cut the move short.
        QTRY_COMPARE_WITH_TIMEOUT(keyringLookup(QStringLiteral("token")), token, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!readSettingsFile(tmp.settingsFile()).contains(QStringLiteral("token")), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!readSettingsFile(tmp.settingsFile()).contains(QStringLiteral("serverTokens")), 20000);
        // The project list itself may stay; only its "token" field has to go, so the stored JSON
        // is searched for that name.
        QTRY_VERIFY_WITH_TIMEOUT(
            !readSettingsFile(tmp.settingsFile()).value(QStringLiteral("fleetProjects")).toByteArray().contains("token"),
            20000);
        // Ended before the raw file is read, so that the app isn't writing to it at the same time.
        app.terminate();
        app.waitForFinished(10000);

        // Compared as parsed objects, so spacing and key order in the stored JSON don't matter.
        QCOMPARE(QJsonDocument::fromJson(keyringLookup(QStringLiteral("serverTokens")).toUtf8()).object(),
                 QJsonObject({{"1", serverToken}}));
        QCOMPARE(QJsonDocument::fromJson(keyringLookup(QStringLiteral("fleetTokens")).toUtf8()).object(),
                 QJsonObject({{projectId, siteToken}}));
        QFile raw(tmp.settingsFile());
        QVERIFY(raw.open(QIODevice::ReadOnly));
        const QByteArray bytes = raw.readAll();
        // Both encodings are searched because the seeds used both: "token" was set as a QString,
        // which is streamed as UTF-16, the JSON values as UTF-8 byte arrays.
        for (const auto &secret : {token, serverToken, siteToken})
            QVERIFY(!bytes.contains(secret.toUtf8()) && !bytes.contains(utf16be(secret)));
        // Leaves the keyring without this test's items. A failed check returns before this point,
        // which the clearing at the start makes up for.
        for (const auto &k : keys)
            keyringClear(k);
    }
};

QTEST_GUILESS_MAIN(TstSecretsMove)
#include "tst_secretsmove.moc"
