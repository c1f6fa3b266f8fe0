// The AI usage tab over a real Store signed in to two local chat servers with
// their simulated hosts: account sections, moving a conversation, the machine
// sheets (held-account card and sign-in panel), adding an account, the usage
// window card and the refresh loop.
#include "ChatViewKit.h"
#include "KeyboardKit.h"

#include "../integration/HostTestKit.h"

#include "AddAccountModel.h"
#include "ClaudeAccountPanelModel.h"
#include "UsageModel.h"
#include "ViewLoop.h"

#include "util/Format.h"

#include <QAbstractItemModelTester>
#include <QClipboard>
#include <QGuiApplication>
#include <QQuickView>
#include <QScopeGuard>
#include <QtQuickTest/quicktest.h>
#include <QTemporaryDir>

using namespace std::chrono_literals;
using namespace HostTest;

namespace {

// Gives the form the host status uses for its reset times: UTC with a trailing "Z" and whole
// seconds, as in 2025-01-01T12:00:00Z. Milliseconds are dropped, so a time written here and read
// back can be up to a second earlier.
QString rfc3339(const QDateTime &t)
{
    return t.toUTC().toString(Qt::ISODate);
}

// The primary with ann, a bot named "Web" and the direct conversation "Web";
// extra server 1 (Linux) with the session "Ops". Ann's Mac reports Ann@x.io with
// a 5-hour window and holds bob@y.io too.
struct UsageFleet {
    // Members are destroyed in reverse order, so the store goes first, while both servers and the
    // installation it was started from still exist. Keep the store declared last.
    Installation inst;
    std::unique_ptr<LocalServer> primary = makeServer(1, 10001, 1000001);
    std::unique_ptr<LocalServer> one = makeServer(500, 100, 9000000, 0, false);
    qint64 ann = 0, web = 0, agent = 0, W = 0;
    // rawOps is the conversation's id as server 1 knows it; Ops is the id the store uses after the
    // remap. Tests compare requests seen by server 1 with rawOps and pass Ops to the app's own
    // code.
    qint64 ann1 = 0, ops = 0, rawOps = 0, Ops = 0;
    std::unique_ptr<Store> store;

    // With hostStatus false no machine reports anything and no usage refresh is run, which leaves
    // the tab empty. With extra false server 1 still runs but the store is never told of it, and
    // ann1, ops, rawOps and Ops stay 0.
    explicit UsageFleet(bool hostStatus = true, bool extra = true)
    {
        ann = primary->addUser(QStringLiteral("ann"));
        web = primary->addUser(QStringLiteral("Web"), true);
        agent = primary->addUser(QStringLiteral("claude"));
        primary->setAgentUser(agent);
        W = primary->createDirect(ann, web);
        store = inst.start();
        store->setServerURLString(baseText(*primary));
        store->setToken(primary->tokenFor(ann));
        // The resync brings in the primary's conversations, and it needs the address and token set
        // just before. The constructor waits for it, so a test starts with "Web" already in the
        // store.
        QCoro::waitFor(store->resync());

        if (extra) {
            ann1 = one->addUser(QStringLiteral("ann"));
            ops = one->addUser(QStringLiteral("Ops"), true);
            rawOps = one->createDirect(ann1, ops);
            addServer(1, *one, ann1, ops);
            Ops = addChat(1, *one, rawOps, ann1);
        }

        // Each machine is described twice: setHostStatus is what the usage refresh reads, while
        // host(...) is the state the simulated host answers control requests from, such as the
        // sign-in check. A test that changes an account usually has to change both.
        if (hostStatus) {
            primary->setHostStatus(QJsonObject{
                {"online", true},
                {"platform", "macos"},
                {"usage", QJsonObject{{"email", "Ann@x.io"},
                                      {"fiveHour", QJsonObject{{"utilization", 42},
                                                               {"resets_at", rfc3339(Timing::instance().now().addSecs(7200))}}}}},
                {"accounts", QJsonArray{QJsonObject{{"email", "bob@y.io"}}}}});
            one->setHostStatus(QJsonObject{{"online", true}, {"platform", "linux"}, {"usage", QJsonObject{{"email", "ann@X.io"}}}});
            host(*primary).accounts = {QStringLiteral("bob@y.io")};
            host(*primary).signIn = {true, QStringLiteral("Ann@x.io"), QStringLiteral("max"), QString()};
            host(*one).signIn = {true, QStringLiteral("ann@X.io"), QStringLiteral("pro"), QString()};
            // Runs after both statuses are set, so that the store knows the accounts before a view
            // or model is made.
            QCoro::waitFor(store->refreshClaudeUsage());
        }
        // QML pages made by the tests get no store passed in; they find it through this shared
        // instance, so it has to be set before a View is built.
        StoreForeign::setInstance(store.get());
        // Drops the requests made by the setup itself. The tests compare whole request lists, such
        // as exactly one "authstatus", and would otherwise count these too.
        clearLogs();
    }
    // The destructor body runs before the members are destroyed, so the shared instance is cleared
    // while the store still exists and does not point to a deleted one.
    ~UsageFleet() { StoreForeign::setInstance(nullptr); }

    // Adds a server in the form the store keeps its extra servers: a profile, a token and the
    // user's own id, each filed under the server number. The lists are read, extended and written
    // back, so servers added before stay. A bot id of 0 means the server has no agent session.
    void addServer(qint64 number, LocalServer &s, qint64 me, qint64 bot)
    {
        ServerProfile profile;
        profile.serverId = number;
        profile.name = QStringLiteral("x%1").arg(number);
        profile.url = baseText(s);
        profile.secret = QStringLiteral("s");
        auto servers = store->extraServers();
        servers.append(profile);
        store->setExtraServers(servers);
        auto tokens = store->serverTokens();
        tokens.insert(number, s.tokenFor(me));
        store->setServerTokens(tokens);
        auto meIds = store->serverMeId();
        meIds.insert(number, me);
        store->setServerMeId(meIds);
        if (bot) {
            auto bots = store->extraBotIds();
            // The bot id is combined with the server number, because ids of different servers can
            // be equal.
            bots.insert(IDCodec::encode(bot, number));
            store->setExtraBotIds(bots);
        }
    }
    // Puts a conversation straight into the store's list, without a resync. The server's own id is
    // remapped to the store's id first, and that remapped id is returned; it is the one to use
    // with the store and the models.
    qint64 addChat(qint64 number, LocalServer &s, qint64 raw, qint64 me)
    {
        ChatSummary c = decode<ChatSummary>(s.chat(raw, me));
        store->remap(c, number);
        store->mutateChats([&](auto &list) { list.append(c); });
        return c.id;
    }
    void clearLogs()
    {
        primary->clearLogs();
        one->clearLogs();
    }
};

// A QML file of the module in a window of its own.
struct View {
    QQuickView view;
    explicit View(const QUrl &source, QSize size = QSize(560, 820))
    {
        // Everything the page imports must be known before setSource, which loads it: the module's
        // path inside the resources and the "icon" image provider. The engine takes ownership of
        // the provider, so it is not deleted here.
        view.engine()->addImportPath(QStringLiteral("qrc:/"));
        view.engine()->addImageProvider(QStringLiteral("icon"), new IconProvider);
        // The root item follows the window size. Tests choose the column width through the size
        // argument, for instance 320, and can later resize the view to give the page more room.
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.resize(size);
        view.setSource(source);
        // Printed before the status check, so the log names the QML error and not just a view that
        // is not ready.
        for (const QQmlError &e : view.errors())
            qInfo("%s", qPrintable(e.toString()));
        // Called as a function, the check records a failure but does not leave the constructor or
        // the test that is building the view. The tests' own checks then run on whatever was
        // loaded.
        QTest::qVerify(view.status() == QQuickView::Ready, "ready", "", __FILE__, __LINE__);
        view.show();
        QTest::qVerify(QTest::qWaitForWindowExposed(&view), "exposed", "", __FILE__, __LINE__);
    }
    // Only for visual items. A sheet, dialog or menu is not a QQuickItem, so the cast turns it
    // into null here; look those up with obj().
    QQuickItem *find(const QString &name) const
    {
        return qobject_cast<QQuickItem *>(UiTest::findObject(view.contentItem(), name));
    }
    QObject *obj(const QString &name) const { return UiTest::findObject(view.contentItem(), name); }
    // Looks through the whole window each time. Call it again after the model has changed, since
    // items of removed rows may be gone.
    QList<QQuickItem *> all(const QString &name) const { return UiTest::itemsNamed(view.contentItem(), name); }
    // Layouts place a step's new items at the next polish: a click waits for it, or it
    // would go where the item was before.
    void click(QQuickItem *item)
    {
        QQuickTest::qWaitForPolish(&view, 1000);
        UiTest::click(&view, item);
    }
};

// A small QML file importing the module, written into `dir`.
QUrl page(const QTemporaryDir &dir, const QString &name, const QByteArray &body)
{
    QFile f(dir.filePath(name));
    f.open(QIODevice::WriteOnly);
    f.write("import QtQuick\nimport QtQuick.Controls\nimport Velloran.Components\nimport Velloran.Usage\n" + body);
    f.close();
    return QUrl::fromLocalFile(f.fileName());
}

QString text(QQuickItem *item)
{
    return ChatViewKit::textOf(item);
}

// Visibility as the user has it: an item inside a hidden parent counts as hidden. A null item is
// also not shown, so a negated check passes both for a hidden item and for one that was never
// created.
bool shown(QQuickItem *item)
{
    return item && item->isVisible();
}

// A popup (sheet, dialog, menu) that is open.
bool open(QObject *popup)
{
    // The "opened" property becomes true only when the opening transition has ended. Tests
    // therefore wait for it with QTRY_VERIFY instead of checking right after the click.
    return popup && popup->property("opened").toBool();
}


// Only the sign-in operations of a machine, such as "authstatus", in the order they were sent.
// Account operations such as "acctlist" are left out, so a test can say that a panel sent nothing
// whatever else the tab asked for.
QStringList authOps(const LocalServer &s)
{
    QStringList out;
    for (const QString &op : ops(s))
        if (op.startsWith(QLatin1String("auth")))
            out << op;
    return out;
}

} // namespace

class TstUsageUi : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // The expected texts are written in US form, such as "2:59 PM", so the formatting must not
        // depend on the machine that runs the tests.
        Fmt::setLocaleOverride(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    void init()
    {
        TestSupport::failOnAnyWarning();
        // A test with a silent host has to poll to the end. At 3 ms the pauses of 75 polls add up
        // to 225 ms; at the 400 ms set again in cleanup() they would take 30 s, past the 10 s the
        // tests wait.
        Timing::instance().ccReplyInterval = 3ms;
        Timing::instance().ccReplyPolls = 75;
        // Links the app opens are recorded and do not reach a browser. The recorder lives as long
        // as the test object, so its list is emptied before each test.
        ExternalOpener::setShared(opener);
        opener->opened.clear();
    }
    void cleanup()
    {
        // Timing is shared by the whole process. The poll count is reset as well, because
        // addAccountOddLinks() lowers it.
        Timing::instance().ccReplyInterval = 400ms;
        Timing::instance().ccReplyPolls = 75;
        ExternalOpener::setShared(nullptr);
    }

    // Each row gives the window length in seconds, the reported use in percent and the seconds
    // from now to the reset, followed by the texts the card must show. An invalid resetIn stands
    // for a host that reports no reset time.
    void cardFaces_data()
    {
        QTest::addColumn<double>("window");
        QTest::addColumn<QVariant>("util");
        QTest::addColumn<QVariant>("resetIn");
        QTest::addColumn<QString>("ring");
        QTest::addColumn<QString>("elapsed");   // "" = no "Elapsed" row
        QTest::addColumn<QString>("pace");
        QTest::addColumn<QString>("resetsIn");  // "" = no "Resets in" row
        QTest::addColumn<QString>("header");    // "" = no reset line
        // Pace compares the rounded percentages. Here 18000 - 10746 = 7254 s have passed, 40.3 %,
        // shown as 40 %, while 40.5 rounds to 41: ahead. The remaining 2 h 59 min 6 s are cut to
        // "2h 59m", not rounded up.
        QTest::newRow("ahead") << 18000.0 << QVariant(40.5) << QVariant(10746) << "41%" << "40%" << "Ahead of pace"
                               << "2h 59m" << "Resets 2:59 PM";
        // 18000 - 10854 = 7146 s are 39.7 %, which rounds to 40 %, and 40.4 rounds to 40 as well.
        // The unrounded use is higher than the elapsed share, but the user sees two equal numbers,
        // so the card must say "On track".
        QTest::newRow("on track") << 18000.0 << QVariant(40.4) << QVariant(10854) << "40%" << "40%" << "On track"
                                  << "3h 0m" << "Resets 3:00 PM";
        // Both values are limited to 100: use of 130 % and a window whose reset was a minute ago.
        // They are then equal, so it is on track. The time left stops at "0m" and does not go
        // negative.
        QTest::newRow("over, past") << 18000.0 << QVariant(130.0) << QVariant(-60) << "100%" << "100%" << "On track"
                                    << "0m" << "Resets 11:59 AM";
        // The reset lies 608400 s ahead, an hour more than the 604800 s window, so the elapsed
        // share would be negative and is held at 0 %. Use of 0.5 rounds up to 1, which is ahead of
        // 0. A reset on another day is written with its date.
        QTest::newRow("7-day") << 604800.0 << QVariant(0.5) << QVariant(608400) << "1%" << "0%" << "Ahead of pace"
                               << "7d 1h" << "Resets Jan 8, 2025 1:00 PM";
        // Without a reset time there is nothing to measure pace against: the elapsed, resets-in
        // and header texts disappear and the pace stays "On track".
        QTest::newRow("no reset") << 18000.0 << QVariant(12.0) << QVariant() << "12%" << "" << "On track" << "" << "";
    }
    // Done-when 1: the card's face for each row of the table, at 2025-01-01T12:00Z.
    void cardFaces()
    {
        QFETCH(double, window);
        QFETCH(QVariant, util);
        QFETCH(QVariant, resetIn);
        QFETCH(QString, ring);
        QFETCH(QString, elapsed);
        QFETCH(QString, pace);
        QFETCH(QString, resetsIn);
        QFETCH(QString, header);
        const QDateTime now(QDate(2025, 1, 1), QTime(12, 0), Qt::UTC);
        QTemporaryDir dir;
        const QByteArray reset = resetIn.isValid() ? rfc3339(now.addSecs(resetIn.toLongLong())).toUtf8() : QByteArray();
        // The page fixes "now", so the texts do not change with the clock. QByteArray::number
        // writes six significant digits, just enough for 604800; a longer window would come out in
        // exponent form.
        View v(page(dir, "Card.qml",
                    "AppBackground {\n UsageWindowCard {\n objectName: \"card\"\n x: 20; y: 20; width: 360\n"
                    " title: \"5-hour limit\"; shortName: \"5h\"\n window: " + QByteArray::number(window)
                        + "\n utilization: " + QByteArray::number(util.toDouble()) + "\n resetsAt: \"" + reset
                        + "\"\n now: new Date(\"2025-01-01T12:00:00Z\")\n }\n}\n"),
               QSize(400, 240));
        Q_UNUSED(now);
        QCOMPARE(text(v.find("ringText")), ring);
        QCOMPARE(text(v.find("usedValue")), ring);
        // Visibility is checked before the text, and the text only when the row is expected, since
        // a hidden row's text says nothing about what the user sees.
        QCOMPARE(shown(v.find("elapsedValue")), !elapsed.isEmpty());
        if (!elapsed.isEmpty())
            QCOMPARE(text(v.find("elapsedValue")), elapsed);
        QCOMPARE(text(v.find("paceText")), pace);
        // The colour must agree with the words: green for "On track", orange otherwise.
        QCOMPARE(v.find("paceText")->property("color").value<QColor>().rgb(),
                 (pace == QLatin1String("On track") ? Theme::instance()->green() : Theme::instance()->orange()).rgb());
        QCOMPARE(shown(v.find("resetsInValue")), !resetsIn.isEmpty());
        if (!resetsIn.isEmpty())
            QCOMPARE(text(v.find("resetsInValue")), resetsIn);
        QCOMPARE(shown(v.find("resetLine")), !header.isEmpty());
        if (!header.isEmpty())
            QCOMPARE(text(v.find("resetLine")), header);
        // The ring is drawn from the limited but unrounded value: 40.5 stays 40.5 though its label
        // says 41 %, and 130 becomes 100.
        QCOMPARE(v.find("ring")->property("value").toDouble(), std::clamp(util.toDouble(), 0.0, 100.0));
        // Only these two rows are photographed.
        if (QByteArray(QTest::currentDataTag()) == "ahead" || QByteArray(QTest::currentDataTag()) == "7-day") {
            QTest::qWait(450);  // the ring's animation
            ChatViewKit::shootBoth(v.view, QStringLiteral("usage_card_") + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_'));
        }
    }

    // In the left column (320 wide, a 288-point card) every text of the card
    // stays inside the card's insets, a reset date in the header included.
    void cardFitsTheColumn_data()
    {
        QTest::addColumn<QLocale>("locale");
        // The locales differ in how long their dates and times are, and a longer reset line is
        // what could push the header out of the card. The language of the texts stays English for
        // all three, so the same words can be compared.
        QTest::newRow("US") << QLocale(QLocale::English, QLocale::UnitedStates);
        QTest::newRow("C") << QLocale::c();
        QTest::newRow("German") << QLocale(QLocale::German, QLocale::Germany);
    }
    void cardFitsTheColumn()
    {
        QFETCH(QLocale, locale);
        Fmt::setLocaleOverride(locale);
        // The override applies to the whole process, and the guard puts the US form back even when
        // a check fails and leaves the test early.
        const auto restore = qScopeGuard([] { Fmt::setLocaleOverride(QLocale(QLocale::English, QLocale::UnitedStates)); });
        QTemporaryDir dir;
        // 16 + 288 + 16 fills the 320-point column. From January 1, 12:00 to January 5, 11:13:52
        // there are 3 days, 23 hours and some minutes, so "3d 23h". About 43 % of the week has
        // passed, and 61 % used is ahead of pace.
        View v(page(dir, "Card.qml",
                    "AppBackground {\n UsageWindowCard {\n objectName: \"card\"\n x: 16; y: 20; width: 288\n"
                    " title: \"7-day limit\"; shortName: \"7d\"\n window: 604800\n utilization: 61\n"
                    " resetsAt: \"2025-01-05T11:13:52Z\"\n now: new Date(\"2025-01-01T12:00:00Z\")\n }\n}\n"),
               QSize(320, 260));
        // The card's layout is settled only after a polish; positions read before it could be old
        // ones.
        QQuickTest::qWaitForPolish(&v.view, 1000);
        QQuickItem *card = v.find("card");
        QCOMPARE(text(v.find("paceText")), QStringLiteral("Ahead of pace"));
        // The reset time is given with 52 seconds; no locale's format may let the seconds through
        // to the header.
        QVERIFY(!text(v.find("resetLine")).contains(QLatin1String(":52")));
        QCOMPARE(text(v.find("resetsInValue")), QStringLiteral("3d 23h"));
        for (const char *name : {"cardTitle", "resetLine", "paceText", "ringText", "usedValue", "elapsedValue",
                                 "resetsInValue"}) {
            QQuickItem *item = v.find(QString::fromLatin1(name));
            QVERIFY2(item, name);
            // A text can paint wider than its item, so the wider of the two is measured. Otherwise
            // text running over the edge would pass as long as its item had the right width.
            const qreal painted = item->property("paintedWidth").toReal();
            const QRectF box = item->mapRectToItem(card, QRectF(0, 0, std::max(item->width(), painted), item->height()));
            // The inset is 16 points on each side, with half a point allowed for fractional layout
            // positions. In the 288-point card a text must lie between 15.5 and 272.5.
            QVERIFY2(box.left() >= 15.5 && box.right() <= card->width() - 15.5,
                     qPrintable(QStringLiteral("%1 at %2…%3 of %4").arg(QLatin1String(name)).arg(box.left())
                                    .arg(box.right()).arg(card->width())));
        }
        if (locale.language() == QLocale::English && locale.territory() == QLocale::UnitedStates)
            ChatViewKit::shootBoth(v.view, QStringLiteral("usage_card_column"));
    }

    // In the 320-point column the conversation keeps its name beside the move
    // badge (a long German one wraps instead), and the move menu shows whole
    // addresses.
    void moveRowsInTheColumn_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("en") << "en";
        QTest::newRow("de") << "de";
    }
    void moveRowsInTheColumn()
    {
        QFETCH(QString, language);
        UsageFleet f;
        // An address long enough to be cut if the menu did not grow with its entries. It takes the
        // place of bob's, in the reported status and in the simulated host alike, and the refresh
        // below brings it into the store.
        const QString longAddress = QStringLiteral("work.projects@example.com");
        f.primary->setHostStatus(QJsonObject{
            {"online", true},
            {"platform", "macos"},
            {"usage", QJsonObject{{"email", "Ann@x.io"}}},
            {"accounts", QJsonArray{QJsonObject{{"email", longAddress}}}}});
        host(*f.primary).accounts = {longAddress};
        QCoro::waitFor(f.store->refreshClaudeUsage());
        f.store->setLanguage(AppLanguage::fromRawValue(language).value());
        // Runs before the fleet is destroyed because it is declared after it, so the store it uses
        // still exists.
        const auto restore = qScopeGuard([&] { f.store->setLanguage(AppLanguage::fromRawValue("en").value()); });
        View v(QUrl(QStringLiteral("qrc:/Velloran/Usage/UsageModule.qml")), QSize(320, 700));
        QTRY_VERIFY(!v.all("chatRow").isEmpty());
        QQuickTest::qWaitForPolish(&v.view, 1000);
        for (QQuickItem *row : v.all("chatRow")) {
            QQuickItem *title = UiTest::itemsNamed(row, "chatTitle").value(0);
            QQuickItem *badge = UiTest::itemsNamed(row, "moveBadge").value(0);
            // A title gets its full natural width or at least 96 points, whichever is less. One 30
            // points wide must not be cut at all; one 300 points wide may be narrowed to 96, where
            // it wraps.
            QVERIFY2(title->width() >= std::min<qreal>(title->implicitWidth(), 96) - 0.5,
                     qPrintable(QStringLiteral("%1 of %2").arg(title->width()).arg(title->implicitWidth())));
            // Both edges are put into the row's coordinates: the badge must end inside the row and
            // must not begin before the title ends.
            const QRectF b = badge->mapRectToItem(row, QRectF(0, 0, badge->width(), badge->height()));
            QVERIFY2(b.right() <= row->width() + 0.5, qPrintable(QString::number(b.right())));
            QVERIFY(b.left() >= title->mapRectToItem(row, QRectF(0, 0, title->width(), 1)).right());
        }
        ChatViewKit::shootBoth(v.view, QStringLiteral("usage_move_rows_") + language);
        // In the window the menu may reach past the column.
        v.view.resize(640, 700);
        QQuickTest::qWaitForPolish(&v.view, 1000);
        // The first conversation row is "Web" on the Mac, the machine that holds the long address,
        // so its menu has that address as the first entry.
        QQuickItem *webRow = v.all("chatRow")[0];
        v.click(webRow);
        QObject *menu = UiTest::findObject(webRow, "moveMenu");
        QVERIFY(menu);
        QTRY_VERIFY(menu->property("opened").toBool());
        QQuickItem *first = nullptr;
        // The menu is known here only as a QObject, so its itemAt method is called by name.
        QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem *, first), Q_ARG(int, 0));
        QVERIFY(first->property("text").toString().contains(longAddress));
        // An entry narrower than its implicit width would have its address cut short.
        QVERIFY2(first->width() >= first->implicitWidth() - 0.5,
                 qPrintable(QStringLiteral("%1 of %2").arg(first->width()).arg(first->implicitWidth())));
        ChatViewKit::shootBoth(v.view, QStringLiteral("usage_move_menu_") + language);
        QTest::keyClick(&v.view, Qt::Key_Escape);
    }

    // Done-when 2: the sections, their rows, moving a conversation and its failure.
    void sectionsAndMoving()
    {
        UsageFleet f;
        View v(QUrl(QStringLiteral("qrc:/Velloran/Usage/UsageModule.qml")));
        auto *usage = v.view.rootObject()->property("usage").value<UsageModel *>();
        QVERIFY(usage);
        // The tester checks the model's signals and indexes during the whole test, so a row
        // inserted or removed without the right notice fails here, even if the screen looks
        // correct.
        QAbstractItemModelTester tester(usage, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QTRY_COMPARE(usage->count(), 2);

        auto sections = v.all("accountSection");
        QCOMPARE(sections.size(), 2);
        QCOMPARE(text(UiTest::itemsNamed(sections[0], "sectionTitle").value(0)), QStringLiteral("Ann@x.io"));
        QCOMPARE(text(UiTest::itemsNamed(sections[1], "sectionTitle").value(0)), QStringLiteral("bob@y.io"));

        // One text per machine row, label and symbol joined by "|", so one comparison covers the
        // rows, their order and their icons.
        const auto labels = [&](QQuickItem *section) {
            QStringList out;
            for (QQuickItem *r : UiTest::itemsNamed(section, "machineRow"))
                out << text(UiTest::itemsNamed(r, "machineLabel").value(0)) + "|"
                           + UiTest::itemsNamed(r, "machineSymbol").value(0)->property("name").toString();
            return out;
        };
        const auto chats = [&](QQuickItem *section) {
            QStringList out;
            for (QQuickItem *r : UiTest::itemsNamed(section, "chatRow"))
                out << text(UiTest::itemsNamed(r, "chatTitle").value(0));
            return out;
        };
        // "Web" and "Ops" are the machines' agent sessions, used as their labels; the symbol
        // follows the reported platform, macos or linux.
        QCOMPARE(labels(sections[0]), (QStringList{"Web|desktopcomputer", "Ops|server.rack"}));
        QCOMPARE(chats(sections[0]), (QStringList{"Web", "Ops"}));
        QCOMPARE(UiTest::itemsNamed(sections[0], "machineDot").value(0)->property("color").value<QColor>().rgb(),
                 Theme::instance()->green().rgb());
        QCOMPARE(UiTest::itemsNamed(sections[0], "usageCard").size(), 1);
        QCOMPARE(UiTest::itemsNamed(sections[0], "usageCard")[0]->property("title").toString(), QStringLiteral("5-hour limit"));
        QVERIFY(!shown(UiTest::itemsNamed(sections[0], "noUsage").value(0)));
        // The Mac appears again under bob because it holds his account, yet no conversation does:
        // "Web" runs on the Mac's main sign-in until it is moved.
        QCOMPARE(labels(sections[1]), (QStringList{"Web|desktopcomputer"}));
        QVERIFY(chats(sections[1]).isEmpty());
        QVERIFY(shown(UiTest::itemsNamed(sections[1], "noUsage").value(0)));
        QCOMPARE(text(UiTest::itemsNamed(sections[1], "noUsage").value(0)),
                 QStringLiteral("No usage reported yet for this account."));
        // The same lists as the store's own per-account reading.
        const auto accounts = f.store->claudeAccounts();
        // Sections and the store's accounts must be in the same order for this comparison by
        // index.
        for (int i = 0; i < accounts.size(); ++i) {
            QStringList expected;
            for (const auto &c : f.store->chatsOnAccount(accounts[i]))
                expected << c.displayTitle(f.ann);
            QCOMPARE(chats(sections[i]), expected);
        }
        ChatViewKit::shootBoth(v.view, QStringLiteral("usage_tab_sections"));

        // The move menu of "Web" in Ann's section: bob, then "Add account…".
        QQuickItem *webRow = UiTest::itemsNamed(sections[0], "chatRow")[0];
        v.click(webRow);
        // The menu belongs to the row it was opened from, so it is searched for under that row and
        // not in the whole window.
        auto *menu = qobject_cast<QObject *>(UiTest::findObject(webRow, "moveMenu"));
        QVERIFY(menu);
        QTRY_VERIFY(menu->property("opened").toBool());
        QStringList entries;
        QQuickItem *bobEntry = nullptr;
        for (int i = 0; i < menu->property("count").toInt(); ++i) {
            QQuickItem *item = nullptr;
            QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem *, item), Q_ARG(int, i));
            entries << item->property("text").toString();
            if (i == 0)
                bobEntry = item;
        }
        // The account the conversation already uses is not offered as a target.
        QCOMPARE(entries, (QStringList{"Move to bob@y.io", "Add account…"}));
        ChatViewKit::shootBoth(v.view, QStringLiteral("usage_move_menu"));

        // Moving: the spinner stays until the refresh after the switch has ended.
        bool refreshedWhileMoving = false;
        // Reads the store at the very moment the move ends. Checked later, the account could be
        // right even if the spinner had stopped before the refresh brought the new account in.
        connect(usage, &UsageModel::movingChatChanged, this, [&] {
            if (!usage->moving())
                refreshedWhileMoving = f.store->chatAccountEmail(f.W) == std::optional<QString>("bob@y.io");
        });
        v.click(bobEntry);
        QTRY_VERIFY(usage->moving());
        QCOMPARE(usage->movingChat().toLongLong(), f.W);
        auto rows = v.all("chatRow");
        // During a move every conversation row is off, not only the moving one, so a second move
        // cannot be started. Only the moving row shows a spinner, and the machine rows stay
        // usable.
        QVERIFY(std::none_of(rows.cbegin(), rows.cend(), [](QQuickItem *r) { return r->isEnabled(); }));
        QVERIFY(shown(UiTest::itemsNamed(rows[0], "moveSpinner").value(0)));
        QVERIFY(!shown(UiTest::itemsNamed(rows[0], "moveBadge").value(0)));
        QVERIFY(!shown(UiTest::itemsNamed(rows[1], "moveSpinner").value(0)));
        QVERIFY(v.all("machineRow")[0]->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!usage->moving(), 10000);
        QVERIFY(refreshedWhileMoving);
        // The host is asked for its accounts before the switch is sent, so the switch is the
        // second request, index 1 below.
        QCOMPARE(ops(*f.primary), (QStringList{"acctlist", "setaccount"}));
        QCOMPARE(controlRequests(*f.primary)[1].request.value("email").toString(), QStringLiteral("bob@y.io"));
        // The sections are looked up again for each try, because the refresh may have replaced the
        // rows found earlier.
        QTRY_COMPARE(chats(v.all("accountSection")[1]), QStringList{"Web"});
        QCOMPARE(chats(v.all("accountSection")[0]), QStringList{"Ops"});
        QVERIFY(!usage->hasMoveError());
        QVERIFY(!open(v.obj("moveAlert")));

        // A refused switch: the alert with the host's text, no refresh of its own.
        f.primary->setRunnerSwitch({.op = "setaccount", .mode = "raw",
                                    .raw = R"({"id":"$ID","kind":"r","ok":false,"err":"quota"})"});
        // Emptied so that the request list below shows what the failed move causes and not the
        // refresh of the successful one.
        f.clearLogs();
        // Called on the model directly; the way through the menu was covered by the first move.
        usage->move(f.W, QStringLiteral("Ann@x.io"));
        QTRY_VERIFY_WITH_TIMEOUT(!usage->moving(), 10000);
        QVERIFY(usage->hasMoveError());
        QCOMPARE(usage->moveError(), QStringLiteral("quota"));
        QTRY_VERIFY(open(v.obj("moveAlert")));
        QCOMPARE(v.obj("moveAlert")->property("title").toString(), QStringLiteral("Could not switch the account"));
        QCOMPARE(text(v.find("moveAlertText")), QStringLiteral("quota"));
        QCOMPARE(text(v.find("moveAlertClose")), QStringLiteral("Close"));
        // A refused switch changed nothing on the host, so no new status is fetched.
        QVERIFY(HostTest::gets(*f.primary, "api/claude/host").isEmpty());
        rows = v.all("chatRow");
        QVERIFY(std::all_of(rows.cbegin(), rows.cend(), [](QQuickItem *r) { return r->isEnabled(); }));
        ChatViewKit::shootBoth(v.view, QStringLiteral("usage_move_failed"));
        // Closing the alert must also clear the error in the model, or the model would still
        // report a failure the user has dismissed.
        QTest::keyClick(&v.view, Qt::Key_Escape);
        QTRY_VERIFY(!usage->hasMoveError());

        // Keyboard: Tab reaches a conversation row, Space opens its menu, Escape closes it.
        v.view.rootObject()->forceActiveFocus();
        QQuickItem *focused = nullptr;
        // The number of stops before the first row is left open: up to 12 Tab presses, ending as
        // soon as a conversation row has the focus.
        for (int i = 0; i < 12 && !focused; ++i) {
            QTest::keyClick(&v.view, Qt::Key_Tab);
            for (QQuickItem *r : v.all("chatRow"))
                if (r->hasActiveFocus())
                    focused = r;
        }
        QVERIFY(focused);
        QTest::keyClick(&v.view, Qt::Key_Space);
        auto *keyMenu = UiTest::findObject(focused, "moveMenu");
        QTRY_VERIFY(open(keyMenu));
        QTest::keyClick(&v.view, Qt::Key_Escape);
        QTRY_VERIFY(!open(keyMenu));
    }

    // Labels of machines with no, one or two agent sessions.
    void machineLabels()
    {
        UsageFleet f;
        UsageModel usage;
        // The model is used without a screen and is never made active, so the labels come from
        // what the fleet already loaded into the store.
        usage.setStore(f.store.get());
        QCOMPARE(usage.clientLabel(0), QStringLiteral("Web"));
        QCOMPARE(usage.clientLabel(1), QStringLiteral("Ops"));
        // A second agent session on the primary. It reaches the store through a real resync, so
        // the label is tested with the order the store itself gives.
        const qint64 docsBot = f.primary->addUser(QStringLiteral("Docs"), true);
        const qint64 docs = f.primary->createDirect(f.ann, docsBot);
        QCoro::waitFor(f.store->resync());
        QVERIFY(std::any_of(f.store->chats().cbegin(), f.store->chats().cend(), [&](const auto &c) { return c.id == docs; }));
        // The titles in the store's order, joined.
        QStringList order;
        for (const auto &c : f.store->chats())
            if (IDCodec::serverId(c.id) == 0)
                order << c.displayTitle(f.ann);
        QCOMPARE(order.size(), 2);
        QCOMPARE(usage.clientLabel(0), order.join(QStringLiteral(", ")));
        // With no conversations left there is no session to name a machine after, and the label
        // falls back to its platform: "Local Mac" for the primary's macos, "Linux server" for
        // server 1.
        f.store->mutateChats([&](auto &list) { list.clear(); });
        QCOMPARE(usage.clientLabel(0), QStringLiteral("Local Mac"));
        QCOMPARE(usage.clientLabel(1), QStringLiteral("Linux server"));
    }

    // A language switch reaches the texts the screen's model looks up: the machine
    // labels of an open screen change with it, and so do the sign-in panel's.
    void textsFollowTheLanguage()
    {
        UsageFleet f;
        // Conversation titles are not translated. Without conversations the labels fall back to
        // the platform names, which are, so a language switch becomes visible in them.
        f.store->mutateChats([&](auto &list) { list.clear(); });
        View v(QUrl(QStringLiteral("qrc:/Velloran/Usage/UsageModule.qml")));
        auto *usage = v.view.rootObject()->property("usage").value<UsageModel *>();
        QAbstractItemModelTester tester(usage, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QTRY_VERIFY(usage->count() > 0);
        const auto labels = [&] {
            QStringList out;
            for (QQuickItem *r : v.all("machineRow"))
                out << text(UiTest::itemsNamed(r, "machineLabel").value(0));
            return out;
        };
        // Only the first two rows are compared, the machines of Ann's section; the Mac is listed
        // once more under bob.
        QTRY_COMPARE(labels().mid(0, 2), (QStringList{"Local Mac", "Linux server"}));
        ClaudeAccountPanelModel panel;
        panel.setStore(f.store.get());
        // The panel has no view here; its signal shows that it would have its texts read again.
        // Exactly one is expected for one language switch.
        QSignalSpy panelTexts(&panel, &ClaudeAccountPanelModel::inputsChanged);

        f.store->setLanguage(AppLanguage::fromRawValue(QStringLiteral("de")).value());
        QTRY_COMPARE(labels().mid(0, 2), (QStringList{"Lokaler Mac", "Linux-Server"}));
        QCOMPARE(usage->clientLabel(0), QStringLiteral("Lokaler Mac"));
        QCOMPARE(panelTexts.count(), 1);
        ChatViewKit::shootBoth(v.view, QStringLiteral("usage_german"));
        f.store->setLanguage(AppLanguage::fromRawValue(QStringLiteral("en")).value());
        QTRY_COMPARE(labels().mid(0, 2), (QStringList{"Local Mac", "Linux server"}));
    }

    // The held-account card and the panel addressed to each machine; a machine
    // with no conversation gets a panel that sends nothing.
    void machineSheets()
    {
        UsageFleet f;
        auto two = makeServer(1000, 200, 18000000, 0, true);
        const qint64 ann2 = two->addUser(QStringLiteral("ann"));
        two->setHostStatus(QJsonObject{{"online", true}, {"platform", "macos"}, {"usage", QJsonObject{{"email", "Ann@x.io"}}}});
        host(*two).signIn = {true, QStringLiteral("Ann@x.io"), QStringLiteral("max"), QString()};
        // Bot 0 and no addChat: the store knows the server and its Mac but has no conversation
        // there, so there is nothing to send a control request through.
        f.addServer(2, *two, ann2, 0);
        QCoro::waitFor(f.store->refreshClaudeUsage());
        f.clearLogs();
        // Cleared on its own, as the fleet's clearLogs() covers only its two servers. It is not
        // cleared again, so the check near the end covers everything this server received during
        // the test.
        two->clearLogs();

        View v(QUrl(QStringLiteral("qrc:/Velloran/Usage/UsageModule.qml")));
        auto *usage = v.view.rootObject()->property("usage").value<UsageModel *>();
        QTRY_COMPARE(usage->count(), 2);
        auto sections = v.all("accountSection");
        // The rows are found once and clicked after several sheets have been opened and closed: 0
        // is the Mac, 1 the Linux machine, 2 the Mac of server 2.
        auto annMachines = UiTest::itemsNamed(sections[0], "machineRow");
        QCOMPARE(annMachines.size(), 3);
        QCOMPARE(text(UiTest::itemsNamed(annMachines[2], "machineLabel").value(0)), QStringLiteral("Local Mac"));

        // The Mac in bob's section: the account is held there.
        v.click(UiTest::itemsNamed(sections[1], "machineRow")[0]);
        QTRY_VERIFY(shown(v.find("heldCard")));
        QCOMPARE(text(v.find("managedTitle")), QStringLiteral("Web"));
        QCOMPARE(text(v.find("heldEmail")), QStringLiteral("bob@y.io"));
        QCOMPARE(text(v.find("heldOn")), QStringLiteral("Held on Web"));
        QVERIFY(text(v.find("heldSentence")).endsWith(QStringLiteral("The client's main sign-in stays Ann@x.io.")));
        QVERIFY(!v.find("accountPanel"));
        ChatViewKit::shootBoth(v.view, QStringLiteral("usage_held_card"));
        QTest::keyClick(&v.view, Qt::Key_Escape);
        QTRY_VERIFY(!usage->managingClient().isValid());

        // The Mac in Ann's section: the panel, through the primary's carrier, no "chatId".
        v.click(annMachines[0]);
        QTRY_VERIFY(shown(v.find("accountPanel")));
        QTRY_COMPARE(text(v.find("panelEmail")), QStringLiteral("Ann@x.io"));
        // Opening the panel makes one status check and nothing more. The held card before it sent
        // nothing, or its request would be in this list too.
        QCOMPARE(ops(*f.primary), QStringList{"authstatus"});
        QVERIFY(!controlRequests(*f.primary)[0].request.contains("chatId"));
        QVERIFY(shown(v.find("logoutButton")));
        v.click(v.find("closeManagedButton"));
        QTRY_VERIFY(!usage->managingClient().isValid());

        // The Linux machine: through "Ops" on server 1; the primary hears nothing.
        f.clearLogs();
        v.click(annMachines[1]);
        QTRY_COMPARE(text(v.find("panelEmail")), QStringLiteral("ann@X.io"));
        QCOMPARE(text(v.find("managedTitle")), QStringLiteral("Ops"));
        QCOMPARE(ops(*f.one), QStringList{"authstatus"});
        // The request travels in the conversation as server 1 numbers it, so the store's id has
        // been turned back into the server's own.
        QCOMPARE(controlRequests(*f.one)[0].carrier, f.rawOps);
        // A request sent to the wrong machine would read or change another machine's account, so
        // the silence of the primary matters as much as the answer from server 1.
        QVERIFY(authOps(*f.primary).isEmpty());
        QCOMPARE(text(v.find("footnote")), QStringLiteral("This changes the Claude account for every conversation on Ops."));
        v.click(v.find("closeManagedButton"));
        QTRY_VERIFY(!usage->managingClient().isValid());

        // Server 2 has no conversation: a panel that says so and sends nothing.
        f.clearLogs();
        v.click(annMachines[2]);
        QTRY_VERIFY(shown(v.find("unreachableText")));
        QCOMPARE(text(v.find("unreachableText")), QStringLiteral("Open a conversation on Local Mac first to reach its agent."));
        QVERIFY(!shown(v.find("signInButton")));
        QVERIFY(!shown(v.find("logoutButton")));
        // Gives a request sent by mistake time to arrive; checked at once, the empty lists would
        // prove little.
        QTest::qWait(50);
        QVERIFY(authOps(*f.primary).isEmpty());
        QVERIFY(authOps(*two).isEmpty());
        ChatViewKit::shootBoth(v.view, QStringLiteral("usage_unreachable_panel"));
        QTest::keyClick(&v.view, Qt::Key_Escape);
        QTRY_VERIFY(!usage->managingClient().isValid());

        // The Mac's own row still opens a working panel.
        v.click(annMachines[0]);
        QTRY_COMPARE(text(v.find("panelEmail")), QStringLiteral("Ann@x.io"));
    }

    // Done-when 5: the Mac's panel: checking, signed in, log out confirmed or
    // refused, the sign-in block and its Cancel.
    void panelSignInAndOut()
    {
        UsageFleet f;
        // A plan name with a hyphen, to show that each part gets a capital: "enterprise-plus"
        // becomes "Enterprise-Plus plan".
        host(*f.primary).signIn = {true, QStringLiteral("ann@example.com"), QStringLiteral("enterprise-plus"), QString()};
        // Holds the answer back for 300 ms so that the checking state can be seen and tested
        // before the reply ends it.
        f.primary->setRunnerSwitch({.op = "authstatus", .delayMs = 300});
        QTemporaryDir dir;
        // The panel is given neither a chatId nor a clientLabel, so it addresses the primary's
        // machine and its texts say "this Mac".
        View v(page(dir, "Panel.qml",
                    "AppBackground {\n ClaudeAccountContent {\n objectName: \"panel\"\n x: 16; y: 16; width: parent.width - 32\n }\n}\n"),
               QSize(460, 420));
        auto *vm = v.obj("panel")->property("vm").value<ClaudeAccountPanelModel *>();
        QVERIFY(vm);
        QVERIFY(shown(v.find("checkingText")));
        QCOMPARE(text(v.find("checkingText")), QStringLiteral("Checking…"));
        // Until the machine has answered, the panel does not know which of the two actions
        // applies, so it offers neither.
        QVERIFY(!shown(v.find("signInButton")) && !shown(v.find("logoutButton")));
        QTRY_VERIFY_WITH_TIMEOUT(!vm->loading(), 10000);
        QCOMPARE(text(v.find("panelEmail")), QStringLiteral("ann@example.com"));
        QCOMPARE(text(v.find("panelPlan")), QStringLiteral("Enterprise-Plus plan"));
        QCOMPARE(text(v.find("footnote")), QStringLiteral("This changes the Claude account for every conversation on this Mac."));
        ChatViewKit::shootBoth(v.view, QStringLiteral("usage_panel_signed_in"));
        f.primary->clearRunnerSwitches();

        // Log out, refused by the host.
        f.primary->setRunnerSwitch({.op = "authlogout", .mode = "raw", .raw = R"({"id":"$ID","kind":"r","ok":false})"});
        v.click(v.find("logoutButton"));
        QTRY_VERIFY(open(v.obj("logoutDialog")));
        QCOMPARE(v.obj("logoutDialog")->property("title").toString(), QStringLiteral("Log out of Claude on this Mac?"));
        ChatViewKit::shootBoth(v.view, QStringLiteral("usage_panel_logout_confirm"));
        v.click(v.find("confirmLogoutButton"));
        QTRY_COMPARE(text(v.find("panelError")), QStringLiteral("Logout failed. Try again."));
        QVERIFY(vm->loggedIn());
        f.primary->clearRunnerSwitches();

        // Log out, confirmed.
        v.click(v.find("logoutButton"));
        QTRY_VERIFY(open(v.obj("logoutDialog")));
        v.click(v.find("confirmLogoutButton"));
        // Only the host's confirmation signs the panel out, and it also clears the error left by
        // the refused attempt.
        QTRY_VERIFY(!vm->loggedIn());
        QVERIFY(!vm->hasError());
        QCOMPARE(text(v.find("signedOutText")), QStringLiteral("No Claude account is signed in on this Mac."));
        QVERIFY(shown(v.find("signInButton")));

        // Sign in: the block; a refused code; Cancel keeps the error text.
        v.click(v.find("signInButton"));
        QTRY_VERIFY(shown(v.find("signInBlock")));
        QVERIFY(shown(v.find("openLinkButton")));
        // The button needs a code; it is off while the field is empty and turns on after the
        // typing below.
        QVERIFY(!v.find("completeButton")->isEnabled());
        v.click(v.find("codeField"));
        UiTest::typeText(&v.view, QStringLiteral("000"));
        QTRY_VERIFY(v.find("completeButton")->isEnabled());
        ChatViewKit::shootBoth(v.view, QStringLiteral("usage_panel_sign_in_block"));
        // Return in the code field sends nothing; Tab to "Complete sign-in" and Return sends it.
        f.clearLogs();
        QTest::keyClick(&v.view, Qt::Key_Return);
        QTest::qWait(100);
        QVERIFY(ops(*f.primary).isEmpty());
        QVERIFY(KeyboardKit::tabTo(&v.view, QStringLiteral("completeButton")));
        QTest::keyClick(&v.view, Qt::Key_Return);
        QTRY_COMPARE(text(v.find("panelError")), QStringLiteral("Invalid code"));
        // A refused code stays in the field, so the user can correct it instead of pasting it
        // again.
        QCOMPARE(vm->code(), QStringLiteral("000"));
        v.click(v.find("cancelLoginButton"));
        QTRY_VERIFY(!shown(v.find("signInBlock")));
        // Cancel closes the sign-in block but does not erase the reason the last code was refused.
        QCOMPARE(text(v.find("panelError")), QStringLiteral("Invalid code"));

        // A good code signs in from the reply, with no new status check.
        v.click(v.find("signInButton"));
        QTRY_VERIFY(shown(v.find("signInBlock")));
        // Set before the code is sent, since the host's reply to a good code carries this address
        // and plan.
        host(*f.primary).nextEmail = QStringLiteral("carol@x.io");
        host(*f.primary).nextPlan = QStringLiteral("pro");
        vm->setCode(QStringLiteral("123456"));
        f.clearLogs();
        v.click(v.find("completeButton"));
        QTRY_VERIFY(vm->loggedIn());
        QCOMPARE(vm->email(), QStringLiteral("carol@x.io"));
        QCOMPARE(vm->planText(), QStringLiteral("Pro plan"));
        // The address and plan were taken from the reply itself: had the panel asked again,
        // "authstatus" would follow in this list.
        QCOMPARE(ops(*f.primary), QStringList{"authcode"});
    }

    // A machine's panel opened again while the machine is silent shows what the
    // machine last said, with "Checking…" while the check runs, and keeps it
    // when no answer comes; another machine knows nothing of it.
    void panelRemembersTheMachine()
    {
        UsageFleet f;
        QTemporaryDir dir;
        const QUrl mac = page(dir, "Mac.qml",
                              "AppBackground {\n ClaudeAccountContent {\n objectName: \"panel\"\n x: 16; y: 16; width: parent.width - 32\n }\n}\n");
        {
            View first(mac, QSize(460, 360));
            auto *vm = first.obj("panel")->property("vm").value<ClaudeAccountPanelModel *>();
            QTRY_VERIFY_WITH_TIMEOUT(!vm->loading(), 10000);
            QCOMPARE(vm->email(), QStringLiteral("Ann@x.io"));
        }
        f.primary->setRunnerSwitch({.op = "authstatus", .mode = "never"});
        View again(mac, QSize(460, 360));
        auto *vm = again.obj("panel")->property("vm").value<ClaudeAccountPanelModel *>();
        // Both at once: the check is running and the last known account is on screen, so the user
        // does not see a signed-out panel while waiting.
        QVERIFY(vm->loading());
        QVERIFY(shown(again.find("checkingText")));
        QVERIFY(shown(again.find("signedInLine")));
        QCOMPARE(text(again.find("panelEmail")), QStringLiteral("Ann@x.io"));
        QVERIFY(!shown(again.find("signedOutText")));
        ChatViewKit::shootBoth(again.view, QStringLiteral("usage_panel_rechecking"));
        // The machine never answers, so the check ends only when the polling gives up. No answer
        // is not the same as signed out, and the remembered account stays.
        QTRY_VERIFY_WITH_TIMEOUT(!vm->loading(), 10000);
        QVERIFY(shown(again.find("signedInLine")));
        QCOMPARE(text(again.find("panelEmail")), QStringLiteral("Ann@x.io"));
        QVERIFY(!shown(again.find("signedOutText")));

        // The Linux machine behind server 1 has never answered: nothing known.
        f.one->setRunnerSwitch({.op = "authstatus", .mode = "never"});
        const QUrl linux = page(dir, "Linux.qml",
                                "AppBackground {\n ClaudeAccountContent {\n objectName: \"panel\"\n x: 16; y: 16; width: parent.width - 32\n"
                                " chatId: " + QByteArray::number(f.Ops) + "; clientLabel: \"Ops\"\n }\n}\n");
        View other(linux, QSize(460, 360));
        auto *otherVm = other.obj("panel")->property("vm").value<ClaudeAccountPanelModel *>();
        // Checked before any answer could arrive: what is remembered belongs to one machine, so
        // the Mac's account must not appear here.
        QVERIFY(!otherVm->known());
        QVERIFY(!shown(other.find("signedInLine")));
        QTRY_VERIFY_WITH_TIMEOUT(!otherVm->loading(), 10000);
        QCOMPARE(text(other.find("signedOutText")), QStringLiteral("No Claude account is signed in on Ops."));
    }

    // Done-when 4: adding an account on the Mac.
    void addAccount()
    {
        UsageFleet f;
        // An earlier test may have left a link on the clipboard; emptied, it can only hold what
        // this test copies.
        QGuiApplication::clipboard()->clear();
        QTemporaryDir dir;
        View v(page(dir, "Add.qml", "AppBackground {\n AddClaudeAccountSheet { objectName: \"sheet\"; visible: true }\n}\n"),
               QSize(560, 460));
        auto *vm = v.obj("sheet")->property("vm").value<AddAccountModel *>();
        QVERIFY(vm);
        QCOMPARE(vm->step(), QStringLiteral("start"));
        QVERIFY(!shown(v.find("sheetError")) && !shown(v.find("sheetBusy")));
        // Opening the sheet sends nothing; the sign-in is requested only when the button is
        // pressed.
        QVERIFY(ops(*f.primary).isEmpty());
        ChatViewKit::shootBoth(v.view, QStringLiteral("usage_add_start"));

        v.click(v.find("startSignInButton"));
        QTRY_COMPARE(vm->step(), QStringLiteral("code"));
        // Adding an account uses "acctlogin", not the "auth" operations of the panel that change
        // the machine's main sign-in.
        QCOMPARE(ops(*f.primary), QStringList{"acctlogin"});
        QVERIFY(shown(v.find("openLinkButton")));
        QVERIFY(!v.find("completeButton")->isEnabled());
        QCOMPARE(v.find("codeField")->property("placeholderText").toString(), QStringLiteral("Paste code"));
        v.click(v.find("openLinkButton"));
        QCOMPARE(opener->opened.size(), 1);
        // The link that was opened must be the one the host sent, and its web scheme is what lets
        // it be opened at all.
        QCOMPARE(opener->opened[0].toString(), vm->loginURL());
        QCOMPARE(opener->opened[0].scheme(), QStringLiteral("http"));

        // Spaces alone keep the button off; the code goes with its tab and space.
        v.click(v.find("codeField"));
        UiTest::typeText(&v.view, QStringLiteral("  "));
        QVERIFY(!v.find("completeButton")->isEnabled());
        // Set on the model because the tab key would move the focus. The button looks at the code
        // without its surrounding space, but the code is sent exactly as entered, as the request
        // checked below shows.
        vm->setCode(QStringLiteral("\t99 "));
        QTRY_VERIFY(v.find("completeButton")->isEnabled());
        // Return in the code field does not send the code, so the list still holds only the login
        // request.
        QTest::keyClick(&v.view, Qt::Key_Return);
        QCOMPARE(ops(*f.primary), QStringList{"acctlogin"});
        ChatViewKit::shootBoth(v.view, QStringLiteral("usage_add_code_step"));
        v.click(v.find("completeButton"));
        QTRY_COMPARE(text(v.find("sheetError")), QStringLiteral("Invalid code"));
        QCOMPARE(controlRequests(*f.primary).last().request.value("code").toString(), QStringLiteral("\t99 "));
        QCOMPARE(vm->code(), QStringLiteral("\t99 "));
        // A wrong code leaves the sheet at the same step with the code kept, ready for another
        // try.
        QCOMPARE(vm->step(), QStringLiteral("code"));

        // Copy link: "Copied!" for 2 s after the first of two presses.
        v.click(v.find("copyLinkButton"));
        QCOMPARE(QGuiApplication::clipboard()->text(), vm->loginURL());
        QCOMPARE(text(v.find("copyLinkButton")), QStringLiteral("Copied!"));

        // The right code: done, after a refresh that brings the new account in.
        host(*f.primary).nextEmail = QStringLiteral("new@x.io");
        // The new status must be in place before the code is sent, because the sheet refreshes by
        // itself after a successful reply and reads it then.
        f.primary->setHostStatus(QJsonObject{{"online", true},
                                             {"platform", "macos"},
                                             {"usage", QJsonObject{{"email", "Ann@x.io"}}},
                                             {"accounts", QJsonArray{QJsonObject{{"email", "bob@y.io"}},
                                                                     QJsonObject{{"email", "new@x.io"}}}}});
        vm->setCode(QStringLiteral("123456"));
        v.click(v.find("completeButton"));
        QTRY_COMPARE(vm->step(), QStringLiteral("done"));
        QCOMPARE(text(v.find("doneText")),
                 QStringLiteral("Signed in as new@x.io — you can now assign this account to any conversation."));
        // The "done" step can show while the refresh is still running. The store is asked for the
        // new account only after the sheet is no longer busy.
        QTRY_VERIFY(!vm->busy());
        QVERIFY(f.store->knownAccountEmails().contains(QStringLiteral("new@x.io")));
        ChatViewKit::shootBoth(v.view, QStringLiteral("usage_add_done"));
    }

    // A link of another scheme is only copied; no reply to start shows the start failure.
    void addAccountOddLinks()
    {
        UsageFleet f;
        QGuiApplication::clipboard()->clear();
        AddAccountModel vm;
        vm.setStore(f.store.get());
        // Fewer polls make the silent host give up sooner; cleanup() sets the count back to 75.
        Timing::instance().ccReplyPolls = 4;
        f.primary->setRunnerSwitch({.op = "acctlogin", .mode = "never"});
        vm.start();
        QTRY_VERIFY(!vm.busy());
        QCOMPARE(vm.error(), QStringLiteral("Couldn't start sign-in. Make sure the Mac is awake and try again."));
        QCOMPARE(vm.step(), QStringLiteral("start"));
        f.primary->clearRunnerSwitches();
        for (const QString &link : {QStringLiteral("file:///etc/passwd"), QStringLiteral("velloran://x"),
                                    QStringLiteral("javascript:alert(1)")}) {
            f.primary->setRunnerSwitch({.op = "acctlogin", .mode = "raw",
                                        .raw = QStringLiteral(R"({"id":"$ID","kind":"r","url":"%1","loginId":"L9"})").arg(link)});
            // A new model for each link, so that each one begins at the "start" step with nothing
            // left from the link before.
            AddAccountModel m;
            m.setStore(f.store.get());
            m.start();
            QTRY_COMPARE(m.step(), QStringLiteral("code"));
            // The link is kept unchanged and can still be copied. What is refused is opening it:
            // openLink() returns false, and the recorder checked after the loop must have received
            // nothing.
            QCOMPARE(m.loginURL(), link);
            QVERIFY(!m.canOpenLink());
            QVERIFY(!m.openLink());
            m.copyLink();
            QCOMPARE(QGuiApplication::clipboard()->text(), link);
            f.primary->clearRunnerSwitches();
        }
        QVERIFY(opener->opened.isEmpty());
    }

    // Each "Copy link" press schedules its own reset: after two presses 1.5 s
    // apart, "Copied!" ends 2 s after the first.
    void copiedEndsTwoSecondsAfterFirstPress()
    {
        UsageFleet f;
        AddAccountModel sheet;
        sheet.setStore(f.store.get());
        ClaudeAccountPanelModel panel;
        panel.setStore(f.store.get());
        sheet.start();
        panel.startLogin();
        // Both logins have to finish on the real clock, because after the virtual one is installed
        // time moves only through advance().
        QTRY_VERIFY(!sheet.loginURL().isEmpty() && panel.signingIn());
        Timing virtualTime;
        virtualTime.setVirtual(true);
        Timing::install(&virtualTime);
        sheet.copyLink();
        panel.copyLink();
        // Presses at 0 and 1500 ms. The text is still "Copied!" at 1999 ms and gone at 2000. If
        // the second press restarted the time, it would last until 3500.
        virtualTime.advance(1500ms);
        sheet.copyLink();
        panel.copyLink();
        QVERIFY(sheet.copied() && panel.copied());
        virtualTime.advance(499ms);
        QVERIFY(sheet.copied() && panel.copied());
        virtualTime.advance(1ms);
        QVERIFY(!sheet.copied() && !panel.copied());
        // The virtual clock is a local variable, so it must be taken out again before it is
        // destroyed.
        Timing::install(nullptr);
    }

    // The loop refreshes when the tab shows, again 20 s after each refresh
    // ended, and not after the tab is left.
    void refreshLoop()
    {
        UsageFleet f;
        Timing virtualTime;
        virtualTime.setVirtual(true, QDateTime(QDate(2025, 1, 1), QTime(12, 0), Qt::UTC));
        Timing::install(&virtualTime);
        {
            UsageModel usage;
            usage.setStore(f.store.get());
            QAbstractItemModelTester tester(&usage, QAbstractItemModelTester::FailureReportingMode::QtTest);
            // One request for the host status on the primary counts as one refresh. The fleet
            // cleared the log after its own refresh, so the count starts at 0.
            const auto polls = [&] { return int(HostTest::gets(*f.primary, "api/claude/host").size()); };
            QSignalSpy ended(usage.loop(), &ViewLoop::cycleEnded);
            usage.setActive(true);
            QTRY_COMPARE(ended.size(), 1);
            QCOMPARE(polls(), 1);
            QCOMPARE(usage.now(), virtualTime.now());
            // 19 s after the first refresh nothing may be sent; one second more completes the 20 s
            // and brings the second.
            virtualTime.advance(19s);
            // Real time, not virtual: a request made too early needs a moment to reach the server
            // before its absence can be checked.
            QTest::qWait(30);
            QCOMPARE(polls(), 1);
            virtualTime.advance(1s);
            QTRY_COMPARE(ended.size(), 2);
            QCOMPARE(polls(), 2);
            // The clock ticks every 30 s on its own.
            virtualTime.advance(10s);
            QCOMPARE(usage.now(), virtualTime.now());
            // Three times the interval passes with the tab left, and the count stays at 2. Showing
            // the tab again refreshes at once, without waiting for the rest of an interval.
            usage.setActive(false);
            virtualTime.advance(60s);
            QTest::qWait(30);
            QCOMPARE(polls(), 2);
            usage.setActive(true);
            QTRY_COMPARE(ended.size(), 3);
        }
        Timing::install(nullptr);
    }

    // The tab in the whole window, as the shell shows it in its left column.
    void inTheWindow()
    {
        UiTest::Shell shell;
        shell.signIn(QStringLiteral("ann"));
        const QDateTime now = Timing::instance().now();
        // Two windows are reported here, five hours and seven days, and each gets a card of its
        // own. The refresh runs before the shell is loaded, so the account is known when the tab
        // opens.
        shell.server->setHostStatus(QJsonObject{
            {"online", true},
            {"platform", "macos"},
            {"usage", QJsonObject{{"email", "ann@x.io"},
                                  {"fiveHour", QJsonObject{{"utilization", 63}, {"resets_at", rfc3339(now.addSecs(3 * 3600))}}},
                                  {"sevenDay", QJsonObject{{"utilization", 20}, {"resets_at", rfc3339(now.addDays(3))}}}}}});
        QCoro::waitFor(shell.store->refreshClaudeUsage());
        QVERIFY(shell.load());
        shell.store->setSection(AppSection::usage);
        QTRY_VERIFY(shell.find(QStringLiteral("accountSection")));
        QTRY_COMPARE(text(shell.find(QStringLiteral("sectionTitle"))), QStringLiteral("ann@x.io"));
        QTRY_COMPARE(UiTest::itemsNamed(shell.window->contentItem(), QStringLiteral("usageCard")).size(), 2);
        QVERIFY(UiTest::saveShot(*shell.window, QStringLiteral("usage_window_light")));
        Theme::instance()->setDesign(QStringLiteral("Grey"));
        QTest::qWait(30);
        QVERIFY(UiTest::saveShot(*shell.window, QStringLiteral("usage_window_dark")));
        // The theme is shared by the whole process, so the default design is set again for the
        // tests that follow.
        Theme::instance()->setDesign(QString());
    }

    // Done-when 6: no host status anywhere: the heading, "Add account" and the empty view.
    void emptyTab()
    {
        UsageFleet f(false, false);
        View v(QUrl(QStringLiteral("qrc:/Velloran/Usage/UsageModule.qml")), QSize(320, 600));
        auto *usage = v.view.rootObject()->property("usage").value<UsageModel *>();
        // The count is 0 from the start, so checking at once would prove nothing; the wait lets a
        // refresh started by the tab come back first.
        QTest::qWait(30);
        QCOMPARE(usage->count(), 0);
        QCOMPARE(text(v.find("usageHeading")), QStringLiteral("AI Usage"));
        QVERIFY(shown(v.find("addAccountButton")));
        QVERIFY(shown(v.find("usageEmpty")));
        QCOMPARE(text(v.find("emptyTitle")), QStringLiteral("No usage data yet"));
        QVERIFY(v.all("accountSection").isEmpty());
        ChatViewKit::shootBoth(v.view, QStringLiteral("usage_empty"));

        // Keyboard: with the screen focused, "Add account" has the focus; Space
        // opens the sheet, Escape closes it.
        v.view.rootObject()->forceActiveFocus();
        QTRY_VERIFY(v.find("addAccountButton")->hasActiveFocus());
        QTest::keyClick(&v.view, Qt::Key_Space);
        QTRY_VERIFY(usage->addingAccount());
        QTest::keyClick(&v.view, Qt::Key_Escape);
        QTRY_VERIFY(!usage->addingAccount());
    }

private:
    // Shared with ExternalOpener between init() and cleanup(), and kept here so that the tests can
    // read what was opened.
    std::shared_ptr<RecordingOpener> opener = std::make_shared<RecordingOpener>();
};

int main(int argc, char **argv)
{
    // Must come before the first date conversion. The expected times, such as "Resets 2:59 PM" for
    // 14:59 UTC, are local times and hold only when the local zone is UTC. That is why the test
    // has its own main function.
    qputenv("TZ", "UTC");
    QGuiApplication app(argc, argv);
    TstUsageUi test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_usage_ui.moc"
