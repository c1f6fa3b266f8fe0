// A walk through the real app, as scripts/run --extra sets it up (the server
// program's demo, and a second server it lists as linked): every screen and sheet
// is reached through its own entry point (the tab bar, "+", the conversation's
// header, the settings sheet's rows and menus, the bubble's menu, the Profile
// tab's rows, the menu bar), found by its accessible name and clicked where it is
// drawn. Each thing that opens must show content of its own (a sheet that opens
// blank fails), and the app must print no QML warning on the way.
#include "A11yTree.h"
#include "RealApp.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

using namespace RealApp;

namespace {

enum class Act {
    Click,       // a left click on the control
    Menu,        // a right click on it (its context menu)
    Open,        // a click on a conversation's row; it opens when its history is asked for
    MenuBar,     // a click on the menu bar's first menu (the bar holds no other)
};

// One step of the walk. `target` names the control to act on (its accessible name;
// `role`, when given, its AT-SPI role). What opens must show a control named
// `expect` that was not there before, and a few other new ones: an empty sheet
// shows none. `close` is the key that dismisses it again ("" leaves it, for a tab,
// a conversation or the docked settings that later steps use).
struct Step {
    const char *name;
    Act act;
    const char *target;
    const char *role;
    const char *expect;
    const char *close;
    int atLeast = 2;  // new named controls that show it has content (a menu of one item: 1)
    // Typed as soon as it opened, with no click first: it must land in `expect`, a
    // field or editor that takes the keyboard as it opens (letters that are also the
    // effort keys of an agent session).
    const char *typed = "";
    const char *into = "";  // the field `typed` lands in, when not `expect`
};

// The walk, in order. The primary server's conversations come first, then the
// second server's (their settings show the server's own section).
const Step kWalk[] = {
    // The tab bar: each section's screen, then back to the conversations.
    {"tab-machines", Act::Click, "Machines", "push button", "", ""},
    {"machines-add-site", Act::Click, "Add a website", "push button", "", "Escape"},
    {"machines-mac", Act::Click, "Demo Mac", "list item", "", ""},
    {"machines-site", Act::Click, "api-server", "list item", "", ""},
    {"tab-monitor", Act::Click, "Monitor", "push button", "", ""},
    {"tab-usage", Act::Click, "AI Usage", "push button", "", ""},
    {"usage-add-account", Act::Click, "Add account", "push button", "", "Escape"},
    {"tab-profile", Act::Click, "Profile", "push button", "", ""},
    {"profile-photo", Act::Click, "Choose Profile Photo…", "", "", "Escape"},
    {"profile-language", Act::Click, "Language", "combo box", "", "Escape"},
    {"tab-projects", Act::Click, "Projects", "push button", "", ""},
    // "+": the new-conversation sheet.
    {"plus", Act::Click, "New conversation", "", "", ""},
    {"plus-machine", Act::Click, "Demo Mac", "list item", "", "Escape"},
    {"plus-again", Act::Click, "New conversation", "", "", ""},
    {"plus-join", Act::Click, "Join with invite code or QR", "", "Invite code", "Escape", 2, "meh"},
    // The menu bar.
    {"menu-bar", Act::MenuBar, "Velloran", "menu bar", "Quit Velloran", "", 2},
    {"check-for-updates", Act::Click, "Check for updates…", "menu item", "", "Escape"},
    // An agent session, its bubble's menu and its settings with every row that opens something.
    {"webshop", Act::Open, "webshop", "list item", "", ""},
    {"webshop-bubble-menu", Act::Menu, "Before tax, then deploy", "", "Copy", "Escape", 1},
    {"webshop-settings", Act::Click, "webshop", "push button", "Project instructions (CLAUDE.md)", ""},
    {"webshop-access", Act::Click, "Access level", "", "", "Escape"},
    {"webshop-effort", Act::Click, "Effort", "", "", "Escape"},
    {"webshop-model", Act::Click, "Model", "", "", "Escape"},
    {"webshop-account", Act::Click, "Account", "", "", "Escape"},
    {"webshop-claude-md", Act::Click, "Project instructions (CLAUDE.md)", "", "CLAUDE.md", "Escape", 2, "meh"},
    {"webshop-browse-files", Act::Click, "Browse files", "", "", "Escape"},
    {"webshop-env", Act::Click, ".env", "push button", "Copy all", "Escape", 2, "meh", ".env"},
    {"webshop-new-env", Act::Click, "New env file", "", "File name", "Escape", 2, "meh"},
    {"webshop-delete", Act::Click, "Delete conversation", "", "Cancel", "Escape"},
    {"webshop-settings-close", Act::Click, "Close", "push button", "", ""},
    // A group of the primary server: its members.
    {"team", Act::Open, "Team", "list item", "", ""},
    {"team-settings", Act::Click, "Team", "push button", "Add members", ""},
    {"team-add-members", Act::Click, "Add members", "", "", "Escape"},
    {"team-role", Act::Click, "Role", "combo box", "", "Escape"},
    {"team-settings-close", Act::Click, "Close", "push button", "", ""},
    // The second server's group: its members and its server's section.
    {"ops", Act::Open, "Ops", "list item", "", ""},
    {"ops-settings", Act::Click, "Ops", "push button", "Add members", ""},
    {"ops-add-members", Act::Click, "Add members", "", "", "Escape"},
    {"ops-remove-server", Act::Click, "Remove connection to this server", "", "", "Escape"},
    {"ops-settings-close", Act::Click, "Close", "push button", "", ""},
    // The second server's agent session, on a Linux host.
    {"infra", Act::Open, "infra", "list item", "", ""},
    {"infra-settings", Act::Click, "infra", "push button", "Project instructions (CLAUDE.md)", ""},
    {"infra-claude-md", Act::Click, "Project instructions (CLAUDE.md)", "", "CLAUDE.md", "Escape"},
};

// A line of the app's output that is a QML warning.
bool qmlWarning(const QString &line)
{
    static const QRegularExpression re(
        QStringLiteral(R"(\.qml\b|\bQML\b|QQmlComponent|Binding loop|TypeError|ReferenceError|Cannot instantiate)"));
    return re.match(line).hasMatch();
}

struct Walker {
    DemoSession &demo;
    A11y::Tree &tree;
    QByteArray output;   // everything the app printed
    QStringList warnings;
    QString failure;

    QList<A11y::Node> nodes() const { return tree.nodes(); }

    static QSet<QString> showingNames(const QList<A11y::Node> &all)
    {
        QSet<QString> out;
        for (const auto &n : all)
            if (n.showing && !n.name.isEmpty())
                out.insert(n.name);
        return out;
    }
    // The first showing node named `name` (with `role`, when given) drawn inside the window.
    // With `scrolled`, also one that is laid out but scrolled out of the window.
    std::optional<A11y::Node> find(const QList<A11y::Node> &all, const QString &name, const QString &role,
                                   bool scrolled = false) const
    {
        for (const auto &n : all)
            if (n.showing && n.name == name && (role.isEmpty() || n.role == role))
                return n;
        if (scrolled)
            for (const auto &n : all)
                if (n.name == name && (role.isEmpty() || n.role == role) && tree.extents(n.ref).height() > 0)
                    return n;
        return std::nullopt;
    }
    QStringList readWarnings()
    {
        output += demo.app.process.readAll();
        const int cut = int(output.lastIndexOf('\n'));
        if (cut < 0)
            return {};
        const QStringList lines = QString::fromUtf8(output.left(cut)).split(QLatin1Char('\n'));
        output.remove(0, cut + 1);
        QStringList found;
        for (const QString &line : lines)
            if (qmlWarning(line))
                found << line;
        warnings << found;
        return found;
    }
    // Scrolls the docked settings (or whatever holds `node`) until the node is drawn
    // inside the window, then returns where.
    QRect bringIntoView(const A11y::Node &node)
    {
        const QRect inner = demo.win.adjusted(0, 40, 0, -20);
        QRect r = tree.extents(node.ref);
        for (int i = 0; i < 40 && r.isValid() && !inner.contains(r.center()); ++i) {
            const QPoint over(r.center().x(), demo.win.center().y());
            xdotool({QStringLiteral("mousemove"), QString::number(over.x()), QString::number(over.y()),
                     QStringLiteral("click"), r.center().y() > inner.bottom() ? QStringLiteral("5") : QStringLiteral("4")});
            QTest::qWait(60);
            r = tree.extents(node.ref);
        }
        // A click on a list still moving only stops it: wait for it to rest.
        QRect previous;
        for (int i = 0; i < 30 && r != previous; ++i) {
            previous = r;
            QTest::qWait(150);
            r = tree.extents(node.ref);
        }
        return r;
    }
    // Types `text` into the window as it is and waits for it in the field named `field`.
    bool typedInto(const QString &field, const QString &text)
    {
        xdotool({QStringLiteral("windowfocus"), demo.window});
        xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("60"), text});
        return QTest::qWaitFor([&] {
            const auto node = find(nodes(), field, QStringLiteral("text"));
            return node && tree.text(node->ref).contains(text);
        }, 10000);
    }
    void dump(const QList<A11y::Node> &all) const
    {
        for (const auto &n : all)
            if (!n.name.isEmpty())
                qInfo("  %s[%s] %s", n.showing ? "" : "(hidden) ", qPrintable(n.role), qPrintable(n.name.left(80)));
    }

    bool run(const Step &s)
    {
        const QString name = QString::fromLatin1(s.name);
        const QString target = QString::fromUtf8(s.target);
        const QString expect = QString::fromUtf8(s.expect);
        const QList<A11y::Node> before = nodes();
        QSet<QString> had = showingNames(before);

        {
            std::optional<A11y::Node> node;
            QList<A11y::Node> all = before;
            QElapsedTimer waited;
            waited.start();
            if (!QTest::qWaitFor([&] {
                    node = find(all, target, QString::fromLatin1(s.role), waited.elapsed() > 2000);
                    if (!node)
                        all = nodes();
                    return node.has_value();
                }, 15000)) {
                dump(all);
                failure = QStringLiteral("%1: no control named \"%2\" shows").arg(name, target);
                return false;
            }
            const QRect r = bringIntoView(*node);
            if (!demo.win.contains(r.center())) {
                failure = QStringLiteral("%1: \"%2\" is not drawn inside the window").arg(name, target);
                return false;
            }
            // What shows once the target is in view is what was there before.
            had = showingNames(nodes());
            if (s.act == Act::MenuBar)
                clickAt(QPoint(r.left() + 30, r.center().y()));
            else if (s.act == Act::Menu)
                xdotool({QStringLiteral("mousemove"), QString::number(r.center().x()), QString::number(r.center().y()),
                         QStringLiteral("click"), QStringLiteral("3")});
            else
                clickAt(r.center());
        }

        // What opened: `expect`, and content of its own.
        QSet<QString> added;
        QList<A11y::Node> after;
        const bool opened = QTest::qWaitFor([&] {
            after = nodes();
            added = showingNames(after) - had;
            const bool expected = expect.isEmpty() || added.contains(expect);
            return expected && added.size() >= s.atLeast;
        }, 20000);
        demo.shot = settledShot(demo.shotName(name), 5000);
        if (qEnvironmentVariableIsSet("VELLORAN_WALK_DUMP"))
            dump(after);
        if (!opened) {
            dump(after);
            failure = QStringLiteral("%1: \"%2\" opened nothing with content (new: %3)")
                          .arg(name, target, QStringList(added.begin(), added.end()).join(u", "));
            if (const QStringList w = readWarnings(); !w.isEmpty())
                failure += QStringLiteral("\nQML warnings:\n") + w.join(u'\n');
            return false;
        }
        if (const QStringList w = readWarnings(); !w.isEmpty()) {
            failure = QStringLiteral("%1: QML warnings:\n%2").arg(name, w.join(u'\n'));
            return false;
        }
        const QString into = *s.into ? QString::fromUtf8(s.into) : expect;
        if (*s.typed && !typedInto(into, QString::fromUtf8(s.typed))) {
            failure = QStringLiteral("%1: \"%2\" typed at once did not reach %3").arg(name, QString::fromUtf8(s.typed), into);
            return false;
        }

        // Dismissed again: what it added goes away.
        if (*s.close) {
            keys(demo.window, {QString::fromLatin1(s.close)});
            const QString gone = expect.isEmpty() ? *added.begin() : expect;
            if (!QTest::qWaitFor([&] { return !showingNames(nodes()).contains(gone); }, 15000)) {
                failure = QStringLiteral("%1: %2 did not close it").arg(name, QString::fromLatin1(s.close));
                return false;
            }
            (void)settledShot(demo.shotName(name + QStringLiteral("-closed")), 5000);
        }
        return true;
    }
};

// The first showing node whose name starts with `prefix` (with `role`, when given).
std::optional<A11y::Node> showingNode(const A11y::Tree &tree, const QString &prefix, const QString &role = {})
{
    for (const auto &n : tree.nodes())
        if (n.showing && n.name.startsWith(prefix) && (role.isEmpty() || n.role == role))
            return n;
    return std::nullopt;
}

// Waits for a node as showingNode() finds it and clicks its middle.
bool clickNode(const A11y::Tree &tree, const QString &prefix, const QString &role = {})
{
    std::optional<A11y::Node> node;
    if (!QTest::qWaitFor([&] { return (node = showingNode(tree, prefix, role)).has_value(); }, 15000))
        return false;
    clickAt(tree.extents(node->ref).center());
    return true;
}

// The messages the app posted into `chat` whose text is `text`.
int postsOf(const ServerProcess &s, qint64 chat, const QString &text)
{
    int n = 0;
    for (const QJsonObject &e : logged(s, "POST", QStringLiteral("/api/chats/%1/messages").arg(chat)))
        n += QJsonDocument::fromJson(e.value("body").toString().toUtf8()).object().value("text").toString() == text;
    return n;
}

// Saving a host file from the file viewer: the explorer from the session's settings,
// README.md opened, its "Save…" pressed. The app runs with a home folder of its own.
const Step kSaveWalk[] = {
    {"webshop", Act::Open, "webshop", "list item", "", ""},
    {"webshop-settings", Act::Click, "webshop", "push button", "Project instructions (CLAUDE.md)", ""},
    {"browse-files", Act::Click, "Browse files", "", "README.md", ""},
    {"viewer", Act::Click, "README.md", "", "Save\u2026", "", 1},
};

} // namespace

class TstWalkApp : public QObject {
    Q_OBJECT
private slots:
    void everyScreenOpensWithContent()
    {
        VELLORAN_REQUIRE_SYSTEM_ENV();
        A11y::Tree tree;
        const QString why = tree.start();
        QVERIFY2(why.isEmpty(), qPrintable(why));

        DemoSession demo(QStringLiteral("walk"));
        QVERIFY2(demo.startServer(true), qPrintable(demo.failure));
        demo.app.env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        QVERIFY2(demo.startApp(QProcess::MergedChannels), qPrintable(demo.failure));
        QVERIFY2(tree.attach(QStringLiteral("Velloran"), 30000), "the app's window is not on the accessibility bus");
        // Both servers' conversations are listed.
        QVERIFY(QTest::qWaitFor([&] { return !logged(demo.extra, "GET", QStringLiteral("/api/bootstrap")).isEmpty(); },
                                60000));

        Walker walker{demo, tree, {}, {}, {}};
        for (const Step &step : kWalk) {
            qInfo("walk: %s", step.name);
            QVERIFY2(walker.run(step), qPrintable(walker.failure));
        }
        QVERIFY2(walker.readWarnings().isEmpty(), qPrintable(walker.warnings.join(u'\n')));
        // Nothing typed on the way was taken for an effort key.
        QCOMPARE(controlOps(demo.server, QStringLiteral("seteffort"), chatId(demo.server, QStringLiteral("webshop"))), 0);
    }

    // Team's pinned card follows bob's edit and delete of its message; then ann,
    // the owner of "Launch", leaves it from its settings: dan keeps the group, reads
    // why in it and owns it now.
    void pinnedCardAndLeavingAGroup()
    {
        VELLORAN_REQUIRE_SYSTEM_ENV();
        A11y::Tree tree;
        const QString why = tree.start();
        QVERIFY2(why.isEmpty(), qPrintable(why));
        DemoSession demo(QStringLiteral("walk-leave"));
        QVERIFY2(demo.startServer(), qPrintable(demo.failure));
        demo.app.env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        QVERIFY2(demo.startApp(QProcess::MergedChannels), qPrintable(demo.failure));
        QVERIFY2(tree.attach(QStringLiteral("Velloran"), 30000), "the app's window is not on the accessibility bus");
        Walker walker{demo, tree, {}, {}, {}};
        const ServerProcess &server = demo.server;
        const QJsonObject bobLogin = server.control(QStringLiteral("token"), {{"username", "bob"}}).json;
        const QJsonObject danLogin = server.control(QStringLiteral("token"), {{"username", "dan"}}).json;
        const QString bob = bobLogin.value("token").toString(), dan = danLogin.value("token").toString();
        const qint64 danId = danLogin.value("user").toObject().value("id").toInteger();
        QVERIFY(!bob.isEmpty() && !dan.isEmpty() && danId > 0);
        const auto record = [&](const QString &title) {
            for (const auto &c : server.control(QStringLiteral("state"), {}, "GET").json.value("chats").toArray())
                if (c.toObject().value("title").toString() == title)
                    return c.toObject();
            return QJsonObject();
        };
        const auto showing = [&](const QString &name) { return Walker::showingNames(walker.nodes()).contains(name); };
        const qint64 pinned = record(QStringLiteral("Team")).value("pinnedId").toInteger();
        QVERIFY(pinned > 0);

        QVERIFY2(walker.run({"team", Act::Open, "Team", "list item", "", ""}), qPrintable(walker.failure));
        QVERIFY2(QTest::qWaitFor([&] { return showing(QStringLiteral("Team message 10")); }, 15000), "no pinned card");
        const QString message = server.base + QStringLiteral("/api/messages/%1").arg(pinned);
        QCOMPARE(http("PATCH", message, QJsonObject{{"text", "Team message 10, edited"}}, bob).status, 200);
        QVERIFY2(QTest::qWaitFor([&] { return showing(QStringLiteral("Team message 10, edited")); }, 15000),
                 "the card kept the old text");
        QVERIFY(!settledShot(demo.shotName(QStringLiteral("pinned-edited")), 5000).isEmpty());
        QCOMPARE(http("DELETE", message, QJsonObject{}, bob).status, 200);
        QVERIFY2(QTest::qWaitFor([&] { return !showing(QStringLiteral("Team message 10, edited")); }, 15000),
                 "the card stayed after its message was deleted");
        QVERIFY(!settledShot(demo.shotName(QStringLiteral("pinned-deleted")), 5000).isEmpty());

        const qint64 launch = record(QStringLiteral("Launch")).value("id").toInteger();
        QVERIFY(launch > 0);
        const Step leave[] = {
            {"launch", Act::Open, "Launch", "list item", "Launch checklist is ready", "", 1},
            {"launch-settings", Act::Click, "Launch", "push button", "Add members", ""},
            {"launch-leave", Act::Click, "Leave conversation", "", "Cancel", ""},
            {"launch-confirm", Act::Click, "Leave", "push button", "", "", 0},
        };
        for (const Step &step : leave)
            QVERIFY2(walker.run(step), qPrintable(walker.failure));
        // Removed on ann's side: the open conversation went with it.
        QVERIFY2(QTest::qWaitFor([&] { return showing(QStringLiteral("Select a conversation")); }, 20000),
                 "Launch stayed open for ann");
        QCOMPARE(logged(server, "DELETE", QStringLiteral("/api/chats/%1").arg(launch)).size(), 1);
        QVERIFY(!settledShot(demo.shotName(QStringLiteral("left")), 5000).isEmpty());

        // dan: the group, the notes, and the owner's role.
        const QJsonObject kept = record(QStringLiteral("Launch"));
        QCOMPARE(kept.value("id").toInteger(), launch);
        QCOMPARE(kept.value("members").toArray().size(), 2);
        QStringList notes;
        for (const auto &m : http("GET", server.base + QStringLiteral("/api/chats/%1/messages").arg(launch), QJsonObject{}, dan)
                                 .json.value("messages").toArray())
            if (m.toObject().value("meta").toObject().value("sys").toBool())
                notes << m.toObject().value("text").toString();
        QCOMPARE(notes, (QStringList{"ann left the conversation", "dan is now the owner"}));
        QString role;
        for (const auto &e : http("GET", server.base + QStringLiteral("/api/communities"), QJsonObject{}, dan)
                                 .json.value("groupRoles").toArray())
            if (e.toObject().value("chatId").toInteger() == launch && e.toObject().value("userId").toInteger() == danId)
                role = e.toObject().value("role").toString();
        QCOMPARE(role, QStringLiteral("Owner"));
        QVERIFY2(walker.readWarnings().isEmpty(), qPrintable(walker.warnings.join(u'\n')));
    }

    // The settings docked while the conversation still opens keep the keyboard: what
    // is typed then goes nowhere near the compose field, Escape closes them, and the
    // compose field has the keyboard after. Then the context bar's menu: "Effort"
    // opens its submenu each time, and a choice closes the whole menu.
    void panelOpenedEarlyAndTheContextMenu()
    {
        VELLORAN_REQUIRE_SYSTEM_ENV();
        A11y::Tree tree;
        const QString why = tree.start();
        QVERIFY2(why.isEmpty(), qPrintable(why));
        DemoSession demo(QStringLiteral("walk-focus"));
        QVERIFY2(demo.startServer(), qPrintable(demo.failure));
        demo.app.env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        QVERIFY2(demo.startApp(QProcess::MergedChannels), qPrintable(demo.failure));
        QVERIFY2(tree.attach(QStringLiteral("Velloran"), 30000), "the app's window is not on the accessibility bus");
        const qint64 webshop = chatId(demo.server, QStringLiteral("webshop"));
        QVERIFY(webshop);

        // webshop's history comes 3 s late: its settings are docked while it opens.
        demo.server.control(QStringLiteral("fault"), {{"method", "GET"},
                                                     {"path", QStringLiteral("api/chats/%1/messages").arg(webshop)},
                                                     {"delayMs", 3000}});
        // The held page, logged once it is answered.
        const auto held = [&] {
            for (const QJsonObject &e : logged(demo.server, "GET", QStringLiteral("/api/chats/%1/messages").arg(webshop)))
                if (e.value("fault").toString().contains(QStringLiteral("delay")))
                    return true;
            return false;
        };
        QVERIFY(clickNode(tree, QStringLiteral("webshop"), QStringLiteral("list item")));
        QVERIFY(clickNode(tree, QStringLiteral("webshop"), QStringLiteral("push button")));
        QVERIFY(QTest::qWaitFor([&] { return controlOps(demo.server, QStringLiteral("getprefs"), webshop) > 0; }, 15000));
        QVERIFY(!held());   // the panel is docked while the page is still on its way
        QVERIFY(QTest::qWaitFor(held, 15000));
        QTest::qWait(1500);   // the opening's pause and its focus attempts
        (void)settledShot(demo.shotName(QStringLiteral("docked-early")), 5000);
        keys(demo.window, {QStringLiteral("o"), QStringLiteral("k"), QStringLiteral("Return")});
        QTest::qWait(1000);
        QCOMPARE(postsOf(demo.server, webshop, QStringLiteral("ok")), 0);
        QVERIFY(showingNode(tree, QStringLiteral("Project instructions (CLAUDE.md)")));
        keys(demo.window, {QStringLiteral("Escape")});
        QVERIFY(QTest::qWaitFor([&] { return !showingNode(tree, QStringLiteral("Project instructions (CLAUDE.md)")); },
                                15000));
        keys(demo.window, {QStringLiteral("o"), QStringLiteral("k"), QStringLiteral("Return")});
        QVERIFY(QTest::qWaitFor([&] { return postsOf(demo.server, webshop, QStringLiteral("ok")) == 1; }, 15000));
        (void)settledShot(demo.shotName(QStringLiteral("sent-after-escape")), 5000);

        // The model badge (named after its model) opens the menu; each time "Effort"
        // opens the efforts, and a choice closes every menu.
        for (const char *effort : {"High  (H)", "Low  (L)"}) {
            QVERIFY(clickNode(tree, QStringLiteral("claude-")));
            QVERIFY(clickNode(tree, QStringLiteral("Effort · "), QStringLiteral("menu item")));
            QVERIFY(clickNode(tree, QLatin1String(effort), QStringLiteral("menu item")));
            QVERIFY2(QTest::qWaitFor([&] { return !showingNode(tree, QStringLiteral("Effort · ")); }, 15000),
                     "the menu stayed open after a choice");
            QVERIFY(!showingNode(tree, QStringLiteral("Max  (X)")));
        }
        (void)settledShot(demo.shotName(QStringLiteral("effort-chosen")), 5000);
        QTRY_COMPARE(controlOps(demo.server, QStringLiteral("seteffort"), webshop), 2);
        const QString output = QString::fromUtf8(demo.app.process.readAll());
        QVERIFY2(!output.contains(QStringLiteral("cannot find any window")) && !qmlWarning(output), qPrintable(output));
    }

    // The save dialog opens in a folder that exists (home while there is no Downloads
    // folder, Downloads once there is one) and lists it, its button reads "Save", the
    // file lands and a confirmation names it; a failed download shows its reason.
    void savesAHostFileFromTheViewer()
    {
        VELLORAN_REQUIRE_SYSTEM_ENV();
        A11y::Tree tree;
        const QString why = tree.start();
        QVERIFY2(why.isEmpty(), qPrintable(why));
        QTemporaryDir home;
        QVERIFY(home.isValid());
        {
            QFile marker(home.filePath(QStringLiteral("in-home.txt")));
            QVERIFY(marker.open(QIODevice::WriteOnly));
        }

        DemoSession demo(QStringLiteral("walk-save"));
        QVERIFY2(demo.startServer(), qPrintable(demo.failure));
        demo.app.env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        demo.app.env.insert(QStringLiteral("HOME"), home.path());
        QVERIFY2(demo.startApp(QProcess::MergedChannels), qPrintable(demo.failure));
        QVERIFY2(tree.attach(QStringLiteral("Velloran"), 30000), "the app's window is not on the accessibility bus");
        Walker walker{demo, tree, {}, {}, {}};
        for (const Step &step : kSaveWalk) {
            qInfo("walk: %s", step.name);
            QVERIFY2(walker.run(step), qPrintable(walker.failure));
        }
        const auto showing = [&](const QString &name) { return Walker::showingNames(walker.nodes()).contains(name); };
        const auto clickNamed = [&](const QString &name, const QString &role) {
            const auto node = walker.find(walker.nodes(), name, role);
            if (!node)
                return false;
            clickAt(walker.tree.extents(node->ref).center());
            return true;
        };
        // One save into `folder`: the dialog lists the folder holding `marker`, its
        // button reads "Save"; the copy lands and the toast names it.
        const auto saveInto = [&](const QString &step, const QString &folder, const QString &marker) {
            QVERIFY(clickNamed(QStringLiteral("Save\u2026"), QStringLiteral("push button")));
            QVERIFY2(QTest::qWaitFor([&] { return showing(QStringLiteral("Save")) && showing(marker); }, 20000),
                     qPrintable(QStringLiteral("%1: the dialog does not read \"Save\" over a list holding %2").arg(step, marker)));
            (void)settledShot(demo.shotName(step + QStringLiteral("-dialog")), 5000);
            QVERIFY(!showing(QStringLiteral("Open")));
            QVERIFY(clickNamed(QStringLiteral("Save"), QStringLiteral("push button")));
            const QString saved = QDir(folder).filePath(QStringLiteral("README.md"));
            QVERIFY2(QTest::qWaitFor([&] { return QFileInfo::exists(saved); }, 20000), qPrintable(saved));
            QFile f(saved);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), QByteArray("# webshop\n"));
            QVERIFY2(QTest::qWaitFor([&] {
                         for (const QString &n : Walker::showingNames(walker.nodes()))
                             if (n.startsWith(QStringLiteral("Saved \u201CREADME.md\u201D to ")))
                                 return true;
                         return false;
                     }, 10000),
                     qPrintable(step + QStringLiteral(": no confirmation")));
            (void)settledShot(demo.shotName(step + QStringLiteral("-saved")), 3000);
        };
        // No Downloads folder: home.
        saveInto(QStringLiteral("save-home"), home.path(), QStringLiteral("in-home.txt"));
        if (QTest::currentTestFailed())
            return;
        // With one: there.
        QVERIFY(QDir(home.path()).mkpath(QStringLiteral("Downloads")));
        {
            QFile marker(home.filePath(QStringLiteral("Downloads/in-downloads.txt")));
            QVERIFY(marker.open(QIODevice::WriteOnly));
        }
        saveInto(QStringLiteral("save-downloads"), home.filePath(QStringLiteral("Downloads")),
                 QStringLiteral("in-downloads.txt"));
        if (QTest::currentTestFailed())
            return;

        // The Mac's download fails: the alert says so, and OK closes it.
        QCOMPARE(demo.server.control(QStringLiteral("fault"), {{"method", "GET"}, {"path", "dl/**"}, {"times", 0}, {"status", 404}}).status,
                 200);
        QVERIFY(clickNamed(QStringLiteral("Save\u2026"), QStringLiteral("push button")));
        const QString reason = QStringLiteral("Couldn't fetch the file(s) from your Mac. Make sure the Velloran Mac app is open.");
        QVERIFY2(QTest::qWaitFor([&] { return showing(QStringLiteral("Couldn't save")) && showing(reason); }, 30000),
                 "no alert for the failed download");
        (void)settledShot(demo.shotName(QStringLiteral("save-failed")), 5000);
        keys(demo.window, {QStringLiteral("Return")});
        QVERIFY(QTest::qWaitFor([&] { return !showing(QStringLiteral("Couldn't save")); }, 10000));
        QVERIFY2(walker.readWarnings().isEmpty(), qPrintable(walker.warnings.join(u'\n')));
    }
};

QTEST_GUILESS_MAIN(TstWalkApp)
#include "tst_walk_app.moc"
