// The Machines and Monitor tabs in the whole window over a real Store signed in
// to the local chat server, whose health listener serves the watched sites and
// whose capture stand-in draws the thumbnails: the machines with their lights
// and identity lines, a site selected and its detail, Refresh, and the Monitor's
// rows, without a QML warning, as light and dark pictures.
#include "KeyboardKit.h"
#include "UiTestKit.h"

#include "MachinesModel.h"
#include "MonitorModel.h"
#include "RemoteImage.h"

#include "models/BuildConfig.h"
#include "platform/SiteThumbnails.h"

#include <QAbstractItemModelTester>
#include <QColor>
#include <QQmlComponent>
#include <QQuickView>

namespace {

// Gives an empty string for a null object, so a missing item shows up as a failed comparison and
// not as a crash.
QString text(QObject *o)
{
    return o ? o->property("text").toString() : QString();
}

// The items named `name` below `root` that are shown, in item order.
QList<QQuickItem *> shownNamed(QQuickItem *root, const QString &name)
{
    // isVisible() is the effective state: an item inside a hidden parent is left out too, though
    // one that is merely scrolled out of sight is not.
    QList<QQuickItem *> out;
    for (QQuickItem *item : UiTest::itemsNamed(root, name))
        if (item->isVisible())
            out << item;
    return out;
}

// Keeps one entry per item, empty texts included, so two lists read from the same rows can be
// matched by index.
QStringList textsOf(const QList<QQuickItem *> &items)
{
    QStringList out;
    for (QQuickItem *item : items)
        out << text(item);
    return out;
}

// The shown item named `name` below `root` whose text is `value`.
QQuickItem *withText(QQuickItem *root, const QString &name, const QString &value)
{
    // The first match wins. Null for no match lets callers use the result as a condition to wait
    // on.
    for (QQuickItem *item : shownNamed(root, name))
        if (text(item) == value)
            return item;
    return nullptr;
}

// Counts over the whole log of the health listener, so callers compare a count from before an
// action with one from after it. Each comparison adds 0 or 1. Logged paths have no leading slash:
// "shop" is looked up as "health/shop".
int healthGets(const LocalServer &server, const QString &site)
{
    int n = 0;
    for (const auto &e : server.healthRequestLog())
        n += e.event == QLatin1String("request") && e.method == "GET" && e.path == QStringLiteral("health/") + site;
    return n;
}

// The same kind of count over the chat server's own log, which is separate from the health log,
// and for requests of whatever method.
int requests(const LocalServer &server, const QString &path)
{
    int n = 0;
    for (const auto &e : server.requestLog())
        n += e.event == QLatin1String("request") && e.path == path;
    return n;
}

// The whole window in the light design, then in the grey (dark) one.
void shootBoth(QQuickWindow &window, const QString &name)
{
    QTest::qWait(500);  // the thumbnail's fade
    QVERIFY(UiTest::saveShot(window, name + QStringLiteral("_light")));
    Theme::instance()->setDesign(QStringLiteral("Grey"));
    QTest::qWait(100);
    QVERIFY(UiTest::saveShot(window, name + QStringLiteral("_dark")));
    Theme::instance()->setDesign(QString());
    QTest::qWait(50);
}

// What the health listener answers for Shop. The window test reads these values back: today 42
// becomes "42 today" in the list and "42" in the detail, the backup kind becomes "S3 (no SQL DB)",
// the commit ends up in the thumbnail's address, and the two custom entries become the SSL and
// Dashboard rows of the Monitor.
const QJsonObject kShopHealth{
    {"ok", true},
    {"service", "shop"},
    {"time", "2026-01-01T00:00:00Z"},
    {"uptimeSeconds", 7200},
    {"version", QJsonObject{{"commit", "abc123"}}},
    {"env", "production"},
    {"visitors", QJsonObject{{"today", 42}}},
    {"backup", QJsonObject{{"kind", "s3"}}},
    {"custom", QJsonArray{QJsonObject{{"label", "SSL"}, {"kind", "check"}, {"ok", true}, {"value", "expires in 60d"}},
                          QJsonObject{{"label", "Dashboard"}, {"kind", "link"}, {"url", "http://127.0.0.1:8391/demo-site/"}}}}};

} // namespace

class TstFleetUi : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this after each test function, a failed one too, so a capture address set by
    // one test does not reach the next.
    void cleanup() { Config::setCaptureBaseForTesting(QString()); }

    // A thumbnail the app renders itself is cut to the card's rounded corners,
    // as a fetched one is.
    void renderedThumbnailHasRoundedCorners()
    {
        // Answers before request() returns, with a picture of exactly the view's size, so that no
        // scaling blurs the pixels compared below.
        struct Solid : SiteThumbnailRenderer {
            void request(const QString &, std::function<void(QImage)> done) override
            {
                QImage image(160, 100, QImage::Format_ARGB32_Premultiplied);
                image.fill(Qt::red);
                done(image);
            }
        } solid;
        // The shared renderer is a plain pointer to a local object, so it is taken back once the
        // picture has been grabbed.
        SiteThumbnailRenderer::setShared(&solid);
        QQuickView view;
        view.engine()->addImportPath(QStringLiteral("qrc:/"));
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.resize(160, 100);
        QQmlComponent component(view.engine());
        // The white rectangle behind the thumbnail is what shows where a corner is cut away. The
        // URL only gives the inline text a base address.
        component.setData(R"(
            import QtQuick
            import Velloran.Fleet
            Rectangle {
                color: "white"
                SiteThumbnailView { objectName: "shot"; anchors.fill: parent; radius: 12; source: "sitethumb:x" }
            })", QUrl(QStringLiteral("qrc:/thumbnail.qml")));
        QQuickItem *root = qobject_cast<QQuickItem *>(component.create());
        QVERIFY2(root, qPrintable(component.errorString()));
        // Puts the item built from the inline text into the view as its root, as loading a file
        // would have done.
        view.setContent(QUrl(), &component, root);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTRY_VERIFY(root->findChild<QQuickItem *>(QStringLiteral("shot"))->property("ready").toBool());
        QTest::qWait(50);
        const QImage shot = view.grabWindow();
        SiteThumbnailRenderer::setShared(nullptr);
        QVERIFY(UiTest::saveShot(view, QStringLiteral("fleet_rendered_thumbnail")));
        // The centre and the middle of the top edge stay red, so the white corners below can't
        // come from an inset or a missing picture.
        QCOMPARE(shot.pixelColor(80, 50), QColor(Qt::red));
        QCOMPARE(shot.pixelColor(80, 0), QColor(Qt::red));
        // The point (2, 2) tells a round cut from a bare missing corner pixel: its middle (2.5,
        // 2.5) is about 13.4 from the arc's centre (12, 12), which is more than the radius of 12,
        // so it must be white.
        for (const QPoint corner : {QPoint(0, 0), QPoint(159, 0), QPoint(0, 99), QPoint(159, 99), QPoint(2, 2)})
            QCOMPARE(shot.pixelColor(corner), QColor(Qt::white));
    }

    // One long scenario in which later steps build on earlier ones: the sites and the host's
    // status are in place before the window loads, Shop stays selected for the pictures, and the
    // request counts and opened links add up over the whole run.
    void machinesAndMonitorInTheWindow()
    {
        UiTest::Shell shell;
        // An empty result means the listener started. Port 0 lets the system choose a free port,
        // so the address is read back from healthBaseUrl() below.
        QVERIFY(shell.server->startHealth(QStringLiteral("127.0.0.1"), 0).isEmpty());
        shell.server->setSiteHealth(QStringLiteral("shop"), kShopHealth);
        // Captures are pointed at the chat server itself, which is why the thumbnail's request can
        // be looked up in its request log further down.
        Config::setCaptureBaseForTesting(shell.base() + QStringLiteral("/capture/"));
        // Cron's health address uses this port, whose refused connection gives the "Offline"
        // states below. The object is kept until the test ends because Cron is checked again on
        // Refresh.
        const LocalServer::RefusedPort closed;
        QVERIFY(closed.port() > 0);
        // Ann's agent session "Web" on the primary server: a conversation row under the Mac.
        const qint64 ann = shell.server->addUser(QStringLiteral("ann"));
        const qint64 web = shell.server->addUser(QStringLiteral("Web"), true);
        shell.server->createDirect(ann, web);
        // Set before the refresh below, which brings the online state and the name "studio-mac"
        // into the store.
        shell.server->setHostStatus(QJsonObject{{"online", true}, {"mac", "studio-mac"}});
        shell.signIn(QStringLiteral("ann"));
        // Runs the event loop until the coroutine is done, so the host's state can be checked
        // right after it without retrying.
        QCoro::waitFor(shell.store->refreshClaudeUsage());
        QVERIFY(shell.store->claudeHostOnline());

        const QString healthBase = shell.server->healthBaseUrl().toString();
        FleetProject shop{.name = QStringLiteral("Shop"), .healthURL = healthBase + QStringLiteral("health/shop"),
                          .server = QStringLiteral("OVH · 51.1.2.3")};
        shop.repo = QStringLiteral("example.org/acme/shop.git");
        // Cron has no server text, so its identity line is expected to show the host of its
        // address, 127.0.0.5.
        const FleetProject cron{.name = QStringLiteral("Cron"),
                                .healthURL = QStringLiteral("http://127.0.0.5:%1/health/cron").arg(closed.port())};
        shell.store->addFleetProject(shop);
        shell.store->addFleetProject(cron);
        QCOMPARE(shell.store->fleetProjects().size(), 2);

        QVERIFY(shell.load());
        shell.window->resize(1000, 700);
        QTRY_VERIFY(shell.find(QStringLiteral("selectPlaceholder")));
        // The content item takes the new size only when the resize event has been handled, so the
        // width is waited for before anything is clicked.
        QTRY_COMPARE(shell.window->contentItem()->width(), 1000.0);
        QTest::qWait(300);  // the columns settle at the new width
        UiTest::click(shell.window, shell.find(QStringLiteral("tabFleet")));
        QTRY_COMPARE(shell.store->section(), AppSection(AppSection::fleet));
        QTRY_VERIFY(shell.find(QStringLiteral("machinesList")));
        QQuickItem *list = shell.find(QStringLiteral("machinesList"));
        // The cast gives null if the list is bound to some other kind of model, which the next
        // check reports.
        auto *machines = qobject_cast<MachinesModel *>(list->property("model").value<QObject *>());
        QVERIFY(machines);
        // Checks the model's signals and indexes at each change from here to the end of the test,
        // so the selection and the refresh are covered as well.
        QAbstractItemModelTester machinesTester(machines, QAbstractItemModelTester::FailureReportingMode::QtTest);

        // Two server machines in site order, then the Mac; each site row gets its
        // check's word once the health listener answers (or the port refuses).
        QTRY_COMPARE(textsOf(shownNamed(list, QStringLiteral("siteName"))), QStringList({"Shop", "Cron"}));
        QTRY_VERIFY(withText(list, QStringLiteral("siteWord"), QStringLiteral("42 today")));
        QTRY_VERIFY(withText(list, QStringLiteral("siteWord"), QStringLiteral("Offline")));
        // Read from the configuration, because the Mac's line shows the host of whatever server
        // address is in use.
        const QString macHost = QUrl(Config::macServer()).host();
        QTRY_COMPARE(textsOf(shownNamed(list, QStringLiteral("machineIdentity"))),
                     QStringList({"VPS · OVH · 51.1.2.3", "VPS · 127.0.0.5", "Mac · studio-mac · " + macHost}));
        QCOMPARE(textsOf(shownNamed(list, QStringLiteral("siteAddress"))), QStringList({"127.0.0.1", "127.0.0.5"}));
        // In the order of the identity lines above: Shop's machine, Cron's machine, the Mac. An
        // unreachable site turns its light grey, not red.
        const auto lights = shownNamed(list, QStringLiteral("machineLight"));
        QCOMPARE(lights.size(), 3);
        QTRY_COMPARE(lights[0]->property("color").value<QColor>(), Theme::instance()->green());
        QCOMPARE(lights[1]->property("color").value<QColor>(), Theme::instance()->systemGray());
        QCOMPARE(lights[2]->property("color").value<QColor>(), Theme::instance()->green());
        QCOMPARE(text(shownNamed(list, QStringLiteral("macName")).value(0)), QStringLiteral("studio-mac"));
        QTRY_COMPARE(textsOf(shownNamed(list, QStringLiteral("conversationTitle"))), QStringList({"Web"}));
        // Nothing is selected yet, so the detail column still shows its placeholder.
        QVERIFY(shell.find(QStringLiteral("fleetPlaceholder"))->isVisible());

        // A click on "Shop" selects it; the detail column shows its detail.
        UiTest::click(shell.window, withText(list, QStringLiteral("siteName"), QStringLiteral("Shop")));
        QTRY_VERIFY(shell.store->selectedMachine() == MachineSelection::site(shop.id));
        QTRY_VERIFY(shell.find(QStringLiteral("fleetDetailView")));
        QQuickItem *detail = shell.find(QStringLiteral("fleetDetailView"));
        QTRY_COMPARE(text(UiTest::findObject(detail, QStringLiteral("statusWord"))), QStringLiteral("Online"));
        QTRY_VERIFY(text(UiTest::findObject(detail, QStringLiteral("verifiedText"))).startsWith(QStringLiteral("Verified ")));
        QCOMPARE(text(UiTest::findObject(detail, QStringLiteral("siteTitle"))), QStringLiteral("Shop"));
        QCOMPARE(text(UiTest::findObject(detail, QStringLiteral("serverButtonText"))), QStringLiteral("OVH · 51.1.2.3"));
        // Labels and values are matched by position, hence the check that both lists have the same
        // length. If a label is missing, indexOf gives -1 and value(-1) an empty string, so the
        // comparison fails without reading outside the list.
        const QStringList labels = textsOf(shownNamed(detail, QStringLiteral("infoLabel")));
        const QStringList values = textsOf(shownNamed(detail, QStringLiteral("infoValue")));
        QCOMPARE(labels.size(), values.size());
        QCOMPARE(values.value(labels.indexOf("Visitors today")), QStringLiteral("42"));
        QCOMPARE(values.value(labels.indexOf("Version")), QStringLiteral("abc123"));
        QCOMPARE(values.value(labels.indexOf("Backup")), QStringLiteral("S3 (no SQL DB)"));
        QCOMPARE(values.value(labels.indexOf("Environment")), QStringLiteral("production"));
        // The row shows only the last part of the repository address, without ".git":
        // example.org/acme/shop.git becomes "shop".
        QCOMPARE(values.value(labels.indexOf("Git")), QStringLiteral("shop"));
        // The thumbnail comes from the capture stand-in, keyed by the commit.
        QTRY_COMPARE_WITH_TIMEOUT(UiTest::findObject(detail, QStringLiteral("thumbnailImage"))->property("status").toInt(),
                                  int(RemoteImage::Ready), 10000);
        // Whole division by 21600 seconds gives a number that changes every six hours: 1706400000
        // to 1706421599 all give 79000, and the next second gives 79001. The app's request has to
        // fall in the same period as this line.
        const QString period = QString::number(QDateTime::currentSecsSinceEpoch() / 21600);
        // The site's address is one path segment of the capture address, so its slashes are
        // written as %2F. The site's root is captured, not its health path. The cb value joins the
        // commit and the period, so either one changing gives a new address.
        const QByteArray capture = "/capture/http:%2F%2F127.0.0.1:" + QByteArray::number(shell.server->healthBaseUrl().port())
                                   + "?w=1280&h=800&cb=abc123-" + period.toLatin1();
        bool captured = false;
        // Compares the raw target, with the escapes and the query string, not the decoded path.
        for (const auto &e : shell.server->requestLog())
            captured |= e.target == capture;
        QVERIFY2(captured, capture.constData());
        // The picture is cut to the frame's rounded corners.
        {
            QQuickItem *shot = qobject_cast<QQuickItem *>(UiTest::findObject(detail, QStringLiteral("thumbnail")));
            QTest::qWait(600);  // the fade
            // The grabbed picture is in device pixels and item positions are not, so each point is
            // multiplied by the ratio: at a ratio of 2, (10, 20) is read at (20, 40).
            const QImage window = shell.window->grabWindow();
            const qreal dpr = window.devicePixelRatio();
            const QRectF box = shot->mapRectToScene(QRectF(0, 0, shot->width(), shot->height()));
            const auto at = [&](QPointF p) { return window.pixelColor((p * dpr).toPoint()); };
            const QColor blue(0x2b, 0x5d, 0x8c);
            const auto isBlue = [&](const QColor &c) {
                return qAbs(c.red() - blue.red()) < 24 && qAbs(c.green() - blue.green()) < 24
                       && qAbs(c.blue() - blue.blue()) < 24;
            };
            // Half way down the left side, 14 in from the edge, a point lies clear of the rounded
            // corners and must show the picture.
            QVERIFY2(isBlue(at(box.topLeft() + QPointF(14, box.height() / 2))), qPrintable(at(box.center()).name()));
            // The points are moved slightly inwards because the right and bottom edges of the box
            // already belong to the next pixel.
            for (const QPointF corner : {box.topLeft() + QPointF(0.5, 0.5), box.topRight() + QPointF(-1, 0.5),
                                         box.bottomLeft() + QPointF(0.5, -1), box.bottomRight() + QPointF(-1, -1)})
                QVERIFY2(!isBlue(at(corner)), qPrintable(at(corner).name()));
        }
        // The selected row has the accent tint.
        QQuickItem *shopRow = withText(list, QStringLiteral("siteName"), QStringLiteral("Shop"));
        // Climbs from the name label to the direct child of the list's content item, the row
        // itself, which carries the "selected" property. Should the label be missing, the loop
        // ends with null and the check below fails.
        while (shopRow && shopRow->parentItem() != list->property("contentItem").value<QQuickItem *>())
            shopRow = shopRow->parentItem();
        QVERIFY(shopRow && shopRow->property("selected").toBool());
        shootBoth(*shell.window, QStringLiteral("fleet_window_machines"));

        // Refresh checks every site once more and asks for the hosts' status.
        const int shopBefore = healthGets(*shell.server, QStringLiteral("shop"));
        const int hostBefore = requests(*shell.server, QStringLiteral("api/claude/host"));
        UiTest::click(shell.window, shell.find(QStringLiteral("refreshButton")));
        QTRY_VERIFY(healthGets(*shell.server, QStringLiteral("shop")) > shopBefore);
        QTRY_VERIFY(requests(*shell.server, QStringLiteral("api/claude/host")) > hostBefore);
        // Checked without waiting: the earlier word must still stand right after the new check was
        // sent.
        QVERIFY(withText(list, QStringLiteral("siteWord"), QStringLiteral("42 today")));  // not back to "…"

        // Monitor: one section per site, Shop's checks and monitors, Cron's failure.
        UiTest::click(shell.window, shell.find(QStringLiteral("tabMonitor")));
        QTRY_COMPARE(shell.store->section(), AppSection(AppSection::monitor));
        QTRY_VERIFY(shell.find(QStringLiteral("monitorList")));
        QQuickItem *monitorList = shell.find(QStringLiteral("monitorList"));
        auto *monitor = qobject_cast<MonitorModel *>(monitorList->property("model").value<QObject *>());
        QVERIFY(monitor);
        // The Monitor has a model of its own, so it gets its own tester.
        QAbstractItemModelTester monitorTester(monitor, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QTRY_COMPARE(textsOf(shownNamed(monitorList, QStringLiteral("monitorSection"))), QStringList({"Shop", "Cron"}));
        // The first five labels are Shop's and the last "Uptime" is Cron's, so index 5 below is
        // the failed check. The value at index 2, for the last deploy, is not compared.
        QTRY_COMPARE(textsOf(shownNamed(monitorList, QStringLiteral("monitorLabel"))),
                     QStringList({"Uptime", "Visitors today", "Last deploy", "SSL", "Dashboard", "Uptime"}));
        const QStringList shown = textsOf(shownNamed(monitorList, QStringLiteral("monitorValue")));
        QCOMPARE(shown.value(0), QStringLiteral("Online"));
        QCOMPARE(shown.value(1), QStringLiteral("42"));
        QCOMPARE(shown.value(3), QStringLiteral("expires in 60d"));
        // A link row has no value of its own and shows the word "Open" there.
        QCOMPARE(shown.value(4), QStringLiteral("Open"));
        QCOMPARE(shown.value(5), QStringLiteral("Serveur injoignable"));
        QQuickItem *failure = shownNamed(monitorList, QStringLiteral("monitorValue")).value(5);
        // Comparing rgb() leaves out the alpha and the way each QColor stores its channels.
        QCOMPARE(failure->property("color").value<QColor>().rgb(), Theme::instance()->redText().rgb());
        QVERIFY(shell.find(QStringLiteral("monitorPlaceholder")));
        shootBoth(*shell.window, QStringLiteral("fleet_window_monitor"));

        // The link row opens its address outside the app.
        UiTest::click(shell.window, withText(monitorList, QStringLiteral("monitorLabel"), QStringLiteral("Dashboard")));
        // Before the opener has been called, value(0) is an empty URL, so this simply waits for
        // the first entry.
        QTRY_COMPARE(shell.opener->opened.value(0).toString(), QStringLiteral("http://127.0.0.1:8391/demo-site/"));

        // Tab reaches it from Refresh, the only row that takes Tab, with its ring;
        // Return opens it too.
        shell.find(QStringLiteral("refreshButton"))->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(shell.window, Qt::Key_Tab);
        QQuickItem *link = shell.window->activeFocusItem();
        // Focus lands on the row, not on its text, so the row is recognised by the label inside
        // it.
        QVERIFY(link && link->isAncestorOf(withText(monitorList, QStringLiteral("monitorLabel"), QStringLiteral("Dashboard"))));
        QVERIFY(KeyboardKit::ringAround(shell.window, link));
        shootBoth(*shell.window, QStringLiteral("fleet_window_monitor_link_focus"));
        QTest::keyClick(shell.window, Qt::Key_Return);
        // The first entry is from the click above and the second from Return.
        QTRY_COMPARE(shell.opener->opened.size(), 2);
        QCOMPARE(shell.opener->opened.value(1).toString(), QStringLiteral("http://127.0.0.1:8391/demo-site/"));
    }
};

// Written out in place of QTEST_MAIN so that the time zone is set before the application object
// exists. Texts made from local time then don't depend on the machine the test runs on.
int main(int argc, char **argv)
{
    qputenv("TZ", "UTC");
    QGuiApplication app(argc, argv);
    TstFleetUi test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_fleet_ui.moc"
