// The Store's notification rules, observers, computed properties and the
// stored forms its writers produce.
#include "StoreTestKit.h"

#include "util/Colors.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

namespace {

// Handling one event may post another, so a single pass might not be enough. A pass does not wait
// for new events, so work that depends on a later timer may still be open afterwards.
void settle()
{
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Counts the entries since the last `clearWriteLog`. The log is reached through static calls and
// not through a fixture, so a test clears it right before the part it measures.
qsizetype writesOf(const QString &key)
{
    return Defaults::writeLog().count(key);
}

// Two calls with the same address give equal values, which the "usage same" row depends on.
ClaudeUsage usage(const QString &email)
{
    ClaudeUsage u;
    u.email = email;
    return u;
}

// The id is not set here. Callers use the ids of two such projects as separate map keys, so they
// rely on each new FleetProject having its own.
FleetProject project()
{
    FleetProject p;
    p.name = QStringLiteral("site");
    p.healthURL = QStringLiteral("http://127.0.0.1:1/health");
    return p;
}

} // namespace

// Each test that needs a store starts one from its own StoreFixture, so settings made in one test
// do not serve as the start of the next.
class TstStoreState : public QObject {
    Q_OBJECT
private slots:
    void generatedTableIsComplete()
    {
        // Valid indexes run from 0 to 112. Adding or removing a property means changing the count,
        // and also the last index and name if the end of the table moves.
        QCOMPARE(StoreState::propertyCount, 113);
        QCOMPARE(QString::fromLatin1(StoreState::propertyNames[0]), QStringLiteral("serverURLString"));
        QCOMPARE(QString::fromLatin1(StoreState::propertyNames[112]), QStringLiteral("buildPollStarted"));
    }

    // One row per rule: (property, how it is changed, signals expected, writes expected).
    void notificationRules_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("notifications");
        QTest::addColumn<QString>("writtenKey");
        QTest::addColumn<int>("writes");
        // An empty `writtenKey` skips the write check, so the 0 in the last column of such rows is
        // not verified.
        QTest::newRow("eq, no observer, equal value") << "token same" << 0 << "" << 0;
        QTest::newRow("eq, no observer, new value") << "token new" << 1 << "" << 0;
        // The signal and the write follow separate rules: an equal value is not announced but is
        // still written once.
        QTest::newRow("eq with writer, equal value") << "muted same" << 0 << "mutedChats" << 1;
        // A change in place announces itself even though 4 was already in the set, whereas the
        // setter in the row above stays silent.
        QTest::newRow("eq with writer, in place, no real change") << "muted insert present" << 1 << "mutedChats" << 1;
        QTest::newRow("always, equal value") << "usage same" << 1 << "claudeUsageCache" << 1;
        QTest::newRow("always record map, equal value") << "optimistic same" << 1 << "" << 0;
        QTest::newRow("eq map, equal value") << "permissions same" << 0 << "" << 0;
        QTest::newRow("counter incremented twice") << "fails increment" << 2 << "" << 0;
        QTest::newRow("counter set to its value") << "fails zero" << 0 << "" << 0;
        QTest::newRow("writer with equal design") << "design same" << 0 << "design" << 1;
    }
    void notificationRules()
    {
        QFETCH(QString, change);
        QFETCH(int, notifications);
        QFETCH(QString, writtenKey);
        QFETCH(int, writes);
        StoreFixture fx;
        auto store = fx.start();
        // These values are the "same" ones that the branches below set again. They are put in
        // place before the log is cleared and the spies are attached, so the preparation does not
        // add to the counts.
        store->setToken(QStringLiteral("t"));
        store->setMutedChats({4});
        store->setClaudeUsage(usage("a@b"));
        store->setCcOptimisticModel({{1, CCOptimisticModel{"m", 2}}});
        store->setCcPermissions({{1, Config::CCPermission::ask}});
        Defaults::clearWriteLog();

        QSignalSpy tokenSpy(store.get(), &StoreState::tokenChanged);
        QSignalSpy mutedSpy(store.get(), &StoreState::mutedChatsChanged);
        QSignalSpy usageSpy(store.get(), &StoreState::claudeUsageChanged);
        QSignalSpy optimisticSpy(store.get(), &StoreState::ccOptimisticModelChanged);
        QSignalSpy permissionSpy(store.get(), &StoreState::ccPermissionsChanged);
        QSignalSpy failsSpy(store.get(), &StoreState::hostPollFailsChanged);
        QSignalSpy designSpy(store.get(), &StoreState::designChanged);
        // Stays null if no branch knows the row's `change` text, so a misspelt row fails at
        // QVERIFY and does not pass without having tested anything.
        QSignalSpy *spy = nullptr;
        if (change == "token same") {
            store->setToken(QStringLiteral("t"));
            spy = &tokenSpy;
        } else if (change == "token new") {
            store->setToken(QStringLiteral("u"));
            spy = &tokenSpy;
        } else if (change == "muted same") {
            store->setMutedChats({4});
            spy = &mutedSpy;
        } else if (change == "muted insert present") {
            store->mutateMutedChats([](QSet<qint64> &s) { s.insert(4); });
            spy = &mutedSpy;
        } else if (change == "usage same") {
            store->setClaudeUsage(usage("a@b"));
            spy = &usageSpy;
        } else if (change == "optimistic same") {
            store->setCcOptimisticModel({{1, CCOptimisticModel{"m", 2}}});
            spy = &optimisticSpy;
        } else if (change == "permissions same") {
            store->setCcPermissions({{1, Config::CCPermission::ask}});
            spy = &permissionSpy;
        } else if (change == "fails increment") {
            // Two separate calls, 0 to 1 and 1 to 2, must give two signals; they are not merged
            // into one.
            store->mutateHostPollFails([](qint64 &n) { ++n; });
            store->mutateHostPollFails([](qint64 &n) { ++n; });
            spy = &failsSpy;
        } else if (change == "fails zero") {
            // Relies on the counter being 0 in a new store, so that this sets the value it already
            // has.
            store->setHostPollFails(0);
            spy = &failsSpy;
        } else if (change == "design same") {
            store->setDesign(store->design());
            spy = &designSpy;
        }
        QVERIFY(spy);
        QCOMPARE(spy->count(), notifications);
        if (!writtenKey.isEmpty())
            QCOMPARE(writesOf(writtenKey), writes);
    }

    void qmlFaces()
    {
        StoreFixture fx;
        auto store = fx.start();
        // Enumerations appear to QML as their text. Setting one by text must match a case exactly,
        // so "Grey" is taken and "grey" is not.
        QCOMPARE(store->property("design"), QVariant(QStringLiteral("Classic")));
        QVERIFY(store->setProperty("design", QStringLiteral("Grey")));
        QCOMPARE(store->design(), AppDesign(AppDesign::Grey));
        store->setProperty("design", QStringLiteral("grey"));  // no such case: unchanged
        QCOMPARE(store->design(), AppDesign(AppDesign::Grey));
        QCOMPARE(store->property("section"), QVariant(QStringLiteral("Conversation")));

        // An empty optional maps to an invalid QVariant in both directions: reading gives one, and
        // writing one clears the selection.
        QVERIFY(!store->property("selectedChatId").isValid());
        store->setProperty("selectedChatId", qint64(5));
        QCOMPARE(store->selectedChatId(), std::optional<qint64>(5));
        store->setProperty("selectedChatId", QVariant());
        QVERIFY(!store->selectedChatId());
        QCOMPARE(store->property("selectableEngines"), QVariant(QStringList{"apple", "whisper"}));
        QCOMPARE(store->property("notificationStyle"), QVariant(QStringLiteral("Banners")));
        // No colour reaches QML as an invalid QColor, since a fleet without projects has no
        // overall state.
        QVERIFY(!store->property("fleetOverallColor").value<QColor>().isValid());
        QCOMPARE(store->property("isGuest"), QVariant(false));
    }

    void observerRunsInsideTheChange()
    {
        StoreFixture fx;
        auto store = fx.start();
        // The observer has written when the signal arrives.
        QByteArray seen;
        // Sender and receiver share a thread, so the lambda runs during `setMutedChats` itself.
        // Reading the stored bytes there proves that the write came before the signal.
        connect(store.get(), &StoreState::mutedChatsChanged, this,
                [&] { seen = fx.defaults().data(QStringLiteral("mutedChats")); });
        store->setMutedChats({7});
        QCOMPARE(seen, QByteArray("[7]"));
        // An empty set is saved as "[]"; the key is not removed.
        store->setMutedChats({});
        QCOMPARE(fx.defaults().data(QStringLiteral("mutedChats")), QByteArray("[]"));
    }

    void selectedChatClosesTheDockedSettings()
    {
        StoreFixture fx;
        auto store = fx.start();
        QSignalSpy docked(store.get(), &Store::chatSettingsDockedChanged);
        QVERIFY(!store->chatSettingsDocked());
        store->setSelectedChatId(5);
        // The panel counts as docked when it is open for the selected conversation, so the
        // selection is made first.
        store->setChatSettingsChatId(5);
        QVERIFY(store->chatSettingsDocked());
        store->setSelectedChatId(5);  // the same conversation again keeps the panel
        QCOMPARE(store->chatSettingsChatId(), std::optional<qint64>(5));
        store->setSelectedChatId(6);
        QVERIFY(!store->chatSettingsChatId());
        QVERIFY(!store->chatSettingsDocked());
        store->setChatSettingsChatId(6);
        store->setSelectedChatId(std::nullopt);
        QVERIFY(!store->chatSettingsChatId());
        // The docked state goes true, false, true, false: opened for 5, closed by selecting 6,
        // opened for 6, closed by clearing the selection. Further signals are allowed, hence the
        // lower bound.
        QVERIFY(docked.count() >= 4);
    }

    void appActiveReportsChangesOnly()
    {
        StoreFixture fx;
        auto store = fx.start();
        // Starting the store may itself record calls, so these are let through and dropped before
        // the counting begins.
        settle();
        store->calls.clear();
        // A started store is already active, so this must send nothing. Going to false and back
        // gives the two calls, and the empty mutation after them adds none.
        store->setAppActive(true);
        store->setAppActive(false);
        store->setAppActive(true);
        store->mutateAppActive([](bool &) {});
        QCOMPARE(store->calls, (QStringList{QStringLiteral("sendActive:0"), QStringLiteral("sendActive:1")}));
    }

    void notificationStyle_data()
    {
        QTest::addColumn<bool>("muteAll");
        QTest::addColumn<int>("direct");
        QTest::addColumn<int>("group");
        QTest::addColumn<int>("mentions");
        QTest::addColumn<int>("calls");
        QTest::addColumn<QString>("style");
        // The columns are of type int, so the levels are held as int here and converted back to
        // NotifLevel in the test.
        const int none = NotifLevel::none, badge = NotifLevel::badge, banner = NotifLevel::banner;
        QTest::newRow("defaults") << false << banner << banner << banner << banner << "Banners";
        QTest::newRow("mute all") << true << banner << banner << banner << banner << "Off";
        QTest::newRow("one badge") << false << none << badge << none << none << "Badge only";
        // Calls are at banner level while the other three are at none, and the style is still
        // "Off".
        QTest::newRow("calls do not count") << false << none << none << none << banner << "Off";
        QTest::newRow("banner wins over badge") << false << badge << none << banner << none << "Banners";
    }
    void notificationStyle()
    {
        QFETCH(bool, muteAll);
        QFETCH(int, direct);
        QFETCH(int, group);
        QFETCH(int, mentions);
        QFETCH(int, calls);
        QFETCH(QString, style);
        StoreFixture fx;
        auto store = fx.start();
        NotifPrefs p;
        p.muteAll = muteAll;
        p.directMessages.level = NotifLevel::Value(direct);
        p.groupMessages.level = NotifLevel::Value(group);
        p.mentions.level = NotifLevel::Value(mentions);
        p.calls.level = NotifLevel::Value(calls);
        QSignalSpy spy(store.get(), &Store::notificationStyleChanged);
        store->setNotifPrefs(p);
        QCOMPARE(store->notificationStyle().rawValue(), style);
        // The signal follows the preferences and not the resulting style. The "banner wins over
        // badge" row ends at "Banners", the same as the defaults, yet one signal is expected
        // because the preferences differ.
        QCOMPARE(spy.count(), p == NotifPrefs() ? 0 : 1);
    }

    void engineUpdate_data()
    {
        QTest::addColumn<std::optional<QStringList>>("names");
        QTest::addColumn<QStringList>("selectable");
        QTest::newRow("no list") << std::optional<QStringList>() << QStringList{"apple", "whisper"};
        // A present but empty list is a different input from no list at all, yet both must lead to
        // the same two engines.
        QTest::newRow("empty list") << std::optional(QStringList{}) << QStringList{"apple", "whisper"};
        QTest::newRow("on-device only") << std::optional(QStringList{"apple"}) << QStringList{"apple", "whisper"};
        // Names are matched with their case, so "Whisper" counts as unknown just like "x". With
        // nothing usable left, the result is the same as without a list.
        QTest::newRow("unknown names") << std::optional(QStringList{"Whisper", "x"}) << QStringList{"apple", "whisper"};
        QTest::newRow("duplicates kept") << std::optional(QStringList{"whisper", "whisper"})
                                         << QStringList{"apple", "whisper", "whisper"};
    }
    void engineUpdate()
    {
        QFETCH(std::optional<QStringList>, names);
        QFETCH(QStringList, selectable);
        StoreFixture fx;
        auto store = fx.start();
        // Chosen before the update, so the last check shows that a new list leaves the user's
        // engine alone.
        store->setTranscriptionEngine(TranscriptionEngine::whisper);
        store->applyAvailableEngines(names);
        QCOMPARE(store->selectableEngineNames(), selectable);
        QCOMPARE(store->transcriptionEngine(), TranscriptionEngine(TranscriptionEngine::whisper));
    }

    void fleetColours()
    {
        StoreFixture fx;
        auto store = fx.start();
        QVERIFY(!store->fleetOverallColor());
        QVERIFY(!store->monitorAlertColor());
        FleetProject a = project(), b = project();
        // Projects without a status yet count as green, whereas an empty fleet above has no
        // colour.
        store->setFleetProjects({a, b});
        QCOMPARE(store->fleetOverallColor(), std::optional(Store::green()));
        QCOMPARE(store->monitorAlertColor(), std::optional(Store::green()));

        // The server answers and reports ok, but one of its custom checks has failed. That leaves
        // the overall colour green and turns just the alert colour red; the loading status of `b`
        // affects neither.
        FleetHealth failedCheck;
        failedCheck.ok = true;
        failedCheck.custom = QList<FleetHealth::CustomField>{{"db", QStringLiteral("check"), {}, false, {}}};
        store->setFleetStatus({{a.id, FleetStatus::online(failedCheck)}, {b.id, FleetStatus::loading()}});
        QCOMPARE(store->fleetOverallColor(), std::optional(Store::green()));
        QCOMPARE(store->monitorAlertColor(), std::optional(Store::red()));

        // The kind is compared with its case, so "Check" is not treated as a check and its failure
        // is ignored. The offline entry belongs to an id outside the project list and must not
        // count either.
        FleetHealth otherCase = failedCheck;
        otherCase.custom->first().kind = QStringLiteral("Check");
        store->setFleetStatus({{a.id, FleetStatus::online(otherCase)}, {QUuid::createUuid(), FleetStatus::offline("x")}});
        QCOMPARE(store->monitorAlertColor(), std::optional(Store::green()));

        // One listed project being offline is enough to turn both colours red, although `a` is
        // still online.
        store->mutateFleetStatus([&](auto &m) { m.insert(b.id, FleetStatus::offline(QStringLiteral("down"))); });
        QCOMPARE(store->fleetOverallColor(), std::optional(Store::red()));
        QCOMPARE(store->monitorAlertColor(), std::optional(Store::red()));
    }

    void macLinkStatus()
    {
        StoreFixture fx;
        auto store = fx.start();
        QCOMPARE(store->macLinkStatus(), MacLinkStatus(MacLinkStatus::unknown));
        // Without a host name the state is unknown. Once a name is set, the online flag decides
        // between offline and online.
        store->setClaudeHostName(QStringLiteral("mac"));
        QCOMPARE(store->macLinkStatus(), MacLinkStatus(MacLinkStatus::offline));
        store->setClaudeHostOnline(true);
        QCOMPARE(store->macLinkStatus(), MacLinkStatus(MacLinkStatus::online));
        QVERIFY(!store->isGuest());
    }

    void extraServerWriteRules()
    {
        StoreFixture fx;
        auto store = fx.start();
        const ServerProfile server{.serverId = 3, .name = "n", .url = "http://127.0.0.1:9", .secret = ""};
        store->setExtraServers({server});
        settle();
        Defaults::clearWriteLog();
        // Taken after settling, so writes from the preparation are part of the baseline and not of
        // the difference checked below.
        const int keyringWrites = fx.keyring->writeCount();

        QSignalSpy serversSpy(store.get(), &StoreState::extraServersChanged);
        // An equal list gives no signal, but it is still written once to the defaults and once to
        // the keyring.
        store->setExtraServers({server});
        settle();
        QCOMPARE(serversSpy.count(), 0);
        QCOMPARE(writesOf(QStringLiteral("extraServers")), 1);
        QCOMPARE(fx.keyring->writeCount(), keyringWrites + 1);

        // Done before the spy exists, so just the second mutation is counted. That one assigns the
        // value already there and must signal all the same.
        store->mutateServerTokens([](auto &m) { m.insert(3, QStringLiteral("x")); });
        QSignalSpy tokensSpy(store.get(), &StoreState::serverTokensChanged);
        store->mutateServerTokens([](auto &m) { m[3] = QStringLiteral("x"); });
        settle();
        QCOMPARE(tokensSpy.count(), 1);
        // One write from setting the equal list plus one for each of the two token mutations,
        // because a token change also saves the server list.
        QCOMPARE(writesOf(QStringLiteral("extraServers")), 3);
        QCOMPARE(fx.keyring->items().value(QStringLiteral("serverTokens")), QStringLiteral(R"({"3":"x"})"));

        // Clearing stores an empty array and an empty object; the entries stay present. The tokens
        // must not show up in the plain defaults.
        store->setExtraServers({});
        store->setServerTokens({});
        settle();
        QCOMPARE(fx.defaults().data(QStringLiteral("extraServers")), QByteArray("[]"));
        QCOMPARE(fx.keyring->items().value(QStringLiteral("serverTokens")), QStringLiteral("{}"));
        QVERIFY(!fx.defaults().contains(QStringLiteral("serverTokens")));
    }

    void savedForms()
    {
        StoreFixture fx;
        auto store = fx.start();
        auto &d = fx.defaults();

        // The map is saved as one flat array of alternating id and mode, so two entries give four
        // elements.
        store->setCcPermissions({{5, Config::CCPermission::ask}, {7, Config::CCPermission::dangerous}});
        store->saveCCPermissions();
        const QJsonArray perms = QJsonDocument::fromJson(d.data(QStringLiteral("ccPermissions"))).array();
        QCOMPARE(perms.size(), 4);
        QSet<QString> pairs;
        // Steps over id and mode together. The pairs go into a set because the order of the
        // entries in the saved array is not part of the contract.
        for (int i = 0; i < perms.size(); i += 2)
            pairs.insert(QStringLiteral("%1=%2").arg(perms[i].toInteger()).arg(perms[i + 1].toString()));
        QCOMPARE(pairs, (QSet<QString>{"5=ask", "7=dangerous"}));

        store->setPendingPrefSync({3, 5, 8});
        store->savePendingPrefSync();
        const QVariant pending = d.value(QStringLiteral("ccPendingPrefSync"));
        // The stored type matters as well as the content: the set has to be saved as a list of
        // values, in whatever order.
        QCOMPARE(pending.typeId(), int(QMetaType::QVariantList));
        QSet<qint64> ids;
        for (const auto &v : pending.toList())
            ids.insert(v.toLongLong());
        QCOMPARE(ids, (QSet<qint64>{3, 5, 8}));

        // Written straight to the defaults, past the store. Saving a new deploy id must leave
        // these bytes alone.
        d.setValue(QStringLiteral("ccGlobalDeploy"), QByteArray(R"({"kind":"web","url":"u"})"));
        store->setLastGlobalDeployId(9);
        store->saveGlobalDeploy();
        QCOMPARE(d.integer(QStringLiteral("ccGlobalDeployId")), qint64(9));
        QCOMPARE(d.data(QStringLiteral("ccGlobalDeploy")), QByteArray(R"({"kind":"web","url":"u"})"));

        // An empty name and no name differ: the first is stored as an empty string, the second
        // removes the key.
        store->setClaudeHostName(QString());
        QCOMPARE(d.value(QStringLiteral("claudeHostName")), QVariant(QString()));
        store->setClaudeHostName(std::nullopt);
        QVERIFY(!d.contains(QStringLiteral("claudeHostName")));

        store->setClaudeUsage(usage("a@b"));
        const QByteArray cache = d.data(QStringLiteral("claudeUsageCache"));
        QVERIFY(!cache.isEmpty());
        // Losing the usage value must not erase the cache, so the last saved reading remains
        // available.
        store->setClaudeUsage(std::nullopt);
        QCOMPARE(d.data(QStringLiteral("claudeUsageCache")), cache);

        ClaudeUsage broken;
        // JSON has no form for NaN, so this value cannot be saved. The earlier cache has to
        // survive the attempt.
        broken.fiveHour = ClaudeUsageWindow{std::nan(""), std::nullopt};
        store->setClaudeUsage(broken);
        QCOMPARE(d.data(QStringLiteral("claudeUsageCache")), cache);

        store->setFleetProjects({project()});
        store->setFleetProjects({});
        QCOMPARE(d.data(QStringLiteral("fleetProjects")), QByteArray("[]"));
    }

    void fleetTokensGoToTheSecretStore()
    {
        StoreFixture fx;
        auto store = fx.start();
        FleetProject p = project();
        // The token travels inside the project but is stored apart from it: the project list in
        // the defaults must not contain it, and the keyring holds it under the project's id text.
        p.token = QStringLiteral("sitetoken");
        store->setFleetProjects({p});
        settle();
        QVERIFY(!fx.defaults().data(QStringLiteral("fleetProjects")).contains("sitetoken"));
        QCOMPARE(QJsonDocument::fromJson(fx.keyring->items().value(QStringLiteral("fleetTokens")).toUtf8()).object(),
                 QJsonObject({{Json::uuidText(p.id), "sitetoken"}}));
    }

    void extraServerNumbersAreNeverReused()
    {
        StoreFixture fx;
        auto store = fx.start();
        QCOMPARE(store->extraServerHighWater(), qint64(0));
        store->setExtraServers({ServerProfile{.serverId = 4, .name = "n", .url = "u", .secret = ""}});
        QCOMPARE(store->extraServerHighWater(), qint64(4));
        store->raiseExtraServerHighWater(4);
        // Neither removing the server nor clearing the session may lower the mark. If it fell back
        // to 0, a new server could get number 4 again, and ids folded with the old 4 would point
        // to it.
        store->setExtraServers({});
        store->clearSessionKeys();
        QCOMPARE(store->extraServerHighWater(), qint64(4));
        // A lower value is ignored, so the mark stays at max(4, 2) = 4.
        store->raiseExtraServerHighWater(2);
        QCOMPARE(store->extraServerHighWater(), qint64(4));
    }
};

// Supplies the QCoreApplication whose events `settle` processes, without needing a display.
QTEST_GUILESS_MAIN(TstStoreState)
#include "tst_storestate.moc"
