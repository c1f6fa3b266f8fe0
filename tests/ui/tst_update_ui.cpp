// The update front ends on screen: the App updates section over a real
// UpdateSectionModel, and the menu command's alerts in the whole window, both
// against the local server's update feed over loopback TLS.
#include "QmlPlugins.h"
#include "UiTestKit.h"
#include "UpdateTestKit.h"

#include "IconProvider.h"
#include "MacUpdater.h"
#include "QmlAlertPresenter.h"
#include "Theme.h"
#include "UpdateSectionModel.h"
#include "util/BuildInfo.h"

#include <QQuickView>
#include <QtTest>

namespace {

QString textOf(QObject *item) { return item ? item->property("text").toString() : QStringLiteral("<none>"); }

// Shared by both fixtures. The server runs TLS with a test CA, whose certificate each fixture then
// hands to the updater so that it accepts the loopback connection.
LocalServer::Options tlsOptions()
{
    LocalServer::Options o;
    o.tls = true;
    o.tlsTestCa = true;
    o.timeScale = 0;
    return o;
}

QString caption(quint16 port)
{
    return QStringLiteral("Looks for a newer build on 127.0.0.1:%1 — the same place iPhone and iPad updates come from.")
        .arg(port);
}

// The url has three meanings: nullopt keeps the server's own archive address, an empty string
// publishes a feed with a blank address, and other text is published as given. The signature is
// "good" unless a test wants a record that fails its check.
void setFeed(LocalServer &server, qint64 build, const QString &version, std::optional<QString> url = std::nullopt,
             const QString &signature = QStringLiteral("good"))
{
    LocalServer::UpdateFeed f;
    f.build = build;
    f.version = version;
    f.url = std::move(url);
    f.signature = signature;
    server.setUpdateFeed(f);
}

// Counts logged requests by the start of their path, written without a leading slash. "updates/"
// counts a fetch of updates/Velloran-119.zip but not one of mac.json. Each comparison adds 0 or 1.
int requestsTo(const LocalServer &server, const QString &prefix)
{
    int n = 0;
    for (const auto &e : server.requestLog())
        n += e.event == QLatin1String("request") && e.path.startsWith(prefix);
    return n;
}

// The section alone in a view, over the in-process feed.
struct Section {
    // Members are destroyed in reverse order, so the sandbox, which holds the folder the server
    // publishes from, outlives both server and view.
    UpdateTest::Sandbox box;
    LocalServer server{tlsOptions()};
    std::unique_ptr<QQuickView> view;

    Section()
    {
        TestSupport::failOnAnyWarning();
        QTest::qVerify(server.start(QStringLiteral("127.0.0.1"), 0).isEmpty(), "start", "", __FILE__, __LINE__);
        // The port exists only after start(), so the updater's source is set here, together with
        // the CA certificate needed for the TLS handshake.
        MacUpdater::setSourceForTesting(host(), {server.testCaCertificate()});
        MacUpdater::setPlatform(&box);
        server.setUpdatesFolder(box.path(QStringLiteral("updates")));
        // Fixes the running app at build 118. In the tests a feed with 118 therefore means up to
        // date, and one with 119 means an offer.
        BuildInfo::setForTesting(QStringLiteral("2.3"), QStringLiteral("118"));
        view = std::make_unique<QQuickView>();
        view->engine()->addImportPath(QStringLiteral("qrc:/"));
        // The engine takes ownership of the provider, so nothing here deletes it. It is registered
        // before setSource, because the section may ask for its icons while loading.
        view->engine()->addImageProvider(QStringLiteral("icon"), new IconProvider);
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        view->resize(460, 120);
        view->setColor(Theme::instance()->panel());
        // The view is also the context object, so the connection ends with it. The captured raw
        // pointer is then never used after the view is gone, although the theme lives on.
        QObject::connect(Theme::instance(), &Theme::colorsChanged, view.get(),
                         [v = view.get()] { v->setColor(Theme::instance()->panel()); });
        view->setSource(QUrl(QStringLiteral("qrc:/Velloran/Settings/MacUpdateSection.qml")));
        // Printed before the status check, whose own message would say only "ready" and not why
        // the QML failed to load.
        for (const QQmlError &e : view->errors())
            qInfo("%s", qPrintable(e.toString()));
        QTest::qVerify(view->status() == QQuickView::Ready, "ready", "", __FILE__, __LINE__);
        view->show();
        QTest::qVerify(QTest::qWaitForWindowExposed(view.get()), "exposed", "", __FILE__, __LINE__);
    }
    ~Section()
    {
        // The view goes first, explicitly, so that the section and its model are gone before the
        // updater loses its platform and source. Left to member destruction, it would go only
        // after these resets.
        view.reset();
        MacUpdater::setPlatform(nullptr);
        MacUpdater::setSourceForTesting(QString(), {});
        BuildInfo::resetForTesting();
    }
    QString host() const { return QStringLiteral("127.0.0.1:%1").arg(server.port()); }
    UpdateSectionModel *model() const
    {
        // Fetched from the root object on every call, so the tests see the model the section
        // itself uses. The view must have loaded, since the root object is not checked for null.
        return view->rootObject()->property("model").value<UpdateSectionModel *>();
    }
    QString phase() const { return model()->phase(); }
    QQuickItem *find(const QString &name) const
    {
        return qobject_cast<QQuickItem *>(UiTest::findObject(view->rootObject(), name));
    }
    bool shown(const QString &name) const
    {
        QQuickItem *item = find(name);
        // A hidden item and one that was never created both count as not shown, so a negative
        // check does not depend on how the QML removes it.
        return item && item->isVisible();
    }
    void click(const QString &name)
    {
        QQuickItem *item = find(name);
        QVERIFY2(item && item->isVisible() && item->isEnabled(), qPrintable(name));
        // The last argument is a delay in milliseconds that is spent before the click, so the item
        // must not move or vanish in that time.
        QTest::mouseClick(view.get(), Qt::LeftButton, {}, UiTest::centre(item), 600);
    }
    void shots(const QString &name)
    {
        // The pauses let the view repaint before each picture. The design is set back at the end,
        // because later colour checks read the same shared theme.
        QTest::qWait(60);
        QVERIFY(UiTest::saveShot(*view, name + QStringLiteral("_light")));
        Theme::instance()->setDesign(QStringLiteral("Grey"));
        QTest::qWait(60);
        QVERIFY(UiTest::saveShot(*view, name + QStringLiteral("_dark")));
        Theme::instance()->setDesign(QString());
    }
    // This and resultColor() use the found item without a null check, so call them only once the
    // result row exists.
    QString iconName() const { return find(QStringLiteral("resultIcon"))->property("name").toString(); }
    QColor resultColor() const { return find(QStringLiteral("resultText"))->property("color").value<QColor>(); }
};

// The dialog's buttons carry their position in their object name, counted from 0. For an offer,
// updateAlertButton0 installs and updateAlertButton1 is Later.
QObject *alertButton(UiTest::Shell &shell, int index)
{
    return shell.findAny(QStringLiteral("updateAlertButton%1").arg(index));
}

// The alert's buttons, in order.
QStringList alertButtons(UiTest::Shell &shell)
{
    QStringList out;
    // Stops at the first position without a button. With two buttons, 0 and 1 are read and the
    // lookup of 2 returns null, so the numbering must have no gaps.
    for (int i = 0; QObject *b = alertButton(shell, i); ++i)
        out << b->property("text").toString();
    return out;
}

// A dialog that does not exist counts as closed, so the tests can poll this from before the first
// alert is created until after the last is dismissed.
bool alertOpen(UiTest::Shell &shell)
{
    QObject *d = shell.findAny(QStringLiteral("updateAlertDialog"));
    return d && d->property("opened").toBool();
}

QString alertText(UiTest::Shell &shell, const char *name = "updateAlertText")
{
    return textOf(qobject_cast<QQuickItem *>(shell.findAny(QLatin1String(name))));
}

// The whole window with the menu's update check over the feed.
struct Menu {
    UpdateTest::Sandbox box;
    UiTest::Shell shell{tlsOptions()};

    Menu()
    {
        // The shell's server is already running at this point, so its port can be read. Source,
        // platform and build number are all in place before load() builds the window.
        MacUpdater::setSourceForTesting(QStringLiteral("127.0.0.1:%1").arg(shell.server->port()),
                                        {shell.server->testCaCertificate()});
        MacUpdater::setPlatform(&box);
        shell.server->setUpdatesFolder(box.path(QStringLiteral("updates")));
        BuildInfo::setForTesting(QStringLiteral("2.3"), QStringLiteral("118"));
        QTest::qVerify(shell.load() != nullptr, "load", "", __FILE__, __LINE__);
    }
    ~Menu()
    {
        MacUpdater::setPlatform(nullptr);
        MacUpdater::setSourceForTesting(QString(), {});
        BuildInfo::resetForTesting();
    }
    void trigger()
    {
        QObject *item = shell.findAny(QStringLiteral("checkForUpdatesItem"));
        // Emitting the signal by hand bypasses the item's own enabled state, so that state has to
        // be checked first.
        QVERIFY(item && item->property("enabled").toBool());
        QMetaObject::invokeMethod(item, "triggered");
    }
    void press(int index)
    {
        auto *button = qobject_cast<QQuickItem *>(alertButton(shell, index));
        QVERIFY(button);
        // The button box lays its buttons out after they are made: click where
        // the button has settled, not where it was first placed.
        QPoint at = UiTest::centre(button);
        // Needs three readings in a row, 50 ms apart, that match the one before; any movement
        // starts the count again. With x at 100, then read as 100, 120, 120, 120, 120, the count
        // runs 1, 0, 1, 2, 3 and ends after 250 ms. After 60 readings, about 3 seconds, it clicks
        // at the last position anyway.
        for (int still = 0, tries = 0; still < 3 && tries < 60; ++tries) {
            QTest::qWait(50);
            const QPoint now = UiTest::centre(button);
            still = now == at ? still + 1 : 0;
            at = now;
        }
        QTest::mouseClick(shell.window, Qt::LeftButton, {}, at, 600);
    }
};

} // namespace

class TstUpdateUi : public QObject {
    Q_OBJECT
private slots:
    void sectionUpToDate()
    {
        Section s;
        setFeed(s.server, 118, QStringLiteral("2.3"));
        // The delay keeps the section in "checking" while its state is checked and two pictures
        // are taken. It must be added before the click that sends the request.
        s.server.addFault({.path = QStringLiteral("mac.json"), .delayMs = 2000});
        QCOMPARE(s.phase(), QStringLiteral("idle"));
        QCOMPARE(textOf(s.find(QStringLiteral("updateCaption"))), caption(s.server.port()));
        QVERIFY(!s.shown(QStringLiteral("checkSpinner")));
        s.click(QStringLiteral("checkForUpdatesButton"));
        QTRY_COMPARE(s.phase(), QStringLiteral("checking"));
        QVERIFY(!s.find(QStringLiteral("checkForUpdatesButton"))->isEnabled());
        QVERIFY(s.shown(QStringLiteral("checkSpinner")));
        QVERIFY(s.shown(QStringLiteral("updateCaption")));
        QCOMPARE(textOf(s.find(QStringLiteral("updateCaption"))), caption(s.server.port()));
        s.shots(QStringLiteral("update_section_checking"));

        QTRY_COMPARE_WITH_TIMEOUT(s.phase(), QStringLiteral("upToDate"), 10000);
        QCOMPARE(textOf(s.find(QStringLiteral("resultText"))), QStringLiteral("You're up to date (build 118)."));
        QCOMPARE(s.iconName(), QStringLiteral("checkmark.circle.fill"));
        // The comparison uses rgba() because QColor's own equality also compares the colour spec,
        // so the same visible colour could count as different.
        QCOMPARE(s.resultColor().rgba(), Theme::instance()->greenText().rgba());
        QVERIFY(s.shown(QStringLiteral("checkAgainButton")));
        QCOMPARE(textOf(s.find(QStringLiteral("checkAgainButton"))), QStringLiteral("Check again"));
        QVERIFY(!s.shown(QStringLiteral("checkForUpdatesButton")));
        QVERIFY(!s.shown(QStringLiteral("updateCaption")));
        s.shots(QStringLiteral("update_section_up_to_date"));

        // "Check again" asks the feed once more.
        s.click(QStringLiteral("checkAgainButton"));
        // Two requests: the first check and this one. The count is awaited before the phase,
        // because the phase was already "upToDate" before the click and would prove nothing alone.
        QTRY_COMPARE(requestsTo(s.server, QStringLiteral("mac.json")), 2);
        QTRY_COMPARE(s.phase(), QStringLiteral("upToDate"));
    }

    void sectionOffer()
    {
        Section s;
        setFeed(s.server, 119, QStringLiteral("2.4"));
        s.click(QStringLiteral("checkForUpdatesButton"));
        QTRY_COMPARE_WITH_TIMEOUT(s.phase(), QStringLiteral("available"), 10000);
        QCOMPARE(textOf(s.find(QStringLiteral("resultText"))), QStringLiteral("Version 2.4 (build 119) is available."));
        QCOMPARE(s.iconName(), QStringLiteral("sparkles"));
        QCOMPARE(s.resultColor().rgba(), Theme::instance()->text().rgba());
        QVERIFY(s.shown(QStringLiteral("installButton")));
        QCOMPARE(textOf(s.find(QStringLiteral("installButton"))), QStringLiteral("Install and relaunch"));
        QCOMPARE(textOf(s.find(QStringLiteral("offerCaption"))),
                 QStringLiteral("The app quits, updates itself and reopens — takes a few seconds."));
        QVERIFY(!s.shown(QStringLiteral("checkAgainButton")));
        s.shots(QStringLiteral("update_section_offer"));
    }

    void sectionUnreachable_data()
    {
        // "how" selects what is broken and "said" is the sentence the section must show. A feed
        // that cannot be fetched and one that fails its check must read differently.
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("said");
        const QString unreachable = QStringLiteral("Could not reach the update server.");
        QTest::newRow("refused port") << "refused" << unreachable;
        QTest::newRow("404 html") << "404" << unreachable;
        // The feed answered, with a record whose signature fails.
        QTest::newRow("bad signature") << "bad" << "The update could not be verified.";
    }
    void sectionUnreachable()
    {
        QFETCH(QString, how);
        QFETCH(QString, said);
        Section s;
        LocalServer::RefusedPort refused;
        // Only the "bad" row changes the signature. The other rows publish a good offer, so their
        // failure can come only from the address or the reply.
        setFeed(s.server, 119, QStringLiteral("2.4"), std::nullopt,
                how == QLatin1String("bad") ? how : QStringLiteral("good"));
        if (how == QLatin1String("refused"))
            MacUpdater::setSourceForTesting(QStringLiteral("127.0.0.1:%1").arg(refused.port()),
                                            {s.server.testCaCertificate()});
        if (how == QLatin1String("404"))
            s.server.addFault({.path = QStringLiteral("mac.json"), .status = 404,
                               .headers = {{"Content-Type", "text/html"}}, .body = "<html>Not Found</html>"});
        s.click(QStringLiteral("checkForUpdatesButton"));
        QTRY_COMPARE_WITH_TIMEOUT(s.phase(), QStringLiteral("failed"), 10000);
        QCOMPARE(textOf(s.find(QStringLiteral("resultText"))), said);
        QCOMPARE(s.iconName(), QStringLiteral("exclamationmark.triangle.fill"));
        QCOMPARE(s.resultColor().rgba(), Theme::instance()->orangeText().rgba());
        QCOMPARE(textOf(s.find(QStringLiteral("checkAgainButton"))), QStringLiteral("Try again"));
        if (how == QLatin1String("404"))
            s.shots(QStringLiteral("update_section_unreachable"));
        if (how == QLatin1String("bad"))
            s.shots(QStringLiteral("update_section_unverified"));

        // "Try again" fetches the feed anew (the server's feed now, after the one fault).
        MacUpdater::setSourceForTesting(s.host(), {s.server.testCaCertificate()});
        // The starting count depends on the row, since a refused port never reached this server.
        // The check is therefore for one request more than before, not for a fixed total.
        const int before = requestsTo(s.server, QStringLiteral("mac.json"));
        s.click(QStringLiteral("checkAgainButton"));
        QTRY_COMPARE(requestsTo(s.server, QStringLiteral("mac.json")), before + 1);
        // Only the end of the check is awaited, not a particular result: the "bad" row still gets
        // the badly signed record and fails again, while the other rows now reach a good feed.
        QTRY_VERIFY(s.phase() != QStringLiteral("checking"));
    }

    // A failed installation names its reason: the archive could not be downloaded,
    // was not the one the feed signed, or could not be installed.
    void sectionBadOffer_data()
    {
        // "how" is empty for the blank address; the other values are names tested below. The first
        // two rows fail before a download, the last two after one.
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("said");
        const QString download = QStringLiteral("The update could not be downloaded.");
        QTest::newRow("empty url") << "" << download;
        QTest::newRow("http url") << "http" << download;
        QTest::newRow("not the signed archive") << "digest" << QStringLiteral("The update could not be verified.");
        QTest::newRow("not an archive") << "junk" << QStringLiteral("The update could not be installed.");
    }
    void sectionBadOffer()
    {
        QFETCH(QString, how);
        QFETCH(QString, said);
        Section s;
        const QString archive = s.box.path(QStringLiteral("updates/Velloran-119.zip"));
        // The archive must be on disk before setFeed publishes the offer, so that the feed
        // describes these bytes.
        if (how == QLatin1String("digest") || how == QLatin1String("junk"))
            QVERIFY(UpdateTest::writeFile(archive, "not a zip archive"));
        std::optional<QString> url;  // the server's own archive address
        if (how.isEmpty())
            url = QString();
        else if (how == QLatin1String("http"))
            url = QStringLiteral("http://%1/updates/Velloran-119.zip").arg(s.host());
        setFeed(s.server, 119, QStringLiteral("2.4"), url);
        s.click(QStringLiteral("checkForUpdatesButton"));
        QTRY_COMPARE_WITH_TIMEOUT(s.phase(), QStringLiteral("available"), 10000);
        // The file is swapped after the offer was read, so the download no longer matches what the
        // feed signed. The "junk" row keeps its file: it passes that check and fails only when it
        // is unpacked.
        if (how == QLatin1String("digest"))
            QVERIFY(UpdateTest::writeFile(archive, "another archive"));
        QStringList phases;
        // Connected just before the click, so the list holds only the phases of the installation.
        // It gains an entry at every change signal, so a repeated signal or an extra phase would
        // break the comparison below.
        connect(s.model(), &UpdateSectionModel::changed, s.view.get(), [&] { phases << s.phase(); });
        s.click(QStringLiteral("installButton"));
        QTRY_COMPARE_WITH_TIMEOUT(s.phase(), QStringLiteral("failed"), 10000);
        QCOMPARE(phases, (QStringList{QStringLiteral("working"), QStringLiteral("failed")}));
        QCOMPARE(textOf(s.find(QStringLiteral("resultText"))), said);
        QCOMPARE(s.resultColor().rgba(), Theme::instance()->orangeText().rgba());
        QCOMPARE(textOf(s.find(QStringLiteral("checkAgainButton"))), QStringLiteral("Try again"));
        // This tests whether an address was set, not whether it has text. The blank address and
        // the http one both count as set and must cause no download; the digest and junk rows use
        // the server's address and cause exactly one.
        QCOMPARE(requestsTo(s.server, QStringLiteral("updates/")), url ? 0 : 1);
        // A failed installation must leave nothing behind: no private files, no started process
        // and no request to quit the app.
        QCOMPARE(s.box.privateFiles(), QStringList());
        QVERIFY(s.box.starts.isEmpty());
        QCOMPARE(s.box.terminations, 0);
        if (how.isEmpty())
            s.shots(QStringLiteral("update_section_download_failed"));
        if (how == QLatin1String("junk"))
            s.shots(QStringLiteral("update_section_install_failed"));
    }

    // While the archive downloads: the spinner with "Downloading…" in place of the offer.
    void sectionDownloading()
    {
        Section s;
        setFeed(s.server, 119, QStringLiteral("2.4"));
        // The delay holds the section in "working" long enough to look at it, and the 404 then
        // ends the download as a failure, so the test never gets as far as installing.
        s.server.addFault({.path = QStringLiteral("updates/*"), .status = 404, .delayMs = 1500});
        s.click(QStringLiteral("checkForUpdatesButton"));
        QTRY_COMPARE_WITH_TIMEOUT(s.phase(), QStringLiteral("available"), 10000);
        s.click(QStringLiteral("installButton"));
        QTRY_COMPARE(s.phase(), QStringLiteral("working"));
        QVERIFY(s.shown(QStringLiteral("workingSpinner")));
        QCOMPARE(textOf(s.find(QStringLiteral("workingText"))), QStringLiteral("Downloading…"));
        QVERIFY(!s.shown(QStringLiteral("installButton")));
        QVERIFY(!s.shown(QStringLiteral("resultText")));
        s.shots(QStringLiteral("update_section_downloading"));
        QTRY_COMPARE_WITH_TIMEOUT(s.phase(), QStringLiteral("failed"), 10000);
        QCOMPARE(s.box.privateFiles(), QStringList());
    }

    void menuUpToDate()
    {
        Menu m;
        setFeed(*m.shell.server, 118, QStringLiteral("2.3"));
        m.trigger();
        QTRY_VERIFY_WITH_TIMEOUT(alertOpen(m.shell), 10000);
        QCOMPARE(alertText(m.shell), QStringLiteral("You're up to date (build 118)."));
        QCOMPARE(alertButtons(m.shell), QStringList{QStringLiteral("OK")});
        // Good news comes without the icon. The failure alerts in menuUnreachable expect the same
        // item to be visible.
        QVERIFY(!qobject_cast<QQuickItem *>(m.shell.findAny(QStringLiteral("updateAlertIcon")))->isVisible());
        // The menu command waits while its alert is open.
        QVERIFY(!m.shell.findAny(QStringLiteral("checkForUpdatesItem"))->property("enabled").toBool());
        QVERIFY(UiTest::saveShot(*m.shell.window, QStringLiteral("update_menu_up_to_date")));
        QTest::keyClick(m.shell.window, Qt::Key_Return);
        QTRY_VERIFY(!alertOpen(m.shell));
        // Not only is the dialog closed, the presenter has no further alert waiting either.
        QVERIFY(!m.shell.alerts->pending());
        QTRY_VERIFY(m.shell.findAny(QStringLiteral("checkForUpdatesItem"))->property("enabled").toBool());
    }

    void menuOfferLater()
    {
        Menu m;
        setFeed(*m.shell.server, 119, QStringLiteral("2.4"));
        m.trigger();
        QTRY_VERIFY_WITH_TIMEOUT(alertOpen(m.shell), 10000);
        QCOMPARE(alertText(m.shell), QStringLiteral("Version 2.4 (build 119) is available."));
        QCOMPARE(alertText(m.shell, "updateAlertInformative"),
                 QStringLiteral("The app quits, updates itself and reopens — takes a few seconds."));
        QCOMPARE(alertButtons(m.shell), (QStringList{QStringLiteral("Install and relaunch"), QStringLiteral("Later")}));
        QVERIFY(UiTest::saveShot(*m.shell.window, QStringLiteral("update_menu_offer")));
        // Position 1 is "Later", the second of the two buttons checked above.
        m.press(1);
        QTRY_VERIFY(!alertOpen(m.shell));
        // That something does not happen cannot be awaited, so this pause gives a second alert or
        // an unwanted download time to show up before the checks.
        QTest::qWait(200);
        QVERIFY(!alertOpen(m.shell));
        QCOMPARE(requestsTo(*m.shell.server, QStringLiteral("updates/")), 0);
        QVERIFY(m.box.starts.isEmpty());
    }

    void menuEscapeDismisses()
    {
        Menu m;
        setFeed(*m.shell.server, 119, QStringLiteral("2.4"));
        m.trigger();
        QTRY_VERIFY_WITH_TIMEOUT(alertOpen(m.shell), 10000);
        // Escape must act like "Later": the alert goes away, nothing stays queued and no archive
        // is fetched.
        QTest::keyClick(m.shell.window, Qt::Key_Escape);
        QTRY_VERIFY(!alertOpen(m.shell));
        QVERIFY(!m.shell.alerts->pending());
        QTest::qWait(200);
        QCOMPARE(requestsTo(*m.shell.server, QStringLiteral("updates/")), 0);
    }

    void menuUnreachable_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("said");
        const QString unreachable = QStringLiteral("Could not reach the update server.");
        QTest::newRow("refused port") << "refused" << unreachable;
        QTest::newRow("404 html") << "404" << unreachable;
        // The feed answered, with a record whose signature fails.
        QTest::newRow("bad signature") << "bad" << "The update could not be verified.";
    }
    void menuUnreachable()
    {
        QFETCH(QString, how);
        QFETCH(QString, said);
        Menu m;
        LocalServer::RefusedPort refused;
        setFeed(*m.shell.server, 119, QStringLiteral("2.4"), std::nullopt,
                how == QLatin1String("bad") ? how : QStringLiteral("good"));
        // No certificate is passed here, because a refused connection never gets as far as a TLS
        // handshake.
        if (how == QLatin1String("refused"))
            MacUpdater::setSourceForTesting(QStringLiteral("127.0.0.1:%1").arg(refused.port()), {});
        if (how == QLatin1String("404"))
            m.shell.server->addFault({.path = QStringLiteral("mac.json"), .status = 404,
                                      .headers = {{"Content-Type", "text/html"}}, .body = "<html>Not Found</html>"});
        m.trigger();
        QTRY_VERIFY_WITH_TIMEOUT(alertOpen(m.shell), 10000);
        QCOMPARE(alertText(m.shell), said);
        QCOMPARE(alertText(m.shell, "updateAlertInformative"), QString());
        QCOMPARE(alertButtons(m.shell), QStringList{QStringLiteral("OK")});
        QVERIFY(qobject_cast<QQuickItem *>(m.shell.findAny(QStringLiteral("updateAlertIcon")))->isVisible());
        if (how == QLatin1String("refused") || how == QLatin1String("bad")) {
            const QString shot = how == QLatin1String("bad") ? QStringLiteral("update_menu_unverified")
                                                             : QStringLiteral("update_menu_unreachable");
            QVERIFY(UiTest::saveShot(*m.shell.window, shot + QStringLiteral("_light")));
            Theme::instance()->setDesign(QStringLiteral("Grey"));
            QTest::qWait(60);
            QVERIFY(UiTest::saveShot(*m.shell.window, shot + QStringLiteral("_dark")));
            // The theme is shared by the whole process, so the default design is restored for the
            // tests that follow.
            Theme::instance()->setDesign(QString());
        }
        m.press(0);
        QTRY_VERIFY(!alertOpen(m.shell));
        QTest::qWait(100);
        QVERIFY(!alertOpen(m.shell));  // exactly one alert
    }

    void menuBadOffer()
    {
        Menu m;
        // The blank address lets the offer appear normally, but installing it fails before any
        // request for an archive is sent.
        setFeed(*m.shell.server, 119, QStringLiteral("2.4"), QString());
        m.trigger();
        QTRY_VERIFY_WITH_TIMEOUT(alertOpen(m.shell), 10000);
        m.press(0);
        // The offer's alert may still be open just after the press, so the new text is awaited
        // first. Only then does an open dialog mean the second alert.
        QTRY_COMPARE(alertText(m.shell), QStringLiteral("The update could not be downloaded."));
        QTRY_VERIFY(alertOpen(m.shell));
        QCOMPARE(alertText(m.shell, "updateAlertInformative"), QString());
        QCOMPARE(alertButtons(m.shell), QStringList{QStringLiteral("OK")});
        QVERIFY(UiTest::saveShot(*m.shell.window, QStringLiteral("update_menu_download_failed")));
        // The same position now holds OK, as the failure alert has that one button.
        m.press(0);
        QTRY_VERIFY(!alertOpen(m.shell));
        QCOMPARE(requestsTo(*m.shell.server, QStringLiteral("updates/")), 0);
        QCOMPARE(m.box.privateFiles(), QStringList());
        QVERIFY(m.box.starts.isEmpty());
        QCOMPARE(m.box.terminations, 0);
    }

    // Two checks asked at once: their alerts come one after the other.
    void menuAlertsQueue()
    {
        Menu m;
        setFeed(*m.shell.server, 118, QStringLiteral("2.3"));
        QMetaObject::invokeMethod(m.shell.findAny(QStringLiteral("checkForUpdatesItem")), "triggered");
        // The second check is started directly, not through the menu item, which may already be
        // disabled by the first.
        MacUpdater::checkFromMenu();
        QTRY_VERIFY_WITH_TIMEOUT(alertOpen(m.shell), 10000);
        // Both requests have reached the feed before the first alert is dismissed, so the two
        // checks really do overlap.
        QTRY_COMPARE(requestsTo(*m.shell.server, QStringLiteral("mac.json")), 2);
        m.press(0);
        QTRY_VERIFY(alertOpen(m.shell));
        QTRY_COMPARE(alertText(m.shell), QStringLiteral("You're up to date (build 118)."));
        // Both alerts carry the same text, so the text cannot tell them apart. That the presenter
        // still has one pending after the first press shows that this is the second, and after the
        // next press nothing may be left.
        QVERIFY(m.shell.alerts->pending());
        m.press(0);
        QTRY_VERIFY(!alertOpen(m.shell));
        QVERIFY(!m.shell.alerts->pending());
    }
};

// QTEST_MAIN supplies main() and runs the private slots as tests. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TstUpdateUi)
#include "tst_update_ui.moc"
