// The Store's start-up over a real settings file and an in-memory keyring:
// what it restores, what it writes back, where secrets end up, which start-up
// calls it makes, and what survives a restart.
#include "StoreTestKit.h"
#include "api/Pins.h"

#include "models/BuildConfig.h"
#include "util/Colors.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

namespace {

// kUuid1 consists of digits, so its text is the same in upper and lower case and can be compared
// as a JSON key. kUuid2 has letters and is compared as a QUuid.
const QString kUuid1 = QStringLiteral("11111111-2222-3333-4444-555555555555");
const QString kUuid2 = QStringLiteral("66666666-7777-8888-9999-AAAAAAAAAAAA");

QJsonDocument parsed(const QByteArray &bytes)
{
    // Unreadable bytes give a null document, whose object() and array() are empty, so a comparison
    // fails cleanly. Comparing parsed values also keeps the tests free of key order and spacing.
    return QJsonDocument::fromJson(bytes);
}

QByteArray serverJson(qint64 serverId, bool withSecret = true)
{
    // The number is padded to eight decimal digits to form a valid UUID: 7 gives
    // 00000007-0000-0000-0000-000000000000. The port follows from it as well, 9007 for server 7.
    QJsonObject o{{"id", QStringLiteral("%1-0000-0000-0000-000000000000").arg(serverId, 8, 10, QChar('0'))},
                  {"serverId", serverId},
                  {"name", "s"},
                  {"url", QStringLiteral("http://127.0.0.1:%1").arg(9000 + serverId)}};
    // Without this key the record counts as unreadable, which
    // extraServersWithOneBadRecordRestoreNone() uses.
    if (withSecret)
        o.insert("secret", "");
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

QByteArray serversJson(const QList<QByteArray> &records)
{
    // Joined as text, so each record goes in exactly as its builder wrote it.
    return "[" + records.join(',') + "]";
}

QByteArray projectJson(const QString &id, const std::optional<QString> &token)
{
    QJsonObject o{{"id", id}, {"name", "site"}, {"healthURL", "http://127.0.0.1:1/health"}};
    // No token means no key at all, not an empty one.
    if (token)
        o.insert("token", *token);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

using ContextStats = QHash<qint64, CCContextStat>;

// Runs queued calls and the coroutines they resume until nothing is left.
void settle()
{
    // Work resumed in one pass may queue more, so several passes follow the chain. None of them
    // waits: a pass returns once nothing is pending, so a timer or network reply due later is not
    // covered.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

} // namespace

// The tests share one pattern: seed the settings or the keyring through a StoreFixture, start a
// store on it, compare what was restored, then call settle() before looking at work that runs
// later. A second start() on the same fixture plays the restart, and the inner scopes end the
// first store before it.
class TstStorePersistence : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        // Points the configured servers at loopback ports, so a store started here does not reach
        // a real one. The setting is global, hence the reset in cleanup().
        Config::setServersForTesting(QStringLiteral("http://127.0.0.1:1"), QStringLiteral("http://127.0.0.1:2"),
                                     QStringLiteral("http://127.0.0.1:3"));
    }
    void cleanup() { Config::resetServersForTesting(); }

    void agentMapsRestore_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QList<qint64>>("keys");
        QTest::addColumn<QStringList>("words");
        // The map is stored as one flat array in which keys and values take turns. Any break in
        // that form gives an empty map, not a partial one.
        QTest::newRow("alternating pairs") << QByteArray(R"([5,"ask",7,"dangerous"])") << QList<qint64>{5, 7}
                                           << QStringList{"ask", "dangerous"};
        QTest::newRow("empty array") << QByteArray("[]") << QList<qint64>{} << QStringList{};
        QTest::newRow("object with decimal names") << QByteArray(R"({"5":"ask"})") << QList<qint64>{} << QStringList{};
        QTest::newRow("odd length") << QByteArray("[5]") << QList<qint64>{} << QStringList{};
        QTest::newRow("full reads as dangerous, other words as ask")
            << QByteArray(R"([1,"full",2,"whatever"])") << QList<qint64>{1, 2} << QStringList{"dangerous", "ask"};
        // The first pair is fine, yet it is lost together with the second.
        QTest::newRow("a value that is not text fails the map") << QByteArray(R"([1,"ask",2,3])") << QList<qint64>{}
                                                                << QStringList{};
        QTest::newRow("a key that is not a number fails the map") << QByteArray(R"(["1","ask"])")
                                                                  << QList<qint64>{} << QStringList{};
    }
    void agentMapsRestore()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QList<qint64>, keys);
        QFETCH(QStringList, words);
        StoreFixture fx;
        // Seeded before start(), since the store reads its settings there.
        fx.defaults().setValue(QStringLiteral("ccPermissions"), stored);
        auto store = fx.start();
        QCOMPARE(store->ccPermissions().size(), keys.size());
        // words[i] belongs to keys[i]; the size compared above rules out extra entries.
        for (int i = 0; i < keys.size(); ++i)
            QCOMPARE(store->ccPermissions().value(keys[i]).rawValue(), words[i]);
        // Nothing restored is nothing written: the unreadable value stays as it was.
        QVERIFY(!Defaults::writeLog().contains(QStringLiteral("ccPermissions")));
        // This holds for the readable rows too: "full" is restored as dangerous, but the settings
        // still say "full" after the start.
        QCOMPARE(fx.defaults().data(QStringLiteral("ccPermissions")), stored);
    }

    void otherKeysRestore()
    {
        StoreFixture fx;
        auto &d = fx.defaults();
        // This map is stored as an object with decimal names, the form that ccPermissions refuses.
        // Server 0 is a valid key.
        d.setValue(QStringLiteral("serverPlatform"), QByteArray(R"({"0":"linux"})"));
        // 9007199254740993 is 2^53 + 1, which a double cannot hold; read through one it would
        // become 9007199254740992. The test thus shows that keys and values are read as whole
        // integers.
        d.setValue(QStringLiteral("ccSeenHighWater"), QByteArray("[9007199254740993,9007199254740993]"));
        // "turbo" names no effort and reads as medium, while its neighbour keeps its own value.
        // One unknown word does not cost the map.
        d.setValue(QStringLiteral("ccEfforts"), QByteArray(R"([4,"turbo",6,"high"])"));
        d.setValue(QStringLiteral("ccProcessedIds"), QByteArray("[4,[1,2,3]]"));
        d.setValue(QStringLiteral("ccDeployByChat"),
                   QByteArray(R"([4,{"msgId":12,"target":{"kind":"web","url":"x"}}])"));
        // The record carries no message id, so the deploy is restored while lastGlobalDeployId()
        // stays 0.
        d.setValue(QStringLiteral("ccGlobalDeploy"), QByteArray(R"({"kind":"app","url":"u"})"));
        // An id that is not a number leaves me() without a value, and the other keys still
        // restore.
        d.setValue(QStringLiteral("me"), QByteArray(R"({"id":"not a number"})"));
        d.setValue(QStringLiteral("token"), QStringLiteral("t"));
        d.setValue(QStringLiteral("design"), QStringLiteral("classic"));
        d.setValue(QStringLiteral("mutedChats"), QByteArray("[4,9]"));
        d.setValue(QStringLiteral("notifPrefs"), QByteArray(R"({"muteAll":true})"));
        auto store = fx.start();

        QCOMPARE(store->serverPlatform(), (QMap<qint64, QString>{{0, QStringLiteral("linux")}}));
        // The settings keep the object form after the start.
        QCOMPARE(parsed(d.data(QStringLiteral("serverPlatform"))).object(), QJsonObject({{"0", "linux"}}));
        QCOMPARE(store->ccSeenHighWater().value(9007199254740993LL), 9007199254740993LL);
        QCOMPARE(store->ccEfforts().value(4), Config::CCEffort(Config::CCEffort::medium));
        QCOMPARE(store->ccEfforts().value(6), Config::CCEffort(Config::CCEffort::high));
        QCOMPARE(store->ccProcessedIds().value(4), (QSet<qint64>{1, 2, 3}));
        QCOMPARE(store->deployByChat().value(4).msgId, qint64(12));
        QCOMPARE(store->lastGlobalDeployId(), qint64(0));
        QVERIFY(store->lastGlobalDeploy().has_value());
        QVERIFY(!store->me());
        QCOMPARE(store->token(), std::optional<QString>(QStringLiteral("t")));
        // A raw value that names no case gives the default, and its text stays.
        QCOMPARE(store->design(), AppDesign(AppDesign::Classic));
        QCOMPARE(d.string(QStringLiteral("design")), QStringLiteral("classic"));
        // Restored muted conversations are written straight back.
        QCOMPARE(store->mutedChats(), (QSet<qint64>{4, 9}));
        QVERIFY(Defaults::writeLog().contains(QStringLiteral("mutedChats")));
        // A record lacking required keys keeps the defaults.
        QCOMPARE(store->notifPrefs(), NotifPrefs());
    }

    void contextStatsRestore_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<ContextStats>("expected");
        using Map = ContextStats;
        // The expected numbers stand in the order ctx, warm, fresh, create.
        QTest::newRow("current form") << QByteArray(R"([100,{"ctx":1,"warm":2,"fresh":3,"create":4}])")
                                      << Map{{100, {1, 2, 3, 4}}};
        QTest::newRow("older form: cold for fresh, no create") << QByteArray(R"([100,{"ctx":1,"warm":2,"cold":3}])")
                                                               << Map{{100, {1, 2, 3, 0}}};
        QTest::newRow("fresh wins over cold") << QByteArray(R"([100,{"ctx":1,"warm":2,"fresh":5,"cold":3}])")
                                              << Map{{100, {1, 2, 5, 0}}};
        QTest::newRow("neither fresh nor cold") << QByteArray(R"([100,{"ctx":1,"warm":2}])") << Map{{100, {1, 2, 0, 0}}};
        // Chat 7 has a complete record for its form, but the bad one for 100 discards it as well.
        QTest::newRow("no warm fails the map") << QByteArray(R"([7,{"ctx":1,"warm":2},100,{"ctx":1}])") << Map{};
        // A cold that is present but is text fails, whereas the row without fresh and cold counts
        // 0.
        QTest::newRow("bad cold fails the map") << QByteArray(R"([100,{"ctx":1,"warm":2,"cold":"3"}])") << Map{};
    }
    void contextStatsRestore()
    {
        QFETCH(QByteArray, stored);
        QFETCH(ContextStats, expected);
        const QString key = QStringLiteral("ccContextStats");
        StoreFixture fx;
        fx.defaults().setValue(key, stored);
        {
            // The store lives in its own scope, so the restart below has only the settings to read
            // from.
            auto store = fx.start();
            QCOMPARE(store->ccContextStats(), expected);
            if (expected.isEmpty()) {
                // An unreadable value is left as it was, never replaced by an empty map.
                QVERIFY(!Defaults::writeLog().contains(key));
                QCOMPARE(fx.defaults().data(key), stored);
                // These rows have nothing to save, so the part about the current form does not
                // apply to them.
                return;
            }
            store->saveCCContext();
        }
        // The next save writes the current form, which a restart reads back.
        const QJsonArray saved = parsed(fx.defaults().data(key)).array();
        // One entry takes two elements, its key and its record.
        QCOMPARE(saved.size(), 2);
        QStringList written = saved[1].toObject().keys();
        written.sort();
        // Whatever form was read, all four names are written and cold is gone:
        // {"ctx":1,"warm":2,"cold":3} comes back as fresh 3 and create 0.
        QCOMPARE(written, (QStringList{"create", "ctx", "fresh", "warm"}));
        auto restarted = fx.start();
        QCOMPARE(restarted->ccContextStats(), expected);
    }

    void pendingPrefSyncRestore_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QSet<qint64>>("expected");
        // This key holds a native list of the settings file, not JSON bytes like the maps above.
        QTest::newRow("integers") << QVariant(QVariantList{3, 5, 8}) << QSet<qint64>{3, 5, 8};
        // QVariant would gladly turn "5" into 5. The empty set shows that the type of each element
        // counts, and that one wrong element discards 3 and 8 too.
        QTest::newRow("one text element") << QVariant(QVariantList{3, QStringLiteral("5"), 8}) << QSet<qint64>{};
        QTest::newRow("JSON data instead of a list") << QVariant(QByteArray("[3,5,8]")) << QSet<qint64>{};
    }
    void pendingPrefSyncRestore()
    {
        QFETCH(QVariant, stored);
        QFETCH(QSet<qint64>, expected);
        StoreFixture fx;
        fx.defaults().setValue(QStringLiteral("ccPendingPrefSync"), stored);
        auto store = fx.start();
        QCOMPARE(store->pendingPrefSync(), expected);
    }

    void serverTokensRestoreAndWriteBack()
    {
        StoreFixture fx;
        // Here names are judged one by one: "07" reads as 7, while "x" and " 2" with its leading
        // space are dropped without harming the others.
        fx.seedSecret(QStringLiteral("serverTokens"), QStringLiteral(R"({"1":"a","07":"b","x":"c"," 2":"d"})"));
        fx.defaults().setValue(QStringLiteral("extraServers"), serversJson({serverJson(1), serverJson(7)}));
        auto store = fx.start();
        QCOMPARE(store->serverTokens(), (QMap<qint64, QString>{{1, QStringLiteral("a")}, {7, QStringLiteral("b")}}));
        QCOMPARE(store->extraServers().size(), 2);
        // The keyring is written by queued work, so its content is checked only after this.
        settle();
        // Written back in plain form: "07" has become "7" and the two unreadable names are gone.
        QCOMPARE(parsed(fx.keyring->items().value(QStringLiteral("serverTokens")).toUtf8()).object(),
                 QJsonObject({{"1", "a"}, {"7", "b"}}));
        QVERIFY(Defaults::writeLog().contains(QStringLiteral("extraServers")));
        // Stored servers start their connection work even without a token.
        QCOMPARE(store->calls, (QStringList{QStringLiteral("connectExtraServers:0"), QStringLiteral("startExtraPolling")}));
    }

    void httpsExtraServerLosesItsPinAtStart()
    {
        StoreFixture fx;
        // serverJson() makes http addresses only, and this test needs one server of each scheme.
        auto server = [](qint64 id, const QString &url) {
            QJsonObject o{{"id", QStringLiteral("%1-0000-0000-0000-000000000000").arg(id, 8, 10, QChar('0'))},
                          {"serverId", id}, {"name", "s"}, {"url", url}, {"secret", ""}};
            return QJsonDocument(o).toJson(QJsonDocument::Compact);
        };
        fx.defaults().setValue(QStringLiteral("extraServers"),
                               serversJson({server(1, "https://127.0.0.1:9443"), server(2, "http://127.0.0.1:9080")}));
        const QString fp(44, QLatin1Char('A'));
        // The registry is shared by the whole process and keyed by host and port, so both pins
        // must be set before the start that decides on them.
        PinRegistry::shared().setPin(fp, QStringLiteral("127.0.0.1:9443"));
        PinRegistry::shared().setPin(fp, QStringLiteral("127.0.0.1:9080"));
        auto store = fx.start();
        QCOMPARE(store->extraServers().size(), 2);
        // A server the system's certificates vouch for needs no pin; a plain one keeps its own.
        QVERIFY(!PinRegistry::shared().pin(QStringLiteral("127.0.0.1:9443")));
        QCOMPARE(PinRegistry::shared().pin(QStringLiteral("127.0.0.1:9080")), fp);
        // The pin that was kept would otherwise remain for the tests that follow.
        PinRegistry::shared().removePin(QStringLiteral("127.0.0.1:9080"));
    }

    void extraServersWithOneBadRecordRestoreNone()
    {
        StoreFixture fx;
        // The second record lacks its secret key. Unlike the names in serverTokens, one bad record
        // here costs the whole list.
        fx.defaults().setValue(QStringLiteral("extraServers"), serversJson({serverJson(1), serverJson(2, false)}));
        auto store = fx.start();
        QVERIFY(store->extraServers().isEmpty());
        settle();
        // With neither a token nor a restored server there is nobody to connect to.
        QVERIFY(store->calls.isEmpty());
    }

    void freshInstall()
    {
        StoreFixture fx;
        auto store = fx.start();
        // The exact list, in order: a first start writes these two keys and leaves the defaults
        // below unsaved.
        QCOMPARE(Defaults::writeLog(), (QStringList{QStringLiteral("fleetProjects"), QStringLiteral("fleetSeedsPurged")}));
        QCOMPARE(fx.defaults().data(QStringLiteral("fleetProjects")), QByteArray("[]"));
        // Set even though there was nothing to purge, so a project added later is not touched by
        // the next start.
        QCOMPARE(fx.defaults().value(QStringLiteral("fleetSeedsPurged")), QVariant(true));
        QCOMPARE(store->design(), AppDesign(AppDesign::Classic));
        QCOMPARE(store->accent(), AppAccent(AppAccent::Blue));
        // The accent is also kept in a global outside the store, which the start must bring into
        // line.
        QCOMPARE(currentAccentColor(), accentColor(AppAccent::Blue));
        QCOMPARE(store->language(), AppLanguage(AppLanguage::system));
        QCOMPARE(store->transcriptionEngine(), TranscriptionEngine(TranscriptionEngine::apple));
        QVERIFY(store->claudeCodeEnabled());
        QCOMPARE(store->serverURLString(), QString());
        QVERIFY(!store->token());
        QVERIFY(!store->signInNotRemembered());
        settle();
        // Reading an empty keyring must not lead to a write of empty secrets.
        QCOMPARE(fx.keyring->writeCount(), 0);
        QVERIFY(store->calls.isEmpty());
    }

    void savedTokenStartsTheConnectionWork()
    {
        StoreFixture fx;
        fx.seedSecret(QStringLiteral("token"), QStringLiteral("t"));
        auto store = fx.start();
        QCOMPARE(store->serverURLString(), Config::defaultServer());
        // With a token but no saved address, the default server is chosen and saved at once.
        // freshInstall() shows that without a token the address stays empty.
        QCOMPARE(fx.defaults().string(QStringLiteral("primaryBaseURL")), Config::defaultServer());
        // start() only queues the connection work; it runs once events are processed.
        QVERIFY(store->calls.isEmpty());
        settle();
        const QStringList &calls = store->calls;
        QCOMPARE(calls.mid(0, 3), (QStringList{QStringLiteral("connectWS"), QStringLiteral("registerForPush"),
                                               QStringLiteral("startHostStatusPolling")}));
        // Only the order within each chain is fixed: resync after connectWS, and
        // selectReachableBase, then upgradeKeyAuth, then realignTailnetAccount. How the two chains
        // interleave is left open, hence the comparison of positions. A call that is missing has
        // position -1 and fails as well.
        QVERIFY(calls.indexOf(QStringLiteral("resync")) > calls.indexOf(QStringLiteral("connectWS")));
        const qsizetype select = calls.indexOf(QStringLiteral("selectReachableBase"));
        QVERIFY(select > 0);
        QVERIFY(calls.indexOf(QStringLiteral("upgradeKeyAuth")) > select);
        QVERIFY(calls.indexOf(QStringLiteral("realignTailnetAccount")) > calls.indexOf(QStringLiteral("upgradeKeyAuth")));
        // The seven names checked above are all there is, so none of them ran twice.
        QCOMPARE(calls.size(), 7);
    }

    void emptySavedBaseStaysEmpty()
    {
        StoreFixture fx;
        fx.seedSecret(QStringLiteral("token"), QStringLiteral("t"));
        // A saved empty address is not the same as a missing key: it is taken as it is, and the
        // default server does not replace it.
        fx.defaults().setValue(QStringLiteral("primaryBaseURL"), QString());
        auto store = fx.start();
        QCOMPARE(store->serverURLString(), QString());
        QVERIFY(!Defaults::writeLog().contains(QStringLiteral("primaryBaseURL")));
        settle();
        // The same seven calls as with the default address, since the token alone decides.
        QCOMPARE(store->calls.size(), 7);
    }

    void guestServerWins()
    {
        StoreFixture fx;
        fx.defaults().setValue(QStringLiteral("guestServerURL"), QStringLiteral("http://127.0.0.1:4242"));
        // Both addresses are set to show which one wins. The primary one must stay untouched in
        // the settings.
        fx.defaults().setValue(QStringLiteral("primaryBaseURL"), QStringLiteral("http://127.0.0.1:1"));
        auto store = fx.start();
        QCOMPARE(store->serverURLString(), QStringLiteral("http://127.0.0.1:4242"));
        QCOMPARE(fx.defaults().string(QStringLiteral("primaryBaseURL")), QStringLiteral("http://127.0.0.1:1"));
        QVERIFY(!Defaults::writeLog().contains(QStringLiteral("primaryBaseURL")));
        settle();
        // A guest address without a token starts no connection work.
        QVERIFY(store->calls.isEmpty());
    }

    void burnedSeedTokensArePurgedOnce()
    {
        StoreFixture fx;
        // Taken from the set itself, so the test holds whichever tokens are listed there.
        const QString burned = *FleetProject::burnedSeedTokens().begin();
        // One project with a burned token and one without any: just the second may survive the
        // first start.
        fx.defaults().setValue(QStringLiteral("fleetProjects"),
                               "[" + projectJson(kUuid1, burned) + "," + projectJson(kUuid2, std::nullopt) + "]");
        {
            auto store = fx.start();
            QCOMPARE(store->fleetProjects().size(), 1);
            QCOMPARE(store->fleetProjects().first().id, QUuid(kUuid2));
            QCOMPARE(fx.defaults().value(QStringLiteral("fleetSeedsPurged")), QVariant(true));
            // A project added later with a burned token is not purged again.
            FleetProject added;
            added.name = QStringLiteral("again");
            added.healthURL = QStringLiteral("http://127.0.0.1:1/health");
            added.token = burned;
            // Goes through the store's own save, as a project added by hand would.
            store->mutateFleetProjects([&](QList<FleetProject> &list) { list.append(added); });
            // Lets the token reach the keyring before this store ends, since the next start takes
            // it from there.
            settle();
        }
        auto again = fx.start();
        // fleetSeedsPurged is already true, so the purge is skipped and the project with the
        // burned token stays next to the old one.
        QCOMPARE(again->fleetProjects().size(), 2);
        QCOMPARE(again->fleetProjects().last().token, std::optional<QString>(burned));
    }

    void plaintextSecretsMove_data()
    {
        QTest::addColumn<QString>("keyringKind");
        // The names are turned into a fixture state in the test: "refusing" locks the keyring,
        // "none" replaces it by a store for this session only.
        QTest::newRow("keyring confirms") << QStringLiteral("normal");
        QTest::newRow("keyring refuses writes") << QStringLiteral("refusing");
        QTest::newRow("no keyring") << QStringLiteral("none");
    }
    void plaintextSecretsMove()
    {
        QFETCH(QString, keyringKind);
        StoreFixture fx;
        auto &d = fx.defaults();
        d.setValue(QStringLiteral("token"), QStringLiteral("t"));
        d.setValue(QStringLiteral("serverTokens"), QByteArray(R"({"1":"a"})"));
        d.setValue(QStringLiteral("extraServers"), serversJson({serverJson(1)}));
        d.setValue(QStringLiteral("fleetProjects"), "[" + projectJson(kUuid1, QStringLiteral("s")) + "]");
        // Marks the purge as done, to keep it out of this test.
        d.setValue(QStringLiteral("fleetSeedsPurged"), true);
        if (keyringKind == QLatin1String("refusing"))
            fx.keyring->setMode(MemorySecretBackend::Mode::Locked);
        // Swapped before start(), so the store never sees the fixture's keyring.
        if (keyringKind == QLatin1String("none"))
            fx.secrets = SecretStore::sessionOnly();

        auto store = fx.start();
        // The plaintext copies go only after the keyring has confirmed, which takes queued work.
        settle();
        // Whatever the keyring does, the running store has all the secrets; the three rows differ
        // in where they are kept.
        QCOMPARE(store->token(), std::optional<QString>(QStringLiteral("t")));
        QCOMPARE(store->serverTokens(), (QMap<qint64, QString>{{1, QStringLiteral("a")}}));
        QCOMPARE(store->fleetProjects().size(), 1);
        QCOMPARE(store->fleetProjects().first().token, std::optional<QString>(QStringLiteral("s")));
        // A keyring that refuses writes does not raise this flag, only the lack of one does.
        QCOMPARE(store->signInNotRemembered(), keyringKind == QLatin1String("none"));

        const QJsonObject storedProject = parsed(d.data(QStringLiteral("fleetProjects"))).array().first().toObject();
        if (keyringKind == QLatin1String("normal")) {
            const auto items = fx.keyring->items();
            QCOMPARE(items.value(QStringLiteral("token")), QStringLiteral("t"));
            QCOMPARE(parsed(items.value(QStringLiteral("serverTokens")).toUtf8()).object(), QJsonObject({{"1", "a"}}));
            // The tokens of all projects share one keyring item, an object keyed by project id,
            // and the project's record in the settings loses its token.
            QCOMPARE(parsed(items.value(QStringLiteral("fleetTokens")).toUtf8()).object(),
                     QJsonObject({{kUuid1, "s"}}));
            QVERIFY(!d.contains(QStringLiteral("token")));
            QVERIFY(!d.contains(QStringLiteral("serverTokens")));
            QVERIFY(!storedProject.contains("token"));
        } else {
            // With no confirmed copy elsewhere the plaintext must stay, as removing it would lose
            // the secrets at the next start.
            QCOMPARE(d.string(QStringLiteral("token")), QStringLiteral("t"));
            QCOMPARE(parsed(d.data(QStringLiteral("serverTokens"))).object(), QJsonObject({{"1", "a"}}));
            QCOMPARE(storedProject.value("token").toString(), QStringLiteral("s"));
        }

        // A new token never reaches the settings, whatever the keyring does.
        store->setToken(QStringLiteral("fresh"));
        // persistMe() is the step that saves the token, so the check below would mean little
        // without it.
        store->persistMe();
        settle();
        // Compares with the new value instead of asking for a missing key, because the rows
        // without a working keyring still hold the old "t".
        QVERIFY(d.string(QStringLiteral("token")) != QStringLiteral("fresh"));
    }

    void keyringRefusingAtStart()
    {
        StoreFixture fx;
        fx.seedSecret(QStringLiteral("token"), QStringLiteral("kept"));
        fx.seedSecret(QStringLiteral("serverTokens"), QStringLiteral(R"({"1":"a"})"));
        fx.defaults().setValue(QStringLiteral("extraServers"), serversJson({serverJson(1)}));
        // Locked after the seeding: the secrets exist but cannot be had at the start.
        fx.keyring->setMode(MemorySecretBackend::Mode::Locked);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("refused to give the saved secrets")));
        auto store = fx.start();
        // The store starts signed out, yet a refusal must not be taken as proof that nothing is
        // saved.
        QVERIFY(!store->token());
        QVERIFY(store->serverTokens().isEmpty());
        // The server list comes from the settings and does not depend on the keyring.
        QCOMPARE(store->extraServers().size(), 1);
        settle();
        fx.keyring->setMode(MemorySecretBackend::Mode::Normal);
        // The empty map in memory was not written over the saved tokens, so a later start with an
        // open keyring can still find them.
        QCOMPARE(fx.keyring->items().value(QStringLiteral("serverTokens")), QStringLiteral(R"({"1":"a"})"));
    }

    void secretsSurviveARestart()
    {
        StoreFixture fx;
        {
            auto store = fx.start();
            store->setToken(QStringLiteral("t1"));
            store->persistMe();
            // The server is added along with its token, so the restart can be checked for the
            // pair: the list from the settings, the token from the keyring.
            store->setExtraServers({ServerProfile{.serverId = 3, .name = QStringLiteral("n"),
                                                  .url = QStringLiteral("http://127.0.0.1:9"), .secret = {}}});
            store->mutateServerTokens([](auto &m) { m.insert(3, QStringLiteral("x")); });
            // The keyring writes must be through before the store ends with this scope.
            settle();
        }
        auto again = fx.start();
        QCOMPARE(again->token(), std::optional<QString>(QStringLiteral("t1")));
        QCOMPARE(again->serverTokens(), (QMap<qint64, QString>{{3, QStringLiteral("x")}}));
        QCOMPARE(again->extraServers().size(), 1);
        // Both secrets went to the keyring without a stop in the settings.
        QVERIFY(!fx.defaults().contains(QStringLiteral("token")));
        QVERIFY(!fx.defaults().contains(QStringLiteral("serverTokens")));
    }

    void clearSessionKeysRemovesTheSessionOnly()
    {
        StoreFixture fx;
        // Started before the keys are filled, so the placeholder values below are not parsed as
        // settings.
        auto store = fx.start();
        auto &d = fx.defaults();
        // The first eight belong to the session and must go; the remaining seven belong to the
        // device or to the user's choices and must stay.
        const QStringList settingsKeys = {
            "me", "guestServerURL", "claudeUsageCache", "serverClaudeEmail", "serverClaudeUsage", "extraServers",
            "ccWorkdirs", "primaryBaseURL", "ccPermissions", "notifPrefs", "fleetProjects", "deviceUUID",
            "deviceKeyRegistered:127.0.0.1:8391", "serverPins", "extraServerHighWater"};
        for (const auto &k : settingsKeys)
            d.setValue(k, QByteArray("x"));
        fx.seedSecret(QStringLiteral("token"), QStringLiteral("t"));
        fx.seedSecret(QStringLiteral("serverTokens"), QStringLiteral("{}"));
        fx.seedSecret(QStringLiteral("fleetTokens"), QStringLiteral("{}"));
        // Drops what the start and the seeding logged, so the list below holds the work of
        // clearSessionKeys() alone.
        Defaults::clearWriteLog();

        store->clearSessionKeys();
        settle();
        // Removals appear in the write log as well. The comparison is exact, so a key added to the
        // session must be added here in its place.
        QCOMPARE(Defaults::writeLog(),
                 (QStringList{"me", "guestServerURL", "claudeUsageCache", "serverClaudeEmail", "serverClaudeUsage",
                              "extraServers", "ccWorkdirs", "primaryBaseURL"}));
        for (const auto &k : {"ccPermissions", "notifPrefs", "fleetProjects", "deviceUUID",
                              "deviceKeyRegistered:127.0.0.1:8391", "serverPins", "extraServerHighWater"})
            QVERIFY2(d.contains(QString::fromLatin1(k)), k);
        const auto items = fx.keyring->items();
        QVERIFY(!items.contains(QStringLiteral("token")));
        QVERIFY(!items.contains(QStringLiteral("serverTokens")));
        // The project tokens stay because fleetProjects stays; without them the projects would
        // lose their access.
        QVERIFY(items.contains(QStringLiteral("fleetTokens")));
    }

    void settingsSurviveARestart()
    {
        StoreFixture fx;
        {
            auto store = fx.start();
            store->setDesign(AppDesign::Grey);
            store->setAccent(AppAccent::Lavender);
            // The setter changes the global colour at once, not only the saved value.
            QCOMPARE(currentAccentColor(), accentColor(AppAccent::Lavender));
            store->setLanguage(AppLanguage::fr);
            QCOMPARE(Loc::current(), AppLanguage(AppLanguage::fr));
            store->setTranscriptionEngine(TranscriptionEngine::whisper);
            store->setMutedChats({4});
            store->setClaudeCodeEnabled(false);
        }
        // The globals outlive the first store. Setting them back here makes sure that the values
        // found after the restart were put there by the restart.
        setCurrentAccentColor(accentColor(AppAccent::Blue));
        Loc::setCurrent(AppLanguage::system);
        auto again = fx.start();
        QCOMPARE(again->design(), AppDesign(AppDesign::Grey));
        QCOMPARE(again->accent(), AppAccent(AppAccent::Lavender));
        QCOMPARE(currentAccentColor(), accentColor(AppAccent::Lavender));
        QCOMPARE(again->language(), AppLanguage(AppLanguage::fr));
        QCOMPARE(Loc::current(), AppLanguage(AppLanguage::fr));
        QCOMPARE(again->transcriptionEngine(), TranscriptionEngine(TranscriptionEngine::whisper));
        QCOMPARE(again->mutedChats(), QSet<qint64>{4});
        // Restoring is not saving: a start must leave these four keys unwritten.
        for (const auto &k : {"design", "accent", "appLanguage", "transcriptionEngine"})
            QVERIFY2(!Defaults::writeLog().contains(QString::fromLatin1(k)), k);
        // The switch is on again after a restart, although the saved false remains in the
        // settings, as the next line shows.
        QVERIFY(again->claudeCodeEnabled());
        QCOMPARE(fx.defaults().value(QStringLiteral("claudeCodeEnabled")), QVariant(false));
        // Puts the process-wide language and colour back for the tests that follow.
        Loc::setCurrent(AppLanguage::system);
        setCurrentAccentColor(accentColor(AppAccent::Blue));
    }

    void unreadableSettingsFileIsMovedAside()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("settings.vdat"));
        {
            // The inner scope closes the file, so its bytes are on disk before the store looks at
            // it.
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("this is not a settings file");
        }
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("cannot be read")));
        // Returns the new path of the file it moved, or an empty string if the file stays in
        // place.
        const QString aside = Store::setAsideUnreadableSettings(path);
        QVERIFY(!aside.isEmpty());
        QVERIFY(!QFile::exists(path));
        // The text written above is 27 bytes long, so the file was moved whole and not replaced by
        // an empty one.
        QCOMPARE(QFile(aside).size(), qint64(27));

        // A readable file stays where it is.
        StoreFixture fx;
        fx.defaults().setValue(QStringLiteral("design"), QStringLiteral("Grey"));
        // Brings the settings file onto the disk; otherwise there might be no file to examine.
        fx.defaults().flush();
        QCOMPARE(Store::setAsideUnreadableSettings(fx.settings.settingsFile()), QString());
        QVERIFY(QFile::exists(fx.settings.settingsFile()));
    }
};

// Supplies the QCoreApplication whose event queue settle() works through.
QTEST_GUILESS_MAIN(TstStorePersistence)
#include "tst_storepersistence.moc"
