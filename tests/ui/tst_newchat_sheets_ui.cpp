// The add-members sheet and the new agent-conversation sheet on screen over a
// real Store and the local chat server.
#include "ChatViewKit.h"

#include "AddMembersModel.h"

#include <QAbstractItemModelTester>
#include <QQuickStyle>

namespace {

// Gives null when the object found is not a QQuickItem. The callers use the result without a
// check, so the object names here must match those in the QML.
QQuickItem *findIn(QQuickItem *root, const QString &name)
{
    return qobject_cast<QQuickItem *>(UiTest::findObject(root, name));
}

} // namespace

// Each test slot builds its own Shell, so users, chats and request logs do not carry over from one
// to the other. The Theme singleton is not part of that and has to be put back by the test that
// changes it.
class TstNewChatSheetsUi : public QObject {
    Q_OBJECT

private slots:
    // Qt Quick Controls fixes its style when the first QML using it loads, so the style is set
    // once here, before a slot creates a view or window.
    void initTestCase() { QQuickStyle::setStyle(QStringLiteral("Basic")); }

    // Candidates of the group's server, ticks, "Add", the everyone-here state.
    void addMembers()
    {
        UiTest::Shell shell;
        auto &s = *shell.server;
        const qint64 ann = s.addUser(QStringLiteral("ann"));
        const qint64 bob = s.addUser(QStringLiteral("bob"));
        const qint64 cleo = s.addUser(QStringLiteral("cleo"));
        const qint64 dan = s.addUser(QStringLiteral("dan"));
        const qint64 zoe = s.addUser(QStringLiteral("zoe"));
        const qint64 agent = s.addUser(QStringLiteral("Claude Code"));
        s.setAgentUser(agent);
        // Dan, zoe and the agent are outside Team, yet only dan and zoe are expected as candidates
        // below: the agent must not be offered.
        const qint64 team = s.createGroup(QStringLiteral("Team"), ann, {ann, bob, cleo});
        s.createGroup(QStringLiteral("All"), ann, {ann, bob, cleo, dan, zoe, agent});
        shell.signIn(QStringLiteral("ann"));

        QQuickView view;
        view.engine()->addImportPath(QStringLiteral("qrc:/"));
        // The engine takes ownership of the provider, so it is not deleted here. It is registered
        // before setSource, so that icons resolve from the first load.
        view.engine()->addImageProvider(QStringLiteral("icon"), new IconProvider);
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.resize(360, 460);
        // Initial properties only reach a root object that is still to be created, so this has to
        // come before setSource.
        view.setInitialProperties({{"chatId", team}, {"existingMemberIds", QVariantList{ann, bob, cleo}}});
        view.setSource(QUrl(QStringLiteral("qrc:/Velloran/NewChat/AddGroupMembersSheet.qml")));
        QCOMPARE(view.status(), QQuickView::Ready);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        auto *root = view.rootObject();
        auto *vm = qobject_cast<AddMembersModel *>(UiTest::findObject(root, QStringLiteral("addMembersModel")));
        QVERIFY(vm);
        // Stays attached until the slot ends and rechecks the model's consistency whenever it
        // signals a change, reporting a broken rule as a test failure.
        QAbstractItemModelTester tester(vm, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QTRY_COMPARE(UiTest::itemsNamed(root, QStringLiteral("candidateRow")).size(), 2);
        // These pointers are used again after the click on zoe's row, so a tick has to update the
        // delegates in place; rebuilding the rows could leave them dangling.
        const auto rows = UiTest::itemsNamed(root, QStringLiteral("candidateRow"));
        QCOMPARE(rows[0]->property("name").toString(), QStringLiteral("dan"));
        QCOMPARE(rows[1]->property("name").toString(), QStringLiteral("zoe"));
        QCOMPARE(findIn(rows[0], QStringLiteral("tick"))->property("name").toString(), QStringLiteral("circle"));
        auto *add = findIn(root, QStringLiteral("addButton"));
        QVERIFY(!add->isEnabled());
        UiTest::click(&view, rows[1]);
        QTRY_COMPARE(findIn(rows[1], QStringLiteral("tick"))->property("name").toString(),
                     QStringLiteral("checkmark.circle.fill"));
        QVERIFY(add->isEnabled());
        ChatViewKit::shootBoth(view, QStringLiteral("addmembers_list"));
        // The signal belongs to the QML root and has no C++ member to point at, hence the string
        // form. The spy counts on to the end: 1 after "Add", 2 after Escape.
        QSignalSpy finished(root, SIGNAL(finished()));
        s.clearLogs();
        UiTest::click(&view, add);
        QTRY_COMPARE(finished.size(), 1);
        // Without a matching POST this stays empty, parses to an empty array and fails the
        // comparison with [zoe].
        QByteArray body;
        for (const auto &e : s.requestLog())
            if (e.event == QLatin1String("request") && e.method == "POST"
                && e.path == QStringLiteral("api/chats/%1/members").arg(team))
                body = e.body;
        QCOMPARE(QJsonDocument::fromJson(body).object().value("user_ids").toArray(), QJsonArray{zoe});

        // Everyone is a member: the empty state.
        root->setProperty("existingMemberIds", QVariantList{ann, bob, cleo, dan, zoe});
        // The new member list still lacks the agent, so the empty state also shows that the agent
        // does not count as someone left to add.
        QTRY_VERIFY(findIn(root, QStringLiteral("everyoneHere"))->isVisible());
        auto *here = findIn(root, QStringLiteral("everyoneHere"));
        QCOMPARE(findIn(here, QStringLiteral("emptyTitle"))->property("text").toString(),
                 QStringLiteral("Everyone's already here"));
        QCOMPARE(findIn(here, QStringLiteral("emptyDescription"))->property("text").toString(),
                 QStringLiteral("All your contacts are already in this group."));
        ChatViewKit::shootBoth(view, QStringLiteral("addmembers_everyone"));
        // Escape closes the sheet.
        root->forceActiveFocus();
        QTest::keyClick(&view, Qt::Key_Escape);
        // Compared without waiting: the sheet has to emit finished while it handles the key.
        QCOMPARE(finished.size(), 2);
    }

    // The new agent conversation through the whole window.
    void newAIChat()
    {
        UiTest::Shell shell;
        auto &s = *shell.server;
        s.addUser(QStringLiteral("ann"));
        const qint64 agent = s.addUser(QStringLiteral("Claude Code"));
        s.setAgentUser(agent);
        shell.signIn(QStringLiteral("ann"));
        QVERIFY(shell.load());
        QVERIFY(shell.store->agentId());
        shell.store->presentModal(QStringLiteral("newAIChat"));
        // The condition is evaluated repeatedly, and its first half keeps the property read off a
        // null pointer until the sheet exists.
        QTRY_VERIFY(shell.findAny(QStringLiteral("newAIChatSheet"))
                    && shell.findAny(QStringLiteral("newAIChatSheet"))->property("opened").toBool());
        auto *title = shell.find(QStringLiteral("sheetTitle"));
        QTRY_VERIFY(title);
        QCOMPARE(title->property("text").toString(), QStringLiteral("New AI Conversation"));
        QCOMPARE(shell.find(QStringLiteral("sparkles"))->property("name").toString(), QStringLiteral("sparkles"));
        QCOMPARE(shell.find(QStringLiteral("prompt"))->property("text").toString(), QStringLiteral("Name this AI conversation"));
        auto *field = shell.find(QStringLiteral("nameField"));
        QCOMPARE(field->property("placeholderText").toString(), QStringLiteral("e.g. Travel planning"));
        // Typed keys go to the window's focus item, so typing before the field has focus would
        // lose them.
        QTRY_VERIFY(field->hasActiveFocus());
        auto *create = shell.find(QStringLiteral("createButton"));
        // A name of blanks only must count as no name.
        UiTest::typeText(shell.window, QStringLiteral("   "));
        QVERIFY(!create->isEnabled());
        QVERIFY(UiTest::saveShot(*shell.window, QStringLiteral("newaichat_sheet_light")));
        Theme::instance()->setDesign(QStringLiteral("Grey"));
        QTest::qWait(30);
        QVERIFY(UiTest::saveShot(*shell.window, QStringLiteral("newaichat_sheet_dark")));
        // The design is shared through the singleton, so it is put back before the remaining steps
        // run.
        Theme::instance()->setDesign(QString());
        field->setProperty("text", QString());
        // Qt text inputs emit textEdited for user edits, not for text set from code, so it is
        // raised by hand for handlers that listen to it.
        QMetaObject::invokeMethod(field, "textEdited");
        // The outer blanks must not reach the server: " Trip plans " is expected as "Trip plans"
        // in the request.
        UiTest::typeText(shell.window, QStringLiteral(" Trip plans "));
        QVERIFY(create->isEnabled());
        s.clearLogs();
        QTest::keyClick(shell.window, Qt::Key_Return);
        QTRY_COMPARE(shell.store->modalKind(), QString());
        QJsonObject body;
        for (const auto &e : s.requestLog())
            if (e.event == QLatin1String("request") && e.method == "POST" && e.path == QLatin1String("api/chats"))
                body = QJsonDocument::fromJson(e.body).object();
        QCOMPARE(body.value("title").toString(), QStringLiteral("Trip plans"));
        QCOMPARE(body.value("kind").toString(), QStringLiteral("group"));
        // The agent is the only member sent; ann, who creates the chat, is not listed.
        QCOMPARE(body.value("memberIds").toArray(), QJsonArray{agent});
        QTRY_VERIFY(shell.store->selectedChatId());
        // Not retried, so the section must already be right once the selection is seen.
        QCOMPARE(shell.store->section(), AppSection(AppSection::people));
        // The closed sheet is expected to stay in the object tree, merely hidden, as the lookup is
        // used without a null check.
        QTRY_VERIFY(!shell.findAny(QStringLiteral("newAIChatSheet"))->property("visible").toBool());

        // Refused: the sheet closes, nothing selected anew, the error bar shows the text.
        const auto selected = shell.store->selectedChatId();
        // The success above left the section on people. Moving to contacts first makes a wrong
        // jump after the refusal visible.
        shell.store->setSection(AppSection::contacts);
        s.addFault({.method = "POST", .path = "api/chats", .status = 500, .body = R"({"error":"boom"})"});
        shell.store->presentModal(QStringLiteral("newAIChat"));
        QTRY_VERIFY(shell.find(QStringLiteral("nameField")));
        field = shell.find(QStringLiteral("nameField"));
        QTRY_VERIFY(field->hasActiveFocus());
        UiTest::typeText(shell.window, QStringLiteral("Again"));
        QTest::keyClick(shell.window, Qt::Key_Return);
        QTRY_COMPARE(shell.store->modalKind(), QString());
        QCOMPARE(shell.store->selectedChatId(), selected);
        QCOMPARE(shell.store->section(), AppSection(AppSection::contacts));
        // Retried, since the modal may clear before the error is stored. The text comes from the
        // "error" field of the faked reply.
        QTRY_COMPARE(shell.store->lastError(), std::optional<QString>(QStringLiteral("boom")));
        auto *bar = shell.find(QStringLiteral("errorBar"));
        QTRY_VERIFY(bar && bar->isVisible());

        // Escape is "Cancel": the modal is cleared.
        shell.store->setLastError(std::nullopt);
        shell.store->presentModal(QStringLiteral("newAIChat"));
        // Waits for focus so that Escape is delivered inside the sheet.
        QTRY_VERIFY(shell.find(QStringLiteral("nameField")) && shell.find(QStringLiteral("nameField"))->hasActiveFocus());
        QTest::keyClick(shell.window, Qt::Key_Escape);
        QTRY_COMPARE(shell.store->modalKind(), QString());
    }
};

// The class has Q_OBJECT in a .cpp file, so its moc output is included after the class definition.
QTEST_MAIN(TstNewChatSheetsUi)
#include "tst_newchat_sheets_ui.moc"
