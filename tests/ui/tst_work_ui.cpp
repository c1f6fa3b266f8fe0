// The work screen over a real Store with temporary settings: the document
// editor's blank rule and rows, the tasks pane's entry, ticks and deletes,
// and what is stored and what comes back after a restart; light and dark
// screenshots.
#include "StoreTestKit.h"
#include "TestSupport.h"
#include "UiTestBasics.h"

#include "models/WorkItems.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickView>
#include <QRegularExpression>

#include <QtQml/qqmlextensionplugin.h>

// Drives the QML work screen with mouse and key events and checks the outcome both in the visible
// items and in the Store behind them. Each test makes a fixture, starts a store from it and lays a
// Work view over that store. Items are looked up by name, so a rename in the QML must be repeated
// here. Results that may arrive through the event loop are awaited with the QTRY macros; plain
// checks are for what must already hold. The storage test also reads the raw settings and starts a
// second store from the same fixture.
Q_IMPORT_QML_PLUGIN(Velloran_ComponentsPlugin)
Q_IMPORT_QML_PLUGIN(Velloran_SettingsPlugin)
Q_IMPORT_QML_PLUGIN(Velloran_ProfilePlugin)

namespace {

// The tests declare this after the store, so the view is destroyed first and never outlives the
// data it shows.
struct Work : UiTest::Screen {
    explicit Work(Store *s)
        : Screen(s, QUrl(QStringLiteral("qrc:/Velloran/Profile/WorkModule.qml")), QSize(900, 600))
    {
    }
    // A plain QObject is enough, as the tests read only two properties: they wait for "opened"
    // before typing and for "visible" to turn false before going on.
    QObject *editor() const { return UiTest::findObject(view->rootObject(), QStringLiteral("docEditor")); }
    // Gives the visible rows from top to bottom, so an index here is a place on the screen. The
    // pointers belong to the view and may go stale once a row is deleted; ask again after a change
    // of that kind.
    QList<QQuickItem *> rows(const QString &list, const QString &row) const
    {
        QList<QQuickItem *> out;
        for (QQuickItem *item : UiTest::itemsNamed(find(list), row))
            if (item->isVisible())
                out << item;
        // The y of an item is relative to its parent, so this order holds for rows that share one
        // parent.
        std::sort(out.begin(), out.end(), [](QQuickItem *a, QQuickItem *b) { return a->y() < b->y(); });
        return out;
    }
    // A left swipe across the whole row.
    void swipeAway(QQuickItem *row)
    {
        // Worked out once, before the row starts to slide; the moves below count from this fixed
        // point and not from the moving row. For a row 300 wide it lies 290 from the left edge.
        const QPoint start = row->mapToScene(QPointF(row->width() - 10, row->height() / 2)).toPoint();
        QTest::mousePress(view.get(), Qt::LeftButton, {}, start);
        // Many small steps with time for the event loop between them look like a drag; a single
        // jump might not. At a width of 300, dx runs 10, 30 and so on to 270, and the release
        // comes at 280, 10 short of the left edge.
        for (int dx = 10; dx <= int(row->width()) - 20; dx += 20) {
            QTest::mouseMove(view.get(), start - QPoint(dx, 0));
            QTest::qWait(5);
        }
        QTest::mouseRelease(view.get(), Qt::LeftButton, {}, start - QPoint(int(row->width()) - 20, 0));
    }
};

QString textOf(QQuickItem *item, const QString &name)
{
    QQuickItem *t = UiTest::itemsNamed(item, name).value(0);
    return t ? t->property("text").toString() : QStringLiteral("<none>");
}

} // namespace

// Keeps no state of its own: each test builds its own fixture, store and view.
class TstWorkUi : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls init() before each test function, so the rule is set again for each one.
    void init() { TestSupport::failOnAnyWarning(); }

    // Blanks only cannot be saved; a line break can, and the row shows the
    // blank title as typed over an empty-looking line.
    void blankDocuments()
    {
        StoreFixture fx;
        auto store = fx.start();
        Work w(store.get());
        QVERIFY(w.find(QStringLiteral("docsEmpty"))->isVisible());
        QVERIFY(w.shots(QStringLiteral("work_empty")));

        UiTest::click(w.view.get(), w.find(QStringLiteral("newDocButton")));
        // Looked up once, so the wait below covers the focus and not a field created late.
        QQuickItem *title = w.find(QStringLiteral("docTitleField"));
        QTRY_VERIFY(title && title->hasActiveFocus());
        QQuickItem *save = w.find(QStringLiteral("docSaveButton"));
        QVERIFY(!save->isEnabled());
        // Set as a property, since a pressed Tab key could move the focus instead of entering a
        // tab.
        title->setProperty("text", QStringLiteral(" \t"));
        QQuickItem *body = w.find(QStringLiteral("docBodyArea"));
        UiTest::click(w.view.get(), body);
        QTRY_VERIFY(body->hasActiveFocus());
        UiTest::typeText(w.view.get(), QStringLiteral(" "));
        QCOMPARE(body->property("text").toString(), QStringLiteral(" "));
        // Neither field is empty now, yet saving stays off: the rule looks for something other
        // than blanks, not for length.
        QVERIFY(!save->isEnabled());
        QVERIFY(w.shots(QStringLiteral("work_editor_blank")));
        // Selects the single space so that Return replaces it and the body is exactly one line
        // break.
        QTest::keyClick(w.view.get(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(w.view.get(), Qt::Key_Return);
        QCOMPARE(body->property("text").toString(), QStringLiteral("\n"));
        // The title is still a space and a tab, so the line break alone makes the document worth
        // saving.
        QVERIFY(save->isEnabled());
        UiTest::click(w.view.get(), save);
        QTRY_COMPARE(store->workDocs().size(), 1);
        // Titles of documents are stored untrimmed, unlike those of tasks.
        QCOMPARE(store->workDocs().first().title, QStringLiteral(" \t"));

        // Cancel on a new document leaves nothing.
        QTRY_VERIFY(!w.editor()->property("visible").toBool());
        UiTest::click(w.view.get(), w.find(QStringLiteral("newDocButton")));
        QTRY_VERIFY(w.editor()->property("opened").toBool());
        // No field is clicked first, so this relies on the editor taking the focus when it opens.
        UiTest::typeText(w.view.get(), QStringLiteral("draft"));
        UiTest::click(w.view.get(), w.find(QStringLiteral("docCancelButton")));
        QTRY_VERIFY(!w.editor()->property("visible").toBool());
        QCOMPARE(store->workDocs().size(), 1);

        // The list may follow the store a little later; rows[0] below is valid only once this
        // holds.
        QTRY_COMPARE(w.rows(QStringLiteral("docsList"), QStringLiteral("docRow")).size(), 1);
        const QList<QQuickItem *> rows = w.rows(QStringLiteral("docsList"), QStringLiteral("docRow"));
        QCOMPARE(textOf(rows[0], QStringLiteral("docRowTitle")), QStringLiteral(" \t"));
        QCOMPARE(textOf(rows[0], QStringLiteral("docRowBody")), QStringLiteral("\n"));
        QVERIFY(!w.find(QStringLiteral("docsEmpty"))->isVisible());
        QVERIFY(w.shots(QStringLiteral("work_blank_row")));

        // A swipe deletes it at once.
        w.swipeAway(rows[0]);
        QTRY_VERIFY(store->workDocs().isEmpty());
        QTRY_VERIFY(w.find(QStringLiteral("docsEmpty"))->isVisible());
    }

    void tasks()
    {
        StoreFixture fx;
        auto store = fx.start();
        Work w(store.get());
        QQuickItem *field = w.find(QStringLiteral("taskField"));
        QVERIFY(w.find(QStringLiteral("tasksEmpty"))->isVisible());
        QCOMPARE(w.find(QStringLiteral("workTasksPane"))->width(), 300.0);
        UiTest::click(w.view.get(), field);
        QTRY_VERIFY(field->hasActiveFocus());
        // Typing goes on without another click, so the field must empty itself and keep the focus
        // after each Return. New tasks go on top, which leaves "buy milk", "call", "walk".
        for (const QString &t : {QStringLiteral("walk"), QStringLiteral("call"), QStringLiteral(" buy milk ")}) {
            UiTest::typeText(w.view.get(), t);
            QTest::keyClick(w.view.get(), Qt::Key_Return);
        }
        QCOMPARE(store->workTasks().size(), 3);
        // Shows two rules at once: the newest task is first, and the blanks around its title are
        // gone.
        QCOMPARE(store->workTasks().first().title, QStringLiteral("buy milk"));
        QCOMPARE(field->property("text").toString(), QString());
        QVERIFY(field->hasActiveFocus());
        // Blanks alone add no task, but Return still clears the field and leaves the focus there.
        UiTest::typeText(w.view.get(), QStringLiteral("   "));
        QTest::keyClick(w.view.get(), Qt::Key_Return);
        QCOMPARE(store->workTasks().size(), 3);
        QCOMPARE(field->property("text").toString(), QString());
        QVERIFY(field->hasActiveFocus());
        QVERIFY(!w.find(QStringLiteral("tasksEmpty"))->isVisible());

        // Ticking the second strikes it through and greys it in place.
        QTRY_COMPARE(w.rows(QStringLiteral("tasksList"), QStringLiteral("taskRow")).size(), 3);
        // These pointers are used across both ticks below, so ticking must change the row where it
        // is and neither move nor rebuild it.
        QList<QQuickItem *> rows = w.rows(QStringLiteral("tasksList"), QStringLiteral("taskRow"));
        UiTest::click(w.view.get(), rows[1]);
        QTRY_VERIFY(store->workTasks().at(1).done);
        QCOMPARE(store->workTasks().at(1).title, QStringLiteral("call"));
        QQuickItem *title = UiTest::itemsNamed(rows[1], QStringLiteral("taskTitle")).value(0);
        QVERIFY(title->property("font").value<QFont>().strikeOut());
        // Compared as rgba values, because QColor's own equality also takes in the colour model a
        // colour was given in.
        QCOMPARE(title->property("color").value<QColor>().rgba(), Theme::instance()->secondaryText().rgba());
        QCOMPARE(UiTest::itemsNamed(rows[1], QStringLiteral("taskTick")).value(0)->property("name").toString(),
                 QStringLiteral("checkmark.circle.fill"));
        // The row above must be untouched by the tick.
        QVERIFY(!UiTest::itemsNamed(rows[0], QStringLiteral("taskTitle")).value(0)->property("font").value<QFont>().strikeOut());
        QVERIFY(w.shots(QStringLiteral("work_tasks")));
        UiTest::click(w.view.get(), rows[1]);
        QTRY_VERIFY(!store->workTasks().at(1).done);
        QVERIFY(!title->property("font").value<QFont>().strikeOut());
        QCOMPARE(title->property("color").value<QColor>().rgba(), Theme::instance()->text().rgba());

        // Deleting every task shows the empty text.
        for (int left = 3; left > 0; --left) {
            // The row deleted last leaves the list a little later; swipe a live one.
            QTRY_COMPARE(w.rows(QStringLiteral("tasksList"), QStringLiteral("taskRow")).size(), left);
            w.swipeAway(w.rows(QStringLiteral("tasksList"), QStringLiteral("taskRow")).first());
            // The store is checked first and the list at the top of the next round: three rows, a
            // swipe, two tasks stored, then two rows.
            QTRY_COMPARE(store->workTasks().size(), left - 1);
        }
        QTRY_VERIFY(w.find(QStringLiteral("tasksEmpty"))->isVisible());
    }

    // Stored as a JSON array of exactly four fields; back in order after a restart.
    void storageAndRestart()
    {
        StoreFixture fx;
        QStringList order;
        {
            // The inner scope destroys the view and then this store before the settings are read,
            // so the checks after it see only what was written out.
            auto store = fx.start();
            Work w(store.get());
            for (const QString &t : {QStringLiteral("First"), QStringLiteral("Second"), QStringLiteral("Third")}) {
                UiTest::click(w.view.get(), w.find(QStringLiteral("newDocButton")));
                QTRY_VERIFY(w.find(QStringLiteral("docTitleField"))->hasActiveFocus());
                // Selects whatever the title field already holds, so the typed title replaces it.
                QTest::keyClick(w.view.get(), Qt::Key_A, Qt::ControlModifier);
                UiTest::typeText(w.view.get(), t);
                w.find(QStringLiteral("docBodyArea"))->setProperty("text", t + QStringLiteral(" body, long enough to be cut at the end of the row's one line of preview text"));
                UiTest::click(w.view.get(), w.find(QStringLiteral("docSaveButton")));
                QTRY_VERIFY(!w.editor()->property("visible").toBool());
                QTest::qWait(5); // distinct save times
            }
            // Opening the oldest and saving it unchanged moves it to the top.
            QTRY_COMPARE(w.rows(QStringLiteral("docsList"), QStringLiteral("docRow")).size(), 3);
            // The latest save is on top, so the rows read Third, Second, First and the oldest has
            // index 2.
            QList<QQuickItem *> rows = w.rows(QStringLiteral("docsList"), QStringLiteral("docRow"));
            QCOMPARE(textOf(rows[2], QStringLiteral("docRowTitle")), QStringLiteral("First"));
            UiTest::click(w.view.get(), rows[2]);
            QTRY_VERIFY(w.editor()->property("opened").toBool());
            QCOMPARE(w.find(QStringLiteral("docTitleField"))->property("text").toString(), QStringLiteral("First"));
            UiTest::click(w.view.get(), w.find(QStringLiteral("docSaveButton")));
            QTRY_COMPARE(store->workDocs().first().title, QStringLiteral("First"));
            for (const WorkDoc &d : store->workDocs())
                order << d.title;
            // First has the newest save time now; the other two keep their order.
            QCOMPARE(order, (QStringList{"First", "Third", "Second"}));
            QVERIFY(w.shots(QStringLiteral("work_docs")));
        }
        // Unreadable data would give an empty array here and fail on the size.
        const QJsonArray stored = QJsonDocument::fromJson(fx.defaults().data(WorkItems::docsKey)).array();
        QCOMPARE(stored.size(), 3);
        // Upper case and no braces: the text QUuid::toString() gives by default would not match.
        static const QRegularExpression upperUuid(
            QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
        for (const QJsonValue &v : stored) {
            const QJsonObject o = v.toObject();
            QStringList keys = o.keys();
            keys.sort();
            // Comparing the whole list catches an extra field as well as a missing one.
            QCOMPARE(keys, (QStringList{"body", "id", "title", "updatedAt"}));
            QVERIFY2(upperUuid.match(o.value(QStringLiteral("id")).toString()).hasMatch(),
                     qPrintable(o.value(QStringLiteral("id")).toString()));
            // The time must be a JSON number; a number written as text fails here.
            QVERIFY(o.value(QStringLiteral("updatedAt")).isDouble());
            // Seconds since 2001-01-01 UTC: a save made now is some 800 million seconds after.
            QVERIFY(o.value(QStringLiteral("updatedAt")).toDouble() > 7e8);
        }

        // A second store over the same settings stands in for the restart.
        auto again = fx.start();
        Work w(again.get());
        QTRY_COMPARE(w.rows(QStringLiteral("docsList"), QStringLiteral("docRow")).size(), 3);
        QStringList shown;
        for (QQuickItem *row : w.rows(QStringLiteral("docsList"), QStringLiteral("docRow")))
            shown << textOf(row, QStringLiteral("docRowTitle"));
        // The order was taken from the first store before it closed, so the screen must show
        // First, Third, Second again.
        QCOMPARE(shown, order);
        QVERIFY(w.shots(QStringLiteral("work_restarted")));
    }
};

// QQuickView needs a GUI application object, which this macro creates.
QTEST_MAIN(TstWorkUi)
#include "tst_work_ui.moc"
