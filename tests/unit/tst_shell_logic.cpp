// The shell's logic without a window: link parsing and handling, the badge and
// grapheme texts, the modal, the join-code prompt, the selection handler, the
// crash alert and URLs from outside.
#include "RecordingOpener.h"
#include "SignInTestKit.h"

#include "AppController.h"
#include "LinkRouter.h"
#include "RootViewModel.h"
#include "ShellText.h"
#include "WindowPlacement.h"
#include "VoiceRecording.h"

#include "models/Chats.h"
#include "util/CrashReporter.h"
#include "util/Timing.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>

namespace {

// Records every conversation the selection handler opens.
class OpeningStore : public Store {
public:
    using Store::Store;
    // Ids stand in call order and repeats are kept, so comparing the whole list shows both a
    // missed open and one too many.
    QList<qint64> opened;
    QCoro::Task<> openChat(qint64 chatId) override
    {
        // The override never calls the base class, so nothing is loaded. A QCoro task starts
        // running at the call, so the id is recorded even if the caller does not await the result.
        opened.append(chatId);
        co_return;
    }
};

// Fields not set here keep their defaults, among them the avatar version that the picture test
// fills in itself.
User user(qint64 id, const QString &name)
{
    User u;
    u.id = id;
    u.username = name;
    return u;
}

// The kind is fixed to a group, whatever the id, and the unread count is zero unless a caller
// passes one.
ChatSummary chat(qint64 id, const QString &title, qint64 unread = 0)
{
    ChatSummary c;
    c.id = id;
    c.kind = QStringLiteral("group");
    c.title = title;
    c.unread = unread;
    return c;
}

} // namespace

// Qt Test runs the slots in the order declared here and feeds each function from the slot of the
// same name ending in _data. A test that needs a store builds its own installation, but the
// clipboard, the shared opener, the shared secret store and the installed timing belong to the
// whole process, so a test that relies on one of them sets it up first.
class TstShellLogic : public QObject {
    Q_OBJECT
private slots:
    void ownPictureFollowsTheStore();
    void linkParsing_data();
    void linkParsing();
    void unreadBadge_data();
    void unreadBadge();
    void firstGraphemesCountsUserPerceivedCharacters();
    void modalKinds();
    void handleLink_data();
    void handleLink();
    void copyLinkShowsToastForItsTime();
    void joinPromptCondition();
    void selectionOpensEachNewId();
    void keptWindowFrame_data();
    void keptWindowFrame();
    void crashAlertShowsAndCopiesTheReport();
    void alertsOpenOneAtATime();
    void keyringNoticeOncePerRun();
    void outsideUrlsAreFiltered();
    void bannerClickSelectsOrOpensContacts();
};

// Each row pairs a link with the kind and value expected from the parser. The kind travels as an
// int, so the enum needs no meta-type registration for the test table.
void TstShellLogic::linkParsing_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("value");
    using K = LinkRouter::Kind;
    QTest::newRow("user") << "velloran://user/BOB" << int(K::User) << "BOB";
    QTest::newRow("user encoded") << "velloran://user/a%20b" << int(K::User) << "a b";
    QTest::newRow("user empty") << "velloran://user" << int(K::User) << "";
    QTest::newRow("user trailing slash") << "velloran://user/" << int(K::User) << "";
    // The app's own scheme and host must match in exact lower case. The upper-case HTTP row below
    // shows that web schemes are compared without regard to case.
    QTest::newRow("scheme case") << "Velloran://user/bob" << int(K::Other) << "";
    QTest::newRow("host case") << "velloran://USER/bob" << int(K::Other) << "";
    QTest::newRow("copy space") << "velloran://copy/a%20b" << int(K::Copy) << "a b";
    // The copied text is the whole path after the host's slash, so a further slash belongs to the
    // text and does not end it.
    QTest::newRow("copy two segments") << "velloran://copy/x/y" << int(K::Copy) << "x/y";
    // One pass of decoding turns %25 into a percent sign and leaves a%41. A second pass would read
    // %41 as a letter and give aA, which is not what the link carries.
    QTest::newRow("copy decoded once") << "velloran://copy/a%2541" << int(K::Copy) << "a%41";
    QTest::newRow("copy lone percent") << "velloran://copy/50%25%20off" << int(K::Copy) << "50% off";
    QTest::newRow("copy empty") << "velloran://copy/" << int(K::Copy) << "";
    QTest::newRow("copy no path") << "velloran://copy" << int(K::Copy) << "";
    // For join and web links the value is the link itself, unchanged, not a decoded part of it.
    QTest::newRow("join") << "velloran://join?server=x" << int(K::Join) << "velloran://join?server=x";
    QTest::newRow("other host") << "velloran://settings" << int(K::Other) << "";
    QTest::newRow("https") << "https://example.org/x" << int(K::Web) << "https://example.org/x";
    QTest::newRow("http upper") << "HTTP://example.org" << int(K::Web) << "HTTP://example.org";
    QTest::newRow("mailto") << "mailto:a@b.c" << int(K::Web) << "mailto:a@b.c";
    QTest::newRow("file") << "file:///etc/passwd" << int(K::Other) << "";
    QTest::newRow("javascript") << "javascript:alert(1)" << int(K::Other) << "";
    QTest::newRow("data") << "data:text/html,x" << int(K::Other) << "";
    QTest::newRow("no scheme") << "example.org" << int(K::Other) << "";
}

// The value is compared only when the kind is not Other, so the empty value in those rows is a
// filler and promises nothing about what the parser returns there.
void TstShellLogic::linkParsing()
{
    QFETCH(QString, link);
    QFETCH(int, kind);
    QFETCH(QString, value);
    const LinkRouter::Link parsed = LinkRouter::parse(link);
    QCOMPARE(int(parsed.kind), kind);
    if (parsed.kind != LinkRouter::Kind::Other)
        QCOMPARE(parsed.value, value);
}

// The rows sit on both sides of the two limits: nothing is shown up to zero, negative counts
// included, and 99 is the last count written out before the text stays at 99+.
void TstShellLogic::unreadBadge_data()
{
    QTest::addColumn<qint64>("count");
    QTest::addColumn<QString>("text");
    QTest::newRow("negative") << qint64(-3) << "";
    QTest::newRow("none") << qint64(0) << "";
    QTest::newRow("one") << qint64(1) << "1";
    QTest::newRow("99") << qint64(99) << "99";
    QTest::newRow("100") << qint64(100) << "99+";
    QTest::newRow("120") << qint64(120) << "99+";
}

void TstShellLogic::unreadBadge()
{
    QFETCH(qint64, count);
    QFETCH(QString, text);
    QCOMPARE(ShellText::unreadBadgeText(count), text);
}

// Lengths are in UTF-16 units while the limit counts graphemes. An e with its combining accent is
// two units and one grapheme; a flag is two regional indicators of two units each, so cutting by
// units or by code points would break either of them.
void TstShellLogic::firstGraphemesCountsUserPerceivedCharacters()
{
    QString combining;
    for (int i = 0; i < 1000; ++i)
        combining += QStringLiteral("e\u0301");
    // 600 graphemes of two units each make 1200 units, out of the 2000 in the input.
    QCOMPARE(ShellText::firstGraphemes(combining, 600).size(), 1200);
    // A flag is one character, never split.
    QCOMPARE(ShellText::firstGraphemes(QStringLiteral("🇫🇷🇩🇪x"), 1), QStringLiteral("🇫🇷"));
    // A limit beyond the end gives the text back whole, and a limit of zero gives an empty one.
    QCOMPARE(ShellText::firstGraphemes(QStringLiteral("abc"), 600), QStringLiteral("abc"));
    QCOMPARE(ShellText::firstGraphemes(QStringLiteral("abc"), 0), QString());
}

void TstShellLogic::modalKinds()
{
    SignInTest::Installation inst;
    auto store = inst.start();
    // The spy is attached before the first modal is shown, so that the count further down covers
    // the whole sequence.
    QSignalSpy changed(store.get(), &StoreState::modalChanged);
    QCOMPARE(store->modalKind(), QString());
    store->presentModal(QStringLiteral("image"), QUrl(QStringLiteral("http://127.0.0.1:1/media/a.png")));
    QCOMPARE(store->modalKind(), QStringLiteral("image"));
    QCOMPARE(store->modalImageUrl(), QUrl(QStringLiteral("http://127.0.0.1:1/media/a.png")));
    store->presentModal(QStringLiteral("newChat"));
    QCOMPARE(store->modalKind(), QStringLiteral("newChat"));
    // Presenting a modal without an address also clears the image address of the one before it.
    QCOMPARE(store->modalImageUrl(), QUrl());
    // An unknown kind is ignored: the modal on show stays and no change is signalled.
    store->presentModal(QStringLiteral("bogus"));
    QCOMPARE(store->modalKind(), QStringLiteral("newChat"));
    store->presentModal(QStringLiteral("newAIChat"));
    QCOMPARE(store->modalKind(), QStringLiteral("newAIChat"));
    store->dismissModal();
    QCOMPARE(store->modalKind(), QString());
    // Image, newChat, newAIChat and the dismissal each signal once, which makes four; the rejected
    // kind adds nothing.
    QCOMPARE(changed.size(), 4);

    // The sheet never shows an image.
    RootViewModel vm;
    // The view model gets a plain pointer. It is declared after the store and so is destroyed
    // before it, an order the other tests keep as well.
    vm.setStore(store.get());
    store->presentModal(QStringLiteral("newChat"));
    QCOMPARE(vm.sheetKind(), QStringLiteral("newChat"));
    store->presentModal(QStringLiteral("image"), QUrl(QStringLiteral("http://127.0.0.1:1/x.png")));
    // An image is a modal but not a sheet, so replacing newChat with it empties the sheet's kind
    // while the store still has a modal.
    QCOMPARE(vm.sheetKind(), QString());
    // Dismissing the sheet leaves the image that replaced it.
    vm.dismissSheet();
    QCOMPARE(store->modalKind(), QStringLiteral("image"));
}

// An empty copied column means that the clipboard keeps its old text and no toast appears. The
// opened column counts the links passed to the external opener.
void TstShellLogic::handleLink_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QString>("copied");
    QTest::addColumn<int>("opened");
    QTest::addColumn<bool>("pendingJoin");
    using R = RootViewModel;
    // The name is looked up without regard to case, and the profile gets the spelling of the user
    // list: BOB in the link, bob in the result.
    QTest::newRow("known user, other case") << "velloran://user/BOB" << int(R::Handled) << "bob" << "" << 0 << false;
    QTest::newRow("unknown user") << "velloran://user/nobody" << int(R::Discarded) << "" << "" << 0 << false;
    QTest::newRow("no name") << "velloran://user" << int(R::Discarded) << "" << "" << 0 << false;
    QTest::newRow("scheme case") << "Velloran://user/bob" << int(R::Discarded) << "" << "" << 0 << false;
    QTest::newRow("host case") << "velloran://USER/bob" << int(R::Discarded) << "" << "" << 0 << false;
    QTest::newRow("copy") << "velloran://copy/a%20b" << int(R::Handled) << "" << "a b" << 0 << false;
    QTest::newRow("copy segments") << "velloran://copy/x/y" << int(R::Handled) << "" << "x/y" << 0 << false;
    QTest::newRow("copy once") << "velloran://copy/a%2541" << int(R::Handled) << "" << "a%41" << 0 << false;
    // A copy link with no text counts as handled, yet it leaves the clipboard alone and shows no
    // toast.
    QTest::newRow("copy empty") << "velloran://copy/" << int(R::Handled) << "" << "" << 0 << false;
    // Web and join links give the same result but take different ways: this one reaches the opener
    // once, while the join row opens nothing and leaves a pending join in the store.
    QTest::newRow("web") << "https://example.org/x" << int(R::SystemDefault) << "" << "" << 1 << false;
    QTest::newRow("file") << "file:///etc/passwd" << int(R::Discarded) << "" << "" << 0 << false;
    QTest::newRow("javascript") << "javascript:alert(1)" << int(R::Discarded) << "" << "" << 0 << false;
    QTest::newRow("other app host") << "velloran://settings/x" << int(R::Discarded) << "" << "" << 0 << false;
    QTest::newRow("join") << "velloran://join?server=http%3A%2F%2F127.0.0.1%3A9" << int(R::SystemDefault) << ""
                          << "" << 0 << true;
}

void TstShellLogic::handleLink()
{
    QFETCH(QString, link);
    QFETCH(int, result);
    QFETCH(QString, profile);
    QFETCH(QString, copied);
    QFETCH(int, opened);
    QFETCH(bool, pendingJoin);

    SignInTest::Installation inst;
    auto store = inst.start();
    // The only name the profile rows can find; nobody is missing from the list and is therefore
    // discarded.
    store->setUsers({user(2, QStringLiteral("bob"))});
    auto opener = std::make_shared<RecordingOpener>();
    // The recorder takes the place of the shared opener before any link is handled, so the web row
    // starts no browser.
    ExternalOpener::setShared(opener);
    // A known text in the clipboard makes an untouched clipboard visible; without it, text left by
    // the row before could pass for a fresh copy.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));

    RootViewModel vm;
    vm.setStore(store.get());
    QCOMPARE(int(vm.handleLink(link)), result);
    QCOMPARE(vm.profileUserName(), profile);
    QCOMPARE(QGuiApplication::clipboard()->text(), copied.isEmpty() ? QStringLiteral("before") : copied);
    QCOMPARE(store->toast().has_value(), !copied.isEmpty());
    QCOMPARE(int(opener->opened.size()), opened);
    QCOMPARE(store->pendingJoin().has_value(), pendingJoin);
    // Takes the recorder out of the process-wide slot again, so that later tests do not reach this
    // row's opener.
    ExternalOpener::setShared(nullptr);
}

void TstShellLogic::copyLinkShowsToastForItsTime()
{
    Timing timing;
    // In virtual mode time moves only through advance(), so the test does not wait and does not
    // depend on the machine's speed.
    timing.setVirtual(true);
    // Installed before the store exists, so that the toast's timer is started on the virtual
    // clock.
    Timing::install(&timing);
    {
        SignInTest::Installation inst;
        auto store = inst.start();
        RootViewModel vm;
        vm.setStore(store.get());
        vm.handleLink(QStringLiteral("velloran://copy/a%20b"));
        QCOMPARE(store->toast(), std::optional<QString>(QStringLiteral("Copied")));
        // The toast is still up at 1400 ms and gone at 1400 + 200 = 1600 ms, so its display time
        // may change within that window without breaking the test.
        timing.advance(std::chrono::milliseconds(1400));
        QVERIFY(store->toast());
        timing.advance(std::chrono::milliseconds(200));
        QVERIFY(!store->toast());
    }
    // The inner block has already destroyed the view model and the store, so neither outlives the
    // clock it used. The clock is a local object and must be uninstalled before it goes out of
    // scope.
    Timing::install(nullptr);
}

// The prompt needs four things at once: a token, a finished first synchronisation, an empty chat
// list and no dismissal. The test switches them one at a time, so each step shows the effect of a
// single condition.
void TstShellLogic::joinPromptCondition()
{
    SignInTest::Installation inst;
    auto store = inst.start();
    RootViewModel vm;
    vm.setStore(store.get());
    QSignalSpy changed(&vm, &RootViewModel::joinPromptChanged);

    QVERIFY(!vm.joinPromptShown());
    store->setToken(QStringLiteral("t1"));
    QVERIFY(!vm.joinPromptShown());  // before the first resynchronisation
    store->setDidBootstrap(true);
    QVERIFY(vm.joinPromptShown());
    QVERIFY(!changed.isEmpty());

    // One conversation is enough to hide the prompt, and losing it brings the prompt back, since
    // nobody has dismissed it yet.
    store->setChats({chat(10001, QStringLiteral("Team"))});
    QVERIFY(!vm.joinPromptShown());
    store->setChats({});
    QVERIFY(vm.joinPromptShown());

    vm.setCodePromptDismissed(true);
    QVERIFY(!vm.joinPromptShown());
    // The dismissal outlasts a new empty list; otherwise each synchronisation would bring the
    // prompt back to a user who had closed it.
    store->setChats({});  // a resync with still no conversation
    QVERIFY(!vm.joinPromptShown());

    // A new token re-arms it.
    store->setToken(QStringLiteral("t2"));
    QVERIFY(!vm.codePromptDismissed());
    QVERIFY(vm.joinPromptShown());
    // Removing the token hides the prompt although the list is still empty and the dismissal was
    // reset just before.
    store->setToken(std::nullopt);
    QVERIFY(!vm.joinPromptShown());
}

// The Profile tab's own picture follows what the address is made of: after a
// restart `me` comes from the cache before the users list, the server's
// address and the token.
void TstShellLogic::ownPictureFollowsTheStore()
{
    SignInTest::Installation inst;
    auto store = inst.start();
    RootViewModel vm;
    vm.setStore(store.get());
    QSignalSpy changed(&vm, &RootViewModel::meAvatarUrlChanged);
    // This first record carries no picture version, and neither a server nor a token is set, so
    // there is nothing to build an address from.
    User me = user(7, QStringLiteral("ann lee"));
    store->setMe(me);
    QVERIFY(vm.meAvatarUrl().isEmpty());

    // The users list brings the own record with its picture's version.
    User listed = me;
    listed.avatarAt = 1700000000;
    // The version comes in through the entry with the same id, 7, while the record given to setMe
    // stays as it was. The address must therefore follow the users list too.
    store->setUsers({user(8, QStringLiteral("bob")), listed});
    QVERIFY(vm.meAvatarUrl().isEmpty());  // no server yet
    store->setServerURLString(QStringLiteral("http://127.0.0.1:1"));
    store->setToken(QStringLiteral("t1"));
    // The picture's version is part of the address, which is how a changed picture gets an address
    // of its own.
    QVERIFY2(vm.meAvatarUrl().toString().contains(QLatin1String("1700000000")), qPrintable(vm.meAvatarUrl().toString()));
    QCOMPARE(vm.meAvatarUrl(), store->avatarURL(7).value_or(QUrl()));
    QVERIFY(!changed.isEmpty());

    // A new picture is a new address; signing out leaves none.
    const int before = changed.size();
    listed.avatarAt = 1700000100;
    store->setUsers({listed});
    // Exactly one signal for the new version: a missing one would leave the old picture on screen,
    // and a second would be a needless reload.
    QCOMPARE(changed.size(), before + 1);
    QVERIFY(vm.meAvatarUrl().toString().contains(QLatin1String("1700000100")));
    store->setMe(std::nullopt);
    QVERIFY(vm.meAvatarUrl().isEmpty());
}

void TstShellLogic::selectionOpensEachNewId()
{
    SignInTest::Installation inst;
    // The store is built by hand here because the test needs the recording subclass. The secrets
    // must be loaded before it is constructed, so the call waits for the coroutine to finish.
    QCoro::waitFor(Store::loadSecrets(inst.secrets));
    OpeningStore store(inst.secrets);
    SignInTest::settle();
    store.setChats({chat(10002, QStringLiteral("A")), chat(10003, QStringLiteral("B"))});
    RootViewModel vm;
    vm.setStore(&store);

    store.setSelectedChatId(10002);
    store.setSelectedChatId(10003);
    store.setSelectedChatId(10002);
    store.setSelectedChatId(10002);  // re-selecting
    store.setSelectedChatId(std::nullopt);
    // Five selections lead to three opens: returning to 10002 after 10003 counts as new, while
    // selecting it again and clearing the selection do not.
    QCOMPARE(store.opened, (QList<qint64>{10002, 10003, 10002}));

    // An id the list does not hold shows the placeholder and keeps the selection.
    store.setSelectedChatId(999);
    QCOMPARE(vm.detailMode(), QStringLiteral("empty"));
    QCOMPARE(store.selectedChatId(), std::optional<qint64>(999));
    store.setSelectedChatId(10003);
    QCOMPARE(vm.detailMode(), QStringLiteral("chat"));
    QCOMPARE(vm.detailChatTitle(), QStringLiteral("B"));
    // Fleet and monitor replace the detail pane without touching the selection. Usage has no pane
    // of its own here, so the selected chat 10003 shows again.
    store.setSection(AppSection::fleet);
    QCOMPARE(vm.detailMode(), QStringLiteral("fleet"));
    store.setSection(AppSection::monitor);
    QCOMPARE(vm.detailMode(), QStringLiteral("monitor"));
    store.setSection(AppSection::usage);
    QCOMPARE(vm.detailMode(), QStringLiteral("chat"));
}

void TstShellLogic::crashAlertShowsAndCopiesTheReport()
{
    SignInTest::Installation inst;
    auto store = inst.start();
    VoiceRecording voice(static_cast<QObject *>(nullptr));
    // The controller gets the addresses of both objects, so the store and the recording state are
    // declared first and outlive it.
    AppController app(store.get(), &voice);
    QCOMPARE(app.currentAlert(), QString());

    QString report;
    for (int i = 0; i < 1000; ++i)
        report += QStringLiteral("e\u0301");
    store->setLastCrashReport(report);
    QCOMPARE(app.currentAlert(), QStringLiteral("crash"));
    // The message is cut to 600 graphemes, here 600 × 2 = 1200 units, while the copy below must
    // carry all 2000 units of the report.
    QCOMPARE(app.crashMessage().size(), 1200);
    app.copyCrashReport();
    QCOMPARE(QGuiApplication::clipboard()->text(), report);
    // Copying also closes the alert: the report is cleared from the store just as a dismissal
    // would do.
    QVERIFY(!store->lastCrashReport());
    QCOMPARE(app.currentAlert(), QString());

    // A pending report from the last run is taken once by the start-up tasks.
    inst.defaults().setValue(QStringLiteral("crashActivity"), QStringLiteral("enregistrement vocal"));
    app.runStartupTasks();
    QVERIFY(store->lastCrashReport());
    QVERIFY(store->lastCrashReport()->contains(QStringLiteral("enregistrement vocal")));
    app.dismissCrashReport();
    app.runStartupTasks();  // once per run
    QVERIFY(!store->lastCrashReport());

    // The content's task hands the store to the recording state, again after a rebuild.
    voice.setStore(nullptr);
    app.contentBuilt();
    QCOMPARE(voice.store(), store.get());
}

void TstShellLogic::alertsOpenOneAtATime()
{
    SignInTest::Installation inst;
    auto store = inst.start();
    VoiceRecording voice(static_cast<QObject *>(nullptr));
    AppController app(store.get(), &voice);
    // The join request comes first on purpose: the crash alert that follows must push in front of
    // it, and the request must still be there once the crash is dismissed.
    store->openInviteLink(QUrl(QStringLiteral("velloran://join?server=http%3A%2F%2F127.0.0.1%3A9")));
    QCOMPARE(app.currentAlert(), QStringLiteral("join"));
    store->setLastCrashReport(QStringLiteral("boom"));
    QCOMPARE(app.currentAlert(), QStringLiteral("crash"));
    app.dismissCrashReport();
    QCOMPARE(app.currentAlert(), QStringLiteral("join"));
    QCOMPARE(app.pendingJoinKind(), QStringLiteral("join"));
    // The address is shown decoded, with %3A and %2F turned back into a colon and slashes.
    QCOMPARE(app.pendingJoinAddress(), QStringLiteral("http://127.0.0.1:9"));
    app.declineJoin();
    QCOMPARE(app.currentAlert(), QString());
}

void TstShellLogic::keyringNoticeOncePerRun()
{
    VoiceRecording voice(static_cast<QObject *>(nullptr));
    {
        // With a keyring, no notice at all.
        SignInTest::Installation inst;
        auto store = inst.start();
        QVERIFY(!store->signInNotRemembered());
        AppController app(store.get(), &voice);
        store->setToken(QStringLiteral("t0"));
        QCOMPARE(app.currentAlert(), QString());
    }
    // No keyring: the secret store keeps secrets for this run only.
    SignInTest::Installation inst;
    // A secret store without a keyring behind it. It replaces the installation's own and becomes
    // the shared one before start(), because the store is created there and must find this one.
    inst.secrets = std::make_shared<SecretStore>(nullptr);
    SecretStore::setShared(inst.secrets);
    auto store = inst.start();
    QVERIFY(store->signInNotRemembered());
    AppController app(store.get(), &voice);
    QCOMPARE(app.currentAlert(), QString());  // no token yet

    // The notice waits for a token, as there is no sign-in to be forgotten before that.
    store->setToken(QStringLiteral("t1"));
    QCOMPARE(app.currentAlert(), QStringLiteral("keyring"));
    // The crash alert goes first; the notice waits behind it.
    store->setLastCrashReport(QStringLiteral("boom"));
    QCOMPARE(app.currentAlert(), QStringLiteral("crash"));
    app.dismissCrashReport();
    QCOMPARE(app.currentAlert(), QStringLiteral("keyring"));
    app.dismissKeyringNotice();
    QCOMPARE(app.currentAlert(), QString());

    // Once per run: a sign-out and a new sign-in do not bring it back.
    store->setToken(std::nullopt);
    // Clearing the token first makes the next one a real new sign-in and not just a changed value.
    store->setToken(QStringLiteral("t2"));
    QCOMPARE(app.currentAlert(), QString());
}

void TstShellLogic::outsideUrlsAreFiltered()
{
    SignInTest::Installation inst;
    auto store = inst.start();
    VoiceRecording voice(static_cast<QObject *>(nullptr));
    AppController app(store.get(), &voice);
    const QString join = QStringLiteral("velloran://join?server=http%3A%2F%2F127.0.0.1%3A9");

    // Three links are refused for different reasons: a foreign scheme, a length beyond 9000
    // characters, and a server that decodes to a single space. One check after them is enough,
    // since any of them getting through would leave a pending join.
    app.openUrlFromOutside(QStringLiteral("https://example.org"));
    app.openUrlFromOutside(join + QString(9000, QLatin1Char('a')));
    app.openUrlFromOutside(QStringLiteral("velloran://join?server=%20"));
    QVERIFY(!store->pendingJoin());
    // The same link without the long tail is accepted, so it was the length that stopped the
    // second one.
    app.openUrlFromOutside(join);
    QVERIFY(store->pendingJoin());
    QCOMPARE(store->pendingJoin()->kind, Store::PendingJoin::Join);
}

void TstShellLogic::bannerClickSelectsOrOpensContacts()
{
    SignInTest::Installation inst;
    auto store = inst.start();
    // The conversation must be in the store before the banner arrives, so that the banner's chat
    // id can be matched to a group.
    store->setChats({chat(10002, QStringLiteral("Team"))});
    RootViewModel vm;
    vm.setStore(store.get());

    InAppBanner banner;
    banner.id = QUuid::createUuid();
    banner.chatId = 10002;
    banner.title = QStringLiteral("Team");
    store->setInAppBanner(banner);
    QVERIFY(vm.bannerIsGroup());
    vm.activateBanner();
    QCOMPARE(store->selectedChatId(), std::optional<qint64>(10002));
    // Activating a banner also takes it down, so it cannot be clicked twice.
    QVERIFY(!store->inAppBanner());

    banner.id = QUuid::createUuid();
    // Without a chat id there is nothing to select, so the click leads to the contacts section and
    // the earlier selection of 10002 stays.
    banner.chatId = std::nullopt;
    store->setInAppBanner(banner);
    QVERIFY(!vm.bannerIsGroup());
    vm.activateBanner();
    QCOMPARE(store->section(), AppSection(AppSection::contacts));
    QCOMPARE(store->selectedChatId(), std::optional<qint64>(10002));
}

// Where the window opens from its kept frame: where it was when a screen still shows
// it, else on the primary screen, inside a work area and no larger, not below its minimum.
void TstShellLogic::keptWindowFrame_data()
{
    QTest::addColumn<QRect>("kept");
    QTest::addColumn<QList<QRect>>("areas");
    QTest::addColumn<QRect>("opens");  // a null rect: no frame
    const QRect primary(0, 0, 1920, 1050);
    const QRect right(1920, 0, 1280, 1024);
    QTest::newRow("where it was") << QRect(130, 90, 880, 560) << QList<QRect>{primary} << QRect(130, 90, 880, 560);
    QTest::newRow("on the second screen") << QRect(2000, 100, 880, 560) << QList<QRect>{primary, right}
                                          << QRect(2000, 100, 880, 560);
    // The frame keeps its size and is only moved: x becomes 1920 - 880 = 1040 and y becomes 1050 -
    // 560 = 490.
    QTest::newRow("partly off the right edge") << QRect(1500, 700, 880, 560) << QList<QRect>{primary}
                                               << QRect(1040, 490, 880, 560);
    // Of the 880 pixels of width, 120 lie on the first screen and 760 on the second, so the second
    // one wins and x moves to its left edge at 1920.
    QTest::newRow("mostly on the second screen") << QRect(1800, 50, 880, 560) << QList<QRect>{primary, right}
                                                 << QRect(1920, 50, 880, 560);
    // No area shows any part of this frame, so it is centred instead: (1920 - 880) / 2 = 520 and
    // (1050 - 560) / 2 = 245.
    QTest::newRow("on a screen that is gone") << QRect(2000, 100, 880, 560) << QList<QRect>{primary}
                                              << QRect(520, 245, 880, 560);
    QTest::newRow("larger than the screen") << QRect(-10, -10, 2500, 1400) << QList<QRect>{primary}
                                            << QRect(0, 0, 1920, 1050);
    // Width and height are raised to the minimum of 720 by 460, while the top left corner stays
    // where it was.
    QTest::newRow("below the minimum") << QRect(100, 100, 300, 200) << QList<QRect>{primary}
                                       << QRect(100, 100, 720, 460);
    // The work area begins at y = 30, so a frame kept at the very top moves down by that much.
    QTest::newRow("a work area below a panel") << QRect(100, 0, 880, 560) << QList<QRect>{QRect(0, 30, 1920, 1050)}
                                               << QRect(100, 30, 880, 560);
    QTest::newRow("no frame") << QRect() << QList<QRect>{primary} << QRect();
    QTest::newRow("no screen") << QRect(130, 90, 880, 560) << QList<QRect>{} << QRect();
}

void TstShellLogic::keptWindowFrame()
{
    QFETCH(QRect, kept);
    QFETCH(QList<QRect>, areas);
    QFETCH(QRect, opens);
    // A result without a frame is turned into a null rect, so the last two rows can be compared
    // like the others. The size given here is the minimum that the table relies on.
    QCOMPARE(WindowPlacement::fitted(kept, areas, QSize(720, 460)).value_or(QRect()), opens);
}

// This macro creates the application object before the tests run, and the clipboard used above
// needs one with GUI support.
QTEST_MAIN(TstShellLogic)
#include "tst_shell_logic.moc"
