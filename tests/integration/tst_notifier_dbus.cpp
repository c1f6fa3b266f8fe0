// Desktop notifications and the launcher badge over D-Bus, on a private bus of
// this test with a recording notification service and a signal recorder.
#include "DBusTestKit.h"
#include "StoreTestKit.h"

#include "platform/DBusNotifier.h"
#include "platform/UnityLauncherBadge.h"
#include "store/InstallationId.h"
#include "util/Timing.h"

#include <QDBusConnectionInterface>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using DBusTestKit::LauncherRecorder;
using DBusTestKit::NotificationService;
using DBusTestKit::PrivateBus;

namespace {

User user(qint64 id, const QString &name)
{
    User u;
    u.id = id;
    u.username = name;
    return u;
}

// Builds the JSON text of one incoming message, as handed to Store::handleEvent. The id comes back
// in the notification's key: a frame with id 100 is looked up as "msg-100" through busId() and
// delivered().
QString messageFrame(qint64 id, qint64 chatId, qint64 senderId, const QString &sender, const QString &text)
{
    const QJsonObject m{{u"id"_s, id}, {u"chatId"_s, chatId}, {u"senderId"_s, senderId},
                        {u"senderName"_s, sender}, {u"text"_s, text}, {u"createdAt"_s, 2000}};
    return QString::fromUtf8(QJsonDocument(QJsonObject{{u"type"_s, u"message"_s}, {u"message"_s, m}})
                                 .toJson(QJsonDocument::Compact));
}

} // namespace

// Each store test feeds JSON frames to a Store that posts through a real DBusNotifier, then checks
// what the recording service received. Service, notifier, badge and recorder each get a named
// connection of their own, so the bus sees them as separate peers. The members are rebuilt for
// every test function and data row; stores and services are locals of the tests and go before
// cleanup() runs.
class TestNotifierDBus : public QObject {
    Q_OBJECT

    std::unique_ptr<PrivateBus> bus;
    std::unique_ptr<StoreFixture> fx;
    std::unique_ptr<Timing> timing;

    // Returns a store signed in as ann (user 1) who shares four conversations with bob (user 2).
    // The store takes over the pointers passed in, so a test that wants to ask the notifier for
    // bus ids keeps its own shared copy. The badge may be null.
    std::unique_ptr<Store> makeStore(std::shared_ptr<Notifier> notifier, std::shared_ptr<BadgeSink> badge)
    {
        QCoro::waitFor(Store::loadSecrets(fx->secrets));
        auto store = std::make_unique<Store>(fx->secrets, std::move(notifier), std::move(badge));
        QCoreApplication::processEvents();
        store->setMe(user(1, u"ann"_s));
        const User ann = user(1, u"ann"_s), bob = user(2, u"bob"_s);
        store->setUsers({ann, bob});
        QList<ChatSummary> chats;
        // Conversation 21 is a group titled "bob", the same as the sender's name, which is the
        // case where the body must not repeat the sender.
        for (auto [id, kind, title] : std::initializer_list<std::tuple<qint64, QString, QString>>{
                 {10, u"direct"_s, QString()}, {20, u"group"_s, u"Team"_s}, {21, u"group"_s, u"bob"_s},
                 {30, u"direct"_s, QString()}}) {
            ChatSummary c;
            c.id = id;
            c.kind = kind;
            // Direct conversations keep their title unset rather than empty; their notifications
            // are then headed by the other member, "bob" for 10.
            if (!title.isEmpty())
                c.title = title;
            c.members = {ann, bob};
            chats << c;
        }
        store->setChats(chats);
        // Tests start with the app in the background; those that read a conversation make it
        // active before calling markRead().
        store->setAppActive(false);
        return store;
    }

private slots:
    void init()
    {
        bus = std::make_unique<PrivateBus>();
        if (!bus->error().isEmpty()) {
            // A missing bus fails the run under the harness, where one is expected, and only skips
            // the test elsewhere.
            if (TestSupport::underHarness())
                QFAIL(qPrintable(bus->error()));
            QSKIP(qPrintable(u"no private D-Bus: "_s + bus->error()));
        }
        timing = std::make_unique<Timing>();
        // No test here advances this clock, while qWait() and the QTRY checks wait in real time.
        // It is installed before the fixture and the stores are built.
        timing->setVirtual(true);
        Timing::install(timing.get());
        fx = std::make_unique<StoreFixture>();
        resetInstallationIdForTesting();
    }
    void cleanup()
    {
        fx.reset();
        bus.reset();
        // install() was given a bare pointer, so the clock has to be uninstalled before the object
        // that owns it is freed.
        Timing::install(nullptr);
        timing.reset();
    }

    // The same message goes to a service with and without markup support. With it, "<b>hi</b> &
    // co" must arrive escaped so that it is shown as typed; without it, escaping would show up as
    // literal "&lt;", so the text goes out unchanged. The sender's name forms the first line in
    // both rows.
    void messageNotificationsAndMarkup_data()
    {
        QTest::addColumn<bool>("markup");
        QTest::addColumn<QString>("body");
        QTest::newRow("body-markup") << true << u"bob\n&lt;b&gt;hi&lt;/b&gt; &amp; co"_s;
        QTest::newRow("plain") << false << u"bob\n<b>hi</b> & co"_s;
    }
    void messageNotificationsAndMarkup()
    {
        QFETCH(bool, markup);
        QFETCH(QString, body);
        NotificationService service(bus->connect(u"svc"_s), markup);
        QVERIFY2(service.registered(), qPrintable(service.error()));
        auto notifier = std::make_shared<DBusNotifier>(bus->connect(u"app"_s));
        auto store = makeStore(notifier, nullptr);

        store->handleEvent(messageFrame(200, 20, 2, u"bob"_s, u"<b>hi</b> & co"_s));
        QTRY_COMPARE(service.notifies.size(), 1);
        const auto &n = service.notifies[0];
        QCOMPARE(n.appName, u"Velloran"_s);
        // In the notification protocol 0 means a new popup rather than a replacement.
        QCOMPARE(n.replacesId, 0u);
        QCOMPARE(n.summary, u"Team"_s);
        QCOMPARE(n.body, body);
        // Actions come as pairs of key and label; "default" stands for a click on the popup
        // itself, so its label can stay empty.
        QCOMPARE(n.actions, (QStringList{u"default"_s, QString()}));
        QCOMPARE(n.hints.value(u"desktop-entry"_s).toString(), DBusNotifier::desktopFileId());
        QCOMPARE(n.hints.value(u"category"_s).toString(), u"im.received"_s);
        QCOMPARE(n.hints.value(u"sound-name"_s).toString(), u"message-new-instant"_s);
        // -1 leaves the display time to the service.
        QCOMPARE(n.expireTimeout, -1);
        QCOMPARE(service.capabilityCalls, 1);

        // A group titled like the sender gets no subtitle line; a direct one never does.
        store->handleEvent(messageFrame(201, 21, 2, u"bob"_s, u"plain"_s));
        store->handleEvent(messageFrame(100, 10, 2, u"bob"_s, u"hi"_s));
        QTRY_COMPARE(service.notifies.size(), 3);
        QCOMPARE(service.notifies[1].body, u"plain"_s);
        QCOMPARE(service.notifies[2].summary, u"bob"_s);
        QCOMPARE(service.notifies[2].body, u"hi"_s);
        // Only message 100 belongs to conversation 10; 200 and 201 went to 20 and 21. The check
        // polls because the service records a call before its reply reaches the notifier.
        QTRY_COMPARE(notifier->delivered(10), QStringList{u"msg-100"_s});
    }

    void contactsReplaceAndReadingCloses()
    {
        NotificationService service(bus->connect(u"svc"_s), true);
        QVERIFY2(service.registered(), qPrintable(service.error()));
        // The recorder listens before the store exists, so no badge update can slip past it.
        LauncherRecorder launcher(bus->connect(u"shell"_s), UnityLauncherBadge::objectPath());
        QVERIFY(launcher.connected());
        auto notifier = std::make_shared<DBusNotifier>(bus->connect(u"app"_s));
        auto badge = std::make_shared<UnityLauncherBadge>(bus->connect(u"app2"_s));
        auto store = makeStore(notifier, badge);

        store->handleEvent(u"{\"type\":\"userJoined\",\"user\":{\"id\":5,\"username\":\"carol\"}}"_s);
        QTRY_COMPARE(service.notifies.size(), 1);
        QCOMPARE(service.notifies[0].summary, u"New contact"_s);
        QCOMPARE(service.notifies[0].body, u"carol joined Velloran"_s);
        // A second post can name the first as replaced only once the service's reply has brought
        // the first one's id.
        QTRY_VERIFY(notifier->busId(u"join-5"_s) != 0);
        notifier->post({u"join-5"_s, u"New contact"_s, std::nullopt, u"carol joined Velloran"_s, std::nullopt});
        QTRY_COMPARE(service.notifies.size(), 2);
        QCOMPARE(service.notifies[1].replacesId, service.notifies[0].returnedId);

        store->handleEvent(messageFrame(100, 10, 2, u"bob"_s, u"a"_s));
        store->handleEvent(messageFrame(200, 20, 2, u"bob"_s, u"b"_s));
        store->handleEvent(messageFrame(300, 30, 2, u"bob"_s, u"c"_s));
        // Two contact posts plus three messages make five. From here index 2 is message 100, index
        // 3 is 200 and index 4 is 300.
        QTRY_COMPARE(service.notifies.size(), 5);
        QTRY_VERIFY(notifier->busId(u"msg-300"_s) != 0);
        QTRY_VERIFY(!launcher.updates.isEmpty());
        QCOMPARE(launcher.updates.last().appUri, UnityLauncherBadge::appUri());
        // One unread message in each of 10, 20 and 30; the new contact does not count.
        QCOMPARE(launcher.updates.last().properties.value(u"count"_s).toLongLong(), 3);
        QCOMPARE(launcher.updates.last().properties.value(u"count-visible"_s).toBool(), true);

        store->setAppActive(true);
        store->markRead(10);
        QTRY_COMPARE(service.closes, QList<uint>{service.notifies[2].returnedId});
        // The user dismissed msg-200: reading its conversation closes nothing more.
        service.emitClosed(service.notifies[3].returnedId, 2);
        QTRY_VERIFY(notifier->busId(u"msg-200"_s) == 0);
        store->markRead(20);
        // An absent call cannot be polled for, so the test gives a stray close time to arrive
        // before it counts.
        QTest::qWait(100);
        QCOMPARE(service.closes.size(), 1);
        // An expired popup (reason 1) stays listed; a stranger's id is ignored.
        service.emitClosed(service.notifies[4].returnedId, 1);
        service.emitClosed(999, 2);
        QTest::qWait(100);
        QVERIFY(notifier->busId(u"msg-300"_s) != 0);
        store->clearAllDeliveredNotifications();
        QTRY_VERIFY(service.closes.contains(service.notifies[4].returnedId));
        // Conversation 30 was never marked read, yet clearing the notifications must bring the
        // badge to 0 as well.
        QTRY_COMPARE(launcher.updates.last().properties.value(u"count"_s).toLongLong(), 0);
        QCOMPARE(launcher.updates.last().properties.value(u"count-visible"_s).toBool(), false);
    }

    // A finished deploy through the bus: one Notify with the conversation's title and
    // the ready text once the agent has replied; it names no conversation, so reading
    // the conversation leaves it on screen.
    void deployReadyNotification()
    {
        NotificationService service(bus->connect(u"svc"_s), true);
        QVERIFY2(service.registered(), qPrintable(service.error()));
        auto notifier = std::make_shared<DBusNotifier>(bus->connect(u"app"_s));
        auto store = makeStore(notifier, nullptr);
        store->setBotIds({2});  // bob is the agent's bot: conversation 10 is a session
        // Conversation 10 starts with an empty history, so the frames below are its only messages.
        store->setMessages({{10, {}}});
        const QString working = u"💭 Claude is working…\n[DEPLOY]\n"_s;
        store->handleEvent(messageFrame(800, 10, 2, u"bob"_s, working + u"{\"kind\":\"web\",\"url\":\"https://h.example/app\"}"_s));
        store->handleEvent(messageFrame(801, 10, 2, u"bob"_s,
                                        working + u"{\"kind\":\"app\",\"url\":\"https://h.example/app\",\"label\":\"<Beta>\"}"_s));
        QTest::qWait(100);
        // Picks out the deploy popups by their text, as the list may also hold ordinary message
        // notifications.
        const auto deploys = [&] {
            QList<DBusTestKit::NotifyCall> out;
            for (const auto &n : service.notifies)
                if (n.body.startsWith(u"✅ Done"_s))
                    out << n;
            return out;
        };
        QVERIFY(deploys().isEmpty());
        // The first plain reply ends the wait; the second must not announce the deploy again.
        store->handleEvent(messageFrame(802, 10, 2, u"bob"_s, u"All done"_s));
        store->handleEvent(messageFrame(803, 10, 2, u"bob"_s, u"Anything else?"_s));
        // The key joins conversation and message id. Of the two deploys, only the later one, 801,
        // is announced; 800 must get no popup.
        QTRY_VERIFY(notifier->busId(u"deploy-10-801"_s) != 0);
        QTest::qWait(100);
        QCOMPARE(deploys().size(), 1);
        QCOMPARE(deploys()[0].summary, u"bob"_s);
        QCOMPARE(deploys()[0].body, u"✅ Done — update ready to install · &lt;Beta&gt;"_s);
        QCOMPARE(deploys()[0].replacesId, 0u);
        QVERIFY(notifier->busId(u"deploy-10-800"_s) == 0);

        store->setAppActive(true);
        store->markRead(10);
        QTest::qWait(100);
        QVERIFY(!service.closes.contains(deploys()[0].returnedId));
        QVERIFY(notifier->busId(u"deploy-10-801"_s) != 0);
    }

    // A click on one of our notifications names it; other actions, numbers that
    // are not ours and signals from anyone but the service are not reported.
    void clickOnANotificationIsReported()
    {
        NotificationService service(bus->connect(u"svc"_s), false);
        QVERIFY2(service.registered(), qPrintable(service.error()));
        auto notifier = std::make_shared<DBusNotifier>(bus->connect(u"app"_s));
        QSignalSpy clicked(notifier.get(), &DBusNotifier::defaultActionInvoked);
        notifier->post({u"msg-100"_s, u"Team"_s, std::nullopt, u"hi"_s, 20});
        notifier->post({u"join-5"_s, u"New contact"_s, std::nullopt, u"carol joined Velloran"_s, std::nullopt});
        QTRY_VERIFY(notifier->busId(u"msg-100"_s) != 0 && notifier->busId(u"join-5"_s) != 0);
        const uint message = notifier->busId(u"msg-100"_s);
        const uint join = notifier->busId(u"join-5"_s);

        // The forged signal has the right path, interface, name and a live id, so only its sender
        // tells it apart from a real click.
        QDBusConnection intruder = bus->connect(u"intruder"_s);
        auto forged = QDBusMessage::createSignal(u"/org/freedesktop/Notifications"_s,
                                                 u"org.freedesktop.Notifications"_s, u"ActionInvoked"_s);
        forged << message << u"default"_s;
        QVERIFY(intruder.send(forged));
        // A call answered by the bus daemon: the forged signal has been routed before it.
        QVERIFY(intruder.interface()->isServiceRegistered(u"org.freedesktop.Notifications"_s).value());
        service.emitActionInvoked(message, u"reply"_s);
        service.emitActionInvoked(999, u"default"_s);
        // Signals from one sender arrive in order. Once this click is reported, the two before it
        // have been handled, and a count of 1 shows they were ignored.
        service.emitActionInvoked(join, u"default"_s);
        QTRY_COMPARE(clicked.size(), 1);
        QCOMPARE(clicked.at(0).at(0).toString(), u"join-5"_s);

        service.emitActionInvoked(message, u"default"_s);
        QTRY_COMPARE(clicked.size(), 2);
        QCOMPARE(clicked.at(1).at(0).toString(), u"msg-100"_s);

        // Once the user dismissed it, the number is no longer ours.
        service.emitClosed(message, 2);
        QTRY_VERIFY(notifier->busId(u"msg-100"_s) == 0);
        service.emitActionInvoked(message, u"default"_s);
        // The same ordering trick: the third report being "join-5" shows that the click on the
        // dismissed popup was dropped.
        service.emitActionInvoked(join, u"default"_s);
        QTRY_COMPARE(clicked.size(), 3);
        QCOMPARE(clicked.at(2).at(0).toString(), u"join-5"_s);
    }

    void withoutAServiceNothingIsCalled()
    {
        auto notifier = std::make_shared<DBusNotifier>(bus->connect(u"app"_s));
        auto store = makeStore(notifier, nullptr);
        // This must come before failOnAnyWarning(). It accepts one matching warning and fails the
        // test if none comes; a second one, from the next message or requestAuthorization(), would
        // fail it too.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"Desktop notifications are unavailable"_s));
        TestSupport::failOnAnyWarning();  // exactly one warning
        store->handleEvent(messageFrame(100, 10, 2, u"bob"_s, u"hi"_s));
        store->handleEvent(messageFrame(101, 10, 2, u"bob"_s, u"again"_s));
        notifier->requestAuthorization();
        QTest::qWait(100);
        QVERIFY(notifier->delivered(10).isEmpty());
        // A service that appears later is used.
        NotificationService service(bus->connect(u"svc"_s), false);
        QVERIFY2(service.registered(), qPrintable(service.error()));
        // The expected single call is for message 102; 100 and 101 are not sent again.
        store->handleEvent(messageFrame(102, 10, 2, u"bob"_s, u"now"_s));
        QTRY_COMPARE(service.notifies.size(), 1);
    }
};

// The tests need an event loop for D-Bus but no display, so a core application is enough.
QTEST_GUILESS_MAIN(TestNotifierDBus)
#include "tst_notifier_dbus.moc"
