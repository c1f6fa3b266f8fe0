// Users, conversation summaries, group roles and the small people records.
#include "models/ChatList.h"
#include "models/Chats.h"

#include "TestSupport.h"

#include <QTest>

using TestSupport::fixture;

namespace {

// Decodes small JSON texts and stored fixtures into user, conversation, role and client records,
// then compares fields, error paths and re-encoded bytes; other tests treat the list of
// conversations as a value that can be copied, moved and sorted. Builders such as this one fill in
// just the fields a test needs. Decoding failures arrive as exceptions carrying a dotted path,
// which is compared word for word. Table rows pass optional values as invalid QVariants or -1, and
// the partner slot turns them back.
User user(qint64 id, const QString &name)
{
    User u;
    u.id = id;
    u.username = name;
    return u;
}

// Returns the message of a DecodeError, or an empty string when decodeFn returns normally, so a
// row that decodes by mistake shows up as a mismatch with its expected path. Other exception types
// pass through.
QString decodeError(const QByteArray &json, auto decodeFn)
{
    try {
        decodeFn(json);
    } catch (const Json::DecodeError &e) {
        return e.message();
    }
    return QString();
}

} // namespace

class TstChats : public QObject {
    Q_OBJECT
private slots:
    void userWithOnlyRequiredFields();
    void badRecords_data();
    void badRecords();
    void displayTitle_data();
    void displayTitle();
    void isGroupAndActivity_data();
    void isGroupAndActivity();
    void equalityAndHashCoverNestedMessages();
    void chatListSharesUntilChanged();
    void chatListMovesAndSorts_data();
    void chatListMovesAndSorts();
    void groupRoles_data();
    void groupRoles();
    void groupRolesReply();
    void peopleReplies();
};

void TstChats::userWithOnlyRequiredFields()
{
    // A null optional counts as absent and the unknown key zzz is skipped; neither may make the
    // decode fail.
    const User u = Json::decode<User>(R"({"id":5,"username":"ann","lat":null,"zzz":1})");
    QCOMPARE(u, user(5, QStringLiteral("ann")));
    QVERIFY(!u.lat && !u.avatarAt && !u.isGuest && !u.email);
    // Unset fields are left out, not written as null, so the null lat does not come back.
    QCOMPARE(Json::encode(u), QByteArray(R"({"id":5,"username":"ann"})"));
}

// Each case fails with the named path; no partial record.
void TstChats::badRecords_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("error");
    // Left without its closing brace: rows add further fields after it and then close both the
    // chat and the outer object themselves.
    const QByteArray chat = R"({"id":1,"kind":"direct","members":[],"createdAt":5,"tovakAgent":false)";
    QTest::newRow("user without username") << QByteArray(R"({"chat":{"id":1}})") << "chat.username: missing";
    QTest::newRow("user id as text") << QByteArray(R"({"chat":{"id":"1","username":"a"}})") << "chat.id: integer";
    QTest::newRow("user lat as text")
        << QByteArray(R"({"chat":{"id":1,"username":"a","lat":"52.1"}})") << "chat.lat: number";
    QTest::newRow("user isGuest as 1")
        << QByteArray(R"({"chat":{"id":1,"username":"a","isGuest":1}})") << "chat.isGuest: true or false";
    QTest::newRow("chat without tovakAgent")
        << QByteArray(R"({"chat":{"id":1,"kind":"direct","members":[],"createdAt":5}})") << "chat.tovakAgent: missing";
    // Null in a required field reports the same error as a missing key, unlike the null lat of a
    // user, which is accepted.
    QTest::newRow("chat with null members")
        << QByteArray(R"({"chat":{"id":1,"kind":"direct","members":null,"createdAt":5,"tovakAgent":true}})")
        << "chat.members: missing";
    QTest::newRow("member without username")
        << QByteArray(R"({"chat":{"id":1,"kind":"direct","members":[{"id":1,"username":"a"},{"id":2}],"createdAt":5,"tovakAgent":true}})")
        << "chat.members[1].username: missing";
    // An optional part may be absent, but once present it must be complete: one bad read mark
    // fails the whole chat.
    QTest::newRow("read mark without lastReadId")
        << QByteArray(R"({"chat":)" + chat + R"(,"reads":[{"userId":1}]}})") << "chat.reads[0].lastReadId: missing";
    QTest::newRow("malformed last message")
        << QByteArray(R"({"chat":)" + chat + R"(,"lastMessage":{"id":1,"chatId":1,"senderId":1,"senderName":"a","text":null,"createdAt":1}}})")
        << "chat.lastMessage.text: missing";
    QTest::newRow("unread as fraction") << QByteArray(R"({"chat":)" + chat + R"(,"unread":1.5}})")
                                        << "chat.unread: integer";
}

void TstChats::badRecords()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, error);
    // Each record is read under the key "chat", so the path is checked too.
    const bool isChat = json.contains("\"kind\"");
    // The type is picked by looking for the kind key, which the chat rows contain and the user
    // rows do not; a new chat row without it would be decoded as a user.
    const QString got = decodeError(json, [&](const QByteArray &b) {
        const Json::Obj o(QJsonValue(Json::parse(b).object()), QString());
        if (isChat)
            (void)o.req<ChatSummary>(u"chat");
        else
            (void)o.req<User>(u"chat");
    });
    QCOMPARE(got, error);
}

void TstChats::displayTitle_data()
{
    QTest::addColumn<QVariant>("title");  // invalid: absent
    QTest::addColumn<QStringList>("members");  // ids 1, 2, 3 … in order; ann is 1
    QTest::addColumn<QVariant>("me");  // invalid: nobody signed in
    QTest::addColumn<QString>("expected");
    const QVariant ann = qint64(1);
    QTest::newRow("title") << QVariant(QStringLiteral("Team")) << QStringList{"ann", "bob"} << ann << "Team";
    // An empty title is treated like an absent one and the other members' names take its place; a
    // title of spaces further down is kept.
    QTest::newRow("empty title, two members") << QVariant(QString()) << QStringList{"ann", "bob"} << ann << "bob";
    QTest::newRow("no title, three members") << QVariant() << QStringList{"ann", "bob", "cleo"} << ann << "bob, cleo";
    // Ids follow the position, so ann is 2 here: the row shows that the signed-in user is found by
    // id, not by being first.
    QTest::newRow("me not first") << QVariant() << QStringList{"bob", "ann", "cleo"} << QVariant(qint64(2))
                                  << "bob, cleo";
    QTest::newRow("only me") << QVariant() << QStringList{"ann"} << ann << "ann (you)";
    QTest::newRow("no members") << QVariant() << QStringList{} << ann << "Conversation";
    QTest::newRow("spaces kept") << QVariant(QStringLiteral("   ")) << QStringList{"ann", "bob"} << ann << "   ";
    // Without a signed-in user nobody is left out, and a single member gets no suffix.
    QTest::newRow("nobody signed in") << QVariant() << QStringList{"ann", "bob"} << QVariant() << "ann, bob";
    QTest::newRow("nobody signed in, one member") << QVariant() << QStringList{"ann"} << QVariant() << "ann";
}

void TstChats::displayTitle()
{
    QFETCH(QVariant, title);
    QFETCH(QStringList, members);
    QFETCH(QVariant, me);
    QFETCH(QString, expected);
    ChatSummary c;
    if (title.isValid())
        c.title = title.toString();
    for (qsizetype i = 0; i < members.size(); ++i)
        c.members.append(user(i + 1, members[i]));
    // An invalid QVariant would convert to 0, which looks like a real id, so absence is tested
    // first.
    const std::optional<qint64> meId = me.isValid() ? std::optional<qint64>(me.toLongLong()) : std::nullopt;
    QCOMPARE(c.displayTitle(meId), expected);
}

void TstChats::isGroupAndActivity_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("group");
    QTest::addColumn<QVariant>("lastAt");  // invalid: no last message
    QTest::addColumn<qint64>("activity");
    QTest::newRow("group, newer message") << "group" << true << QVariant(qint64(9000)) << qint64(9000);
    // The comparison is case-sensitive, so Group is no group; with no message the activity falls
    // back to the creation time, 5000.
    QTest::newRow("capital G, no message") << "Group" << false << QVariant() << qint64(5000);
    // The last message's time is taken even when it is earlier than the creation time: 10, not the
    // larger 5000.
    QTest::newRow("direct, message older than chat") << "direct" << false << QVariant(qint64(10)) << qint64(10);
    QTest::newRow("other kind") << "channel" << false << QVariant() << qint64(5000);
}

void TstChats::isGroupAndActivity()
{
    QFETCH(QString, kind);
    QFETCH(bool, group);
    QFETCH(QVariant, lastAt);
    QFETCH(qint64, activity);
    // The object stays open here so the optional last message can be added before the final brace.
    QByteArray json = R"({"id":1,"kind":")" + kind.toUtf8() + R"(","members":[],"createdAt":5000,"tovakAgent":true)";
    if (lastAt.isValid())
        json += R"(,"lastMessage":{"id":1,"chatId":1,"senderId":1,"senderName":"a","text":"x","createdAt":)"
                + QByteArray::number(lastAt.toLongLong()) + "}";
    json += "}";
    const ChatSummary c = Json::decode<ChatSummary>(json);
    QCOMPARE(c.isGroup(), group);
    QCOMPARE(c.activityAt(), activity);
    QVERIFY(!c.unread);  // absent, adds nothing to a sum of counts
}

void TstChats::equalityAndHashCoverNestedMessages()
{
    const QByteArray bytes = fixture(QStringLiteral("json/bootstrap_full.json"));
    const QJsonObject top = Json::parse(bytes).object();
    // The first chat in the fixture must have a pinned message, read marks with a time on the
    // first, at least two members and a last message; the edits below dereference them unchecked.
    const ChatSummary a = Json::decode<ChatSummary>(QJsonDocument(top[u"chats"].toArray().at(0).toObject()).toJson());
    ChatSummary b = a;
    QCOMPARE(a, b);
    QCOMPARE(qHash(a), qHash(b));
    b.pinnedMessage->reactions = QList<Reaction>{};  // empty list differs from the fixture's one reaction
    QVERIFY(a != b);
    b = a;
    b.reads->first().updatedAt.reset();
    QVERIFY(a != b);
    // Unequal values may share a hash in principle; this line holds because the read mark's time
    // goes into it.
    QVERIFY(qHash(a) != qHash(b));
    b = a;
    // Differs only while the fixture's second member does not carry an explicit false.
    b.members[1].isGuest = false;
    QVERIFY(a != b);
    // Copies share their messages until one changes: the change stays in that copy.
    b = a;
    // Taken before the write, so a write that leaked into a's message would show up in the
    // comparison below.
    const QString text = a.lastMessage->text;
    b.lastMessage->text = QStringLiteral("changed");
    QCOMPARE(a.lastMessage->text, text);
    QCOMPARE(b.lastMessage->text, QStringLiteral("changed"));
    b = a;
    b.lastMessage = std::nullopt;
    QVERIFY(a.lastMessage);
    QVERIFY(a != b);
    // Writing and reading back must give an equal value, so no field that equality looks at may be
    // lost in toJson.
    QCOMPARE(Json::decode<ChatSummary>(QJsonDocument(a.toJson()).toJson()), a);
}

namespace {

ChatSummary summary(qint64 id, qint64 createdAt = 0)
{
    ChatSummary c;
    c.id = id;
    c.kind = QStringLiteral("direct");
    c.createdAt = createdAt;
    return c;
}

QList<qint64> idsOf(const ChatList &list)
{
    QList<qint64> ids;
    for (const ChatSummary &c : list)
        ids << c.id;
    return ids;
}

} // namespace

void TstChats::chatListSharesUntilChanged()
{
    ChatList a{summary(1), summary(2), summary(3)};
    const ChatList b = a;
    a[1].title = QStringLiteral("changed");
    for (auto &c : a)
        c.unread = 4;
    QCOMPARE(a[1].title, QStringLiteral("changed"));
    QCOMPARE(b[1].title, std::nullopt);
    QCOMPARE(b[0].unread, std::nullopt);
    QVERIFY(a != b);
    // The plain list and back again: the same summaries in the same order.
    const QList<ChatSummary> plain = a;
    QCOMPARE(plain.size(), 3);
    QCOMPARE(ChatList(plain), a);
    ChatList c = b;
    // removeIf returns how many entries went. It runs on c, copied from b, so b must still list
    // three ids.
    QCOMPARE(c.removeIf([](const ChatSummary &s) { return s.id == 2; }), 1);
    QCOMPARE(idsOf(c), (QList<qint64>{1, 3}));
    QCOMPARE(idsOf(b), (QList<qint64>{1, 2, 3}));
}

// The target is the index in the finished list: moving 0 to 4 among five entries puts id 1 last,
// with no shift to account for.
void TstChats::chatListMovesAndSorts_data()
{
    QTest::addColumn<qsizetype>("from");
    QTest::addColumn<qsizetype>("to");
    QTest::addColumn<QList<qint64>>("expected");
    QTest::newRow("to the top") << qsizetype(3) << qsizetype(0) << QList<qint64>{4, 1, 2, 3, 5};
    QTest::newRow("to the end") << qsizetype(0) << qsizetype(4) << QList<qint64>{2, 3, 4, 5, 1};
    QTest::newRow("one down") << qsizetype(1) << qsizetype(2) << QList<qint64>{1, 3, 2, 4, 5};
    QTest::newRow("in place") << qsizetype(2) << qsizetype(2) << QList<qint64>{1, 2, 3, 4, 5};
}

void TstChats::chatListMovesAndSorts()
{
    QFETCH(qsizetype, from);
    QFETCH(qsizetype, to);
    QFETCH(QList<qint64>, expected);
    ChatList list{summary(1), summary(2), summary(3), summary(4), summary(5)};
    const ChatList before = list;
    list.move(from, to);
    QCOMPARE(idsOf(list), expected);
    // QList::move serves as the reference: the same move on a plain list must give the same
    // summaries.
    QList<ChatSummary> plain = before;
    plain.move(from, to);
    QCOMPARE(list, ChatList(plain));
    QCOMPARE(idsOf(before), (QList<qint64>{1, 2, 3, 4, 5}));
    // The sort is stable: equal times keep their order.
    ChatList timed{summary(1, 10), summary(2, 30), summary(3, 10), summary(4, 30)};
    // Newest first: 30 comes before 10, and within equal times the original order stays, giving 2,
    // 4, 1, 3.
    timed.stableSort([](const ChatSummary &a, const ChatSummary &b) { return a.createdAt > b.createdAt; });
    QCOMPARE(idsOf(timed), (QList<qint64>{2, 4, 1, 3}));
}

void TstChats::groupRoles_data()
{
    QTest::addColumn<QString>("raw");
    QTest::addColumn<int>("role");  // -1: no role
    QTest::newRow("Owner") << "Owner" << int(GroupRole::owner);
    QTest::newRow("Admin") << "Admin" << int(GroupRole::admin);
    QTest::newRow("User") << "User" << int(GroupRole::user);
    QTest::newRow("lower-case admin") << "admin" << -1;
    QTest::newRow("upper-case") << "OWNER" << -1;
    QTest::newRow("padded") << " User" << -1;
    QTest::newRow("empty") << "" << -1;
}

void TstChats::groupRoles()
{
    QFETCH(QString, raw);
    QFETCH(int, role);
    const auto r = GroupRole::fromRawValue(raw);
    if (role < 0) {
        QVERIFY(!r);
        // Ends here because r is empty and reading its value below would be undefined.
        return;
    }
    QVERIFY(r);
    QCOMPARE(int(r->value), role);
    QCOMPARE(r->rawValue(), raw);
    QCOMPARE(r->id(), raw);
}

void TstChats::groupRolesReply()
{
    QCOMPARE(GroupRole::allCases[0], GroupRole(GroupRole::owner));
    QCOMPARE(GroupRole::allCases[1], GroupRole(GroupRole::admin));
    QCOMPARE(GroupRole::allCases[2], GroupRole(GroupRole::user));

    const auto reply = Json::decode<GroupRolesResponse>(fixture(QStringLiteral("json/group_roles.json")));
    QCOMPARE(reply.groupRoles.size(), 3);
    QCOMPARE(reply.groupRoles[1].userId, 7);
    QCOMPARE(reply.groupRoles[1].role, GroupRole::admin);
    // The role is written back in its capitalised raw form, and the keys come out in alphabetical
    // order.
    QCOMPARE(Json::encode(reply.groupRoles[0]), QByteArray(R"({"chatId":12,"role":"Owner","userId":1})"));
    try {
        // One unknown role fails the whole reply; the entry is not skipped.
        Json::decode<GroupRolesResponse>(fixture(QStringLiteral("json/group_roles_lowercase.json")));
        QFAIL("a lower-case role decoded");
    } catch (const Json::DecodeError &e) {
        QCOMPARE(e.message(), QStringLiteral("groupRoles[1].role: known value"));
    }
}

void TstChats::peopleReplies()
{
    const auto client = Json::decode<UserClient>("{}");
    QVERIFY(!client.lastDevice && !client.lastClient && !client.lastSeen && !client.online);
    const auto full = Json::decode<UserClient>(
        R"({"lastDevice":"mac","lastClient":"Velloran 1.2","lastSeen":1767225600000,"online":false})");
    // An explicit false is kept apart from an absent value, which the empty object above leaves
    // unset.
    QCOMPARE(full.online, std::optional<bool>(false));
    QCOMPARE(full.lastSeen, std::optional<qint64>(1767225600000));

    const auto typing = Json::decode<TypingResponse>(R"({"typing":[{"userId":7,"username":"bob"}]})");
    QCOMPARE(typing.typing.size(), 1);
    QCOMPARE(typing.typing[0].username, QStringLiteral("bob"));
    // An empty list is a valid reply, whereas a missing typing key or an incomplete entry throws.
    QVERIFY(Json::decode<TypingResponse>(R"({"typing":[]})").typing.isEmpty());
    QVERIFY_THROWS_EXCEPTION(Json::DecodeError, Json::decode<TypingResponse>("{}"));
    QVERIFY_THROWS_EXCEPTION(Json::DecodeError, Json::decode<TypingResponse>(R"({"typing":[{"userId":7}]})"));
}

QTEST_GUILESS_MAIN(TstChats)
#include "tst_chats.moc"
