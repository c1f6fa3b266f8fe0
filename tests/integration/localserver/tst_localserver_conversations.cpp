// Conversation management and media on the local server: creation rules, roles,
// leaving and deleting, invites, edit/delete/forward rights, the profile body rule,
// uploads, "/media/<name>" ranges, avatars and transcripts.
#include "LocalServer.h"
#include "LsClient.h"

#include <QBuffer>
#include <QImage>
#include <QtTest>

using namespace ls;

namespace {

// Drives an in-process LocalServer through HTTP and websocket clients and checks statuses, JSON
// answers, pushed events and the server's own state. A new demo server stands for each test
// function and data row, so seeded ids such as 10002 (direct, ann and bob), 10003 and 10004
// (groups) hold at the start of each one. Inside a function the steps build on one another: roles,
// member counts and event counts carry over, so moving a line changes what later lines must
// expect. The quota test starts a second server of its own from the same options.
LocalServer::Options demo()
{
    LocalServer::Options o;
    o.demo = true;
    // At 0 the simulated waits do not hold a test up; a scripted answer may then come at once, so
    // a test here should not count on silence after a post.
    o.timeScale = 0;
    return o;
}

// Gives the bytes of a real encoded picture. Tests upload them and later compare the served body
// with them byte for byte.
QByteArray png(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    // A QImage made from a size has undefined pixels until it is filled.
    img.fill(Qt::red);
    QByteArray out;
    // The buffer writes straight into "out" and must be open before save(), which needs a writable
    // device.
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return out;
}

} // namespace

// QtTest runs the private slots in order of declaration and feeds a test from the slot of the same
// name with "_data"; init() and cleanup() surround each row, not just each function.
class TestLocalServerConversations : public QObject {
    Q_OBJECT

    LocalServer *s = nullptr;
    // These clients outlive a single test because they belong to the test object; init() gives
    // them new tokens, since the old ones came from a server that is gone.
    Http ann, bob, cleo;
    // Paths are written without a leading slash and resolved against the running server's address,
    // so s must be set and started.
    QUrl u(const QString &path) const { return s->baseUrl().resolved(QUrl(path)); }

private slots:
    void init()
    {
        // The server must be listening before the tokens are of use. start() reports success as an
        // empty string, so a failed comparison prints the reason.
        s = new LocalServer(demo());
        QCOMPARE(s->start("127.0.0.1"), QString());
        ann.token = s->tokenFor(1);
        bob.token = s->tokenFor(2);
        cleo.token = s->tokenFor(3);
    }
    // Sockets and replies that are locals of a test are already destroyed when this runs, so the
    // server goes last.
    void cleanup()
    {
        delete s;
        s = nullptr;
    }

    // One group is followed from creation to its end. Its member count goes 3 (ann, bob, cleo), 4
    // with dan, then 3, 2, 1 as bob, cleo and ann leave, and dan's leave removes it.
    void createAndLeave()
    {
        // Direct: the existing pair comes back; one's own id gives Saved Messages.
        QCOMPARE(ann.call("POST", u("api/chats"), R"({"kind":"direct","userId":2})").json()["id"].toInteger(), 10002);
        QCOMPARE(ann.call("POST", u("api/chats"), R"({"kind":"direct","userId":1})").json()["id"].toInteger(), 10001);
        // An unknown person is 404, while an unknown kind of conversation is a malformed request
        // and gives 400.
        QCOMPARE(ann.call("POST", u("api/chats"), R"({"kind":"direct","userId":999})").status, 404);
        QCOMPARE(ann.call("POST", u("api/chats"), R"({"kind":"other"})").status, 400);

        // Group: creator Owner; only Owner/Admin manage; only the Owner gives "Owner".
        const qint64 g = ann.call("POST", u("api/chats"), R"({"kind":"group","title":"G","memberIds":[2,3]})").json()["id"].toInteger();
        const QString path = QString("api/chats/%1").arg(g);
        // cleo was only named in memberIds, so she is a plain member and may not rename the group.
        const Reply denied = cleo.call("PATCH", u(path), R"({"title":"mine"})");
        QCOMPARE(denied.status, 403);
        QCOMPARE(denied.errorText(), QString("only the owner or an admin can do this"));
        QCOMPARE(ann.call("POST", u(QString("api/groups/%1/role").arg(g)), R"({"user_id":2,"role":"Admin"})").status, 200);
        // This works only after the line above made bob an Admin.
        QCOMPARE(bob.call("PATCH", u(path), R"({"title":"Renamed"})").json()["title"].toString(), QString("Renamed"));
        QCOMPARE(bob.call("POST", u(QString("api/groups/%1/role").arg(g)), R"({"user_id":3,"role":"Owner"})").status, 403);
        // Role names are case-sensitive: "Admin" was accepted for bob, "admin" is not a role.
        QCOMPARE(ann.call("POST", u(QString("api/groups/%1/role").arg(g)), R"({"user_id":3,"role":"admin"})").status, 400);
        // Giving "Owner" away moves it: ann drops to Admin, as the role table below shows, so a
        // group has one owner at a time.
        QCOMPARE(ann.call("POST", u(QString("api/groups/%1/role").arg(g)), R"({"user_id":3,"role":"Owner"})").status, 200);
        QJsonObject roles;
        // The answer lists roles of several groups in one array, so the rows of this group are
        // picked out by chatId and keyed by user id.
        for (const QJsonValue &v : ann.call("GET", u("api/communities")).json()["groupRoles"].toArray())
            if (v.toObject()["chatId"].toInteger() == g)
                roles.insert(QString::number(v.toObject()["userId"].toInteger()), v.toObject()["role"]);
        QCOMPARE(roles, (QJsonObject{{"1", "Admin"}, {"2", "Admin"}, {"3", "Owner"}}));

        // Members: groups only; a member leaves; the Owner's leave hands the group on;
        // the last person's leave deletes it.
        QCOMPARE(ann.call("POST", u("api/chats/10002/members"), R"({"user_ids":[3]})").status, 400);
        QCOMPARE(ann.call("GET", u("api/chats/10002/invite")).status, 400);
        // ann is an Admin by now, which is enough to add people: 3 members and dan make 4.
        QCOMPARE(ann.call("POST", u(path + "/members"), R"({"user_ids":[4]})").json()["members"].toArray().size(), 4);
        QCOMPARE(bob.call("DELETE", u(path)).status, 200);
        // The second argument is the user whose view is asked for, and an empty object means that
        // there is nothing to see.
        QVERIFY(!s->chat(g, 1).isEmpty());
        QCOMPARE(s->chat(g, 1).value("members").toArray().size(), 3);
        // cleo is the Owner here; the group must outlive her leaving and keep ann and dan.
        QCOMPARE(cleo.call("DELETE", u(path)).status, 200);
        QCOMPARE(s->chat(g, 1).value("members").toArray().size(), 2);
        QCOMPARE(ann.call("DELETE", u(path)).status, 200);
        // Asked as user 4, because ann has just left and is no member any more.
        QCOMPARE(s->chat(g, 4).value("members").toArray().size(), 1);
        Http dan;
        dan.token = s->tokenFor(4);
        QCOMPARE(dan.call("DELETE", u(path)).status, 200);
        QVERIFY(s->chat(g, 4).isEmpty());

        // A direct conversation is deleted for both.
        QCOMPARE(bob.call("DELETE", u("api/chats/10002")).status, 200);
        // A 404 rather than 403 tells that the conversation itself is gone, not merely ann's place
        // in it.
        QCOMPARE(ann.call("GET", u("api/chats/10002/messages")).status, 404);
    }

    // "Launch": ann the Owner, dan, and the agent user. Leaving (the one request the
    // settings sheet sends for leave and delete) takes only the leaver out while
    // another person stays: dan keeps the group, its invite, the news and the owner role.
    void leavingAGroupKeepsItForTheOthers_data()
    {
        // Both rows describe a request in words; the test reads only how the text ends and builds
        // the real path itself.
        QTest::addColumn<QString>("how");
        QTest::newRow("leave") << QStringLiteral("DELETE api/chats/<id>");
        QTest::newRow("remove oneself") << QStringLiteral("DELETE api/chats/<id>/members/<me>");
    }
    // Runs the same checks for both ways out. The sockets are opened before the leave so that its
    // events reach them, and the history is read afterwards for the notes.
    void leavingAGroupKeepsItForTheOthers()
    {
        QFETCH(QString, how);
        const qint64 launch = 10004, annId = 1, danId = 4;
        Http dan;
        dan.token = s->tokenFor(danId);
        // The POST makes a code and the GET reads it back; the code is kept to prove at the end
        // that ann's leaving did not void it.
        QCOMPARE(ann.call("POST", u(QString("api/chats/%1/invite").arg(launch))).status, 200);
        const QString code = ann.call("GET", u(QString("api/chats/%1/invite").arg(launch))).json()["code"].toString();
        Ws annWs, danWs;
        QVERIFY(annWs.open(s->wsUrl(ann.token)));
        QVERIFY(danWs.open(s->wsUrl(dan.token)));

        // A row ending in "<me>" becomes api/chats/10004/members/1, the other one api/chats/10004.
        const QString path = how.endsWith(QLatin1String("<me>")) ? QString("api/chats/%1/members/%2").arg(launch).arg(annId)
                                                                 : QString("api/chats/%1").arg(launch);
        QCOMPARE(ann.call("DELETE", u(path)).status, 200);

        // ann: the conversation is gone for her alone.
        QVERIFY(annWs.waitFor("chatRemoved"));
        // 403 and not 404: the conversation still exists, ann is just not in it.
        QCOMPARE(ann.call("GET", u(QString("api/chats/%1/messages").arg(launch))).status, 403);
        QVERIFY(danWs.ofType("chatRemoved").isEmpty());
        // dan: the new member list, two notes, and the owner role.
        QVERIFY(danWs.waitFor("chatUpdated"));
        // The newest update counts, since it carries the member list after the leave.
        QJsonArray members = danWs.ofType("chatUpdated").last()["chat"].toObject()["members"].toArray();
        // Three members less ann leaves dan and the agent.
        QCOMPARE(members.size(), 2);
        QVERIFY(std::none_of(members.begin(), members.end(), [&](const QJsonValue &m) { return m["id"].toInteger() == annId; }));
        // Each note reaches the socket as an ordinary "message" event, so two of them are awaited.
        QVERIFY(danWs.waitFor("message", 2));
        QStringList notes;
        // Notes written by the server are told from people's messages by meta.sys; the seeded
        // texts are skipped that way.
        for (const QJsonValue &m : dan.call("GET", u(QString("api/chats/%1/messages").arg(launch))).json()["messages"].toArray())
            if (m["meta"].toObject()["sys"].toBool())
                notes << m["text"].toString();
        // The order matters: first the leave, then the handover it caused.
        QCOMPARE(notes, (QStringList{"ann left the conversation", "dan is now the owner"}));
        QString danRole;
        for (const QJsonValue &v : dan.call("GET", u("api/communities")).json()["groupRoles"].toArray())
            if (v["chatId"].toInteger() == launch && v["userId"].toInteger() == danId)
                danRole = v["role"].toString();
        QCOMPARE(danRole, QString("Owner"));
        // The invite code still lets someone in.
        QCOMPARE(bob.call("POST", u("api/chats/join"), QJsonDocument(QJsonObject{{"code", code}}).toJson()).status, 200);
        // dan, the agent and now bob.
        QCOMPARE(s->chat(launch, danId)["members"].toArray().size(), 3);
        // The agent's turn is not started by a note.
        QVERIFY(danWs.ofType("claudeStatus").isEmpty());
    }

    // The last person to leave deletes the group for everyone, the agent included;
    // a plain member's leave names no new owner.
    void lastPersonLeavingDeletesTheGroup()
    {
        const qint64 launch = 10004;
        Http dan;
        dan.token = s->tokenFor(4);
        // dan does not own this group, so his leave changes no role.
        QCOMPARE(dan.call("DELETE", u(QString("api/chats/%1").arg(launch))).status, 200);
        QStringList notes;
        for (const QJsonValue &m : ann.call("GET", u(QString("api/chats/%1/messages").arg(launch))).json()["messages"].toArray())
            if (m["meta"].toObject()["sys"].toBool())
                notes << m["text"].toString();
        // Comparing the whole list also proves that no note about a new owner was written.
        QCOMPARE(notes, QStringList{"dan left the conversation"});
        // Only ann and the agent are left, and the agent does not count as a person who could keep
        // the group going.
        QCOMPARE(ann.call("DELETE", u(QString("api/chats/%1").arg(launch))).status, 200);
        QVERIFY(s->chat(launch, 1).isEmpty());
        // User 5 is the agent, whose view must be empty as well.
        QVERIFY(s->chat(launch, 5).isEmpty());
        // A manager's removal of someone else is said in the group too.
        QCOMPARE(ann.call("DELETE", u("api/chats/10003/members/3")).status, 200);
        // History comes oldest first, so the note just written is the last entry.
        const QJsonArray team = bob.call("GET", u("api/chats/10003/messages")).json()["messages"].toArray();
        QCOMPARE(team.last()["text"].toString(), QString("ann removed cleo"));
        QVERIFY(team.last()["meta"].toObject()["sys"].toBool());
    }

    // Follows the code through its life: seeded, replaced, used, withdrawn. The seeded code stops
    // working as soon as the POST makes another.
    void invitesAndJoin()
    {
        QCOMPARE(ann.call("GET", u("api/chats/10003/invite")).json(), (QJsonObject{{"code", "TEAM2024"}}));
        const QString code = ann.call("POST", u("api/chats/10003/invite")).json()["code"].toString();
        QVERIFY(!code.isEmpty() && code != "TEAM2024");
        Http dan;
        dan.token = s->tokenFor(4);
        QCOMPARE(dan.call("POST", u("api/chats/join"), json({{"code", "TEAM2024"}})).status, 404);
        // Joining answers with the conversation, so its id confirms which group the code led to.
        QCOMPARE(dan.call("POST", u("api/chats/join"), json({{"code", code}})).json()["id"].toInteger(), 10003);
        QCOMPARE(ann.call("DELETE", u("api/chats/10003/invite")).json(), QJsonObject());
        // Having no invite is a normal answer with an empty object, not an error.
        QCOMPARE(ann.call("GET", u("api/chats/10003/invite")).json(), QJsonObject());
    }

    // Uses the Team group, where ann and cleo each write a message and bob acts as Admin. Editing
    // belongs to the sender alone, while an Admin may still delete another's message.
    void messageRights()
    {
        const qint64 mine = ann.call("POST", u("api/chats/10003/messages"), R"({"text":"ann's"})").json()["id"].toInteger();
        const qint64 cleos = cleo.call("POST", u("api/chats/10003/messages"), R"({"text":"cleo's"})").json()["id"].toInteger();
        QCOMPARE(bob.call("PATCH", u(QString("api/messages/%1").arg(mine)), R"({"text":"no"})").status, 403);
        const QJsonObject edited = ann.call("PATCH", u(QString("api/messages/%1").arg(mine)), R"({"text":"edited"})").json();
        QCOMPARE(edited["text"].toString(), QString("edited"));
        // The mark is set by the edit and lets a client show that the text was changed.
        QVERIFY(edited.contains("editedAt"));
        // cleo is a plain member and did not write this message, so neither ground for deleting
        // applies.
        QCOMPARE(cleo.call("DELETE", u(QString("api/messages/%1").arg(mine))).status, 403);
        QCOMPARE(bob.call("DELETE", u(QString("api/messages/%1").arg(cleos))).status, 200); // an Admin may
        // Deleting twice is an error the second time, with the message's own text and not the
        // conversation's.
        QCOMPARE(bob.call("DELETE", u(QString("api/messages/%1").arg(cleos))).errorText(), QString("no such message"));

        // A reply carries its snippet; a forward keeps the first sender.
        const QJsonObject reply = bob.call("POST", u("api/chats/10003/messages"), json({{"text", "re"}, {"replyTo", mine}})).json();
        // The snippet shows the text after the edit above, not the one first sent.
        QCOMPARE(reply["replyTo"].toObject()["text"].toString(), QString("edited"));
        const qint64 fwd = ann.call("POST", u("api/chats/10002/forward"), json({{"messageId", reply["id"]}})).json()["id"].toInteger();
        // bob's reply goes to the direct conversation through ann and back through bob; the origin
        // stays bob and does not become ann, who made the first forward.
        const QJsonObject again = bob.call("POST", u("api/chats/10003/forward"), json({{"messageId", fwd}})).json();
        QCOMPARE(again["forwardedFrom"].toObject(), (QJsonObject{{"senderId", 2}, {"senderName", "bob"}}));

        // Pin and unpin answer with the conversation.
        QCOMPARE(ann.call("POST", u(QString("api/messages/%1/pin").arg(mine))).json()["pinnedMessage"].toObject()["id"].toInteger(), mine);
        // Without a pin the key is absent altogether, so clients test for the key and not for
        // null.
        QVERIFY(!ann.call("POST", u(QString("api/messages/%1/unpin").arg(mine))).json().contains("pinnedMessage"));
    }

    void profileTakesExactlyOneBody_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::newRow("name") << QByteArray(R"({"username":"annie"})") << 200;
        // Empty strings are valid values: what is required is that both keys are there.
        QTest::newRow("skills") << QByteArray(R"({"competence":"","experience":""})") << 200;
        QTest::newRow("contact") << QByteArray(R"({"email":"a@b","phone":"1"})") << 200;
        // Coordinates may be whole or fractional numbers.
        QTest::newRow("address") << QByteArray(R"({"address":"x","lat":1.5,"lon":2})") << 200;
        // Each key is known, but they belong to two different bodies.
        QTest::newRow("two bodies") << QByteArray(R"({"username":"x","email":"a"})") << 400;
        QTest::newRow("half a body") << QByteArray(R"({"email":"a"})") << 400;
        QTest::newRow("empty") << QByteArray("{}") << 400;
        // Names are compared without regard to case, so "BOB" collides with bob.
        QTest::newRow("taken name") << QByteArray(R"({"username":"BOB"})") << 409;
    }
    // Each row meets a new server, so a rename that succeeds in one row is not seen by the next.
    void profileTakesExactlyOneBody()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QCOMPARE(ann.call("PATCH", u("api/me"), body).status, status);
    }

    // The socket opened first collects events for the whole test, so the counts given to waitFor()
    // are running totals: 1, 2 and 3 transcripts by the end.
    void mediaAndAvatars()
    {
        Ws ws;
        QVERIFY(ws.open(s->wsUrl(ann.token)));
        QNetworkAccessManager nam;
        // Posts raw bytes as ann and waits up to 5 s. If no answer comes, the status attribute is
        // missing and reads as 0, so the caller's comparison fails instead of hanging.
        auto upload = [&](const QString &path, const QByteArray &bytes) {
            QNetworkRequest req(u(path));
            req.setRawHeader("Authorization", "Bearer " + ann.token.toLatin1());
            req.setHeader(QNetworkRequest::ContentTypeHeader, "application/octet-stream");
            QNetworkReply *r = nam.post(req, bytes);
            (void)QTest::qWaitFor([r] { return r->isFinished(); }, 5000);
            // Status and body are copied out before the reply is deleted.
            Reply out{r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), r->readAll()};
            delete r;
            return out;
        };
        const QByteArray image = png(40, 30);
        const QJsonObject m = upload("api/chats/10002/media?kind=image&ext=png&w=40&h=30", image).json();
        const QJsonObject media = m["media"].toObject();
        QCOMPARE(media["kind"].toString(), QString("image"));
        QCOMPARE(media["width"].toInteger(), 40);
        // The stored name is 32 hex digits plus the extension asked for; nothing of the sender's
        // own file name is in it.
        QVERIFY(QRegularExpression("^/media/[0-9a-f]{32}\\.png$").match(media["url"].toString()).hasMatch());
        // Served without a token, whole and by range.
        const Reply whole = Http().call("GET", u(media["url"].toString().mid(1)));
        // The bytes come back unchanged, so the server does not re-encode pictures.
        QCOMPARE(whole.body, image);
        QCOMPARE(whole.header("Content-Type"), QByteArray("image/png"));
        // Both ends of a range are included: bytes 2 to 5 are 4 bytes, hence mid(2, 4) below. The
        // body ends the answer, which is why endsWith() is enough.
        QByteArray got = rawExchange(s->port(), "GET " + media["url"].toString().toLatin1()
                                                    + " HTTP/1.1\r\nRange: bytes=2-5\r\nConnection: close\r\n\r\n");
        QVERIFY(got.startsWith("HTTP/1.1 206"));
        QVERIFY(got.endsWith(image.mid(2, 4)));
        QCOMPARE(Http().call("GET", u("media/../../etc/passwd")).status, 404);

        // The caption is the message's text, also for a file (whose sender puts its name
        // there); the attachment gets no name of its own. Bad kinds, extensions and empty
        // bodies are refused.
        const QJsonObject file = upload("api/chats/10002/media?kind=file&ext=pdf&caption=report.pdf", "%PDF").json();
        QCOMPARE(file["text"].toString(), QString("report.pdf"));
        QVERIFY(!file["media"].toObject().contains("name"));
        // The caption is percent-decoded. The bytes are a PNG sent as jpg, which is accepted: here
        // the extension is not held against the content.
        QCOMPARE(upload("api/chats/10002/media?kind=image&ext=jpg&caption=look%20here", image).json()["text"].toString(),
                 QString("look here"));
        QCOMPARE(upload("api/chats/10002/media?kind=sticker&ext=png", image).status, 400);
        // A dot inside the extension is refused, since the extension becomes part of the stored
        // name.
        QCOMPARE(upload("api/chats/10002/media?kind=image&ext=p.ng", image).status, 400);
        QCOMPARE(upload("api/chats/10002/media?kind=image&ext=png", {}).status, 400);

        // A voice message with an engine gets its transcript through "messageUpdated".
        const qint64 voice = upload("api/chats/10002/media?kind=audio&ext=m4a&engine=whisper", QByteArray(1234, 'a')).json()["id"].toInteger();
        QVERIFY(ws.waitFor("messageUpdated"));
        // The update carries the whole message, so its id can be matched with the upload.
        const QJsonObject updated = ws.ofType("messageUpdated").last()["message"].toObject();
        QCOMPARE(updated["id"].toInteger(), voice);
        QCOMPARE(updated["transcript"].toString(), QString("Transcript of a 1234-byte voice message"));

        // What follows an upload is controllable: a given text, an empty one, or none at all.
        s->setTranscription({QStringLiteral("text"), QStringLiteral("hallo"), 0});
        const qint64 given = upload("api/chats/10002/media?kind=audio&ext=m4a&engine=whisper", QByteArray(10, 'a')).json()["id"].toInteger();
        // The first transcript already counted as one, so this one is the second.
        QVERIFY(ws.waitFor("messageUpdated", 2));
        QCOMPARE(ws.ofType("messageUpdated").last()["message"].toObject()["id"].toInteger(), given);
        QCOMPARE(ws.ofType("messageUpdated").last()["message"].toObject()["transcript"].toString(), QString("hallo"));
        s->setTranscription({QStringLiteral("empty"), {}, 0});
        upload("api/chats/10002/media?kind=audio&ext=m4a&engine=whisper", QByteArray(10, 'a'));
        QVERIFY(ws.waitFor("messageUpdated", 3));
        // An empty transcript is still announced: a client can tell "nothing was said" from "not
        // ready yet".
        QCOMPARE(ws.ofType("messageUpdated").last()["message"].toObject()["transcript"].toString(), QString(""));
        s->setTranscription({QStringLiteral("never"), {}, 0});
        upload("api/chats/10002/media?kind=audio&ext=m4a&engine=whisper", QByteArray(10, 'a'));
        // Nothing can be awaited here, so the test gives an unwanted event 100 ms to show up and
        // then finds the total still at 3.
        QTest::qWait(100);
        QCOMPARE(ws.ofType("messageUpdated").size(), 3);
        s->setTranscription({});

        // Albums refer to stored blobs.
        const QString blob = upload("api/chats/10002/blob?kind=image&ext=png", image).json()["file"].toString();
        // A blob is only stored by its upload; the album message then names it by the returned
        // "file" value. One blob may appear twice.
        const QJsonObject album = ann.call("POST", u("api/chats/10002/album"),
                                           json({{"caption", "two"}, {"items", QJsonArray{QJsonObject{{"file", blob}, {"kind", "image"}},
                                                                                        QJsonObject{{"file", blob}, {"kind", "image"}}}}}))
                                      .json();
        QCOMPARE(album["album"].toArray().size(), 2);
        QCOMPARE(album["text"].toString(), QString("two"));
        // A file entry keeps the name it was sent with; an empty name is none.
        const QJsonObject files = ann.call("POST", u("api/chats/10002/album"),
                                           json({{"items", QJsonArray{QJsonObject{{"file", blob}, {"kind", "file"}, {"name", "Report.PDF"}},
                                                                      QJsonObject{{"file", blob}, {"kind", "file"}, {"name", ""}}}}}))
                                      .json();
        QCOMPARE(files["album"].toArray()[0].toObject()["name"].toString(), QString("Report.PDF"));
        QVERIFY(!files["album"].toArray()[1].toObject().contains("name"));
        // Without a caption the album's text is empty.
        QCOMPARE(files["text"].toString(), QString(""));

        // Avatars: images only, avatarAt rises, "userUpdated" goes out.
        QCOMPARE(upload("api/me/avatar", "not an image").status, 400);
        const qint64 first = upload("api/me/avatar", image).json()["avatarAt"].toInteger();
        const qint64 second = upload("api/me/avatar", image).json()["avatarAt"].toInteger();
        // The two uploads follow at once, yet the value must still grow, because it serves as the
        // version in the avatar's address.
        QVERIFY(second > first);
        QVERIFY(ws.waitFor("userUpdated"));
        QCOMPARE(Http().call("GET", u(QString("api/users/1/avatar?v=%1").arg(second))).body, image);
    }

    // Starts its own server, because the quota must be in the options before construction.
    void mediaQuota()
    {
        LocalServer::Options o = demo();
        o.mediaQuotaBytes = 200000; // the demo's pictures are already in
        LocalServer small(o);
        QCOMPARE(small.start("127.0.0.1"), QString());
        Http h;
        h.token = small.tokenFor(1);
        QNetworkAccessManager nam;
        QNetworkRequest req(small.baseUrl().resolved(QUrl("api/chats/10002/blob?kind=file&ext=bin")));
        req.setRawHeader("Authorization", "Bearer " + h.token.toLatin1());
        req.setHeader(QNetworkRequest::ContentTypeHeader, "application/octet-stream");
        // 300000 bytes exceed the quota of 200000 on their own, so the refusal does not hang on
        // the size of the seeded pictures.
        QNetworkReply *r = nam.post(req, QByteArray(300000, 'x'));
        // Waits by running the event loop, which the reply needs to make progress.
        QTRY_VERIFY(r->isFinished());
        QCOMPARE(r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 507);
        delete r;
    }
};

// No GUI application is created: QImage encodes without one. The moc include below is needed
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestLocalServerConversations)
#include "tst_localserver_conversations.moc"
