// The Profile tab's view models over a real Store against the local chat
// server (a primary and an extra server): mute all, the rename, the photo
// upload, and the transcription-key save.
#include "ImageFixtures.h"
#include "MessagingTestKit.h"
#include "RecordingNotifier.h"

#include "ProfileEditor.h"
#include "settings/SettingsModel.h"
#include "util/Timing.h"

#include <QBuffer>
#include <QImageReader>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

using namespace MessagingTest;
using namespace std::chrono_literals;

namespace {

// A signed-in store on a primary server with server 1 joined, its badge recorded.
struct Fixture {
    Installation inst;
    std::unique_ptr<LocalServer> B = server();
    std::unique_ptr<LocalServer> X = server(1, 1);
    std::shared_ptr<RecordingNotifier> notifier = std::make_shared<RecordingNotifier>();
    qint64 U = 0, xU = 0;
    std::unique_ptr<Store> s;

    explicit Fixture(const QString &name = QStringLiteral("Ann"))
    {
        U = B->addUser(name);
        xU = X->addUser(name);
        QCoro::waitFor(Store::loadSecrets(inst.secrets));
        s = std::make_unique<Store>(inst.secrets, notifier, notifier);
        settle();
        User me;
        me.id = U;
        me.username = name;
        s->setMe(me);
        s->setServerURLString(baseText(*B));
        s->setToken(B->tokenFor(U));
        ServerProfile p;
        p.serverId = 1;
        p.name = QStringLiteral("x");
        p.url = baseText(*X);
        s->setServerTokens({{1, X->tokenFor(xU)}});
        s->setServerMeId({{1, xU}});
        s->setExtraServers({p});
    }
};

QJsonObject bodyOf(const LocalServer::LogEntry &e)
{
    return QJsonDocument::fromJson(e.body).object();
}

QImage decode(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer);
    return reader.read();
}

QString avatarVersion(const QUrl &url)
{
    return QUrlQuery(url).queryItemValue(QStringLiteral("v"));
}

} // namespace

class TstProfile : public QObject {
    Q_OBJECT
private slots:
    void init() { TestSupport::failOnAnyWarning(); }

    // Mute all hands the whole record over: the primary gets muteAll with
    // the three categories it knows, the setting keeps all five, the badge goes to 0.
    void muteAllSendsTheWholeRecord()
    {
        Fixture f;
        NotifPrefs prefs;
        prefs.directMessages = CatPref{NotifLevel::badge, false};
        f.s->setNotifPrefs(prefs);
        QTRY_COMPARE(requests(*f.B, QStringLiteral("api/push/prefs"), "POST").size(), 1);
        f.B->clearLogs();

        SettingsModel model;
        model.setStore(f.s.get());
        QSignalSpy changed(&model, &SettingsModel::prefsChanged);
        model.setMuteAll(true);
        QVERIFY(model.muteAll());
        QCOMPARE(changed.size(), 1);
        QTRY_COMPARE(requests(*f.B, QStringLiteral("api/push/prefs"), "POST").size(), 1);
        const QJsonObject expected = QJsonDocument::fromJson(
            R"({"muteAll":true,"directMessages":{"level":"Badge","sound":false},)"
            R"("groupMessages":{"level":"Banner","sound":true},"mentions":{"level":"Banner","sound":true}})").object();
        QCOMPARE(bodyOf(requests(*f.B, QStringLiteral("api/push/prefs"), "POST")[0]), expected);

        NotifPrefs stored = prefs;
        stored.muteAll = true;
        const QJsonObject saved = QJsonDocument::fromJson(f.inst.defaults().data(QStringLiteral("notifPrefs"))).object();
        QCOMPARE(saved, stored.toJson());
        QCOMPARE(saved.size(), 6);
        QVERIFY(!f.notifier->badgeCounts.isEmpty());
        QCOMPARE(f.notifier->badgeCounts.last(), 0);

        f.B->clearLogs();
        model.setMuteAll(false);
        QTRY_COMPARE(requests(*f.B, QStringLiteral("api/push/prefs"), "POST").size(), 1);
        QJsonObject off = expected;
        off.insert(QStringLiteral("muteAll"), false);
        QCOMPARE(bodyOf(requests(*f.B, QStringLiteral("api/push/prefs"), "POST")[0]), off);
        QCOMPARE(f.s->notifPrefs().directMessages, prefs.directMessages);
    }

    // The trimmed name is sent, the draft keeps what was typed, and Save goes once the store has the name.
    void renameSendsTheTrimmedName()
    {
        Fixture f;
        ProfileEditor editor;
        editor.setStore(f.s.get());
        editor.fillDrafts();
        QCOMPARE(editor.nameDraft(), QStringLiteral("Ann"));
        QVERIFY(!editor.showSave());

        const QString typed = QStringLiteral(" Ann Lee \u2003");
        editor.setNameDraft(typed);
        QVERIFY(editor.showSave());
        editor.saveName();
        QVERIFY(editor.busy());
        QTRY_VERIFY(!editor.busy());
        const auto patches = requests(*f.B, QStringLiteral("api/me"), "PATCH");
        QCOMPARE(patches.size(), 1);
        QCOMPARE(bodyOf(patches[0]), QJsonObject({{QStringLiteral("username"), QStringLiteral("Ann Lee")}}));
        QCOMPARE(editor.nameDraft(), typed);
        QCOMPARE(f.s->me()->username, QStringLiteral("Ann Lee"));
        QCOMPARE(editor.meName(), QStringLiteral("Ann Lee"));
        QVERIFY(!editor.showSave());
        QCOMPARE(editor.error(), QString());
    }

    // A refused name: its text becomes the editor's error, Save and the draft stay.
    void refusedRenameShowsTheServersText()
    {
        Fixture f;
        ProfileEditor editor;
        editor.setStore(f.s.get());
        editor.fillDrafts();
        f.B->addFault(fault("PATCH", QStringLiteral("api/me"), 409, R"({"error":"Name taken"})"));
        editor.setNameDraft(QStringLiteral("Bob"));
        editor.saveName();
        QTRY_VERIFY(!editor.busy());
        QCOMPARE(editor.error(), QStringLiteral("Name taken"));
        QCOMPARE(f.s->lastError(), std::optional<QString>(QStringLiteral("Name taken")));
        QVERIFY(editor.showSave());
        QCOMPARE(editor.nameDraft(), QStringLiteral("Bob"));

        // The server's own answer to a name in use.
        f.B->addUser(QStringLiteral("Cleo"));
        editor.setNameDraft(QStringLiteral("Cleo"));
        editor.saveName();
        QTRY_VERIFY(!editor.busy());
        QVERIFY(!editor.error().isEmpty());
        QCOMPARE(editor.error(), f.s->lastError().value_or(QString()));
        QCOMPARE(f.s->me()->username, QStringLiteral("Ann"));

        // Blanks only, or the own name with blanks around it: nothing sent, the error stays.
        f.B->clearLogs();
        const QString before = editor.error();
        for (const QString &draft : {QStringLiteral(" \t\u00A0"), QStringLiteral("  Ann\u2003")}) {
            editor.setNameDraft(draft);
            QVERIFY(!editor.showSave());
            editor.saveName();
            QVERIFY(!editor.busy());
        }
        settle();
        QVERIFY(requests(*f.B, QStringLiteral("api/me"), "PATCH").isEmpty());
        QCOMPARE(editor.error(), before);
    }

    // A large photo turned by its EXIF tag goes up as a small upright JPEG,
    // first to the primary, then the same bytes to the extra server.
    void photoIsEncodedAndSentToEveryServer()
    {
        Fixture f;
        ProfileEditor editor;
        editor.setStore(f.s.get());
        QSignalSpy meSpy(&editor, &ProfileEditor::meChanged);
        const QUrl before = editor.avatarUrl();

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("photo.jpg"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(ImageFixtures::jpegWithOrientation(4000, 3000, 6));
        file.close();

        editor.choosePhoto(QUrl::fromLocalFile(path));
        QTRY_VERIFY_WITH_TIMEOUT(!editor.busy(), 10000);
        const auto primary = requests(*f.B, QStringLiteral("api/me/avatar"), "POST");
        QCOMPARE(primary.size(), 1);
        QCOMPARE(primary[0].header("content-type"), QByteArray("application/octet-stream"));
        const QImage sent = decode(primary[0].body);
        QCOMPARE(sent.size(), QSize(192, 256));
        // Upright: the quarter stored top-left sits top-right after the quarter turn.
        QVERIFY(qRed(sent.pixel(sent.width() - 10, 10)) > 200);
        QVERIFY(qRed(sent.pixel(10, 10)) < 60);
        QTRY_COMPARE(requests(*f.X, QStringLiteral("api/me/avatar"), "POST").size(), 1);
        QCOMPARE(requests(*f.X, QStringLiteral("api/me/avatar"), "POST")[0].body, primary[0].body);

        QCOMPARE(editor.error(), QString());
        QVERIFY(meSpy.size() >= 1);
        const QUrl after = editor.avatarUrl();
        QVERIFY(after.isValid());
        QCOMPARE(avatarVersion(after), QString::number(*f.s->me()->avatarAt));
        QVERIFY(after != before);
    }

    // A refused upload: the server's text is the editor's error (and the store's).
    void refusedUploadShowsTheServersText()
    {
        Fixture f;
        ProfileEditor editor;
        editor.setStore(f.s.get());
        f.B->addFault(fault("POST", QStringLiteral("api/me/avatar"), 500, R"({"error":"disk full"})"));
        editor.upload(ImageFixtures::encoded(ImageFixtures::filled(64, 48, Qt::blue), "JPEG"));
        QTRY_VERIFY(!editor.busy());
        QCOMPARE(editor.error(), QStringLiteral("disk full"));
        QCOMPARE(f.s->lastError(), std::optional<QString>(QStringLiteral("disk full")));
        // The extra server still gets the photo.
        QTRY_COMPARE(requests(*f.X, QStringLiteral("api/me/avatar"), "POST").size(), 1);
    }

    // An empty key is still sent (as {}), and "saved" shows for 2 s of virtual time.
    void emptyKeySaveAndTheSavedMark()
    {
        Fixture f;
        Timing timing;
        timing.setVirtual(true);
        Timing::install(&timing);
        SettingsModel model;
        model.setStore(f.s.get());
        model.saveKeys();
        QVERIFY(model.savingKeys());
        QTRY_VERIFY(model.keysSaved());
        QVERIFY(!model.savingKeys());
        const auto posts = requests(*f.B, QStringLiteral("api/admin/transcription-keys"), "POST");
        QCOMPARE(posts.size(), 1);
        QCOMPARE(bodyOf(posts[0]), QJsonObject());
        QCOMPARE(model.keyOpenAI(), QString());
        timing.advance(1999ms);
        QVERIFY(model.keysSaved());
        timing.advance(1ms);
        settle();
        QVERIFY(!model.keysSaved());

        // A typed key is sent and cleared; a second save during the first one's 2 s
        // does not stop the first from clearing the mark.
        model.setKeyOpenAI(QStringLiteral("sk-test"));
        model.saveKeys();
        QTRY_VERIFY(model.keysSaved());
        QCOMPARE(bodyOf(requests(*f.B, QStringLiteral("api/admin/transcription-keys"), "POST").last()),
                 QJsonObject({{QStringLiteral("openai"), QStringLiteral("sk-test")}}));
        QCOMPARE(model.keyOpenAI(), QString());
        timing.advance(1000ms);
        model.saveKeys();
        QTRY_COMPARE(requests(*f.B, QStringLiteral("api/admin/transcription-keys"), "POST").size(), 3);
        QTRY_VERIFY(!model.savingKeys());
        timing.advance(1000ms);
        settle();
        QVERIFY(!model.keysSaved());
        timing.advance(1000ms);
        settle();
        Timing::install(nullptr);
    }

    // A failed key save: empty status, the typed key cleared, the text in lastError.
    void failedKeySave()
    {
        Fixture f;
        SettingsModel model;
        model.setStore(f.s.get());
        f.B->addFault(fault("POST", QStringLiteral("api/admin/transcription-keys"), 403, R"({"error":"admins only"})"));
        model.setKeyOpenAI(QStringLiteral("sk-x"));
        model.saveKeys();
        QTRY_VERIFY(model.keysSaved());
        QVERIFY(model.keyStatus().isEmpty());
        QVERIFY(!model.openaiKeySet());
        QCOMPARE(model.keyOpenAI(), QString());
        QCOMPARE(f.s->lastError(), std::optional<QString>(QStringLiteral("admins only")));
    }
};

QTEST_MAIN(TstProfile)
#include "tst_profile.moc"
