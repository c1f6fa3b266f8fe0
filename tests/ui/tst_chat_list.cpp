// The conversation list in the app window over a real Store and the local
// server: rows and their second lines, click, long press, search, compose, and
// screenshots in the light and the grey (dark) design.
#include "QmlPlugins.h"
#include "TestSupport.h"
#include "Theme.h"
#include "UiTestKit.h"

#include "ConversationListModel.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Records begin() instead of opening a microphone.
class RecordingVoice : public VoiceRecording {
public:
    RecordingVoice() : VoiceRecording(static_cast<QObject *>(nullptr)) {}
    QList<std::pair<qint64, QString>> begun;
    void begin(qint64 chatId, const QString &title) override
    {
        begun.append({chatId, title});
        setActiveChatId(chatId);
    }
    void end() { setActiveChatId(std::nullopt); }
};

QQuickItem *rowFor(QQuickItem *list, qint64 chatId)
{
    auto *content = list->property("contentItem").value<QQuickItem *>();
    if (!content)
        return nullptr;
    for (QQuickItem *cell : content->childItems())
        if (cell->isVisible() && cell->property("chatId").toLongLong() == chatId)
            return cell->findChild<QQuickItem *>(u"chatRow"_s);
    return nullptr;
}

} // namespace

class TestChatList : public QObject {
    Q_OBJECT
private slots:
    void listShowsRowsAndHandlesGestures()
    {
        UiTest::Shell shell;
        LocalServer &server = *shell.server;
        const qint64 ann = server.addUser(u"ann"_s);
        const qint64 bob = server.addUser(u"bob"_s);
        const qint64 cleo = server.addUser(u"cleo"_s);
        const qint64 team = server.createGroup(u"Team"_s, ann, {ann, bob, cleo});
        server.postMessage(team, bob, u"`make` *now* — see https://www.Example.com/Docs/"_s);
        const qint64 direct = server.createDirect(ann, bob);
        server.postMessage(direct, bob, u"hello ann, a long message that needs two lines in the list to be read"_s);
        const qint64 ops = server.createGroup(u"<i>Ops</i>"_s, ann, {ann, cleo});
        server.setTovakAgent(ops, true);
        const qint64 empty = server.createGroup(u"Launch"_s, ann, {ann, bob});
        server.setBuild(team, u"building"_s, 40, u"upload to store"_s);

        auto voice = std::make_unique<RecordingVoice>();
        RecordingVoice *rec = voice.get();
        shell.startStore(std::move(voice));
        shell.signIn(u"ann"_s);
        Theme::instance()->setDesign(u"Light"_s);
        QQuickWindow *window = shell.load();
        QVERIFY(window);
        QQuickItem *list = nullptr;
        QTRY_VERIFY((list = shell.find(u"chatList"_s)));
        QTRY_COMPARE(list->property("count").toInt(), 4);
        QTRY_VERIFY(shell.store->wsConnected());
        QTRY_VERIFY(rowFor(list, team));
        QTRY_COMPARE(rowFor(list, team)->findChild<QQuickItem *>(u"buildText"_s)->property("text").toString(),
                     u"Deploying… 40% · upload to store"_s);
        QCOMPARE(rowFor(list, ops)->findChild<QQuickItem *>(u"rowTitle"_s)->property("text").toString(),
                 u"<i>Ops</i>"_s);
        QVERIFY(rowFor(list, ops)->findChild<QQuickItem *>(u"agentMark"_s)->isVisible());
        QVERIFY(rowFor(list, empty)->findChild<QQuickItem *>(u"emptyText"_s)->isVisible());
        QTest::qWait(300);
        QVERIFY(UiTest::saveShot(*window, u"chatlist-light"_s));

        // A click selects; the selected row is highlighted.
        UiTest::click(window, rowFor(list, direct));
        QTRY_COMPARE(shell.store->property("selectedChatId").toLongLong(), direct);
        // While the menu slides a click does nothing.
        shell.store->setProperty("menuSliding", true);
        UiTest::click(window, rowFor(list, team));
        QTest::qWait(50);
        QCOMPARE(shell.store->property("selectedChatId").toLongLong(), direct);
        shell.store->setProperty("menuSliding", false);

        // A held press records for the row and leaves the selection.
        const QPoint p = UiTest::centre(rowFor(list, team));
        QTest::mousePress(window, Qt::LeftButton, {}, p);
        QTest::qWait(500);
        QTest::mouseRelease(window, Qt::LeftButton, {}, p);
        QTRY_COMPARE(rec->begun.size(), 1);
        QCOMPARE(rec->begun.first().first, team);
        QCOMPARE(rec->begun.first().second, u"Team"_s);
        QCOMPARE(shell.store->property("selectedChatId").toLongLong(), direct);
        // A second held press during that recording does nothing.
        QTest::mousePress(window, Qt::LeftButton, {}, p);
        QTest::qWait(500);
        QTest::mouseRelease(window, Qt::LeftButton, {}, p);
        QTest::qWait(50);
        QCOMPARE(rec->begun.size(), 1);

        // A press that moves 20 px neither selects nor records.
        const QPoint q = UiTest::centre(rowFor(list, empty));
        QTest::mousePress(window, Qt::LeftButton, {}, q);
        QTest::mouseMove(window, q + QPoint(0, 10));
        QTest::mouseMove(window, q + QPoint(0, 20));
        QTest::qWait(500);
        QTest::mouseRelease(window, Qt::LeftButton, {}, q + QPoint(0, 20));
        QTest::qWait(50);
        QCOMPARE(rec->begun.size(), 1);
        QCOMPARE(shell.store->property("selectedChatId").toLongLong(), direct);
        // The recording overlay takes every click while it shows: end the recording.
        rec->end();
        QTRY_VERIFY(!shell.find(u"recordingLayer"_s)->isVisible());

        // Search hides the selected row (no highlight) but keeps the selection.
        QQuickItem *field = shell.find(u"searchField"_s);
        field->forceActiveFocus();
        UiTest::typeText(window, u"TEAM"_s);
        QTRY_COMPARE(list->property("count").toInt(), 1);
        QCOMPARE(shell.store->property("selectedChatId").toLongLong(), direct);
        QQuickItem *clear = shell.find(u"clearSearch"_s);
        QVERIFY(clear->isVisible());
        UiTest::click(window, clear);
        QTRY_COMPARE(list->property("count").toInt(), 4);
        QCOMPARE(field->property("text").toString(), QString());

        // "+" asks for the new-conversation sheet.
        shell.find(u"composeButton"_s)->setProperty("visible", true);
        UiTest::click(window, shell.find(u"composeButton"_s));
        QTRY_COMPARE(shell.store->modalKind(), u"newChat"_s);
        shell.store->dismissModal();

        Theme::instance()->setDesign(u"Grey"_s);
        QTest::qWait(300);
        QVERIFY(UiTest::saveShot(*window, u"chatlist-grey"_s));
    }
};

QTEST_MAIN(TestChatList)
#include "tst_chat_list.moc"
