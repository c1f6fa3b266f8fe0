// The conversation screen offscreen over a real Store and the local chat
// server: opening and read marking, the kept draft, the header, the bars and
// the compose stand-in, with screenshots in light and dark.
#include "UiTestKit.h"

#include "QmlPlugins.h"

#include "chat/ChatViewModel.h"
#include "util/Timing.h"

#include <QAbstractItemModelTester>
#include <QQuickView>

using namespace std::chrono_literals;

namespace {

LocalServer::Options crewOptions()
{
    LocalServer::Options o = UiTest::Shell::virtualOptions();
    o.firstChatId = 42;
    o.firstMessageId = 1;
    return o;
}

// One ChatView in a window of its own.
struct Screen {
    std::unique_ptr<QQuickView> view;
    ChatViewModel *vm = nullptr;

    explicit Screen(qint64 chatId, QSize size = QSize(1000, 700))
    {
        view = std::make_unique<QQuickView>();
        view->engine()->addImportPath(QStringLiteral("qrc:/"));
        view->engine()->addImageProvider(QStringLiteral("icon"), new IconProvider);
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        view->resize(size);
        view->setInitialProperties({{QStringLiteral("chatId"), chatId}, {QStringLiteral("title"), QString()}});
        view->setSource(QUrl(QStringLiteral("qrc:/Velloran/Chat/ChatView.qml")));
        for (const QQmlError &e : view->errors())
            qInfo("%s", qPrintable(e.toString()));
        QTest::qVerify(view->status() == QQuickView::Ready, "ready", "", __FILE__, __LINE__);
        vm = view->rootObject() ? view->rootObject()->property("vm").value<ChatViewModel *>() : nullptr;
        view->show();
        QTest::qVerify(QTest::qWaitForWindowExposed(view.get()), "exposed", "", __FILE__, __LINE__);
    }
    QQuickItem *find(const QString &name) const
    {
        return qobject_cast<QQuickItem *>(UiTest::findObject(view->rootObject(), name));
    }
    // Runs the opening's sleeps in virtual time.
    void finishOpening(int steps = 12)
    {
        for (int i = 0; i < steps && !vm->appeared(); ++i) {
            QTest::qWait(20);
            Timing::instance().advance(40ms);
        }
        for (int i = 0; i < 8; ++i)
            Timing::instance().advance(80ms);
        QTest::qWait(30);
    }
};

QString textOf(QQuickItem *item) { return item ? item->property("text").toString() : QStringLiteral("<none>"); }

struct Crew {
    UiTest::Shell shell{crewOptions()};
    qint64 ann = 0, alice = 0, bob = 0, cleo = 0, dan = 0, claude = 0, bot = 0, crew = 0;

    Crew()
    {
        auto &s = *shell.server;
        ann = s.addUser(QStringLiteral("ann"));
        alice = s.addUser(QStringLiteral("alice"));
        bob = s.addUser(QStringLiteral("bob"));
        cleo = s.addUser(QStringLiteral("cleo"));
        dan = s.addUser(QStringLiteral("dan"));
        claude = s.addUser(QStringLiteral("Claude Code"));
        s.setAgentUser(claude);
        bot = s.addUser(QStringLiteral("proj-bot"), true);
        crew = s.createGroup(QStringLiteral("Crew"), ann, {ann, bob, cleo, dan});
    }
};

} // namespace

class TstChatView : public QObject {
    Q_OBJECT
private slots:
    void init() { Timing::instance().setVirtual(true, QDateTime::currentDateTimeUtc()); }
    void cleanup() { Timing::instance().setVirtual(false); }

    void opensMarksReadAndKeepsDraft()
    {
        Crew c;
        for (int i = 0; i < 60; ++i)
            c.shell.server->postMessage(c.crew, i % 2 ? c.alice : c.bob, QStringLiteral("line %1").arg(i + 1));
        c.shell.signIn(QStringLiteral("ann"));
        Store &store = *c.shell.store;
        store.mutateChatDrafts([&](auto &d) { d.insert(c.crew, QStringLiteral("hello")); });
        store.setSelectedChatId(c.crew);
        {
            Screen screen(c.crew);
            QVERIFY(screen.vm);
            // The kept text shows before the history arrives.
            QCOMPARE(textOf(screen.find(QStringLiteral("composeInput"))), QStringLiteral("hello"));
            QAbstractItemModelTester tester(screen.vm->timeline(), QAbstractItemModelTester::FailureReportingMode::QtTest);
            QTRY_VERIFY(screen.vm->timeline()->rowCount() > 0);
            screen.finishOpening();
            QVERIFY(screen.vm->appeared());
            QVERIFY(screen.vm->hasMore());
            QCOMPARE(screen.vm->timeline()->newestMessageId(), 60);
            QTRY_VERIFY(screen.find(QStringLiteral("composeInput"))->hasActiveFocus());
            QCOMPARE(textOf(screen.find(QStringLiteral("chatTitle"))), QStringLiteral("Crew"));
            QCOMPARE(textOf(screen.find(QStringLiteral("chatSubtitle"))), QStringLiteral("4 participants"));
            // The read frame for the newest message went out.
            QTRY_VERIFY([&] {
                for (const auto &f : c.shell.server->frameLog())
                    if (f.dir == QLatin1String("in") && f.payload.contains("\"read\"") && f.payload.contains("60"))
                        return true;
                return false;
            }());
            QVERIFY(UiTest::saveShot(*screen.view, QStringLiteral("chat_opened_light")));
            Theme::instance()->setDesign(QStringLiteral("Grey"));
            QTest::qWait(30);
            QVERIFY(UiTest::saveShot(*screen.view, QStringLiteral("chat_opened_dark")));
            Theme::instance()->setDesign(QString());

            // Scrolling up to the spinner loads the page before 11.
            auto *list = screen.find(QStringLiteral("timelineList"));
            QVERIFY(list);
            QMetaObject::invokeMethod(list, "positionViewAtBeginning");
            QTRY_VERIFY(screen.vm->timeline()->rowForMessage(1) >= 0);
            QTRY_VERIFY(!screen.vm->hasMore());
            QVERIFY(!screen.vm->property("atBottom").toBool());
            QVERIFY(screen.find(QStringLiteral("jumpToNewest"))->isVisible());
            UiTest::click(screen.view.get(), screen.find(QStringLiteral("jumpToNewest")));
            QTRY_VERIFY(screen.vm->property("atBottom").toBool());

            // Return sends; the draft is cleared and stays cleared.
            screen.vm->setDraft(QStringLiteral("hi"));
            screen.find(QStringLiteral("composeInput"))->forceActiveFocus();
            QTest::keyClick(screen.view.get(), Qt::Key_Return);
            QTRY_VERIFY(screen.vm->timeline()->shownMessages().last().text == QLatin1String("hi"));
            QCOMPARE(screen.vm->draft(), QString());
            // Shift+Return breaks the line.
            screen.vm->setDraft(QStringLiteral("a"));
            auto *input = screen.find(QStringLiteral("composeInput"));
            input->setProperty("cursorPosition", 1);
            QTest::keyClick(screen.view.get(), Qt::Key_Return, Qt::ShiftModifier);
            QCOMPARE(screen.vm->draft(), QStringLiteral("a\n"));
            screen.vm->setDraft(QString());
        }
        QVERIFY(!store.chatDrafts().contains(c.crew));
    }

    void scrollTargetCentresAndClears()
    {
        Crew c;
        for (int i = 0; i < 40; ++i)
            c.shell.server->postMessage(c.crew, c.bob, QStringLiteral("row %1").arg(i + 1));
        c.shell.signIn(QStringLiteral("ann"));
        Screen screen(c.crew);
        QTRY_VERIFY(screen.vm->timeline()->rowCount() > 0);
        screen.finishOpening();
        screen.vm->setScrollTarget(5);
        QVERIFY(!screen.vm->scrollTarget().isValid());
        screen.vm->setScrollTarget(9999);
        QVERIFY(!screen.vm->scrollTarget().isValid());
    }

    void agentBars()
    {
        Crew c;
        const qint64 session = c.shell.server->createDirect(c.ann, c.bot);
        c.shell.server->postMessage(session, c.ann, QStringLiteral("build it"));
        c.shell.signIn(QStringLiteral("ann"));
        Store &store = *c.shell.store;
        Screen screen(session, QSize(700, 600));
        QTRY_VERIFY(screen.vm->timeline()->rowCount() > 0);
        screen.finishOpening();
        QTRY_VERIFY(screen.vm->isSession());
        // A fresh context: the 3-point sliver.
        store.mutateCcContextStats([&](auto &all) { all[session] = CCContextStat{0, 0, 0, 0}; });
        QTRY_COMPARE(textOf(screen.find(QStringLiteral("contextText"))), QStringLiteral("Context 0 token"));
        QCOMPARE(textOf(screen.find(QStringLiteral("contextPercent"))), QStringLiteral("0%"));
        QCOMPARE(screen.find(QStringLiteral("contextGauge"))->width(), 3.0);
        store.mutateCcContextStats([&](auto &all) { all[session] = CCContextStat{123456, 0, 0, 0}; });
        QTRY_COMPARE(textOf(screen.find(QStringLiteral("contextText"))), QStringLiteral("Context 123k token"));
        QCOMPARE(textOf(screen.find(QStringLiteral("contextPercent"))), QStringLiteral("12%"));

        const struct {
            const char *shot;
            BuildStatus status;
            QString line;
        } steps[] = {
            {"build_waiting", {QStringLiteral("waiting"), {}, {}}, QStringLiteral("Waiting for build to finish…")},
            {"build_building", {QStringLiteral("building"), 42, QStringLiteral("app")}, QStringLiteral("Compiling app… 42%")},
            {"build_deploying", {QStringLiteral("deploying"), 80, QStringLiteral("web")}, QStringLiteral("Deploying web…")},
        };
        for (const auto &step : steps) {
            store.mutateBuilds([&](auto &all) { all[session] = step.status; });
            QTRY_COMPARE(textOf(screen.find(QStringLiteral("buildLine"))), step.line);
            QTest::qWait(300);
            QVERIFY(UiTest::saveShot(*screen.view, QString::fromLatin1(step.shot)));
        }
        QCOMPARE(screen.find(QStringLiteral("buildFill"))->width(), screen.find(QStringLiteral("buildTrack"))->width() * 0.8);
        store.mutateBuilds([&](auto &all) { all.remove(session); });
        QTRY_VERIFY(!screen.find(QStringLiteral("buildLine"))->isVisible());

        // Effort hotkeys: typed into the focused input, taken with no text focus.
        auto seteffort = [&] {
            int n = 0;
            for (const auto &e : c.shell.server->requestLog())
                n += e.event == QLatin1String("request") && e.body.contains("seteffort");
            return n;
        };
        auto *input = screen.find(QStringLiteral("composeInput"));
        input->forceActiveFocus();
        QTest::keyClick(screen.view.get(), Qt::Key_H, Qt::NoModifier);
        QCOMPARE(screen.vm->draft(), QStringLiteral("h"));
        screen.vm->setDraft(QString());
        screen.view->rootObject()->forceActiveFocus();
        QVERIFY(!input->hasActiveFocus());
        QTest::keyClick(screen.view.get(), Qt::Key_H, Qt::NoModifier);
        QCOMPARE(store.ccBadgeEffort(session), Config::CCEffort(Config::CCEffort::high));
        QTRY_COMPARE(seteffort(), 1);
        for (auto mod : {Qt::ShiftModifier, Qt::ControlModifier, Qt::AltModifier, Qt::MetaModifier}) {
            QTest::keyClick(screen.view.get(), Qt::Key_L, mod);
            QCOMPARE(store.ccBadgeEffort(session), Config::CCEffort(Config::CCEffort::high));
        }
        QKeyEvent caps(QEvent::KeyPress, Qt::Key_L, Qt::NoModifier, QStringLiteral("L"));
        QCoreApplication::sendEvent(screen.view.get(), &caps);
        QCOMPARE(store.ccBadgeEffort(session), Config::CCEffort(Config::CCEffort::low));
        QTRY_COMPARE(seteffort(), 2);
        QVERIFY(UiTest::saveShot(*screen.view, QStringLiteral("agent_bars")));
    }
};

QTEST_MAIN(TstChatView)
#include "tst_chat_view.moc"
