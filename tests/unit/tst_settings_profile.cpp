// The settings list's and the profile editor's logic without a server: the
// footer, the per-category writes, the permission rows' trailing controls,
// the Save rule and the file errors.
#include "FakePermissions.h"
#include "StoreTestKit.h"
#include "TestSupport.h"

#include "PermissionRows.h"
#include "ProfileEditor.h"
#include "SettingsModel.h"
#include "util/BuildInfo.h"
#include "util/Timing.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;
using S = MacPermissions::Status;

namespace {
// Sets only the id and the name; the other fields keep their defaults.
User user(qint64 id, const QString &name)
{
    User u;
    u.id = id;
    u.username = name;
    return u;
}
} // namespace

// Drives SettingsModel, PermissionRows and ProfileEditor against a real store from StoreFixture,
// with no server client behind it. Each test starts a store, hands it to the object under test
// with setStore(), then changes one side and reads the other. Build info, the clock and the
// permission backend are process-wide, so a test that replaces one has to put it back: cleanup()
// does so for the build info, and the tests themselves for the other two. Steps that finish later
// are awaited with the QTRY macros.
class TstSettingsProfile : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before every test and every data row, so a warning logged in any of them
    // fails that run.
    void init() { TestSupport::failOnAnyWarning(); }
    // Runs even after a failed check, so a forced version cannot leak into the next row.
    void cleanup() { BuildInfo::resetForTesting(); }

    void footer_data()
    {
        QTest::addColumn<std::optional<QString>>("version");
        QTest::addColumn<std::optional<QString>>("build");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("expected");
        const std::optional<QString> none;
        QTest::newRow("signed in") << std::optional<QString>("2.3") << std::optional<QString>("118") << true
                                   << QStringLiteral("Velloran 2.3 \u00B7 build 118 \u00B7 id 42");
        QTest::newRow("signed out") << std::optional<QString>("2.3") << std::optional<QString>("118") << false
                                    << QStringLiteral("Velloran 2.3 \u00B7 build 118");
        // An unknown version or build shows as "?", and the id part still follows when signed in.
        QTest::newRow("both unknown") << none << none << true
                                      << QStringLiteral("Velloran ? \u00B7 build ? \u00B7 id 42");
    }
    void footer()
    {
        QFETCH(std::optional<QString>, version);
        QFETCH(std::optional<QString>, build);
        QFETCH(bool, signedIn);
        QFETCH(QString, expected);
        StoreFixture fx;
        auto store = fx.start();
        if (signedIn)
            store->setMe(user(42, QStringLiteral("ann")));
        BuildInfo::setForTesting(version, build);
        SettingsModel model;
        model.setStore(store.get());
        QCOMPARE(model.buildFooter(), expected);
        // Signing out drops the id part and says so.
        QSignalSpy changed(&model, &SettingsModel::buildFooterChanged);
        store->setMe(std::nullopt);
        // A second sign-out changes nothing, so the signed-out rows expect no signal at all.
        QCOMPARE(changed.size(), signedIn ? 1 : 0);
        QVERIFY(!model.buildFooter().contains(QStringLiteral(" id ")));
    }

    // One field changes per write; everything else stays as the store held it.
    void categoryWritesChangeOneField()
    {
        StoreFixture fx;
        auto store = fx.start();
        NotifPrefs held;
        // Several values are set before the model is attached, so a write that rebuilt the
        // preferences from defaults would lose them and fail the comparison.
        held.directMessages = CatPref{NotifLevel::badge, false};
        held.calls = CatPref{NotifLevel::none, true};
        held.muteAll = true;
        store->setNotifPrefs(held);
        SettingsModel model;
        model.setStore(store.get());

        model.setLevel(QStringLiteral("groupMessages"), QStringLiteral("None"));
        // want follows each expected edit. Comparing the whole record after each write shows that
        // no other field moved.
        NotifPrefs want = held;
        want.groupMessages.level = NotifLevel::none;
        QCOMPARE(store->notifPrefs(), want);
        QCOMPARE(model.level(QStringLiteral("groupMessages")), QStringLiteral("None"));
        // Level None keeps the stored sound choice and only disables its switch. When the level
        // goes back to Badge further down, the switch is enabled again and the choice is still
        // there.
        QVERIFY(model.sound(QStringLiteral("groupMessages")));
        QVERIFY(!model.soundEnabled(QStringLiteral("groupMessages")));
        QVERIFY(model.soundEnabled(QStringLiteral("directMessages")));

        model.setSound(QStringLiteral("communityPosts"), false);
        want.communityPosts.sound = false;
        QCOMPARE(store->notifPrefs(), want);

        model.setLevel(QStringLiteral("groupMessages"), QStringLiteral("Badge"));
        want.groupMessages.level = NotifLevel::badge;
        QCOMPARE(store->notifPrefs(), want);
        QVERIFY(model.soundEnabled(QStringLiteral("groupMessages")));

        // Unknown categories and levels write nothing.
        QSignalSpy changed(&model, &SettingsModel::prefsChanged);
        model.setLevel(QStringLiteral("everything"), QStringLiteral("None"));
        // Level names are case-sensitive: "None" is a level, "none" is not.
        model.setLevel(QStringLiteral("calls"), QStringLiteral("none"));
        // muteAll is a flag of its own and not a category, so it cannot be reached through
        // setSound().
        model.setSound(QStringLiteral("muteAll"), false);
        QCOMPARE(store->notifPrefs(), want);
        QCOMPARE(changed.size(), 0);

        // The bindings' map follows the store.
        QCOMPARE(model.prefs().value(QStringLiteral("calls")).toMap().value(QStringLiteral("level")).toString(),
                 QStringLiteral("None"));
        QCOMPARE(model.muteAll(), true);
    }

    void accentsAndLanguages()
    {
        const QVariantList accents = SettingsModel::accents();
        QCOMPARE(accents.size(), 5);
        QCOMPARE(accents[2].toMap().value(QStringLiteral("raw")).toString(), QStringLiteral("Mint"));
        QCOMPARE(accents[2].toMap().value(QStringLiteral("colour")).value<QColor>(), QColor::fromRgbF(0.3f, 0.72f, 0.6f));
        const QVariantList languages = SettingsModel::languages();
        QStringList labels;
        for (const QVariant &v : languages)
            labels << v.toMap().value(QStringLiteral("label")).toString();
        // The first entry is left out of the label check; below, only its raw value "system" is
        // checked.
        QCOMPARE(labels.mid(1), (QStringList{"English", "Deutsch", "Français", "Español"}));
        QCOMPARE(languages[0].toMap().value(QStringLiteral("raw")).toString(), QStringLiteral("system"));
    }

    // The key save without a server client: empty status, the key cleared, "saved" for 2 s.
    void keySaveWithoutClient()
    {
        StoreFixture fx;
        auto store = fx.start();
        // A virtual clock lets the two seconds pass at once. It is declared before the model, so
        // it is destroyed after it.
        Timing timing;
        timing.setVirtual(true);
        Timing::install(&timing);
        SettingsModel model;
        model.setStore(store.get());
        model.setKeyOpenAI(QStringLiteral("sk-typed"));
        model.saveKeys();
        // The save does not have to be finished when saveKeys() returns, so this runs the event
        // loop until the flag is set.
        QTRY_VERIFY(model.keysSaved());
        QVERIFY(model.keyStatus().isEmpty());
        QCOMPARE(model.keyOpenAI(), QString());
        // The flag has to be gone once exactly 2000 ms have passed on the virtual clock, with no
        // real waiting.
        timing.advance(2000ms);
        QVERIFY(!model.keysSaved());
        // The installed pointer refers to a local object, so it has to be taken back before this
        // function returns.
        Timing::install(nullptr);
    }

    // Trailing controls: on for granted, Allow while the app may ask, else Open Settings.
    void permissionTrailing()
    {
        // Before any refresh the map has no entries: both rows offer the settings.
        auto owned = std::make_unique<FakePermissions>();
        // setBackend() takes over the ownership. This plain pointer keeps the fake within reach
        // and is valid only until the backend is replaced at the end.
        FakePermissions *fake = owned.get();
        MacPermissions::shared().setBackend(std::move(owned));
        StoreFixture fx;
        auto store = fx.start();
        PermissionRows rows;
        rows.setStore(store.get());
        // The permission object is shared by the whole process, so its map may already be filled;
        // the check makes sense only while it is empty.
        if (MacPermissions::shared().status().isEmpty())
            for (const QVariant &row : rows.rows())
                QCOMPARE(row.toMap().value(QStringLiteral("trailing")).toString(), QStringLiteral("settings"));

        using R = PermissionBackend::Raw;
        // Five raw statuses end in three controls: denied, restricted and unlisted all lead to the
        // settings.
        const QList<QPair<R, QString>> table{{R::Authorized, "on"},     {R::NotDetermined, "allow"},
                                             {R::Denied, "settings"},   {R::Restricted, "settings"},
                                             {R::Unlisted, "settings"}};
        for (const auto &[raw, kind] : table) {
            fake->mic = raw;
            // A change in the fake is not noticed by itself; the rows show it after a refresh.
            rows.refresh();
            QCOMPARE(rows.rows().at(0).toMap().value(QStringLiteral("trailing")).toString(), kind);
        }
        // The second argument says whether the app may ask. An undecided permission that it may
        // not ask for goes to the settings.
        QCOMPARE(PermissionRows::trailingKind(S::notDetermined, false), QStringLiteral("settings"));
        QCOMPARE(PermissionRows::trailingKind(S::unknown, true), QStringLiteral("settings"));
        // Where the system has no settings pane, no button.
        QCOMPARE(PermissionRows::trailingKind(S::denied, true, false), QStringLiteral("none"));
        // Granted needs no button, so a missing settings pane does not change it.
        QCOMPARE(PermissionRows::trailingKind(S::granted, true, false), QStringLiteral("on"));
        // The order of the rows is fixed, and the checks that read position 0 as the microphone
        // depend on it.
        QCOMPARE(rows.rows().at(0).toMap().value(QStringLiteral("id")).toString(), QStringLiteral("microphone"));
        QCOMPARE(rows.rows().at(1).toMap().value(QStringLiteral("id")).toString(), QStringLiteral("notifications"));

        // Allow asks once, then reads the statuses again.
        fake->mic = R::NotDetermined;
        rows.refresh();
        // Forgets the reads made by the refresh above, so that what follows counts only what act()
        // causes.
        fake->calls.clear();
        rows.act(QStringLiteral("microphone"));
        QTRY_COMPARE(fake->calls.count(QStringLiteral("askMic")), 1);
        // Position comparison proves the order: the first status read comes after the question.
        // While there is no read yet, indexOf() gives -1, the condition is false and the wait goes
        // on.
        QTRY_VERIFY(fake->calls.indexOf(QStringLiteral("micStatus")) > fake->calls.indexOf(QStringLiteral("askMic")));
        QCOMPARE(rows.rows().at(0).toMap().value(QStringLiteral("trailing")).toString(), QStringLiteral("on"));

        // The app becoming active reads them again, once.
        store->setAppActive(false);
        // Cleared after the switch to inactive, so only the return to active is counted.
        fake->calls.clear();
        store->setAppActive(true);
        QCOMPARE(fake->calls.count(QStringLiteral("micStatus")), 1);
        // The app is already active, so this is no change and the count stays at 1.
        store->setAppActive(true);
        QCOMPARE(fake->calls.count(QStringLiteral("micStatus")), 1);
        // Destroys the fake and takes it out of the shared object; the plain pointer must not be
        // used after this.
        MacPermissions::shared().setBackend(nullptr);
    }

    void saveRule_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("draft");
        QTest::addColumn<bool>("showSave");
        // The em space counts as a blank along with the space and the tab, so nothing is left to
        // save.
        QTest::newRow("blanks only") << true << QStringLiteral(" \t\u2003") << false;
        // Blanks at both ends, the no-break space included, are cut before comparing. What remains
        // is "Ann", the name already held.
        QTest::newRow("own name with blanks") << true << QStringLiteral("  Ann\u00A0") << false;
        QTest::newRow("new name") << true << QStringLiteral(" Ann Lee ") << true;
        // The line break is not cut, so "Ann" with a break after it differs from "Ann" and can be
        // saved.
        QTest::newRow("line break is not a blank") << true << QStringLiteral("Ann\n") << true;
        // There is no own name to compare with when signed out, so any draft that is not blank
        // counts as new.
        QTest::newRow("signed out, any name") << false << QStringLiteral("x") << true;
        QTest::newRow("signed out, empty") << false << QString() << false;
    }
    void saveRule()
    {
        QFETCH(bool, signedIn);
        QFETCH(QString, draft);
        QFETCH(bool, showSave);
        StoreFixture fx;
        auto store = fx.start();
        if (signedIn)
            store->setMe(user(7, QStringLiteral("Ann")));
        ProfileEditor editor;
        editor.setStore(store.get());
        // Copies the current name into the draft, or leaves it empty when signed out.
        editor.fillDrafts();
        QCOMPARE(editor.nameDraft(), signedIn ? QStringLiteral("Ann") : QString());
        editor.setNameDraft(draft);
        QCOMPARE(editor.showSave(), showSave);
        // Where Save is hidden, calling it directly must not start anything either, so the rule
        // does not rest on the button alone.
        if (!showSave) {
            editor.saveName();
            QVERIFY(!editor.busy());
            QVERIFY(!editor.editingName());
        }
    }

    // Without a client the rename gives false and the error is the store's (none here).
    void renameWithoutClient()
    {
        StoreFixture fx;
        auto store = fx.start();
        // Put there beforehand so that it can be recognised: the failed rename adds no text of its
        // own, and the editor shows what the store already holds.
        store->setLastError(QStringLiteral("earlier"));
        ProfileEditor editor;
        editor.setStore(store.get());
        editor.setNameDraft(QStringLiteral("Bob"));
        editor.saveName();
        // The rename ends later, so its error can be read only once the editor is no longer busy.
        QTRY_VERIFY(!editor.busy());
        QCOMPARE(editor.error(), QStringLiteral("earlier"));
        QCOMPARE(editor.avatarUrl(), QUrl());
        QCOMPARE(editor.meName(), QString());
    }

    // The file texts: unreadable, and bytes that are no image; nothing reaches the store.
    void photoFileErrors()
    {
        StoreFixture fx;
        auto store = fx.start();
        ProfileEditor editor;
        editor.setStore(store.get());
        QTemporaryDir dir;
        editor.choosePhoto(QUrl::fromLocalFile(dir.filePath(QStringLiteral("missing.jpg"))));
        QCOMPARE(editor.error(), QStringLiteral("Could not read file"));
        // A file error belongs to the editor alone; the store's own error stays unset.
        QCOMPARE(store->lastError(), std::nullopt);

        QFile text(dir.filePath(QStringLiteral("note.png")));
        QVERIFY(text.open(QIODevice::WriteOnly));
        // The name ends in .png but the bytes are plain text, so the refusal below has to come
        // from the content and not from the suffix.
        text.write("not an image at all");
        // Closing writes the buffered bytes to disk, so the editor reads the whole file and not an
        // empty one.
        text.close();
        editor.choosePhoto(QUrl::fromLocalFile(text.fileName()));
        QCOMPARE(editor.error(), QStringLiteral("Unsupported image format"));
        QVERIFY(!editor.busy());
        QVERIFY(editor.nameFilters().first().contains(QStringLiteral("*.jpg")));
    }
};

QTEST_MAIN(TstSettingsProfile)
#include "tst_settings_profile.moc"
