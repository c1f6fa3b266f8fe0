// The profile's detail, contact and address fields on a test page (the editor's
// body does not place them), over a real Store and the local chat server:
// saves and their texts, the address suggestions from a scripted backend,
// the unlocated address, with light and dark screenshots.
#include "ScopedEnv.h"
#include "FakeAddressSearch.h"
#include "TestGeocoder.h"
#include "UiTestBasics.h"
#include "SignInTestKit.h"

#include "LocalServer.h"

#include "ProfileEditor.h"
#include "platform/Geocoder.h"
#include "platform/OpenMapServices.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickView>

#include <QtQml/qqmlextensionplugin.h>

// The page's QML modules are linked statically, so these macros reference their plugins by name.
// Without such a reference the linker may drop them, and the QML engine could not resolve the
// imports.
Q_IMPORT_QML_PLUGIN(Velloran_ComponentsPlugin)
Q_IMPORT_QML_PLUGIN(Velloran_SettingsPlugin)
Q_IMPORT_QML_PLUGIN(Velloran_ProfilePlugin)

namespace {

// One signed-in client with a page of its own. The server is declared before the store, and the
// store before the screen, because each later one uses the earlier ones. Tests read what was sent
// through patches() and change the answers through `script`, `geocoder` and `server`.
struct Page {
    SignInTest::Installation inst;
    std::unique_ptr<LocalServer> server;
    std::unique_ptr<Store> store;
    std::unique_ptr<UiTest::Screen> screen;
    QQuickView *view = nullptr;
    // Installed by the member initialiser, so the scripted search is in place before the
    // constructor body creates a store or loads QML.
    std::shared_ptr<FakeAddressScript> script = FakeAddressSearch::install();
    // Shared with the store, so a test can still add places after the store has taken it.
    std::shared_ptr<TestGeocoder> geocoder = std::make_shared<TestGeocoder>();
    // Zero while the constructor runs, so that the first patches() call there counts every PATCH
    // logged so far. Later calls skip that many.
    qsizetype patchesBefore = 0;
    std::unique_ptr<TestSupport::ScopedEnv> suggestEnv;

    // `openServices`: the app's own suggestion service and address lookup, pointed
    // at the local server's stand-ins, in place of the scripted ones.
    explicit Page(const QString &address = {}, bool openServices = false)
    {
        // QTest::qVerify is called directly in this constructor. It records a failure but does not
        // return, so the steps after it still run.
        LocalServer::Options options;
        options.timeScale = 0;
        server = std::make_unique<LocalServer>(options);
        // Port 0 lets the system choose a free port, so test programs can run side by side.
        // start() gives an error text, and an empty one means success.
        QTest::qVerify(server->start(QStringLiteral("127.0.0.1"), 0).isEmpty(), "server", "", __FILE__, __LINE__);
        server->createDirect(server->addUser(QStringLiteral("ann")), server->addUser(QStringLiteral("bob")));
        store = inst.start();
        // baseUrl() ends in a slash, as the suffixes appended to it further down rely on. The
        // store gets it without that last character.
        store->setServerURLString(server->baseUrl().toString().chopped(1));
        QCoro::waitFor(store->login(QStringLiteral("ann")));
        // Both are needed: the bootstrap fills the store, and the socket brings the server's
        // events. Ten seconds is the limit for the two together.
        QTest::qVerify(QTest::qWaitFor([&] { return store->didBootstrap() && store->wsConnected(); }, 10000),
                       "signed in", "", __FILE__, __LINE__);
        // The link's first resync must not land inside a test: await one more.
        QCoro::waitFor(store->resync());
        // Keyed by the full address text. The second key is the joined form "title, subtitle", so
        // a picked suggestion only gets coordinates if it is looked up under exactly that text.
        geocoder->places[QStringLiteral("Ghent")] = {GeoPlace{51.05, 3.72}};
        geocoder->places[QStringLiteral("Rue de Rivoli, Paris")] = {GeoPlace{48.86, 2.35}};
        // Must come before updateAddress() below, so that the starting address meets this
        // geocoder.
        store->setGeocoder(geocoder);
        // Takes the scripted search out again and points the suggestions and the lookup at the
        // local server. This happens before the page is loaded, so nothing on the page has used
        // the scripted search yet.
        if (openServices) {
            FakeAddressSearch::uninstall();
            suggestEnv = std::make_unique<TestSupport::ScopedEnv>(
                "VELLORAN_SUGGEST_URL", (server->baseUrl().toString() + QStringLiteral("photon")).toUtf8());
            store->setGeocoder(std::make_shared<NominatimGeocoder>(server->baseUrl().toString() + QStringLiteral("nominatim")));
        }
        // An empty address leaves the user without one, and nothing is sent.
        if (!address.isEmpty())
            QCoro::waitFor(store->updateAddress(address));
        // Taken after the setup and before the page exists. A PATCH sent for the starting address
        // is left out, so each test counts its own saves from 1.
        patchesBefore = patches().size();
        screen = std::make_unique<UiTest::Screen>(
            store.get(), QUrl::fromLocalFile(QStringLiteral(VELLORAN_UI_PAGES "/ProfileFieldsPage.qml")), QSize(420, 940));
        // Borrowed from the screen, so it must not be used once `screen` is reset.
        view = screen->view.get();
    }
    // The view goes first, since its QML is bound to the store, then the store, while the server
    // it talks to still exists. The scripted search is uninstalled last, when neither can ask for
    // it any more.
    ~Page()
    {
        screen.reset();
        store.reset();
        FakeAddressSearch::uninstall();
    }
    QQuickItem *item(const QString &name) const { return screen->find(name); }
    // Needed where several fields hold a child of the same name, such as "fieldArea": the parent's
    // name picks the field. The result is null if the object found is not an item.
    QQuickItem *in(const QString &parent, const QString &name) const
    {
        return qobject_cast<QQuickItem *>(UiTest::findObject(item(parent), name));
    }
    // Reads the editor that the QML body exposes as a property. The body must exist, since its
    // item is used without a null check.
    ProfileEditor *editor() const
    {
        return item(QStringLiteral("profileBody"))->property("editor").value<ProfileEditor *>();
    }
    // The bodies of PATCH "api/me" since the page was made.
    QList<QJsonObject> patches() const
    {
        // The log holds other events and requests too, so only PATCH requests to this path are
        // kept, in log order. That makes first() the oldest save of the test and last() the
        // newest.
        QList<QJsonObject> out;
        for (const auto &e : server->requestLog())
            if (e.event == QLatin1String("request") && e.path == QLatin1String("api/me") && e.method == "PATCH")
                out << QJsonDocument::fromJson(e.body).object();
        return out.mid(patchesBefore);
    }
    // Replaces the field's text the way a user would: with "Ghent" in the field, typing "Rue" over
    // the selection gives "R", "Ru", "Rue" and not "GhentR".
    void selectAllAndType(QQuickItem *field, const QString &text)
    {
        UiTest::click(view, field);
        // Key events go to the item with the focus, so typing before it arrives would miss the
        // field.
        QTest::qVerify(QTest::qWaitFor([&] { return field->hasActiveFocus(); }), "focus", "", __FILE__, __LINE__);
        QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
        UiTest::typeText(view, text);
    }
    bool shots(const QString &name) { return screen->shots(name); }
};

// Counts requests of any method whose path matches exactly. The comparison yields a bool, which
// adds 0 or 1.
int requestCount(const LocalServer &server, const QString &path)
{
    int n = 0;
    for (const auto &e : server.requestLog())
        n += e.event == QLatin1String("request") && e.path == path;
    return n;
}

// Items hidden themselves or by a parent are left out. An item without a "text" property adds an
// empty string, so the size of the result also serves to count visible items such as dividers.
QStringList visibleTexts(const QList<QQuickItem *> &items)
{
    QStringList out;
    for (QQuickItem *i : items)
        if (i->isVisible())
            out << i->property("text").toString();
    return out;
}

} // namespace

// Each test builds its own Page, with a fresh server, store and request log, so no test depends on
// what another one saved.
class TstProfileFieldsUi : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls init() before each test function, so the warning check covers all of them.
    void init() { TestSupport::failOnAnyWarning(); }

    // Typing queries each change; seven answers show five rows; a pick saves it.
    void addressSuggestions()
    {
        Page p(QStringLiteral("Ghent"));
        // One entry plus i = 2 to 7 makes seven, two more than the list shows. The entry for i = 2
        // has no second part and becomes rows[1], which the subtitle check below uses.
        QList<AddressSuggestion> seven{{QStringLiteral("Rue de Rivoli"), QStringLiteral("Paris")}};
        for (int i = 2; i <= 7; ++i)
            seven << AddressSuggestion{QStringLiteral("Rue %1").arg(i), i == 2 ? QString() : QStringLiteral("Lyon")};
        p.script->table[QStringLiteral("Rue")] = seven;
        QQuickItem *input = p.item(QStringLiteral("addressInput"));
        QCOMPARE(input->property("text").toString(), QStringLiteral("Ghent"));
        QVERIFY(p.script->fragments.isEmpty()); // the fill queried nothing
        // The draft equals the saved address, so there is nothing to save. After the typing the
        // same button is enabled.
        QVERIFY(!p.item(QStringLiteral("addressSaveButton"))->isEnabled());

        p.selectAllAndType(input, QStringLiteral("Rue"));
        // One query for each key. The first is "R" alone because the typing replaced the selected
        // "Ghent".
        QCOMPARE(p.script->fragments, (QStringList{"R", "Ru", "Rue"}));
        QQuickItem *list = p.item(QStringLiteral("suggestionList"));
        QTRY_VERIFY(list->isVisible());
        const QList<QQuickItem *> rows = UiTest::itemsNamed(list, QStringLiteral("suggestionRow"));
        QCOMPARE(rows.size(), 5);
        // Dividers stand between rows, so five rows show four.
        QCOMPARE(visibleTexts(UiTest::itemsNamed(list, QStringLiteral("suggestionDivider"))).size(), 4);
        QCOMPARE(visibleTexts(UiTest::itemsNamed(rows[0], QStringLiteral("suggestionTitle"))),
                 QStringList{QStringLiteral("Rue de Rivoli")});
        QCOMPARE(visibleTexts(UiTest::itemsNamed(rows[0], QStringLiteral("suggestionSubtitle"))),
                 QStringList{QStringLiteral("Paris")});
        // An empty subtitle takes no line.
        QVERIFY(visibleTexts(UiTest::itemsNamed(rows[1], QStringLiteral("suggestionSubtitle"))).isEmpty());
        QVERIFY(p.item(QStringLiteral("addressSaveButton"))->isEnabled());
        QVERIFY(p.shots(QStringLiteral("profile_fields_suggestions")));

        UiTest::click(p.view, rows[0]);
        QTRY_COMPARE(p.patches().size(), 1);
        const QJsonObject sent = p.patches().first();
        // The pick joins title and subtitle with a comma and a space, and the coordinates below
        // are those stored under this joined text.
        QCOMPARE(sent.value(QStringLiteral("address")).toString(), QStringLiteral("Rue de Rivoli, Paris"));
        QCOMPARE(sent.value(QStringLiteral("lat")).toDouble(), 48.86);
        QCOMPARE(sent.value(QStringLiteral("lon")).toDouble(), 2.35);
        QVERIFY(!input->hasActiveFocus());
        QVERIFY(!list->isVisible());
        QCOMPARE(input->property("text").toString(), QStringLiteral("Rue de Rivoli, Paris"));
        // Still the three typed fragments: putting the picked address into the field must not
        // start a new search, which would open the list again.
        QCOMPARE(p.script->fragments.size(), 3);
        QTRY_COMPARE(p.store->me()->address, std::optional<QString>(QStringLiteral("Rue de Rivoli, Paris")));
        // The error is checked only after the save has ended, since a late failure would otherwise
        // go unnoticed.
        QTRY_VERIFY(!p.editor()->busy());
        QCOMPARE(p.item(QStringLiteral("profileError"))->isVisible(), false);
    }

    // Down and Up in the field move the current suggestion (shown highlighted,
    // the focus staying in the field); Return picks it, or with none current
    // saves what was typed.
    void addressSuggestionKeys()
    {
        Page p(QStringLiteral("Ghent"));
        // Row 1 has an empty subtitle on purpose: when it is picked, the address sent must be "Rue
        // 2" with no trailing comma.
        p.script->table[QStringLiteral("Rue")] = {{QStringLiteral("Rue de Rivoli"), QStringLiteral("Paris")},
                                                  {QStringLiteral("Rue 2"), QString()},
                                                  {QStringLiteral("Rue 3"), QStringLiteral("Lyon")}};
        QQuickItem *input = p.item(QStringLiteral("addressInput"));
        p.selectAllAndType(input, QStringLiteral("Rue"));
        QQuickItem *list = p.item(QStringLiteral("suggestionList"));
        QTRY_VERIFY(list->isVisible());
        QCOMPARE(UiTest::itemsNamed(list, QStringLiteral("suggestionRow")).size(), 3);
        // The rows are made anew with each list: found again at each look.
        auto current = [&] {
            const QList<QQuickItem *> rows = UiTest::itemsNamed(list, QStringLiteral("suggestionRow"));
            // -1 stands for no highlighted row and -2 for more than one. Once -2 is set it stays,
            // because only -1 can turn into an index.
            int found = -1;
            for (int i = 0; i < rows.size(); ++i)
                if (rows[i]->property("highlighted").toBool())
                    found = found == -1 ? i : -2;   // two at once is a fault
            return found;
        };
        QCOMPARE(current(), -1);
        // The fourth Down stays on row 2, so the list does not wrap at its end. Up from row 0
        // leads to no row at all, and Down starts again from 0. The last two steps end on row 1,
        // the one Return picks below.
        const struct { Qt::Key key; int row; } steps[] = {
            {Qt::Key_Down, 0}, {Qt::Key_Down, 1}, {Qt::Key_Down, 2}, {Qt::Key_Down, 2},
            {Qt::Key_Up, 1}, {Qt::Key_Up, 0}, {Qt::Key_Up, -1}, {Qt::Key_Down, 0}, {Qt::Key_Down, 1}};
        for (const auto &step : steps) {
            QTest::keyClick(p.view, step.key);
            QCOMPARE(current(), step.row);
            QVERIFY(input->hasActiveFocus());
            QVERIFY(list->isVisible());
        }
        QVERIFY(p.shots(QStringLiteral("profile_fields_suggestion_keys")));
        QTest::keyClick(p.view, Qt::Key_Return);
        QTRY_COMPARE(p.patches().size(), 1);
        QCOMPARE(p.patches().first().value(QStringLiteral("address")).toString(), QStringLiteral("Rue 2"));
        QTRY_VERIFY(!p.editor()->busy());

        // Typing again forgets the current row: Return saves the text.
        p.selectAllAndType(input, QStringLiteral("Rue"));
        QTRY_VERIFY(list->isVisible());
        QTest::keyClick(p.view, Qt::Key_Down);
        QCOMPARE(current(), 0);
        // Down left the text alone, so the typing continues it: "Rue" becomes "Rue 9". Row 0 is no
        // longer current, otherwise Return would send "Rue de Rivoli, Paris".
        UiTest::typeText(p.view, QStringLiteral(" 9"));
        QCOMPARE(current(), -1);
        QTest::keyClick(p.view, Qt::Key_Return);
        QTRY_COMPARE(p.patches().size(), 2);
        QCOMPARE(p.patches().last().value(QStringLiteral("address")).toString(), QStringLiteral("Rue 9"));
    }

    // The open services' stand-ins: suggestions as the field shows them, and a
    // pick saved with the coordinates the lookup found.
    void serviceSuggestionsAndLookup()
    {
        Page p(QString(), true);
        QQuickItem *input = p.item(QStringLiteral("addressInput"));
        p.selectAllAndType(input, QStringLiteral("Rue Neuve"));
        QQuickItem *list = p.item(QStringLiteral("suggestionList"));
        QTRY_VERIFY(list->isVisible());
        const QList<QQuickItem *> rows = UiTest::itemsNamed(list, QStringLiteral("suggestionRow"));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(visibleTexts(UiTest::itemsNamed(rows[0], QStringLiteral("suggestionTitle"))),
                 QStringList{QStringLiteral("Rue Neuve 12")});
        QCOMPARE(visibleTexts(UiTest::itemsNamed(rows[0], QStringLiteral("suggestionSubtitle"))),
                 QStringList{QStringLiteral("1000 Brussels, Belgium")});
        // Keystrokes that came before their answers cancelled them; the last answer stands.
        QVERIFY(requestCount(*p.server, QStringLiteral("photon/api")) >= 1);
        QVERIFY(p.shots(QStringLiteral("profile_fields_service_suggestions")));

        UiTest::click(p.view, rows[0]);
        QTRY_COMPARE(p.patches().size(), 1);
        const QJsonObject sent = p.patches().first();
        QCOMPARE(sent.value(QStringLiteral("address")).toString(), QStringLiteral("Rue Neuve 12, 1000 Brussels, Belgium"));
        QCOMPARE(sent.value(QStringLiteral("lat")).toDouble(), 50.8522);
        QCOMPARE(sent.value(QStringLiteral("lon")).toDouble(), 4.3559);
        QTRY_VERIFY(!p.editor()->busy());
        QCOMPARE(p.item(QStringLiteral("profileError"))->isVisible(), false);
    }

    // No geocoder: saved without coordinates, and the store's notice in red.
    void unlocatedAddress()
    {
        Page p;
        // Replaces the geocoder set by Page, which the store already holds.
        p.store->setGeocoder(std::make_shared<NullGeocoder>());
        QQuickItem *input = p.item(QStringLiteral("addressInput"));
        p.selectAllAndType(input, QStringLiteral("Nowhere 1"));
        QTest::keyClick(p.view, Qt::Key_Return);
        QTRY_COMPARE(p.patches().size(), 1);
        // The whole object is compared, so a "lat" or "lon" key would fail the test even with a
        // null value.
        QCOMPARE(p.patches().first(), (QJsonObject{{"address", "Nowhere 1"}}));
        QQuickItem *error = p.item(QStringLiteral("profileError"));
        QTRY_COMPARE(error->property("text").toString(),
                     QStringLiteral("Address saved, but it couldn't be located on the map"));
        QVERIFY(error->isVisible());
        QVERIFY(!input->hasActiveFocus());
        // The address itself was saved, so draft and saved text agree again although the notice is
        // showing.
        QVERIFY(!p.item(QStringLiteral("addressSaveButton"))->isEnabled());
        QVERIFY(p.shots(QStringLiteral("profile_fields_unlocated")));

        // Return with the unchanged draft sends it again.
        UiTest::click(p.view, input);
        QTRY_VERIFY(input->hasActiveFocus());
        // The Save button is disabled at this point, but Return does not depend on it, which gives
        // the user a way to retry the lookup.
        QTest::keyClick(p.view, Qt::Key_Return);
        QTRY_COMPARE(p.patches().size(), 2);
        QCOMPARE(p.patches().last().value(QStringLiteral("address")).toString(), QStringLiteral("Nowhere 1"));

        // Only blanks are trimmed: a line break stays.
        p.editor()->setAddressDraft(QStringLiteral("  Rue\t"));
        p.editor()->saveAddress();
        QTRY_COMPARE(p.patches().size(), 3);
        QCOMPARE(p.patches().last().value(QStringLiteral("address")).toString(), QStringLiteral("Rue"));
        // Set on the editor because Return in this field saves and adds no line break.
        // QString::trimmed() would strip the "\n" as well, so the expected "Rue\n" rules it out
        // for addresses.
        p.editor()->setAddressDraft(QStringLiteral(" Rue\n"));
        p.editor()->saveAddress();
        QTRY_COMPARE(p.patches().size(), 4);
        QCOMPARE(p.patches().last().value(QStringLiteral("address")).toString(), QStringLiteral("Rue\n"));
    }

    // Both saves send trimmed texts (empty ones too); the fields keep the typing.
    void detailsAndContact()
    {
        Page p;
        QQuickItem *competence = p.in(QStringLiteral("competenceField"), QStringLiteral("fieldArea"));
        QQuickItem *saveInfo = p.item(QStringLiteral("saveProfileInfoButton"));
        QQuickItem *saveContact = p.item(QStringLiteral("saveContactButton"));
        // Each Save button shows only while a draft of its own group differs from what is saved.
        QVERIFY(!saveInfo->isVisible());
        QVERIFY(!saveContact->isVisible());
        p.selectAllAndType(competence, QStringLiteral(" Go "));
        // In this field Return adds a line break, unlike in the address field, where it saves.
        QTest::keyClick(p.view, Qt::Key_Return);
        QCOMPARE(p.editor()->property("competenceDraft").toString(), QStringLiteral(" Go \n"));
        QTRY_VERIFY(saveInfo->isVisible());
        QVERIFY(!saveContact->isVisible());
        // Two lines: the field grew with its text.
        QTRY_VERIFY(competence->height() > 1.5 * p.in(QStringLiteral("experienceField"), QStringLiteral("fieldArea"))->height());

        p.selectAllAndType(p.in(QStringLiteral("emailField"), QStringLiteral("fieldArea")), QStringLiteral("ann@example.com "));
        QTRY_VERIFY(saveContact->isVisible());
        QVERIFY(p.shots(QStringLiteral("profile_fields_saves")));

        UiTest::click(p.view, saveInfo);
        QTRY_COMPARE(p.patches().size(), 1);
        // Both fields of the group are sent, the untouched one as an empty string. Here the line
        // break is trimmed too: " Go \n" becomes "Go".
        QCOMPARE(p.patches().last(), (QJsonObject{{"competence", "Go"}, {"experience", ""}}));
        QCOMPARE(competence->property("text").toString(), QStringLiteral(" Go \n"));
        // The draft still differs from the saved "Go".
        QTRY_VERIFY(!p.editor()->busy());
        // The draft is " Go \n", so the comparison uses the text as typed and not its trimmed
        // form.
        QVERIFY(saveInfo->isVisible());

        UiTest::click(p.view, saveContact);
        QTRY_COMPARE(p.patches().size(), 2);
        QCOMPARE(p.patches().last(), (QJsonObject{{"email", "ann@example.com"}, {"phone", ""}}));
        QTRY_COMPARE(p.store->me()->email, std::optional<QString>(QStringLiteral("ann@example.com")));

        // The server's refusal shows in red; the drafts stay as typed.
        p.server->addFault({.method = "PATCH", .path = "api/me", .status = 422, .body = R"({"error":"bad email"})"});
        QTRY_VERIFY(!p.editor()->busy());
        // The button is still there to click because the draft keeps its trailing space and so
        // differs from the saved email.
        UiTest::click(p.view, saveContact);
        QQuickItem *error = p.item(QStringLiteral("profileError"));
        QTRY_COMPARE(error->property("text").toString(), QStringLiteral("bad email"));
        QVERIFY(error->isVisible());
        QCOMPARE(error->property("color").value<QColor>(), Theme::instance()->redText());
        QCOMPARE(p.editor()->property("emailDraft").toString(), QStringLiteral("ann@example.com "));
        QVERIFY(p.shots(QStringLiteral("profile_fields_error")));
    }
};

// Generates main(), which runs the private slots in their order of declaration. The moc include
// after it is needed because the Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(TstProfileFieldsUi)
#include "tst_profile_fields_ui.moc"
