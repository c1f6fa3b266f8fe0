// Conversation rows in a list window of their own over a real Store and the
// local chat server: which second line shows and what the build line reads,
// typing, the agent at work, waiting prompts, previews, the badge, the selection
// highlight, and a move that keeps the selection and the scroll position.
// Screenshots in the light and the grey (dark) design.
#include "QmlPlugins.h"
#include "TestSupport.h"
#include "Theme.h"
#include "UiTestKit.h"

#include "ConversationListModel.h"

#include <QFontMetricsF>
#include <QQmlApplicationEngine>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const char *const kWindow = R"(
import QtQuick
import Velloran.Chat
import Velloran.Components
Window {
    width: 380
    height: 640
    visible: true
    color: Theme.panel
    ChatListView {
        objectName: "listView"
        anchors.fill: parent
        selection: Store.selectedChatId
        onSelected: chatId => Store.selectedChatId = chatId
    }
}
)";

QString textOf(QQuickItem *item) { return item ? item->property("text").toString() : u"<none>"_s; }

// The list column alone, over the shell's store: people, an agent user and a bot.
struct Rows {
    UiTest::Shell shell;
    LocalServer &server = *shell.server;
    qint64 ann = 0, bob = 0, cleo = 0, bot = 0;
    QTemporaryDir dir;
    QQmlApplicationEngine engine;
    QQuickWindow *window = nullptr;
    QQuickItem *list = nullptr;

    Rows()
    {
        ann = server.addUser(u"ann"_s);
        bob = server.addUser(u"bob"_s);
        cleo = server.addUser(u"cleo"_s);
        server.setAgentUser(server.addUser(u"Claude Code"_s));
        bot = server.addUser(u"proj-bot"_s, true);
    }

    Store &store() { return *shell.store; }
    ConversationListModel *model() const
    {
        return list ? list->property("model").value<ConversationListModel *>() : nullptr;
    }

    void open(const QSize &size = QSize(380, 640))
    {
        shell.signIn(u"ann"_s);
        QFile file(dir.filePath(u"ListWindow.qml"_s));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(kWindow);
        file.close();
        engine.addImportPath(u"qrc:/"_s);
        engine.addImageProvider(u"icon"_s, new IconProvider);
        engine.load(QUrl::fromLocalFile(file.fileName()));
        QVERIFY(!engine.rootObjects().isEmpty());
        window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
        QVERIFY(window);
        window->resize(size);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        list = qobject_cast<QQuickItem *>(UiTest::findObject(window->contentItem(), u"chatList"_s));
        QVERIFY(list);
    }

    // The delegate shown for a conversation, or null.
    QQuickItem *cell(qint64 chatId) const
    {
        auto *content = list->property("contentItem").value<QQuickItem *>();
        for (QQuickItem *c : content->childItems())
            if (c->isVisible() && c->property("chatId").toLongLong() == chatId)
                return c;
        return nullptr;
    }
    // The row's item of that name: the shown one where the variants of the second
    // line each have their own.
    QQuickItem *part(qint64 chatId, const QString &name) const
    {
        QQuickItem *c = cell(chatId);
        if (!c)
            return nullptr;
        QQuickItem *first = nullptr;
        QList<QQuickItem *> todo{c};
        while (!todo.isEmpty()) {
            QQuickItem *item = todo.takeFirst();
            if (item->objectName() == name) {
                if (item->isVisible())
                    return item;
                if (!first)
                    first = item;
            }
            todo.append(item->childItems());
        }
        return first;
    }
    QString text(qint64 chatId, const QString &name) const { return textOf(part(chatId, name)); }
    bool shows(qint64 chatId, const QString &name) const
    {
        QQuickItem *p = part(chatId, name);
        return p && p->isVisible();
    }

    // Saves one row (or the whole column) in the light and the grey design.
    void shoot(const QString &name, qint64 chatId = 0)
    {
        for (const QString &design : {u"Light"_s, u"Grey"_s}) {
            Theme::instance()->setDesign(design);
            QTest::qWait(150);
            QImage image = window->grabWindow();
            if (QQuickItem *c = chatId ? cell(chatId) : nullptr) {
                const QRectF r = c->mapRectToScene(QRectF(0, 0, c->width(), c->height()));
                const qreal dpr = image.devicePixelRatio();
                image = image.copy(QRectF(r.topLeft() * dpr, r.size() * dpr).toAlignedRect());
            }
            const QString path = QStringLiteral(VELLORAN_BINARY_DIR "/ui-shots/") + name + u"-"_s
                                 + design.toLower() + u".png"_s;
            QDir().mkpath(QFileInfo(path).path());
            QVERIFY(image.save(path));
            qInfo("screenshot: %s", qPrintable(path));
        }
        Theme::instance()->setDesign(u"Light"_s);
    }

    void typing(qint64 chatId, qint64 userId, const QString &name, const QString &device = {})
    {
        QJsonObject event{{u"type"_s, u"typing"_s},
                          {u"chatId"_s, chatId},
                          {u"user"_s, QJsonObject{{u"id"_s, userId}, {u"username"_s, name}}}};
        if (!device.isEmpty())
            event.insert(u"device"_s, device);
        server.pushEvent(event);
    }
};

// Moves virtual time on in small steps, so that the link's own traffic keeps up.
void advance(std::chrono::milliseconds by)
{
    for (auto done = 0ms; done < by; done += 100ms) {
        Timing::instance().advance(100ms);
        QTest::qWait(2);
    }
}

} // namespace

class TestChatListRows : public QObject {
    Q_OBJECT
private slots:
    void init() { Timing::instance().setVirtual(true, QDateTime::currentDateTimeUtc()); }
    void cleanup()
    {
        Timing::instance().setVirtual(false);
        Theme::instance()->setDesign(u"Light"_s);
    }

    // Build line over typing over the agent at work, and back as each one ends.
    void secondLinePrecedence()
    {
        Rows r;
        const qint64 c = r.server.createDirect(r.ann, r.bot);
        // The agent takes the prompt and holds its turn (it posts its working bubble only).
        r.server.holdTurns(c, true);
        r.server.postMessage(c, r.ann, u"run the tests"_s);
        r.open();
        QTRY_VERIFY(r.cell(c));
        // The held turn posts its own working bubble a moment later; wait for it, so
        // that the bubble below is the newer one however slow the machine is.
        QTRY_COMPARE(r.text(c, u"statusText"_s), u"Reading the project"_s);

        // 1. The agent at work: bars, the status line, the last visible message under it.
        r.server.agentPost(c, u"💭 Claude is working…\nRunning tests"_s);
        QTRY_COMPARE(r.text(c, u"statusText"_s), u"Running tests"_s);
        QVERIFY(r.shows(c, u"workingIndicator"_s));
        QTRY_COMPARE(r.text(c, u"workingPreview"_s), u"run the tests"_s);
        QVERIFY(r.part(c, u"statusText"_s)->property("font").value<QFont>().italic());
        QCOMPARE(r.part(c, u"statusText"_s)->property("color").value<QColor>().name(),
                 Theme::instance()->accentText().name());
        QVERIFY(r.shows(c, u"workingPreview"_s));
        r.shoot(u"chatlist-row-working"_s, c);

        // 2. Typing wins over work.
        r.typing(c, r.bob, u"bob"_s);
        QTRY_COMPARE(r.text(c, u"typingText"_s), u"bob is typing…"_s);
        QVERIFY(r.shows(c, u"typingText"_s));
        QVERIFY(!r.shows(c, u"statusText"_s));

        // 3. A build wins over typing.
        r.server.setBuild(c, u"building"_s, 40, u"upload to store"_s);
        QTRY_COMPARE(r.text(c, u"buildText"_s), u"Deploying… 40% · upload to store"_s);
        QCOMPARE(r.part(c, u"buildIcon"_s)->property("name").toString(), u"paperplane.fill"_s);
        QVERIFY(!r.shows(c, u"typingText"_s));
        QQuickItem *bar = r.part(c, u"buildBar"_s);
        QVERIFY(bar && bar->isVisible());
        QQuickItem *fill = qobject_cast<QQuickItem *>(UiTest::findObject(bar, u"fill"_s));
        QTRY_COMPARE(qRound(fill->width()), qRound(bar->width() * 0.4));
        r.shoot(u"chatlist-row-deploying"_s, c);

        // 4. The build done: typing again while its window lasts, then the work.
        r.server.setBuild(c, u"done"_s);
        QTRY_VERIFY(r.shows(c, u"typingText"_s));
        QCOMPARE(r.text(c, u"typingText"_s), u"bob is typing…"_s);
        advance(5400ms);
        QTRY_VERIFY(r.shows(c, u"statusText"_s));
        QTRY_COMPARE(r.text(c, u"statusText"_s), u"Running tests"_s);
        QVERIFY(!r.shows(c, u"typingText"_s));
    }

    void buildLines_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<int>("percent");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QString>("bar"); // "none", "track", "sweep", or the fill as a share of the bar
        QTest::newRow("waiting for api") << "waiting" << -1 << "api" << "Waiting for api…" << "clock" << "none";
        QTest::newRow("waiting") << "waiting" << -1 << "" << "Waiting for a build…" << "clock" << "none";
        QTest::newRow("queued") << "queued" << -1 << "ios" << "Build queued… · ios" << "clock" << "none";
        QTest::newRow("building 40") << "building" << 40 << "compile" << "Compiling… 40% · compile"
                                     << "hammer.fill" << "0.4";
        QTest::newRow("building 140") << "building" << 140 << "" << "Compiling… 140%" << "hammer.fill" << "1";
        QTest::newRow("building 0") << "building" << 0 << "" << "Compiling… 0%" << "hammer.fill" << "6px";
        QTest::newRow("deploying") << "deploying" << -1 << "" << "Deploying…" << "paperplane.fill" << "sweep";
        QTest::newRow("failed") << "failed" << -1 << "" << "Compiling…" << "hammer.fill" << "track";
    }

    void buildLines()
    {
        QFETCH(QString, state);
        QFETCH(int, percent);
        QFETCH(QString, label);
        QFETCH(QString, text);
        QFETCH(QString, icon);
        QFETCH(QString, bar);
        Rows r;
        const qint64 c = r.server.createGroup(u"Builds"_s, r.ann, {r.ann, r.bob});
        r.server.postMessage(c, r.bob, u"ship it"_s);
        r.open();
        r.server.setBuild(c, state, percent, label);
        QTRY_COMPARE(r.text(c, u"buildText"_s), text);
        QCOMPARE(r.part(c, u"buildIcon"_s)->property("name").toString(), icon);
        QQuickItem *b = r.part(c, u"buildBar"_s);
        QCOMPARE(b->isVisible(), bar != u"none"_s);
        if (bar == u"none"_s)
            return;
        auto *fill = qobject_cast<QQuickItem *>(UiTest::findObject(b, u"fill"_s));
        auto *segment = qobject_cast<QQuickItem *>(UiTest::findObject(b, u"segment"_s));
        QCOMPARE(segment->isVisible(), bar == u"sweep"_s);
        if (bar == u"sweep"_s) {
            // It travels left to right.
            const qreal from = segment->x();
            QTRY_VERIFY(segment->x() > from + 10);
        } else if (bar == u"track"_s) {
            QCOMPARE(fill->width(), 0.0);
        } else if (bar == u"6px"_s) {
            QTRY_COMPARE(fill->width(), 6.0);
        } else {
            QTRY_COMPARE(qRound(fill->width()), qRound(b->width() * bar.toDouble()));
        }
    }

    // Typing names, the agent at work, waiting prompts, previews and the badge.
    void rowsFollowTheStore()
    {
        Rows r;
        const qint64 team = r.server.createGroup(u"Team"_s, r.ann, {r.ann, r.bob, r.cleo});
        r.server.postMessage(team, r.bob, u"see https://www.Example.com/Docs/"_s);
        const qint64 withBob = r.server.createDirect(r.ann, r.bob);
        r.server.postMessage(withBob, r.bob, u"`make` *now*"_s);
        const qint64 withCleo = r.server.createDirect(r.ann, r.cleo);
        r.server.postMessage(withCleo, r.cleo, QString(),
                             {{u"media"_s, QJsonObject{{u"kind"_s, u"audio"_s}, {u"url"_s, u"media/v.m4a"_s}}},
                              {u"transcript"_s, u"ok"_s}});
        const qint64 session = r.server.createDirect(r.ann, r.bot);
        r.server.postMessage(session, r.ann, u"hello"_s);
        const qint64 deploys = r.server.createGroup(u"Deploys"_s, r.ann, {r.ann, r.bob});
        r.server.postMessage(deploys, r.bob, u"one"_s);
        r.server.postMessage(deploys, r.bob, u"two"_s);
        r.server.agentPost(deploys, u"Deployed\n[DEPLOY] {\"kind\":\"web\",\"url\":\"https://example.com/\"}"_s);
        r.open();
        QTRY_VERIFY(r.cell(team) && r.cell(deploys));

        // Previews: short links, code and emphasis kept, a voice message's transcript.
        QTRY_COMPARE(r.text(team, u"groupPreview"_s), u"see example.com/docs/"_s);
        QCOMPARE(r.text(withBob, u"directPreview"_s), u"<tt>make</tt> <i>now</i>"_s);
        QCOMPARE(r.text(withCleo, u"directPreview"_s), u"🎤 ok"_s);

        // Unread 3 and an unseen deploy: the capsule, then the blue dot 8 after it.
        QTRY_COMPARE(r.text(deploys, u"unreadCount"_s), u"3"_s);
        QTRY_VERIFY(r.shows(deploys, u"deployDot"_s));
        QQuickItem *capsule = r.part(deploys, u"unreadCapsule"_s);
        QQuickItem *dot = r.part(deploys, u"deployDot"_s);
        QCOMPARE(dot->x() - (capsule->x() + capsule->width()), 8.0);
        QCOMPARE(dot->width(), 9.0);

        // Two typing, then the user's own account from another device.
        r.typing(team, r.bob, u"bob"_s);
        r.typing(team, r.cleo, u"cleo"_s);
        QTRY_COMPARE(r.text(team, u"typingText"_s), u"bob, cleo are typing…"_s);
        const QFontMetricsF metrics(Theme::instance()->subheadline());
        QVERIFY(r.part(team, u"typingText"_s)->height() >= 2 * metrics.lineSpacing() - 0.5);
        r.typing(withBob, r.ann, u"ann"_s, u"another-device"_s);
        QTRY_COMPARE(r.text(withBob, u"typingText"_s), u"ann is typing…"_s);

        // A prompt just sent: the agent counts as working before any status line.
        r.store().markOptimisticWorking(session, Timing::instance().nowMs());
        QTRY_VERIFY(r.shows(session, u"statusText"_s));
        QTRY_COMPARE(r.text(session, u"statusText"_s), u"Claude is working…"_s);
        r.shoot(u"chatlist-rows-live"_s);
        // At the working mark it ends by itself.
        advance(12100ms);
        QTRY_VERIFY(r.shows(session, u"directPreview"_s));
        QVERIFY(!r.shows(session, u"statusText"_s));

        // A working bubble with no progress line, then a status line: the text cross-fades.
        r.server.agentPost(session, u"💭 Claude is working…"_s);
        QTRY_COMPARE(r.text(session, u"statusText"_s), u"Claude is working…"_s);
        QQuickItem *status = r.part(session, u"statusText"_s);
        qreal lowest = 1;
        QObject::connect(status, &QQuickItem::opacityChanged, status,
                         [&] { lowest = std::min(lowest, status->opacity()); });
        r.server.agentPost(session, u"💭 Claude is working…\nReading files"_s);
        QTRY_COMPARE(r.text(session, u"statusText"_s), u"Reading files"_s);
        QTRY_COMPARE(status->opacity(), 1.0);
        QVERIFY(lowest < 0.5);

        // Two prompts waiting behind a held turn: the pill fades in with "2", and out.
        r.server.holdTurns(session, true);
        for (const QString &prompt : {u"first"_s, u"P1"_s, u"P2"_s})
            QVERIFY(QCoro::waitFor(r.store().sendMessage(session, prompt)));
        QTRY_COMPARE(r.text(session, u"backlogCount"_s), u"2"_s);
        QQuickItem *pill = r.part(session, u"backlogPill"_s);
        QTRY_COMPARE(pill->opacity(), 1.0);
        r.shoot(u"chatlist-rows-backlog"_s);
        r.server.holdTurns(session, false);
        QTRY_VERIFY(pill->opacity() < 1.0);
        QTRY_VERIFY(!pill->isVisible());

        // The deploy seen: only the capsule stays.
        r.store().markDeploySeen(deploys);
        QTRY_VERIFY(!r.shows(deploys, u"deployDot"_s));
        QVERIFY(r.shows(deploys, u"unreadCapsule"_s));
    }

    // A conversation whose last message is a control request previews its newest
    // visible message: from the loaded history, else from the cached preview as
    // soon as the store caches one, else an empty line.
    void controlLastMessagePreviewsTheNewestVisible()
    {
        Rows r;
        const qint64 withBob = r.server.createDirect(r.ann, r.bob);
        r.server.postMessage(withBob, r.bob, u"lunch at one?"_s);
        r.server.postMessage(withBob, r.ann, QStringLiteral("\x02" "CCCTL{\"id\":\"A\",\"kind\":\"q\",\"op\":\"models\",\"path\":\"\"}"));
        r.open();
        QTRY_VERIFY(r.cell(withBob));
        const auto summary = std::find_if(r.store().chats().cbegin(), r.store().chats().cend(),
                                          [&](const ChatSummary &c) { return c.id == withBob; });
        QVERIFY(summary != r.store().chats().cend() && summary->lastMessage && summary->lastMessage->isCCControl());
        QTRY_COMPARE(r.text(withBob, u"directPreview"_s), u"lunch at one?"_s);

        // Without the history and without a cached preview: an empty line.
        const Message seen = *r.store().latestVisibleMessage(withBob);
        r.store().mutateMessages([&](auto &all) { all.remove(withBob); });
        r.store().mutateVisiblePreview([&](auto &p) { p.remove(withBob); });
        QTRY_COMPARE(r.text(withBob, u"directPreview"_s), QString());
        // The cached preview alone brings the text back.
        r.store().mutateVisiblePreview([&](auto &p) { p.insert(withBob, seen); });
        QTRY_COMPARE(r.text(withBob, u"directPreview"_s), u"lunch at one?"_s);
        r.shoot(u"chatlist-row-control-last"_s, withBob);
    }

    // A click highlights the row in the design's colour; a row moving from the bottom
    // to the top keeps the selection and what the user looks at.
    void selectionAndScrollSurviveMoves()
    {
        Rows r;
        QList<qint64> chats;
        for (int i = 0; i < 30; ++i) {
            const qint64 c = r.server.createGroup(u"G%1"_s.arg(i, 2, 10, QChar(u'0')), r.bob, {r.ann, r.bob});
            r.server.postMessage(c, r.bob, u"m%1"_s.arg(i));
            chats << c;
        }
        r.open();
        ConversationListModel *model = r.model();
        QTRY_COMPARE(model->rowCount(), 30);

        // Scrolled to the middle, a conversation there selected.
        QMetaObject::invokeMethod(r.list, "positionViewAtIndex", Q_ARG(int, 12), Q_ARG(int, 0 /* Beginning */));
        QTest::qWait(50);
        const auto topId = [&] {
            int row = -1;
            QMetaObject::invokeMethod(r.list, "indexAt", Q_RETURN_ARG(int, row), Q_ARG(qreal, 20),
                                      Q_ARG(qreal, r.list->property("contentY").toReal() + 2));
            return model->chatIdAt(row);
        };
        const qint64 top = topId();
        QCOMPARE(top, model->chatIdAt(12));
        const qint64 chosen = model->chatIdAt(14);
        UiTest::click(r.window, r.cell(chosen));
        QTRY_COMPARE(r.store().property("selectedChatId").toLongLong(), chosen);
        QQuickItem *highlight = r.part(chosen, u"selectionBackground"_s);
        QVERIFY(highlight->isVisible());
        QCOMPARE(highlight->property("color").value<QColor>(), QColor::fromRgbF(0, 0, 0, 0.07f));
        Theme::instance()->setDesign(u"Grey"_s);
        QCOMPARE(highlight->property("color").value<QColor>(), QColor::fromRgbF(1, 1, 1, 0.18f));
        Theme::instance()->setDesign(u"Light"_s);
        r.shoot(u"chatlist-selected"_s);

        // The lowest conversation, off screen, comes to the top.
        const qint64 lowest = model->chatIdAt(29);
        r.server.postMessage(lowest, r.bob, u"back on top"_s);
        QTRY_COMPARE(model->chatIdAt(0), lowest);
        QTest::qWait(50);
        QCOMPARE(topId(), top);
        QCOMPARE(r.store().property("selectedChatId").toLongLong(), chosen);
        int highlighted = 0;
        for (qint64 id : chats)
            if (r.cell(id) && r.shows(id, u"selectionBackground"_s)) {
                ++highlighted;
                QCOMPARE(id, chosen);
            }
        QCOMPARE(highlighted, 1);
    }
};

QTEST_MAIN(TestChatListRows)
#include "tst_chat_list_rows.moc"
