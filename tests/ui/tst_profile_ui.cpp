// The Profile tab in the app's window (the 320-wide left column) and alone in
// a wide view, over a real Store and the local chat server: layout, mute all,
// accent, footer, rename, the shared error presentation, permissions and
// logout, with light and dark screenshots.
#include "FakePermissions.h"
#include "ImageFixtures.h"
#include "UiTestKit.h"

#include "ProfileEditor.h"
#include "platform/MacPermissions.h"
#include "QmlPlugins.h"
#include "util/BuildInfo.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickView>
#include <QTemporaryDir>

namespace {

// Drives the profile screen with simulated clicks and keys, then checks three sides of the result:
// the QML items, the store, and the log of requests the local server received. Building a Profile
// signs a user in, selects the profile section and loads the window, so a test starts with the tab
// open; the last two tests put a QQuickView of their own over a plain Shell instead. Theme,
// BuildInfo and the permission backend are shared by the whole process, so a test that changes one
// of them has to see it put back before the next test runs.
QList<LocalServer::LogEntry> requests(const LocalServer &s, const QString &path, const QByteArray &method)
{
    // An entry counts when event, path and method all match. Paths are compared whole, so callers
    // write "api/me" without a leading slash, and a GET of the same path is not counted as a
    // PATCH.
    QList<LocalServer::LogEntry> out;
    for (const auto &e : s.requestLog())
        if (e.event == QLatin1String("request") && e.path == path && e.method == method)
            out.append(e);
    // The log's order is kept, so patches[0] in renameFromTheField is the earliest match. Nothing
    // found gives an empty list.
    return out;
}

// Null counts as not shown, so !shown(find(name)) also passes when no item has that name. An item
// inside a hidden parent is not shown either, but one that is merely scrolled out of view is.
bool shown(QQuickItem *item)
{
    return item && item->isVisible();
}

// Whether some pixel of `image` inside the item's rectangle is `colour` within 2/255.
bool holdsColour(const QImage &image, QQuickItem *item, const QColor &colour)
{
    // The rectangle is in logical units while the grabbed image is in device pixels. At a ratio of
    // 2, an item 20 wide at x = 18 covers pixels 36 to 75.
    const QRectF r = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    const qreal dpr = image.devicePixelRatio();
    // Right and bottom edges are exclusive. The rectangle should lie inside the image, because
    // pixelColor prints a warning for a point outside it and init() turns warnings into failures;
    // accentSwatch therefore reveals an item before it grabs the window.
    for (int y = int(r.top() * dpr); y < int(r.bottom() * dpr); ++y)
        for (int x = int(r.left() * dpr); x < int(r.right() * dpr); ++x) {
            // The tolerance takes up rounding and blending. A wanted green of 0.72 is 184 in eight
            // bits, so 182 to 186 pass. All three channels must match in the same pixel, and alpha
            // is ignored.
            const QColor c = image.pixelColor(x, y);
            if (qAbs(c.red() - colour.red()) <= 2 && qAbs(c.green() - colour.green()) <= 2
                && qAbs(c.blue() - colour.blue()) <= 2)
                return true;
        }
    // An item of zero width or height ends here as well, since the loops never run for it.
    return false;
}

// The base's server, store, window and inst are used directly by the tests. The helpers here add
// access to the tab's controller, scrolling and pictures.
struct Profile : UiTest::Shell {
    explicit Profile(const QString &name = QStringLiteral("Ann"))
    {
        // One conversation, so the join-code prompt stays away.
        server->createDirect(server->addUser(name), server->addUser(QStringLiteral("bob")));
        // The conversation is already on the server when the user signs in. The section is chosen
        // before load(), so the window comes up on the Profile tab and no test has to click its
        // way there.
        signIn(name);
        store->setSection(AppSection::profile);
        load();
    }
    // Needs the Profile tab to be open: with another section selected there is no profileBody to
    // read the property from. The pointer is borrowed from the QML side, so it is fetched anew for
    // each use and not kept.
    ProfileEditor *editor() const
    {
        return find(QStringLiteral("profileBody"))->property("editor").value<ProfileEditor *>();
    }
    // Scrolls the tab so that the item is in view.
    void reveal(QQuickItem *item)
    {
        QQuickItem *column = find(QStringLiteral("profileColumn"));
        // The scroll view's contentItem is the flickable that really moves; contentY and
        // contentHeight belong to it, not to the scroll view.
        auto *flick = find(QStringLiteral("profileScroll"))->property("contentItem").value<QQuickItem *>();
        // Measured against the column, which moves along with the content, so the result does not
        // depend on how far the tab is scrolled already.
        const qreal y = item->mapToItem(column, QPointF(0, 0)).y();
        // Content shorter than the view would give a negative limit; 0 then means that there is
        // nothing to scroll.
        const qreal maxY = qMax(0.0, flick->property("contentHeight").toReal() - flick->height());
        // Leaves 60 above the item where the range allows it. With content 1000 tall in a view of
        // 600 the limit is 400: an item at 300 gives 240, one at 30 is held at 0, and one at 700
        // stops at 400.
        flick->setProperty("contentY", qBound(0.0, y - 60, maxY));
        // Gives the event loop time to place the items at the new offset, since clicks and grabs
        // that follow work with window positions.
        QTest::qWait(30);
    }
    // Saves a light and a dark picture and then puts the design back. A failure is remembered in
    // the result but does not stop the sequence, so the caller does not go on in the dark design
    // because a picture could not be saved.
    bool shots(const QString &name)
    {
        QTest::qWait(40);
        bool ok = UiTest::saveShot(*window, name + QStringLiteral("_light"));
        // This must be a light design: the last wait below expects the theme to stop being dark
        // once it is back.
        const AppDesign design = store->design();
        store->setDesign(AppDesign::Grey);
        // The wait stands to the left of "&& ok" so that it runs even after a failed save. The
        // other way round it would be skipped, and the dark picture could be taken before the
        // theme has turned.
        ok = QTest::qWaitFor([] { return Theme::instance()->dark(); }) && ok;
        QTest::qWait(40);
        ok = UiTest::saveShot(*window, name + QStringLiteral("_dark")) && ok;
        store->setDesign(design);
        return QTest::qWaitFor([] { return !Theme::instance()->dark(); }) && ok;
    }
};

} // namespace

// Each test builds its own Profile or Shell, so the server, the store and the signed-in user start
// afresh and the tests don't depend on their order.
class TstProfileUi : public QObject {
    Q_OBJECT
private slots:
    // With this in place a QML binding error breaks a test even when all of its own checks pass.
    void init() { TestSupport::failOnAnyWarning(); }
    // Runs after a failed test too, so the version set in footerLine does not leak into later
    // tests when a check there returns early.
    void cleanup() { BuildInfo::resetForTesting(); }

    // The tab in the 320 column: the title 34 down, a 284-wide column, the
    // cards in order, then the footer and "Logout".
    void layoutInTheColumn()
    {
        Profile p;
        QQuickItem *tab = p.find(QStringLiteral("profileModule"));
        QVERIFY(tab);
        QQuickItem *title = p.find(QStringLiteral("profileTitle"));
        QCOMPARE(title->mapToItem(tab, QPointF(0, 0)).y(), 34.0);
        QCOMPARE(title->property("text").toString(), QStringLiteral("Profile"));
        QQuickItem *column = p.find(QStringLiteral("profileColumn"));
        // The width is what the 320 column leaves after 18 on either side: 320 - 2 * 18 = 284. The
        // next check confirms the left 18.
        QCOMPARE(column->width(), 284.0);
        QCOMPARE(column->mapToItem(tab, QPointF(0, 0)).x(), 18.0);
        const QStringList order{"profileCard", "notificationsCard", "languageCard", "themeCard",
                                "updatesCard", "permissionsCard", "buildFooter", "logoutButton"};
        // Starting at -1 lets the first card lie at y = 0. The strict comparison then rejects two
        // items at the same height as well as a swapped pair.
        qreal lastY = -1;
        for (const QString &name : order) {
            QQuickItem *item = p.find(name);
            QVERIFY2(item, qPrintable(name));
            const qreal y = item->mapToItem(column, QPointF(0, 0)).y();
            QVERIFY2(y > lastY, qPrintable(name));
            lastY = y;
        }
        QCOMPARE(p.find(QStringLiteral("notificationsCard"))->width(), 284.0);
        QVERIFY(p.shots(QStringLiteral("profile_tab_top")));
        p.reveal(p.find(QStringLiteral("permissionsCard")));
        // The title bar stays where it was while the column scrolls.
        QCOMPARE(title->mapToItem(tab, QPointF(0, 0)).y(), 34.0);
        QVERIFY(p.shots(QStringLiteral("profile_tab_bottom")));
    }

    // The Profile tab of the tab bar opens the tab; the Projects tab leaves it.
    void tabBarOpensTheTab()
    {
        Profile p;
        // Profile starts on the tab, so it has to be left first; otherwise the click on tabProfile
        // below would prove nothing.
        UiTest::click(p.window, p.find(QStringLiteral("tabConversation")));
        QTRY_COMPARE(p.store->section(), AppSection(AppSection::people));
        // The module is gone from the tree when another section is open, not just hidden. A
        // pointer to one of its items must not be kept across a change of section.
        QTRY_VERIFY(!p.find(QStringLiteral("profileModule")));
        UiTest::click(p.window, p.find(QStringLiteral("tabProfile")));
        QTRY_COMPARE(p.store->section(), AppSection(AppSection::profile));
        QTRY_VERIFY(p.find(QStringLiteral("profileModule")));
    }

    // The switch hands the whole record to the store, and follows the store.
    void muteAllSwitch()
    {
        Profile p;
        QQuickItem *sw = p.find(QStringLiteral("muteAllSwitch"));
        QVERIFY(!sw->property("checked").toBool());
        // The click goes to a position in the window, so the switch has to be scrolled into view
        // before it can be hit.
        p.reveal(sw);
        UiTest::click(p.window, sw);
        QTRY_VERIFY(p.store->notifPrefs().muteAll);
        QVERIFY(sw->property("checked").toBool());
        // Exactly one request for one click: a switch that wrote once for the click and once more
        // when the store's change came back to it would show up here as 2.
        QTRY_COMPARE(requests(*p.server, QStringLiteral("api/push/prefs"), "POST").size(), 1);
        QVERIFY(p.shots(QStringLiteral("profile_mute_on")));
        UiTest::click(p.window, sw);
        QTRY_VERIFY(!p.store->notifPrefs().muteAll);
        QVERIFY(p.shots(QStringLiteral("profile_mute_off")));
        // A change made elsewhere shows as it is.
        NotifPrefs prefs = p.store->notifPrefs();
        prefs.muteAll = true;
        // Set through the store and checked without waiting, so the switch has to follow within
        // this call. The clicks before it could have left the switch with a state of its own,
        // which is why this comes last.
        p.store->setNotifPrefs(prefs);
        QVERIFY(sw->property("checked").toBool());
    }

    // Mint: one checkmark, the card symbols and the switch's track in mint.
    void accentSwatch()
    {
        Profile p;
        QQuickItem *mint = p.find(QStringLiteral("swatch_Mint"));
        p.reveal(mint);
        UiTest::click(p.window, mint);
        QTRY_COMPARE(p.store->accent(), AppAccent(AppAccent::Mint));
        QCOMPARE(p.inst.defaults().string(QStringLiteral("accent")), QStringLiteral("Mint"));
        // Counts the marks over all five swatches. Looking at Mint alone would also pass if the
        // previous accent had kept its mark.
        int checks = 0;
        for (const QString raw : {"Blue", "Pink", "Mint", "Lavender", "Peach"}) {
            // value(0) gives null when there is no such item, and shown() counts null as hidden,
            // so an unchosen swatch may either hide its mark or not have one.
            QQuickItem *check = UiTest::itemsNamed(p.find("swatch_" + raw), QStringLiteral("swatchCheck")).value(0);
            checks += shown(check);
            if (raw == QLatin1String("Mint"))
                QVERIFY(shown(check));
        }
        QCOMPARE(checks, 1);

        // Mute all is switched on because the track is expected to carry the accent when the
        // switch is on.
        NotifPrefs prefs = p.store->notifPrefs();
        prefs.muteAll = true;
        p.store->setNotifPrefs(prefs);
        // Written as numbers instead of being read from Theme, so a wrong value in the theme fails
        // too.
        const QColor want = QColor::fromRgbF(0.3f, 0.72f, 0.6f);
        QQuickItem *column = p.find(QStringLiteral("profileColumn"));
        const QList<QQuickItem *> symbols = UiTest::itemsNamed(column, QStringLiteral("cardSymbol"));
        // The fixed count also keeps the loop below from passing on an empty list.
        QCOMPARE(symbols.size(), 5);
        for (QQuickItem *symbol : symbols) {
            // Revealing scrolls the column, so each symbol needs a new grab; in an earlier image
            // its rectangle would cover something else.
            p.reveal(symbol);
            QTest::qWait(60);
            QVERIFY(holdsColour(p.window->grabWindow(), symbol, want));
        }
        QQuickItem *track = p.find(QStringLiteral("muteAllTrack"));
        p.reveal(track);
        QTest::qWait(60);
        QVERIFY(holdsColour(p.window->grabWindow(), track, want));
        p.reveal(mint);
        QVERIFY(p.shots(QStringLiteral("profile_accent_mint")));
    }

    // The footer's line, and a copy of it.
    void footerLine()
    {
        // Set before the window is built, so the footer is created with these values.
        BuildInfo::setForTesting(QStringLiteral("2.3"), QStringLiteral("118"));
        Profile p;
        QQuickItem *footer = p.find(QStringLiteral("buildFooter"));
        // The id is given out by the server, so it is read from the signed-in user. For an id of 7
        // the line reads "Velloran 2.3 · build 118 · id 7".
        const QString want = QStringLiteral("Velloran 2.3 \u00B7 build 118 \u00B7 id %1").arg(p.store->me()->id);
        QCOMPARE(footer->property("text").toString(), want);
        // Both methods are called by name on the footer itself, so it has to remain a selectable
        // text item. A plain Text has neither of them, and the failed call would print a warning.
        QMetaObject::invokeMethod(footer, "selectAll");
        QMetaObject::invokeMethod(footer, "copy");
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), want);
        p.reveal(footer);
        QVERIFY(p.shots(QStringLiteral("profile_footer")));
    }

    // The typed name with blanks around it: Save, the trimmed name sent, the field as typed.
    void renameFromTheField()
    {
        Profile p;
        QQuickItem *field = p.find(QStringLiteral("nameField"));
        QQuickItem *save = p.find(QStringLiteral("saveNameButton"));
        QCOMPARE(field->property("text").toString(), QStringLiteral("Ann"));
        // Save is offered for a name that differs from the stored one; at the start the two are
        // equal.
        QVERIFY(!shown(save));
        UiTest::click(p.window, p.find(QStringLiteral("nameClear")));
        QCOMPARE(field->property("text").toString(), QString());
        QVERIFY(!shown(p.find(QStringLiteral("nameClear"))));
        UiTest::click(p.window, field);
        QTRY_VERIFY(field->hasActiveFocus());
        // The last character is an em space, so trimming has to cover Unicode blanks and not just
        // the ASCII one. The blank between the two words must survive.
        const QString typed = QStringLiteral(" Ann Lee \u2003");
        UiTest::typeText(p.window, typed);
        QTRY_VERIFY(shown(save));
        QVERIFY(p.shots(QStringLiteral("profile_rename_save")));
        UiTest::click(p.window, save);
        QTRY_COMPARE(p.store->me()->username, QStringLiteral("Ann Lee"));
        const auto patches = requests(*p.server, QStringLiteral("api/me"), "PATCH");
        QCOMPARE(patches.size(), 1);
        // The whole object is compared, so any further field in the body would fail as well.
        QCOMPARE(QJsonDocument::fromJson(patches[0].body).object(),
                 QJsonObject({{QStringLiteral("username"), QStringLiteral("Ann Lee")}}));
        // The field keeps its outer blanks after the save. Save still has to disappear, so the
        // comparison that shows it must work on the trimmed text.
        QCOMPARE(field->property("text").toString(), typed);
        QTRY_VERIFY(!shown(save));
        QVERIFY(p.shots(QStringLiteral("profile_rename_done")));

        // Return in the field with nothing new sends nothing.
        UiTest::click(p.window, field);
        QTest::keyClick(p.window, Qt::Key_Return);
        // There is no event to wait for when nothing should happen, so a wrong second PATCH gets
        // 50 ms to reach the log before the count is taken.
        QTest::qWait(50);
        QCOMPARE(requests(*p.server, QStringLiteral("api/me"), "PATCH").size(), 1);
    }

    // A new photo: the card's avatar follows the new version and shows the picture.
    void photoShowsOnTheCard()
    {
        Profile p;
        const QUrl before = p.editor()->avatarUrl();
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("photo.jpg")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The last argument is the orientation tag. In Exif, 6 means that the picture is displayed
        // turned clockwise by 90 degrees, so these 4000 x 3000 stored pixels are seen as 3000 x
        // 4000.
        file.write(ImageFixtures::jpegWithOrientation(4000, 3000, 6));
        file.close();
        p.editor()->choosePhoto(QUrl::fromLocalFile(file.fileName()));
        // choosePhoto returns while the work is still going on, so the results are read once
        // busy() is off. The longer limit leaves room for handling twelve million pixels.
        QTRY_VERIFY_WITH_TIMEOUT(!p.editor()->busy(), 10000);
        QCOMPARE(p.editor()->error(), QString());
        // The address itself has to change. Under an unchanged one an image cache could go on
        // serving the old picture.
        QVERIFY(p.editor()->avatarUrl() != before);
        QQuickItem *avatar = p.find(QStringLiteral("profileAvatar"));
        QCOMPARE(avatar->property("url").toUrl(), p.editor()->avatarUrl());
        QQuickItem *picture = UiTest::itemsNamed(avatar, QStringLiteral("picture")).value(0);
        QVERIFY(picture);
        // The picture is drawn: red (the marked quarter) shows in the avatar's circle.
        QTRY_VERIFY_WITH_TIMEOUT(holdsColour(p.window->grabWindow(), picture, QColor(254, 0, 0))
                                     || holdsColour(p.window->grabWindow(), picture, QColor(255, 0, 0))
                                     || holdsColour(p.window->grabWindow(), picture, QColor(253, 0, 0)),
                                 10000);
        QVERIFY(p.shots(QStringLiteral("profile_photo")));
    }

    // A failed upload shows under the card, not in the shell's bar, until the tab is left.
    void oneErrorPresentation()
    {
        Profile p;
        // The fault is registered before the upload starts. Its "error" text travels through the
        // store to the label, where it is checked word for word.
        p.server->addFault({.method = "POST", .path = QStringLiteral("api/me/avatar"), .status = 500,
                            .body = R"({"error":"disk full"})"});
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("good.jpg")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(ImageFixtures::encoded(ImageFixtures::marked(300, 200), "JPEG"));
        file.close();
        p.editor()->choosePhoto(QUrl::fromLocalFile(file.fileName()));
        QQuickItem *error = p.find(QStringLiteral("profileError"));
        QTRY_VERIFY(shown(error));
        QCOMPARE(error->property("text").toString(), QStringLiteral("disk full"));
        QCOMPARE(p.store->lastError(), std::optional<QString>(QStringLiteral("disk full")));
        // The store holds one error that two places could show. This property on the open tab
        // tells the shell to keep its bar hidden.
        QVERIFY(p.find(QStringLiteral("profileModule"))->property("showsOwnError").toBool());
        QVERIFY(!shown(p.find(QStringLiteral("errorBar"))));
        QVERIFY(p.shots(QStringLiteral("profile_error")));

        UiTest::click(p.window, p.find(QStringLiteral("tabConversation")));
        // Leaving the tab does not clear the error; the shell's bar takes it over with the same
        // text. Closing the bar is what empties lastError.
        QTRY_VERIFY(shown(p.find(QStringLiteral("errorBar"))));
        QCOMPARE(p.find(QStringLiteral("errorText"))->property("text").toString(), QStringLiteral("disk full"));
        UiTest::click(p.window, p.find(QStringLiteral("errorCloseButton")));
        QTRY_COMPARE(p.store->lastError(), std::nullopt);
    }

    // The trailing controls from the model's statuses; Allow acts, and the app's return refreshes.
    void permissionsCard()
    {
        auto owned = std::make_unique<FakePermissions>();
        // Ownership moves to MacPermissions below, but the test keeps this pointer to steer the
        // fake and read its calls. It may be used until the backend is replaced at the end.
        FakePermissions *fake = owned.get();
        fake->mic = PermissionBackend::Raw::Authorized;
        fake->notif = PermissionBackend::Raw::NotDetermined;
        MacPermissions::shared().setBackend(std::move(owned));
        {
            // The inner block ends the window and the store before the backend is taken away, so
            // nothing in them can ask a backend that is gone.
            Profile p;
            QQuickItem *card = p.find(QStringLiteral("permissionsCard"));
            QTRY_VERIFY(shown(p.find(QStringLiteral("permissionOn_microphone"))));
            QVERIFY(!shown(p.find(QStringLiteral("permissionButton_microphone"))));
            QQuickItem *allow = p.find(QStringLiteral("permissionButton_notifications"));
            QTRY_VERIFY(shown(allow));
            QCOMPARE(allow->property("text").toString(), QStringLiteral("Allow"));
            // Two rows need one line between them, so a divider that showed beside both rows would
            // make 2.
            int dividers = 0;
            for (QQuickItem *d : UiTest::itemsNamed(card, QStringLiteral("permissionDivider")))
                dividers += shown(d);
            QCOMPARE(dividers, 1);
            p.reveal(card);
            QVERIFY(p.shots(QStringLiteral("profile_permissions")));

            // Status reads made while the tab was loading are dropped, so what follows is caused
            // by the click.
            fake->calls.clear();
            UiTest::click(p.window, allow);
            QTRY_COMPARE(fake->calls.count(QStringLiteral("askNotif")), 1);
            // Moves the app's own clock on by a second instead of sleeping, so that a status read
            // scheduled after the question falls due.
            Timing::instance().advance(std::chrono::milliseconds(1000));
            // The latest read must come after the question; reads from before it don't count. With
            // no read at all lastIndexOf gives -1, which fails as well.
            QTRY_VERIFY(fake->calls.lastIndexOf(QStringLiteral("notifStatus")) > fake->calls.indexOf(QStringLiteral("askNotif")));
            // The rows are made again from the new statuses.
            QTRY_COMPARE(p.find(QStringLiteral("permissionButton_notifications"))->property("text").toString(),
                         QStringLiteral("Open Settings"));

            fake->calls.clear();
            p.store->setAppActive(false);
            p.store->setAppActive(true);
            // Counted without waiting and expected to be exactly 1, so coming back to the app
            // reads the status within the call, and does so once.
            QCOMPARE(fake->calls.count(QStringLiteral("micStatus")), 1);
        }
        // The fake goes with this call, so the raw pointer above must not be used any more.
        MacPermissions::shared().setBackend(nullptr);
    }

    // "Logout" signs out at once: the sign-in screen, the session gone, the preferences kept.
    void logout()
    {
        Profile p;
        // Accent, language and one sound are moved away from their starting values. If logging out
        // reset them, the checks at the end would notice.
        p.store->setAccent(AppAccent::Peach);
        p.store->setLanguage(AppLanguage::en);
        NotifPrefs prefs;
        prefs.calls.sound = false;
        p.store->setNotifPrefs(prefs);
        QTest::qWait(100);  // the content is built again for the new language
        // Looked up after the wait, since a pointer taken before the content was built again would
        // refer to an item that no longer exists.
        QQuickItem *button = p.find(QStringLiteral("logoutButton"));
        p.reveal(button);
        UiTest::click(p.window, button);
        QTRY_VERIFY(p.find(QStringLiteral("loginView")));
        QVERIFY(!p.store->token());
        QVERIFY(!p.store->me());
        Defaults &d = p.inst.defaults();
        // These keys belong to the account or its servers and have to go, while the settings
        // checked after the loop stay. contains() is used so that a key left behind with an empty
        // value fails too.
        for (const QString key : {"me", "guestServerURL", "claudeUsageCache", "serverClaudeEmail", "serverClaudeUsage",
                                  "extraServers", "ccWorkdirs", "primaryBaseURL"})
            QVERIFY2(!d.contains(key), qPrintable(key));
        QVERIFY(d.contains(QStringLiteral("notifPrefs")));
        QCOMPARE(d.string(QStringLiteral("accent")), QStringLiteral("Peach"));
        QCOMPARE(d.string(QStringLiteral("appLanguage")), QStringLiteral("en"));
        QCOMPARE(p.store->notifPrefs(), prefs);
        // The keyring may be emptied a little after the sign-in screen appears, so the first look
        // waits.
        QTRY_VERIFY(!p.inst.keyring->items().contains(QStringLiteral("token")));
        QVERIFY(!p.inst.keyring->items().contains(QStringLiteral("serverTokens")));
        // The client closed its socket with 1001 (going away).
        auto closedWith1001 = [&] {
            // "in" is seen from the server, so these are frames sent by the client. Opcode 8 is
            // the WebSocket close frame.
            for (const auto &f : p.server->frameLog())
                if (f.dir == QLatin1String("in") && f.opcode == 8 && f.closeCode == 1001)
                    return true;
            return false;
        };
        QTRY_VERIFY(closedWith1001());
        QVERIFY(UiTest::saveShot(*p.window, QStringLiteral("profile_logout_signin")));
    }

    // Alone in a 900-wide view: editor and cards 440 wide and centred.
    void wideView()
    {
        // Signed in but never loaded: the shell supplies the store and the server, and its own
        // window is not part of this test.
        UiTest::Shell shell;
        shell.signIn(QStringLiteral("Ann"));
        // Declared after the shell, so the view and its items are destroyed before the store they
        // are bound to.
        QQuickView view;
        view.engine()->addImportPath(QStringLiteral("qrc:/"));
        // The engine takes ownership of the provider, so it is not deleted here.
        view.engine()->addImageProvider(QStringLiteral("icon"), new IconProvider);
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.resize(900, 1400);
        // Alone, without Main.qml: the theme's accent is set here, as Main.qml binds it.
        Theme::instance()->setAccent(shell.store->accent().rawValue());
        Theme::instance()->applyPalette(&view);
        view.setSource(QUrl(QStringLiteral("qrc:/Velloran/Profile/ProfileModule.qml")));
        QCOMPARE(view.status(), QQuickView::Ready);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QQuickItem *root = view.rootObject();
        for (const QString name : {"profileColumn", "profileCard", "notificationsCard", "permissionsCard"}) {
            auto *item = qobject_cast<QQuickItem *>(UiTest::findObject(root, name));
            QVERIFY2(item, qPrintable(name));
            QCOMPARE(item->width(), 440.0);
            // (900 - 440) / 2 leaves 230 on the left, and the same on the right.
            QCOMPARE(item->mapToItem(root, QPointF(0, 0)).x(), (900 - 440) / 2.0);
        }
        QTest::qWait(40);
        // Every card is as tall as its content (wrapped texts settle after the first layout).
        for (const QString name : {"profileCard", "notificationsCard", "themeCard", "updatesCard", "permissionsCard"}) {
            auto *card = qobject_cast<QQuickItem *>(UiTest::findObject(root, name));
            QCOMPARE(card->height(), card->implicitHeight());
        }
        QVERIFY(UiTest::saveShot(view, QStringLiteral("profile_wide_light")));
        // Without Main.qml nothing carries the store's design over to Theme, so both are set.
        shell.store->setDesign(AppDesign::Grey);
        Theme::instance()->setDesign(QStringLiteral("Grey"));
        QTest::qWait(60);
        QVERIFY(UiTest::saveShot(view, QStringLiteral("profile_wide_dark")));
        // Theme outlives this view, so the design is put back for the tests that expect to start
        // in the light one.
        Theme::instance()->setDesign(QString());
    }

    // The unplaced pieces: a category at None greys its sound; a set key shows "set".
    void categoryRowAndKeyField()
    {
        UiTest::Shell shell;
        shell.signIn(QStringLiteral("Ann"));
        NotifPrefs prefs = shell.store->notifPrefs();
        // Puts three rows into three states: group messages at no level, mentions with the sound
        // off, and direct messages left as they were for comparison.
        prefs.groupMessages.level = NotifLevel::none;
        prefs.mentions.sound = false;
        shell.store->setNotifPrefs(prefs);
        QQuickView view;
        view.engine()->addImportPath(QStringLiteral("qrc:/"));
        view.engine()->addImageProvider(QStringLiteral("icon"), new IconProvider);
        view.setSource(QUrl::fromLocalFile(QStringLiteral(VELLORAN_UI_PAGES "/SettingsPiecesPage.qml")));
        QCOMPARE(view.status(), QQuickView::Ready);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QQuickItem *root = view.rootObject();
        // Searches in two steps because the names inside a row, such as soundButton, occur again
        // in the other rows.
        auto in = [&](const QString &row, const QString &name) {
            return qobject_cast<QQuickItem *>(UiTest::findObject(UiTest::findObject(root, row), name));
        };
        QQuickItem *groupSound = in(QStringLiteral("row_groupMessages"), QStringLiteral("soundButton"));
        QVERIFY(!groupSound->isEnabled());
        QCOMPARE(in(QStringLiteral("row_groupMessages"), QStringLiteral("soundSymbol"))->property("color").value<QColor>(),
                 Theme::instance()->secondaryText());
        QCOMPARE(in(QStringLiteral("row_directMessages"), QStringLiteral("soundSymbol"))->property("color").value<QColor>(),
                 Theme::instance()->accentColor());
        QCOMPARE(in(QStringLiteral("row_mentions"), QStringLiteral("soundSymbol"))->property("name").toString(),
                 QStringLiteral("speaker.slash"));

        // A click on a level writes it; on the sound button it flips the sound.
        UiTest::click(&view, in(QStringLiteral("row_directMessages"), QStringLiteral("segment_Badge")));
        QTRY_COMPARE(shell.store->notifPrefs().directMessages.level, NotifLevel(NotifLevel::badge));
        UiTest::click(&view, in(QStringLiteral("row_directMessages"), QStringLiteral("soundButton")));
        QTRY_VERIFY(!shell.store->notifPrefs().directMessages.sound);
        // Writing one category must leave its neighbours alone; group messages still hold what the
        // test set before the clicks.
        QCOMPARE(shell.store->notifPrefs().groupMessages, prefs.groupMessages);

        QVERIFY(!shown(in(QStringLiteral("keyUnset"), QStringLiteral("keySetMark"))));
        QVERIFY(shown(in(QStringLiteral("keySet"), QStringLiteral("keySetMark"))));
        QCOMPARE(in(QStringLiteral("keySet"), QStringLiteral("keyInput"))->property("placeholderText").toString(),
                 QStringLiteral("\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022 \u2014 replace"));
        QCOMPARE(in(QStringLiteral("keyUnset"), QStringLiteral("keyInput"))->property("placeholderText").toString(),
                 QStringLiteral("sk-…"));
        QTest::qWait(40);
        QVERIFY(UiTest::saveShot(view, QStringLiteral("settings_pieces_light")));
        Theme::instance()->setDesign(QStringLiteral("Grey"));
        QTest::qWait(60);
        QVERIFY(UiTest::saveShot(view, QStringLiteral("settings_pieces_dark")));
        Theme::instance()->setDesign(QString());
    }
};

// Supplies main() and the application object. The moc include has to follow because the class with
// Q_OBJECT is declared in this .cpp and not in a header.
QTEST_MAIN(TstProfileUi)
#include "tst_profile_ui.moc"
