// Server replies, the full-resynchronisation reply, realtime frames and the
// derived build flags.
#include "models/Replies.h"

#include "TestSupport.h"

#include <QTest>

using TestSupport::fixture;

// Decodes server replies and realtime frames from fixture files and inline JSON, checking what is
// accepted, what is refused and, for several missing fields, the exact path named in the error.
// Most tests come in pairs: the slot ending in _data fills a table of inputs and expected results,
// and Qt Test runs the slot of the same name once per row, where QFETCH reads the columns by name.
// Replies go through Json::decode, which throws on bad input, while frames go through
// WsEvent::fromFrame, which gives an empty optional. The build flags are checked on BuildStatus
// values made directly. The slots share no state, so each can run alone.
class TstReplies : public QObject {
    Q_OBJECT
private slots:
    void bootstrapFixtures_data();
    void bootstrapFixtures();
    void bootstrapWritesBackWhatItRead_data();
    void bootstrapWritesBackWhatItRead();
    void frames_data();
    void frames();
    void neededFields_data();
    void neededFields();
    void buildFlags_data();
    void buildFlags();
    void deployLikeLabels_data();
    void deployLikeLabels();
    void smallReplies();
    void liveStatus();
};

void TstReplies::bootstrapFixtures_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("error");  // empty: decodes
    QTest::newRow("every optional field") << "bootstrap_full.json" << QString();
    QTest::newRow("required fields only") << "bootstrap_minimal.json" << QString();
    // The expected text is the path from the top of the reply to the missing key, with array
    // positions counted from 0: chats[1] is the second chat.
    QTest::newRow("a chat without tovakAgent") << "bootstrap_chat_without_tovakagent.json"
                                               << "chats[1].tovakAgent: missing";
    QTest::newRow("notifPrefs without calls") << "bootstrap_notifprefs_without_calls.json"
                                              << "notifPrefs.calls: missing";
    QTest::newRow("last message's tok without ctx") << "bootstrap_tok_without_ctx.json"
                                                    << "chats[0].lastMessage.meta.tok.ctx: missing";
    // builds is an object keyed by strings, so 13 in this path is a key and not a position, and it
    // gets no brackets.
    QTest::newRow("a build without state") << "bootstrap_build_without_state.json" << "builds.13.state: missing";
    QTest::newRow("without chats") << "bootstrap_without_chats.json" << "chats: missing";
}

void TstReplies::bootstrapFixtures()
{
    QFETCH(QString, file);
    QFETCH(QString, error);
    // Declared outside the try so that the catch branch can look at it: when decode throws, the
    // assignment does not happen and b stays empty.
    std::optional<BootstrapResponse> b;
    try {
        b = Json::decode<BootstrapResponse>(fixture(QStringLiteral("json/") + file));
        // Reached only when decode did not throw. Without this line a row that expects an error
        // would pass when its broken fixture decodes.
        QVERIFY2(error.isEmpty(), "decoded but should fail");
    } catch (const Json::DecodeError &e) {
        QCOMPARE(e.message(), error);
        QVERIFY(!b);
    }
}

void TstReplies::bootstrapWritesBackWhatItRead_data()
{
    QTest::addColumn<QString>("file");
    // True when the fixture carries every optional field listed in the test, false when it carries
    // none of them.
    QTest::addColumn<bool>("full");
    QTest::newRow("full") << "bootstrap_full.json" << true;
    QTest::newRow("minimal") << "bootstrap_minimal.json" << false;
}

// Every key of the fixtures is a field: writing the record back gives the same
// JSON, so every field was read and absent ones are not written.
void TstReplies::bootstrapWritesBackWhatItRead()
{
    QFETCH(QString, file);
    QFETCH(bool, full);
    const QByteArray bytes = fixture(QStringLiteral("json/") + file);
    const auto b = Json::decode<BootstrapResponse>(bytes);
    // Compared as JSON values and not as bytes, so the key order and white space of the fixture do
    // not matter.
    QCOMPARE(QJsonValue(b.toJson()), QJsonValue(QJsonDocument::fromJson(bytes).object()));

    // first() needs a non-empty list, so both fixtures must hold at least one chat, and the
    // optional chat fields must be in that first one.
    const ChatSummary &chat = b.chats.first();
    // The 17 optional fields of the reply, its first chat and the user must be all present or all
    // absent, as the row says. The list is kept by hand: a new optional field is checked here only
    // once it is added, and then the full fixture needs it too.
    const bool optionals[] = {b.agentId.has_value(), b.botIds.has_value(), b.notifPrefs.has_value(),
                              b.transcriptionEngines.has_value(), b.claudeHost.has_value(), b.builds.has_value(),
                              b.linkedServers.has_value(), b.discoveredServers.has_value(), chat.title.has_value(),
                              chat.lastMessage.has_value(), chat.avatarAt.has_value(), chat.reads.has_value(),
                              chat.unread.has_value(), chat.pinnedMessage.has_value(), b.me.email.has_value(),
                              b.me.lat.has_value(), b.me.isGuest.has_value()};
    for (bool present : optionals)
        QCOMPARE(present, full);
    // The checks below dereference optionals that are empty in the minimal reply, so that row has
    // to stop here.
    if (!full)
        return;
    // 2^53 + 1 keeps every digit both ways.
    QCOMPARE(b.me.id, 9007199254740993LL);
    // A double holds every whole number only up to 2^53 = 9007199254740992. An id that passed
    // through a double would end in 992, and this text would not be found.
    QVERIFY(Json::encode(b).contains("\"id\":9007199254740993"));
    QCOMPARE(b.builds->value(QStringLiteral("12")), (BuildStatus{"building", 42, QStringLiteral("Uploading build")}));
    QCOMPARE(b.notifPrefs->calls, (CatPref{NotifLevel::none, false}));
    QCOMPARE(chat.lastMessage->meta->answers, std::optional<qint64>(500));
    QCOMPARE(chat.displayTitle(b.me.id), QStringLiteral("Team"));
}

void TstReplies::frames_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("decodes");
    // Compared only when the frame decodes, so the false in rows that do not decode has no effect.
    QTest::addColumn<bool>("needed");
    auto f = [](const char *name) { return fixture(QStringLiteral("json/") + QLatin1String(name)); };
    QTest::newRow("build status") << f("frame_build_status.json") << true << true;
    // A percent that is not a whole number refuses the whole frame; it is not rounded or dropped.
    QTest::newRow("fractional percent") << f("frame_build_status_fraction.json") << false << false;
    // Decoding and completeness are separate steps. A typing frame without its user still decodes,
    // and only hasNeededFields() turns it down.
    QTest::newRow("typing without user") << f("frame_typing_without_user.json") << true << false;
    // Type names are case-sensitive: "Message" is read as a string without trouble, but it matches
    // no known type and so never has its needed fields.
    QTest::newRow("type Message, capital M") << f("frame_type_capital_message.json") << true << false;
    QTest::newRow("without type") << f("frame_without_type.json") << false << false;
    QTest::newRow("type a number") << f("frame_type_number.json") << false << false;
    QTest::newRow("type null") << QByteArray(R"({"type":null,"chatId":3})") << false << false;
    QTest::newRow("empty snapshot") << f("frame_presence_snapshot.json") << true << true;
    // A field that is present has to be well formed even when the type does not need it: typing
    // needs no message, yet a bad one refuses the frame.
    QTest::newRow("typing with a malformed message") << f("frame_typing_bad_message.json") << false << false;
    QTest::newRow("status tok without ctx") << f("frame_claude_status_tok_without_ctx.json") << false << false;
    QTest::newRow("read without at") << f("frame_read_without_at.json") << true << true;
    QTest::newRow("invalid UTF-8") << f("frame_invalid_utf8.json") << false << false;
    QTest::newRow("array") << QByteArray(R"([{"type":"presenceSnapshot"}])") << false << false;
    QTest::newRow("not JSON") << QByteArray("type=typing") << false << false;
    QTest::newRow("empty") << QByteArray() << false << false;
    // Long frames: a four-byte character, or a broken sequence, across 16 KB.
    auto padded = [](const QByteArray &middle) {
        QByteArray head = R"({"type":"presenceSnapshot","pad":")";
        // Fills the head up to 16382 bytes, so the middle starts two bytes before the 16 KB mark
        // at 16384. The emoji's four bytes then lie at offsets 16382 to 16385, two on each side.
        head += QByteArray(16382 - head.size(), 'a');
        return head + middle + QByteArray(100, 'b') + "\"}";
    };
    QTest::newRow("long, emoji across 16 KB") << padded("\xF0\x9F\x98\x80") << true << true;
    // The "a" takes offset 16382, so the two bytes of the overlong form, which UTF-8 forbids, fall
    // at 16383 and 16384, one on each side of the mark.
    QTest::newRow("long, overlong across 16 KB") << padded("a\xC0\xAF") << false << false;
    // Only the first two bytes of a four-byte character, at 16382 and 16383. The next byte, at
    // 16384, is a plain "b", so the sequence stays unfinished exactly at the mark.
    QTest::newRow("long, cut sequence before 16 KB") << padded("\xF0\x9F") << false << false;
}

void TstReplies::frames()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, decodes);
    QFETCH(bool, needed);
    // Bad input comes back as an empty optional here and does not throw, so one comparison covers
    // both outcomes.
    const auto e = WsEvent::fromFrame(bytes);
    QCOMPARE(e.has_value(), decodes);
    if (e)
        QCOMPARE(e->hasNeededFields(), needed);
    // state is dereferenced without a check of its own. A buildStatus event needs it, and the
    // comparison above has already ended the row if a needed field is missing.
    if (e && e->type == QLatin1String("buildStatus")) {
        // The realtime link makes the build state from the event's fields.
        const BuildStatus b{*e->state, e->percent, e->label};
        QCOMPARE(b, BuildStatus("building", 42));
        QVERIFY(b.isBuilding());
    }
}

// Every type with all the fields it needs, then with each one of them missing.
void TstReplies::neededFields_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<bool>("needed");
    // The nested objects have to be complete, because a malformed one would stop the whole frame
    // from decoding and the rows could no longer test the needed fields alone.
    const QJsonObject msg{{"id", 1}, {"chatId", 2}, {"senderId", 3}, {"senderName", "a"}, {"text", "x"},
                          {"createdAt", 1500}};
    const QJsonObject chat{{"id", 2}, {"kind", "direct"}, {"members", QJsonArray()}, {"createdAt", 5},
                           {"tovakAgent", false}};
    const QJsonObject user{{"id", 3}, {"username", "bob"}};
    // One valid value for each frame field, looked up by name when the rows below are put
    // together.
    const QJsonObject values{{"message", msg}, {"chat", chat},       {"user", user},    {"chatId", 2},
                             {"userId", 3},    {"messageId", 1},     {"online", false}, {"state", "building"}};
    // The fields each type cannot do without. A type gets one complete row and one more per field:
    // "read" with three fields gives four rows, presenceSnapshot with none gives one.
    const QList<std::pair<QString, QStringList>> types = {
        {"message", {"message"}},
        {"messageEdited", {"message"}},
        {"messageUpdated", {"message"}},
        {"typing", {"chatId", "user"}},
        {"buildStatus", {"chatId", "state"}},
        {"claudeStatus", {"chatId"}},
        {"read", {"chatId", "userId", "messageId"}},
        {"messageDeleted", {"chatId", "messageId"}},
        {"chatCreated", {"chat"}},
        {"chatUpdated", {"chat"}},
        {"chatRemoved", {"chatId"}},
        {"userJoined", {"user"}},
        {"userUpdated", {"user"}},
        {"presence", {"userId", "online"}},
        {"presenceSnapshot", {}},
    };
    for (const auto &[type, needs] : types) {
        QJsonObject o{{"type", type}};
        for (const QString &k : needs)
            o.insert(k, values[k]);
        QTest::addRow("%s", qPrintable(type)) << QJsonDocument(o).toJson() << true;
        for (const QString &k : needs) {
            // A fresh copy of the complete frame each time, so exactly one field is missing per
            // row and a wrong result points at that field.
            QJsonObject less = o;
            less.remove(k);
            QTest::addRow("%s without %s", qPrintable(type), qPrintable(k)) << QJsonDocument(less).toJson() << false;
        }
    }
    // With every field present, only the unknown type name can make the result false.
    QJsonObject unknown = values;
    unknown.insert(u"type", QStringLiteral("edited"));
    QTest::newRow("unknown type with every field") << QJsonDocument(unknown).toJson() << false;
}

void TstReplies::neededFields()
{
    QFETCH(QByteArray, frame);
    QFETCH(bool, needed);
    const auto e = WsEvent::fromFrame(frame);
    // A missing needed field must not stop decoding. This also guards the dereference on the next
    // line.
    QVERIFY(e);
    QCOMPARE(e->hasNeededFields(), needed);
}

void TstReplies::buildFlags_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<QVariant>("label");  // invalid: absent
    QTest::addColumn<QList<bool>>("flags");  // building, deploying, waiting, active, shipping
    using F = QList<bool>;
    // While building, the label decides whether the build is shipping: "Uploading build" contains
    // "upload" and sets the last flag, while no label or "Compiling sources" leaves it off.
    QTest::newRow("building, upload label") << "building" << QVariant("Uploading build") << F{1, 0, 0, 1, 1};
    QTest::newRow("building, no label") << "building" << QVariant() << F{1, 0, 0, 1, 0};
    QTest::newRow("building, plain label") << "building" << QVariant("Compiling sources") << F{1, 0, 0, 1, 0};
    // The deploying state is shipping by itself, whatever the label says.
    QTest::newRow("deploying, no label") << "deploying" << QVariant() << F{0, 1, 0, 1, 1};
    QTest::newRow("deploying, plain label") << "deploying" << QVariant("Compiling sources") << F{0, 1, 0, 1, 1};
    // Both "queued" and "waiting" set the waiting flag. Such a build is not active yet, so even a
    // deploy label does not make it shipping.
    QTest::newRow("queued, deploy label") << "queued" << QVariant("deploy") << F{0, 0, 1, 0, 0};
    QTest::newRow("waiting, ship label") << "waiting" << QVariant("ship it") << F{0, 0, 1, 0, 0};
    // State names are matched exactly: a capital letter here, or the leading space in the last
    // row, leaves every flag off.
    QTest::newRow("capital Building") << "Building" << QVariant("deploy") << F{0, 0, 0, 0, 0};
    QTest::newRow("done") << "done" << QVariant("deploy") << F{0, 0, 0, 0, 0};
    QTest::newRow("padded state") << " building" << QVariant() << F{0, 0, 0, 0, 0};
}

void TstReplies::buildFlags()
{
    QFETCH(QString, state);
    QFETCH(QVariant, label);
    QFETCH(QList<bool>, flags);
    // An invalid QVariant becomes an absent label, which is not the same as an empty one. The
    // percent is a fixed 50, since no row expects a flag to depend on it.
    const BuildStatus b{state, 50, label.isValid() ? std::optional<QString>(label.toString()) : std::nullopt};
    // The order has to match the flags column: building, deploying, waiting, active, shipping.
    const QList<bool> got{b.isBuilding(), b.isDeploying(), b.isWaiting(), b.isActive(), b.isShipping()};
    QCOMPARE(got, flags);
}

void TstReplies::deployLikeLabels_data()
{
    QTest::addColumn<QVariant>("label");
    QTest::addColumn<bool>("deployLike");
    QTest::newRow("upper case") << QVariant("DEPLOY TO PRODUCTION") << true;
    // The words are searched as plain substrings, not as whole words: "Rotating" counts because of
    // the "ota" inside it. The rows fix this behaviour, so a switch to whole words would break
    // them.
    QTest::newRow("ota inside rotating") << QVariant("Rotating logs") << true;
    QTest::newRow("ship inside relationship") << QVariant("Relationship check") << true;
    QTest::newRow("reinstalling") << QVariant("Reinstalling deps") << true;
    QTest::newRow("publish") << QVariant("Publishing") << true;
    QTest::newRow("upload") << QVariant("upload assets") << true;
    QTest::newRow("compiling") << QVariant("Compiling sources") << false;
    // A QVariant that holds an empty QString is still valid, so this row sets an empty label,
    // while the next one sets none.
    QTest::newRow("empty") << QVariant(QString()) << false;
    QTest::newRow("absent") << QVariant() << false;
    // Lower-casing is not locale-dependent: dotted capital I stays out of "install".
    QTest::newRow("turkish capital I") << QVariant(QString::fromUtf8("\xC4\xB0NSTALL")) << false;
    QTest::newRow("capital INSTALL") << QVariant("INSTALL") << true;
}

void TstReplies::deployLikeLabels()
{
    QFETCH(QVariant, label);
    QFETCH(bool, deployLike);
    // The state is "building" because there shipping depends on the label alone, which is why both
    // checks below can expect the same value.
    BuildStatus b{QStringLiteral("building")};
    if (label.isValid())
        b.label = label.toString();
    QCOMPARE(b.labelLooksLikeDeploy(), deployLike);
    QCOMPARE(b.isShipping(), deployLike);
}

void TstReplies::smallReplies()
{
    const auto login = Json::decode<LoginResponse>(fixture(QStringLiteral("json/login_chatid_null.json")));
    QCOMPARE(login.token, QStringLiteral("tok-123"));
    QCOMPARE(login.user.username, QStringLiteral("ann"));
    // The fixture's chatId is null, which reads as absent and not as an error.
    QVERIFY(!login.chatId);
    // The token is missing here. Unlike chatId it is required, so the decode throws.
    QVERIFY_THROWS_EXCEPTION(Json::DecodeError, Json::decode<LoginResponse>(R"({"user":{"id":1,"username":"a"}})"));

    QVERIFY(!Json::decode<InviteResponse>("{}").code);
    // An explicit null and a missing key give the same empty code.
    QVERIFY(!Json::decode<InviteResponse>(fixture(QStringLiteral("json/invite_code_null.json"))).code);
    QCOMPARE(Json::decode<InviteResponse>(R"({"code":"K7Q2"})").code, std::optional<QString>("K7Q2"));

    QVERIFY(!Json::decode<BuildsResponse>("{}").builds);
    const auto builds = Json::decode<BuildsResponse>(fixture(QStringLiteral("json/builds_single.json")));
    QCOMPARE(builds.builds->keys(), QStringList{"12"});
    QCOMPARE(builds.builds->value(QStringLiteral("12")), BuildStatus{QStringLiteral("building")});
    // One bad entry refuses the whole map: "12" is fine, but "13" has no state.
    QVERIFY_THROWS_EXCEPTION(Json::DecodeError,
                             Json::decode<BuildsResponse>(R"({"builds":{"12":{"state":"building"},"13":{}}})"));

    // (no raw string here: moc reads "//" inside one as a comment)
    QCOMPARE(Json::decode<LinkedServersResponse>("{\"servers\":[\"https://a.example.org\"]}").servers,
             QList<QString>{"https://a.example.org"});
    // The elements are checked too: a number is not turned into a string.
    QVERIFY_THROWS_EXCEPTION(Json::DecodeError, Json::decode<LinkedServersResponse>(R"({"servers":[1]})"));

    const auto page = Json::decode<MessagesResponse>(
        R"({"messages":[{"id":1,"chatId":2,"senderId":3,"senderName":"a","text":"x","createdAt":1500}]})");
    QCOMPARE(page.messages.size(), 1);
    // Caught by hand because the text of the error matters too: the second message, at position 1,
    // has no createdAt. One bad message refuses the whole page.
    try {
        Json::decode<MessagesResponse>(
            R"({"messages":[{"id":1,"chatId":2,"senderId":3,"senderName":"a","text":"x","createdAt":1500},)"
            R"({"id":2,"chatId":2,"senderId":3,"senderName":"a","text":"y"}]})");
        QFAIL("a page with a malformed message decoded");
    } catch (const Json::DecodeError &e) {
        QCOMPARE(e.message(), QStringLiteral("messages[1].createdAt: missing"));
    }
}

void TstReplies::liveStatus()
{
    QVERIFY(!Json::decode<ClaudeStatusResponse>("{}").status);
    const QByteArray json =
        R"({"status":{"state":"working","msgId":41,"seen":40,"tok":{"ctx":5000,"warm":10},"model":"opus",)"
        R"("acct":"ann@example.org","eff":"high","at":1767225600000}})";
    const auto reply = Json::decode<ClaudeStatusResponse>(json);
    QVERIFY(reply.status);
    const CCLiveStatus s = *reply.status;
    QCOMPARE(s.tok->ctx, 5000);
    // Writing the reply back must give the same JSON, so each key of the literal has to be a field
    // that is both read and written.
    QCOMPARE(QJsonValue(reply.toJson()), QJsonValue(QJsonDocument::fromJson(json).object()));
    CCLiveStatus other = s;
    QCOMPARE(other, s);
    other.tok->warm = 11;  // token counts compared field by field
    QVERIFY(other != s);
    // An empty object decodes to a default status, so none of its fields is required.
    QCOMPARE(CCLiveStatus(), Json::decode<CCLiveStatus>("{}"));
}

QTEST_GUILESS_MAIN(TstReplies)
#include "tst_replies.moc"
