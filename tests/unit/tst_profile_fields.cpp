// The profile fields' and the work screen's logic without a server: the blank
// rules, the address completer over a scripted backend, the editor's save
// visibility and address change handler, and the work models' row changes.
#include "ScopedEnv.h"
#include "FakeAddressSearch.h"
#include "platform/OpenMapServices.h"
#include "StoreTestKit.h"
#include "TestSupport.h"

#include "AddressCompleter.h"
#include "ProfileEditor.h"
#include "WorkDocsModel.h"
#include "WorkTasksModel.h"
#include "WorkText.h"
#include "util/Timing.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

namespace {
// Builds the signed-in user the tests hand to the store. An empty argument leaves `address` unset
// instead of storing "", so a test can tell a user without an address from one with an empty one.
User me(const QString &address = {})
{
    User u;
    u.id = 7;
    u.username = QStringLiteral("ann");
    if (!address.isEmpty())
        u.address = address;
    return u;
}
QStringList titles(const AddressCompleter &c)
{
    QStringList out;
    for (const AddressSuggestion &s : c.suggestions())
        out << s.title;
    return out;
}
} // namespace

// Each test builds its own completer, editor or model, so the only thing that could leak between
// tests is the installed fake search. Tests that need scripted answers install it before creating
// the `AddressCompleter` or `ProfileEditor`, then change `table` and `fail` between steps and read
// back what was recorded in `fragments`, `cancels` and `answers`. Answers arrive through the event
// loop, so a plain check right after a call sees the state before the answer, and a QTRY check the
// state after it.
class TstProfileFields : public QObject {
    Q_OBJECT
private slots:
    void init() { TestSupport::failOnAnyWarning(); }
    // Qt Test runs this after each test function, even a failed one, so a fake left installed
    // cannot reach defaultBackendIsTheSuggestionService(), which needs the real backend.
    void cleanup() { FakeAddressSearch::uninstall(); }

    // Spaces, tabs, the em space and the no-break space count as blank, but a line break counts as
    // content in the title as well as in the body. A document is blank only when both texts are.
    void blankDoc_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("blank");
        QTest::newRow("space and tab") << QStringLiteral(" \t") << QStringLiteral(" ") << true;
        QTest::newRow("line break body") << QString() << QStringLiteral("\n") << false;
        QTest::newRow("blank title, body") << QStringLiteral("   ") << QStringLiteral("x") << false;
        QTest::newRow("both empty") << QString() << QString() << true;
        QTest::newRow("em space, no-break space") << QStringLiteral("\u2003") << QStringLiteral("\u00A0") << true;
        QTest::newRow("title, empty body") << QStringLiteral("a") << QString() << false;
        QTest::newRow("line break title") << QStringLiteral("\n") << QString() << false;
    }
    void blankDoc()
    {
        QFETCH(QString, title);
        QFETCH(QString, body);
        QFETCH(bool, blank);
        QCOMPARE(WorkText::isBlankDoc(title, body), blank);
    }

    // The placeholders stand only for empty texts; blanks show as they are.
    void rowTexts()
    {
        QCOMPARE(WorkText::docRowTitle(QString()), QStringLiteral("Untitled"));
        QCOMPARE(WorkText::docRowTitle(QStringLiteral(" \t")), QStringLiteral(" \t"));
        QCOMPARE(WorkText::docRowBody(QString()), QStringLiteral("Empty document"));
        QCOMPARE(WorkText::docRowBody(QStringLiteral("\n")), QStringLiteral("\n"));
    }

    // Without a test factory the backend is the open suggestion service; one
    // that cannot be reached gives no suggestions.
    void defaultBackendIsTheSuggestionService()
    {
        // Port 1 on loopback: nothing listens there without root.
        TestSupport::ScopedEnv env("VELLORAN_SUGGEST_URL", "http://127.0.0.1:1");
        AddressCompleter c;
        QVERIFY(qobject_cast<PhotonAddressSearch *>(c.backend()));
        // The spy has to exist before update() starts the request. wait() counts only signals that
        // arrive after it is called, so the test also relies on the failure being reported on a
        // later turn, not from inside update().
        QSignalSpy failed(c.backend(), &AddressSearchBackend::failed);
        c.update(QStringLiteral("Rue"));
        QVERIFY(failed.wait(5000));
        QVERIFY(c.suggestions().isEmpty());
        // A failure leaves the fragment alone: it still names the last text queried.
        QCOMPARE(c.queryFragment(), QStringLiteral("Rue"));
    }

    void completerQueriesTrimmedFragments()
    {
        auto script = FakeAddressSearch::install();
        // The key is the fragment as the backend receives it, so the padded "  Rue\t" below finds
        // this entry only if it was trimmed to "Rue".
        script->table[QStringLiteral("Rue")] = {{QStringLiteral("Rue de Rivoli"), QStringLiteral("Paris")}};
        AddressCompleter c;
        c.update(QStringLiteral("  Rue\t"));
        QCOMPARE(c.queryFragment(), QStringLiteral("Rue"));
        QVERIFY(c.suggestions().isEmpty()); // answers come on a later turn
        QTRY_COMPARE(titles(c), QStringList{QStringLiteral("Rue de Rivoli")});
        // The QML view of the list holds one map per suggestion, with the subtitle under its own
        // key.
        QCOMPARE(c.suggestionsForQml().value(0).toMap().value(QStringLiteral("subtitle")).toString(),
                 QStringLiteral("Paris"));

        // A line break stays in the fragment; only blanks go.
        c.update(QStringLiteral("  Rue\n"));
        QCOMPARE(c.queryFragment(), QStringLiteral("Rue\n"));
        QCOMPARE(script->fragments, (QStringList{QStringLiteral("Rue"), QStringLiteral("Rue\n")}));

        // Blanks only: cancelled and emptied, the fragment kept, nothing queried.
        QTRY_VERIFY(c.suggestions().isEmpty());
        script->table[QStringLiteral("Rue\n")] = {{QStringLiteral("x"), {}}};
        // The same fragment as the query before, yet it is sent again: repeated fragments are not
        // skipped, which is why the count at the end is 3.
        c.update(QStringLiteral("Rue\n"));
        QTRY_COMPARE(c.suggestions().size(), 1);
        c.update(QStringLiteral("   "));
        QVERIFY(c.suggestions().isEmpty());
        // The one cancel comes from the blank update; the three real queries before it replaced
        // one another without cancelling.
        QCOMPARE(script->cancels, 1);
        QCOMPARE(c.queryFragment(), QStringLiteral("Rue\n"));
        QCOMPARE(script->fragments.size(), 3);
    }

    void completerFailureEmptiesTheList()
    {
        auto script = FakeAddressSearch::install();
        script->table[QStringLiteral("Rue")] = {{QStringLiteral("Rue de Rivoli"), QStringLiteral("Paris")}};
        AddressCompleter c;
        c.update(QStringLiteral("Rue"));
        QTRY_COMPARE(c.suggestions().size(), 1);
        // Set only after the first answer has arrived, so "Rue" succeeds and just the next query
        // fails.
        script->fail = true;
        c.update(QStringLiteral("Rue d"));
        // A failure counts as an answer too. Waiting for the second one makes sure the list is
        // judged after the failure was sent.
        QTRY_COMPARE(script->answers, 2);
        QTRY_VERIFY(c.suggestions().isEmpty());
    }

    // Nothing orders an answer already on its way against clear().
    void resultAfterClearIsPublished()
    {
        auto script = FakeAddressSearch::install();
        script->table[QStringLiteral("Rue")] = {{QStringLiteral("Rue de Rivoli"), QStringLiteral("Paris")}};
        AddressCompleter c;
        c.update(QStringLiteral("Rue"));
        // No event loop runs between update() and clear(), so the answer to "Rue" is still pending
        // here. clear() cancels the backend, but the answer is published all the same, and users
        // of the completer must expect the list to fill again after a clear.
        c.clear();
        QVERIFY(c.suggestions().isEmpty());
        QCOMPARE(script->cancels, 1);
        QTRY_COMPARE(titles(c), QStringList{QStringLiteral("Rue de Rivoli")});
    }

    // An answer from another thread changes the list on the main thread.
    void resultsAppliedOnTheMainThread()
    {
        FakeAddressSearch::install();
        AddressCompleter c;
        QThread *changedOn = nullptr;
        connect(&c, &AddressCompleter::suggestionsChanged, this, [&] { changedOn = QThread::currentThread(); });
        AddressSearchBackend *backend = c.backend();
        std::unique_ptr<QThread> worker(QThread::create([backend] {
            // The signal is emitted on the worker while the completer belongs to the main thread,
            // so an automatic connection queues the call instead of running it here.
            emit backend->resultsReady({{QStringLiteral("Quai"), QString()}});
        }));
        worker->start();
        // Blocks without running the main event loop, so the queued answer cannot be delivered
        // yet. It also ensures the thread has ended before the `unique_ptr` deletes it, as
        // destroying a running QThread aborts the program.
        QVERIFY(worker->wait(5000));
        // Still empty although the worker is done: the list was not changed from the worker's
        // thread. The QTRY below runs the event loop, which delivers the answer.
        QVERIFY(c.suggestions().isEmpty());
        QTRY_COMPARE(titles(c), QStringList{QStringLiteral("Quai")});
        QCOMPARE(changedOn, QThread::currentThread());
    }

    // Untrimmed drafts against the own values (absent = "").
    void saveVisibility()
    {
        StoreFixture fx;
        auto store = fx.start();
        ProfileEditor editor;
        editor.setStore(store.get());
        // Without an own user the drafts are filled with empty texts, which equal the absent
        // values, so no save is offered.
        editor.fillDrafts();
        QVERIFY(!editor.showSaveProfileInfo());
        QVERIFY(!editor.showSaveContact());
        QVERIFY(!editor.addressSaveEnabled());
        // No own user: any draft shows its group's save.
        editor.setProperty("experienceDraft", QStringLiteral("x"));
        QVERIFY(editor.showSaveProfileInfo());
        QVERIFY(!editor.showSaveContact());

        User u = me(QStringLiteral("Ghent"));
        u.competence = QStringLiteral("Go");
        u.email = QStringLiteral("ann@example.com");
        store->setMe(u);
        // Refilling also drops the "x" left in the experience draft, which would otherwise still
        // differ from the new user's absent value and keep the save visible.
        editor.fillDrafts();
        QVERIFY(!editor.showSaveProfileInfo());
        editor.setProperty("competenceDraft", QStringLiteral("Go "));
        QVERIFY(editor.showSaveProfileInfo());
        // Emptying a field that had a value is a change as well, so a contact detail can be
        // deleted.
        editor.setProperty("emailDraft", QString());
        QVERIFY(editor.showSaveContact());
        // The address has its own save: edits to the profile and contact drafts do not enable it.
        QVERIFY(!editor.addressSaveEnabled());
        editor.setAddressDraft(QStringLiteral("Ghent "));
        QVERIFY(editor.addressSaveEnabled());
    }

    // The change handler: only a focused field queries; a pick swallows one change.
    void addressChangeHandler()
    {
        auto script = FakeAddressSearch::install();
        StoreFixture fx;
        auto store = fx.start();
        store->setMe(me(QStringLiteral("Ghent")));
        ProfileEditor editor;
        editor.setStore(store.get());
        editor.fillDrafts();
        QCOMPARE(editor.addressDraft(), QStringLiteral("Ghent"));
        editor.setAddressDraft(QStringLiteral("Gh"));
        QVERIFY(script->fragments.isEmpty());

        editor.setAddressFocused(true);
        editor.setAddressDraft(QStringLiteral("Rue"));
        editor.setAddressDraft(QStringLiteral("Rue "));
        // Both edits query, although "Rue " trims to the same fragment: the handler compares
        // untrimmed drafts, and the completer does not skip repeats.
        QCOMPARE(script->fragments, (QStringList{QStringLiteral("Rue"), QStringLiteral("Rue")}));

        script->table[QStringLiteral("Rue")] = {{QStringLiteral("Rue de Rivoli"), QStringLiteral("Paris")},
                                                {QStringLiteral("Rue Haute"), QString()}};
        // The draft was "Rue ", so this is a real change and sends the third query, now with two
        // suggestions to show.
        editor.setAddressDraft(QStringLiteral("Rue"));
        QTRY_VERIFY(editor.showSuggestions());
        QCOMPARE(script->fragments.size(), 3);
        // Picks the second row, whose subtitle is empty, so the draft becomes the title alone. The
        // pick also ends the focus and empties the list.
        editor.pickSuggestion(1);
        QCOMPARE(editor.addressDraft(), QStringLiteral("Rue Haute"));
        QVERIFY(!editor.addressFocused());
        QVERIFY(!editor.showSuggestions());
        QVERIFY(editor.completer()->suggestions().isEmpty());
        // Still 3: writing the picked text into the draft did not start a fourth query.
        QCOMPARE(script->fragments.size(), 3);
        QVERIFY(!editor.pickedSuggestion()); // its one change was the pick's own
    }

    // A save of an existing document is one move; a tick is one changed row.
    void modelsChangeByRow()
    {
        StoreFixture fx;
        auto store = fx.start();
        // A fixed time in the past, so a save made during the test is later than all three
        // documents. They run from newest to oldest: t0, t0 - 1 s, t0 - 2 s.
        const QDateTime t0 = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
        QList<WorkDoc> docs;
        for (int i = 0; i < 3; ++i)
            docs << WorkDoc{.title = QString::number(i), .body = {}, .updatedAt = t0.addSecs(-i)};
        store->setWorkDocs(docs);
        WorkDocsModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setStore(store.get());
        QCOMPARE(model.rowCount(), 3);
        // The spies are attached after setStore(), so filling the model is not counted.
        QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);

        // The oldest document, in row 2, gets a new time and moves to row 0, with one
        // `dataChanged` for its new texts. The id is passed in braces and lower case, while IdRole
        // gives it back without braces and in upper case.
        model.save(docs[2].id.toString(), QStringLiteral("two"), QStringLiteral("b"));
        QCOMPARE(moved.size(), 1);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(model.data(model.index(0), WorkDocsModel::TitleRole).toString(), QStringLiteral("two"));
        QCOMPARE(model.data(model.index(0), WorkDocsModel::IdRole).toString(),
                 docs[2].id.toString(QUuid::WithoutBraces).toUpper());
        QTest::qWait(5); // a later save time
        // An empty id creates a document instead of updating one. Its title stays empty, and only
        // the row title shows the placeholder.
        model.save(QString(), QString(), QStringLiteral("new"));
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(model.data(model.index(0), WorkDocsModel::RowTitleRole).toString(), QStringLiteral("Untitled"));
        // Row 3 is the last of the four rows, three from the start plus the one just inserted.
        model.remove(3);
        QCOMPARE(removed.size(), 1);
        QCOMPARE(model.count(), 3);
        QCOMPARE(reset.size(), 0);

        WorkTasksModel tasks;
        QAbstractItemModelTester taskTester(&tasks, QAbstractItemModelTester::FailureReportingMode::QtTest);
        tasks.setStore(store.get());
        for (const char *t : {"a", "b", "c"})
            tasks.add(QString::fromLatin1(t));
        // Unlike a document's text, a task title made only of blanks and line breaks counts as
        // empty, and no task is added.
        tasks.add(QStringLiteral(" \n "));
        QCOMPARE(tasks.count(), 3);
        QSignalSpy taskChanged(&tasks, &QAbstractItemModel::dataChanged);
        QSignalSpy taskMoved(&tasks, &QAbstractItemModel::rowsMoved);
        tasks.toggle(1);
        QCOMPARE(taskChanged.size(), 1);
        QCOMPARE(taskChanged.first().at(0).toModelIndex().row(), 1);
        QVERIFY(tasks.data(tasks.index(1), WorkTasksModel::DoneRole).toBool());
        // Ticking a task leaves it in its place; done tasks are not sorted away.
        QCOMPARE(taskMoved.size(), 0);
        tasks.remove(0);
        QCOMPARE(tasks.data(tasks.index(0), WorkTasksModel::TitleRole).toString(), QStringLiteral("b"));
    }
};

// Supplies main() with an application object, which the queued answers and QTRY waits need. The
// moc include after it is required because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TstProfileFields)
#include "tst_profile_fields.moc"
