// Another user's profile sheet in the app's window over a real Store and the
// local chat server: opened from a mention in a message, its rows, presence and
// last connection; "Done"; the conversation button (success, failure, a user
// of an extra server); the sheet for oneself and for the agent; and a new load
// for every opening.
#include "UiTestKit.h"

#include "UserProfileModel.h"
#include "store/ServerProfile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace std::chrono_literals;

namespace {

// In milliseconds, the unit of nowMs(): 3,600,000.
constexpr qint64 kHour = 3600 * 1000;

// Gives the whole log entries, oldest first, so that a test can read the bodies as well as count
// them. The path must match exactly.
QList<LocalServer::LogEntry> posts(const LocalServer &s, const QString &path)
{
    QList<LocalServer::LogEntry> out;
    for (const auto &e : s.requestLog())
        if (e.event == QLatin1String("request") && e.method == "POST" && e.path == path)
            out << e;
    return out;
}

// Counts only GET requests, so a test can tell one load of a path from two.
int gets(const LocalServer &s, const QString &path)
{
    int n = 0;
    for (const auto &e : s.requestLog())
        n += e.event == QLatin1String("request") && e.method == "GET" && e.path == path;
    return n;
}

// Clicks the place of `text` whose link is `href`.
bool clickLink(QQuickWindow *window, QQuickItem *text, const QString &href)
{
    // Probes the text on a grid of 4 by 2 pixels, row by row from the top, so the first hit lies
    // near the left end of the link's first line.
    for (qreal y = 3; y < text->height(); y += 4)
        for (qreal x = 2; x < text->width(); x += 2) {
            QString at;
            // Called by name through the meta object, as the text item's C++ class is not part of
            // Qt Quick's public headers. Where there is no link, `at` stays empty.
            QMetaObject::invokeMethod(text, "linkAt", Q_RETURN_ARG(QString, at), Q_ARG(qreal, x), Q_ARG(qreal, y));
            if (at == href) {
                // One pixel further right than the hit, so that the click does not land on the
                // link's very edge.
                QTest::mouseClick(window, Qt::LeftButton, {}, text->mapToScene(QPointF(x + 1, y)).toPoint());
                return true;
            }
        }
    return false;
}

// Every text item below `root` whose text links `href`.
QQuickItem *linkHolder(QQuickItem *root, const QString &href)
{
    // Searches depth first, testing a parent before its children, and stops at the first match.
    // Null means that no visible text below `root` has the link.
    if (!root)
        return nullptr;
    // Having a linkAt method marks an item as a text, whatever its class. The closing quote is
    // part of the search, so a link to "Jan" does not match a longer name that starts the same
    // way.
    if (root->isVisible() && root->metaObject()->indexOfMethod("linkAt(qreal,qreal)") >= 0
        && root->property("text").toString().contains(QStringLiteral("href=\"") + href + QLatin1Char('"')))
        return root;
    for (QQuickItem *child : root->childItems())
        if (QQuickItem *found = linkHolder(child, href))
            return found;
    return nullptr;
}

// The app's window signed in as Ann, with a conversation open in which Bob mentions Jan. Tests
// open a sheet with clickMention() or open() and then read it through the helpers. Those that go
// through sheet() need an open sheet.
struct Sheet : UiTest::Shell {
    qint64 ann = 0, jan = 0, bob = 0, agent = 0, chat = 0;

    Sheet()
    {
        // Stops the clock at the present before any user data is made. Jan's last-seen time is
        // computed from the same clock, so its text cannot change while a slow test runs.
        Timing::instance().setVirtual(true, QDateTime::currentDateTimeUtc());
        ann = server->addUser(QStringLiteral("Ann"));
        jan = server->addUser(QStringLiteral("Jan"));
        bob = server->addUser(QStringLiteral("Bob"));
        agent = server->addUser(QStringLiteral("Agent"), true);
        server->setAgentUser(agent);
        // Jan's email is three blanks, which is not empty and so gets a row, while the phone is
        // not set and gets none. The last-seen time is 2 * 3,600,000 ms back, hence "Last seen 2
        // hours ago".
        server->setUserFields(jan, {{"address", "Ghent"},
                                    {"email", "   "},
                                    {"lastSeen", Timing::instance().nowMs() - 2 * kHour},
                                    {"lastDevice", "iPad"}});
        chat = server->createDirect(ann, bob);
        // Posted before signing in, so the message is already there when the conversation loads.
        server->postMessage(chat, bob, QStringLiteral("Ask @Jan about it"));
        signIn(QStringLiteral("Ann"));
        load();
        // The mention can only be clicked while its message is on screen, which needs both this
        // conversation and the people section.
        store->setSelectedChatId(chat);
        store->setSection(AppSection::people);
    }
    // Timing is one instance for the whole program, so the virtual clock would otherwise last into
    // the next test. This runs before the Shell base is destroyed.
    ~Sheet() { Timing::instance().setVirtual(false); }

    // Returned as a plain QObject, because a Qt Quick popup is not an item. Its content is the
    // item that sheet() finds.
    QObject *popup() const { return findAny(QStringLiteral("profileSheet")); }
    QQuickItem *sheet() const { return qobject_cast<QQuickItem *>(findAny(QStringLiteral("userProfileSheet"))); }
    // Uses sheet() without a null check, so it may be called only while a sheet is open.
    UserProfileModel *model() const { return sheet()->property("model").value<UserProfileModel *>(); }
    QQuickItem *inSheet(const QString &name) const
    {
        return qobject_cast<QQuickItem *>(UiTest::findObject(sheet(), name));
    }
    // The visible detail rows in order, followed by the last-connected row if it shows. For Jan
    // that is "Ghent", the three blanks and the line with the iPad.
    QStringList rowValues() const
    {
        QStringList out;
        for (QQuickItem *row : UiTest::itemsNamed(sheet(), QStringLiteral("detailRow")))
            if (row->isVisible())
                out << row->property("value").toString();
        if (QQuickItem *last = inSheet(QStringLiteral("lastConnectedRow")); last && last->isVisible())
            out << last->property("value").toString();
        return out;
    }
    // Clicks "@Jan" in the open conversation.
    void clickMention()
    {
        QQuickItem *text = nullptr;
        // The inner parentheses hold an assignment, repeated until the text exists. On a timeout
        // the macro leaves only this helper, and the calling test goes on.
        QTRY_VERIFY((text = linkHolder(window->contentItem(), QStringLiteral("velloran://user/Jan"))));
        // The click is aimed by coordinates found beforehand, so the text must have stopped
        // moving.
        QTest::qWait(200);
        QVERIFY(clickLink(window, text, QStringLiteral("velloran://user/Jan")));
        QTRY_VERIFY(popup()->property("visible").toBool() && sheet());
        QTest::qWait(300);  // the popup's entry transition
    }
    // Opens the sheet through the store, for users whom no message mentions.
    void open(const User &user)
    {
        store->setProfileUser(user);
        QTRY_VERIFY(popup()->property("visible").toBool() && sheet());
        QTest::qWait(300);
    }
    // Saves the window in light and in dark, then restores the design. It has to start from a
    // light design, because the last wait is for the theme to be light again.
    bool shots(const QString &name)
    {
        QTest::qWait(40);
        bool ok = UiTest::saveShot(*window, name + QStringLiteral("_light"));
        const AppDesign design = store->design();
        store->setDesign(AppDesign::Grey);
        // The call stands before `&& ok`, so the wait and the dark picture still happen after a
        // failed light one, and the failure is kept.
        ok = QTest::qWaitFor([] { return Theme::instance()->dark(); }) && ok;
        QTest::qWait(40);
        ok = UiTest::saveShot(*window, name + QStringLiteral("_dark")) && ok;
        store->setDesign(design);
        return QTest::qWaitFor([] { return !Theme::instance()->dark(); }) && ok;
    }
};

} // namespace

// Each test makes its own Sheet, so the request counts begin at zero and no selection or section
// carries over.
class TstProfileSheetUi : public QObject {
    Q_OBJECT
private slots:
    void init() { TestSupport::failOnAnyWarning(); }

    // The mention opens Jan's sheet: title and "Done", the address and the
    // three blanks (no phone row), the grey dot with the last-seen text, and,
    // once loaded, the last connection with the iPad symbol. "Done" closes it.
    void mentionOpensTheSheet()
    {
        Sheet s;
        s.clickMention();
        QCOMPARE(s.store->profileUser()->id, s.jan);
        QCOMPARE(s.inSheet(QStringLiteral("sheetTitle"))->property("text").toString(), QStringLiteral("Profile"));
        QVERIFY(s.inSheet(QStringLiteral("sheetDone"))->isVisible());
        QCOMPARE(s.inSheet(QStringLiteral("sheetName"))->property("text").toString(), QStringLiteral("Jan"));
        // The last-connected row depends on this load, so the rows are compared after it.
        QTRY_VERIFY(s.model()->clientLoaded());
        QTRY_COMPARE(s.rowValues(), (QStringList{"Ghent", "   ", "Last connected: iPad · app —"}));
        QCOMPARE(s.inSheet(QStringLiteral("sheetPresence"))->property("text").toString(),
                 QStringLiteral("Last seen 2 hours ago"));
        QCOMPARE(s.inSheet(QStringLiteral("sheetPresenceDot"))->property("color").value<QColor>(),
                 Theme::instance()->secondaryText());
        QQuickItem *last = s.inSheet(QStringLiteral("lastConnectedRow"));
        QCOMPARE(last->property("symbol").toString(), QStringLiteral("ipad"));
        // Exactly one load for one opening. The second opening below brings it to 2.
        QCOMPARE(gets(*s.server, QStringLiteral("api/users/%1/client").arg(s.jan)), 1);
        QVERIFY(s.inSheet(QStringLiteral("sheetConversation"))->isVisible());
        QVERIFY(s.shots(QStringLiteral("profile_sheet_jan")));

        // Presence follows the store; the rows keep the values of the opening.
        s.server->setUserFields(s.jan, {{"address", "Brugge"}}, QStringLiteral("userUpdated"));
        // Sent after the address change, so by the time "Online" shows, the new address has been
        // announced as well. The "Ghent" below is then really a kept value and not one still
        // waiting for its update.
        s.server->pushEvent(QJsonObject{{"type", "presence"}, {"userId", s.jan}, {"online", true}});
        QTRY_COMPARE(s.inSheet(QStringLiteral("sheetPresence"))->property("text").toString(), QStringLiteral("Online"));
        QCOMPARE(s.inSheet(QStringLiteral("sheetPresenceDot"))->property("color").value<QColor>(), Theme::instance()->green());
        // value(0) gives an empty string for an empty list, so a missing row fails the comparison
        // instead of stopping the program.
        QCOMPARE(s.rowValues().value(0), QStringLiteral("Ghent"));

        UiTest::click(s.window, s.inSheet(QStringLiteral("sheetDone")));
        QTRY_VERIFY(!s.store->profileUser());
        QTRY_VERIFY(!s.popup()->property("visible").toBool());
        QCOMPARE(s.store->selectedChatId(), std::optional<qint64>(s.chat));

        // A new opening is a new sheet with a load of its own.
        s.clickMention();
        QTRY_COMPARE(gets(*s.server, QStringLiteral("api/users/%1/client").arg(s.jan)), 2);
        // The new sheet takes its values from the store as it is now, so the address changed
        // during the first opening appears.
        QTRY_COMPARE(s.rowValues().value(0), QStringLiteral("Brugge"));
    }

    // An open sheet follows a change of design at once: opened in Grey, it
    // turns light with its text when the design goes back to Classic.
    void followsADesignChange()
    {
        Sheet s;
        s.store->setDesign(AppDesign::Grey);
        // The sheet must be opened in the dark theme, or the later change to light would prove
        // nothing.
        QTRY_VERIFY(Theme::instance()->dark());
        s.clickMention();
        QQuickItem *title = s.inSheet(QStringLiteral("sheetTitle"));
        // A point of the sheet's background, beside its title.
        const QPoint at = title->mapToScene(QPointF(-30, title->height() / 2)).toPoint();
        // Lightness runs from 0 to 255. The limits, below 80 for dark and above 200 for light, lie
        // far apart, so the exact shades can change without breaking the test. The scene point is
        // used directly as an image pixel, which holds at a device pixel ratio of 1.
        QTRY_VERIFY(s.window->grabWindow().pixelColor(at).lightness() < 80);
        s.store->setDesign(AppDesign::Classic);
        QTRY_VERIFY(!Theme::instance()->dark());
        QTRY_VERIFY(s.window->grabWindow().pixelColor(at).lightness() > 200);
        // Compared as 8-bit values, since QColor's own comparison also looks at the colour model
        // and the finer channel values.
        QCOMPARE(title->property("color").value<QColor>().rgba(), Theme::instance()->text().rgba());
        QVERIFY(UiTest::saveShot(*s.window, QStringLiteral("profile_sheet_after_design_change")));
    }

    // "Conversation": the sheet closes before the request; the reply selects
    // the conversation, then switches the section.
    void conversationButton()
    {
        Sheet s;
        // Starts away from people, so that the switch made by the button is a real change and
        // emits sectionChanged.
        s.store->setSection(AppSection::contacts);
        s.clickMention();
        // Stays empty until the POST is logged, so the check below tells "no request seen" apart
        // from "the sheet was closed".
        std::optional<bool> sheetOpenAtPost;
        QObject::connect(s.server.get(), &LocalServer::requestLogged, s.store.get(),
                         [&](const LocalServer::LogEntry &e) {
                             if (e.event == QLatin1String("request") && e.method == "POST" && e.path == QLatin1String("api/chats"))
                                 sheetOpenAtPost = s.store->profileUser().has_value();
                         });
        // Connected after the sheet is open, so the changes made during setup are not recorded.
        QStringList order;
        QObject::connect(s.store.get(), &Store::selectedChatIdChanged, s.store.get(), [&] { order << "selected"; });
        QObject::connect(s.store.get(), &Store::sectionChanged, s.store.get(), [&] { order << "section"; });
        UiTest::click(s.window, s.inSheet(QStringLiteral("sheetConversation")));
        QTRY_COMPARE(s.store->section(), AppSection(AppSection::people));
        QCOMPARE(sheetOpenAtPost, std::optional<bool>(false));
        // Each signal comes once and in this order. With the section first, the old conversation
        // would show for a moment.
        QCOMPARE(order, (QStringList{"selected", "section"}));
        const QList<LocalServer::LogEntry> p = posts(*s.server, QStringLiteral("api/chats"));
        QCOMPARE(p.size(), 1);
        const QJsonObject body = QJsonDocument::fromJson(p[0].body).object();
        QCOMPARE(body.value("kind").toString(), QStringLiteral("direct"));
        QCOMPARE(body.value("userId").toInteger(), s.jan);
        const qint64 opened = *s.store->selectedChatId();
        // A conversation with Jan, not the one with Bob that was selected before.
        QVERIFY(opened != s.chat);
        QTRY_VERIFY(!s.popup()->property("visible").toBool());
        QTest::qWait(300);
        QVERIFY(UiTest::saveShot(*s.window, QStringLiteral("profile_sheet_conversation")));
    }

    // A failed request: the sheet is closed, selection and section unchanged.
    void conversationFailure()
    {
        Sheet s;
        s.clickMention();
        s.server->addFault({.method = "POST", .path = "api/chats", .status = 500, .body = R"({"error":"boom"})"});
        UiTest::click(s.window, s.inSheet(QStringLiteral("sheetConversation")));
        QTRY_VERIFY(!s.store->profileUser());
        QTRY_COMPARE(posts(*s.server, QStringLiteral("api/chats")).size(), 1);
        // Waits until the refusal has been handled. Only then does the unchanged selection below
        // show that the failure altered nothing.
        QTRY_VERIFY(s.store->lastError().has_value());
        QCOMPARE(s.store->selectedChatId(), std::optional<qint64>(s.chat));
        QCOMPARE(s.store->section(), AppSection(AppSection::people));
    }

    // A user of an extra server: the request goes there, with its own id.
    void extraServerUser()
    {
        Sheet s;
        LocalServer::Options o;
        o.timeScale = 0;
        // Numbering starts at 6, so Ann gets 6 and Kai 7 on this server. The fixed 7 is what the
        // id checks below are built on.
        o.firstUserId = 6;
        LocalServer x(o);
        QVERIFY(x.start(QStringLiteral("127.0.0.1"), 0).isEmpty());
        const qint64 xAnn = x.addUser(QStringLiteral("Ann"));
        const qint64 xKai = x.addUser(QStringLiteral("Kai"));
        QCOMPARE(xKai, 7);
        ServerProfile p;
        p.serverId = 1;
        p.name = QStringLiteral("harbour");
        p.url = x.baseUrl().toString().chopped(1);
        p.secret = QStringLiteral("s");
        s.store->setExtraServers({p});
        // Tokens are keyed by server id, here the 1 given to the profile, and are set before
        // connecting.
        s.store->setServerTokens({{1, x.tokenFor(xAnn)}});
        QCoro::waitFor(s.store->connectServer(p));
        // The store's id for user 7 of server 1: 1,099,511,627,776 + 7 = 1,099,511,627,783. The
        // cast comes before the shift because 1 << 40 would overflow an int.
        const qint64 global = (qint64(1) << 40) + 7;
        QTRY_VERIFY(s.store->user(QStringLiteral("Kai")).has_value());
        QCOMPARE(s.store->user(QStringLiteral("Kai"))->id, global);
        s.open(*s.store->user(QStringLiteral("Kai")));
        UiTest::click(s.window, s.inSheet(QStringLiteral("sheetConversation")));
        QTRY_COMPARE(posts(x, QStringLiteral("api/chats")).size(), 1);
        // The request carries the server's own id 7, without the offset, as that server knows no
        // other.
        QCOMPARE(QJsonDocument::fromJson(posts(x, QStringLiteral("api/chats"))[0].body).object().value("userId").toInteger(),
                 7);
        QCOMPARE(posts(*s.server, QStringLiteral("api/chats")).size(), 0);
        QTRY_COMPARE(s.store->section(), AppSection(AppSection::people));
        // The opened conversation's id carries the same offset, which marks it as belonging to the
        // extra server.
        QVERIFY(s.store->selectedChatId() && *s.store->selectedChatId() >= (qint64(1) << 40));
    }

    // Oneself: no button. The agent: a green dot, "Online", the button. An
    // unknown user: no last-connected row, no error.
    void selfAgentAndUnknown()
    {
        Sheet s;
        s.open(*s.store->me());
        QVERIFY(!s.inSheet(QStringLiteral("sheetConversation"))->isVisible());
        UiTest::click(s.window, s.inSheet(QStringLiteral("sheetDone")));
        // The popup must be gone before the next opening, or the wait in open() would be met by
        // the old one.
        QTRY_VERIFY(!s.popup()->property("visible").toBool());

        s.open(*s.store->user(QStringLiteral("Agent")));
        QVERIFY(s.inSheet(QStringLiteral("sheetConversation"))->isVisible());
        QCOMPARE(s.inSheet(QStringLiteral("sheetPresence"))->property("text").toString(), QStringLiteral("Online"));
        QCOMPARE(s.inSheet(QStringLiteral("sheetPresenceDot"))->property("color").value<QColor>(), Theme::instance()->green());
        QVERIFY(s.shots(QStringLiteral("profile_sheet_agent")));
        // Escape must clear the store's profile user just as "Done" does, not merely hide the
        // popup.
        QTest::keyClick(s.window, Qt::Key_Escape);
        QTRY_VERIFY(!s.store->profileUser());

        User ghost;
        // An id that was never added to the server, so the client load finds nothing.
        ghost.id = 999;
        ghost.username = QStringLiteral("Ghost");
        s.open(ghost);
        // The flag turns true for an unknown user as well, so it means that the load has ended,
        // not that it brought data.
        QTRY_VERIFY(s.model()->clientLoaded());
        QCOMPARE(s.rowValues(), QStringList{});
        QVERIFY(!s.store->lastError());
        QCOMPARE(s.inSheet(QStringLiteral("sheetPresence"))->property("text").toString(), QStringLiteral("Offline"));
    }
};

// The test program starts its own servers inside the process, so it needs nothing else running.
QTEST_MAIN(TstProfileSheetUi)
#include "tst_profile_sheet_ui.moc"
