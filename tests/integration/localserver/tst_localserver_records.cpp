// The local server's replies and events read with the app's own wire records: a
// shape fault on either side shows here (the server itself never uses these records).
#include "LocalServer.h"
#include "LsClient.h"
#include "models/Models.h"

#include <QtTest>

using namespace ls;

// Runs a local server inside the test process, calls it over HTTP and a WebSocket, and feeds the
// raw bytes to the app's own decoders. Reply checks go through one template helper that turns a
// decode exception into a false result plus a reason text. Each test starts its own server and
// takes tokens either from a login reply or straight from the server object. The event test first
// collects frames while it triggers actions, then decodes what arrived and checks that the
// expected event types are among them.
class TestLocalServerRecords : public QObject {
    Q_OBJECT

    template<class T>
    static bool decodes(const QByteArray &body, QString *why)
    {
        // The decoded value is thrown away, as only success matters here. On failure the reason
        // gets the first 300 bytes of the body, which keeps a long reply from flooding the test
        // log; on success the reason text is left untouched.
        try {
            (void)Json::decode<T>(body);
            return true;
        } catch (const Json::DecodeError &e) {
            *why = e.message() + QStringLiteral(" in ") + QString::fromUtf8(body.left(300));
            return false;
        }
    }

private slots:
    void demoRepliesDecode()
    {
        LocalServer::Options o;
        o.demo = true;
        o.timeScale = 0;
        o.tls = true;
        LocalServer s(o);
        QCOMPARE(s.start("127.0.0.1"), QString());
        Http ann;
        const QUrl base = s.baseUrl();
        const Reply login = ann.call("POST", base.resolved(QUrl("api/login")), R"({"username":"ann"})");
        QString why;
        QVERIFY2(decodes<LoginResponse>(login.body, &why), qPrintable(why));
        // Later calls through this client act as ann, so the token has to be set before the
        // bootstrap request.
        ann.token = login.json().value("token").toString();

        const QByteArray boot = ann.call("GET", base.resolved(QUrl("api/bootstrap"))).body;
        QVERIFY2(decodes<BootstrapResponse>(boot, &why), qPrintable(why));
        // Decodes the same bytes a second time because the helper returns only a bool, and the
        // chat ids are needed below. The check above has already shown that this does not throw.
        const BootstrapResponse b = Json::decode<BootstrapResponse>(boot);
        // Ties the test to the demo data: adding or removing a demo chat for ann changes this
        // count. It also keeps the loop below from passing on an empty list.
        QCOMPARE(b.chats.size(), 7);
        for (const ChatSummary &c : b.chats) {
            const QByteArray page = ann.call("GET", base.resolved(QUrl(QString("api/chats/%1/messages?limit=200").arg(c.id)))).body;
            QVERIFY2(decodes<MessagesResponse>(page, &why), qPrintable(why));
        }
        // Each instance of the helper has the same signature whatever its record type, so plain
        // function pointers let one loop cover different records. The ids in the paths belong to
        // the demo data.
        const struct {
            const char *path;
            bool (*check)(const QByteArray &, QString *);
        } reads[] = {
            {"api/builds", &decodes<BuildsResponse>},
            {"api/claude/status/10006", &decodes<ClaudeStatusResponse>},
            {"api/chats/10003/invite", &decodes<InviteResponse>},
            {"api/communities", &decodes<GroupRolesResponse>},
            {"api/chats/10002/typing?device=x", &decodes<TypingResponse>},
            {"api/users/2/client", &decodes<UserClient>},
            {"api/claude/host", &decodes<ClaudeHost>},
        };
        for (const auto &r : reads)
            QVERIFY2(r.check(ann.call("GET", base.resolved(QUrl(r.path))).body, &why), qPrintable(r.path + (": " + why)));
        const QByteArray servers = ann.call("POST", base.resolved(QUrl("api/servers")), json({{"url", "http://x:1"}})).body;
        QVERIFY2(decodes<LinkedServersResponse>(servers, &why), qPrintable(why));
    }

    // Without demo data and before a status is set (also from a data file saved without
    // one), the host status still carries "online", so the app can read it.
    void hostStatusDecodesBeforeOneIsSet()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("state.json");
        {   // a data file saved by a server whose state holds no host status
            // The inner scope destroys this server before the file is edited and before another
            // server opens it.
            LocalServer::Options o;
            o.dataFile = file;
            LocalServer s(o);
            QCOMPARE(s.start("127.0.0.1"), QString());
            s.addUser("ann");
            QVERIFY(s.save());
        }
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QJsonObject root = QJsonDocument::fromJson(f.readAll()).object();
        f.close();
        QJsonObject state = root.value("state").toObject();
        // Removing an absent key does nothing and reports nothing, so without this check a renamed
        // key would leave the file unchanged and the test would no longer cover the case.
        QVERIFY(state.contains("claudeHost"));
        state.remove("claudeHost");
        // The state object taken from the root is a copy, so the edited one has to be put back.
        root.insert("state", state);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QJsonDocument(root).toJson());
        f.close();

        // The first pass runs without a data file, the second with the edited one.
        for (const QString &data : {QString(), file}) {
            LocalServer::Options o;
            o.timeScale = 0;
            o.dataFile = data;
            LocalServer s(o);
            QCOMPARE(s.start("127.0.0.1"), QString());
            Http ann;
            // The first pass has to add ann itself. The second relies on the user saved in the
            // file having id 1.
            ann.token = s.tokenFor(data.isEmpty() ? s.addUser("ann") : 1);
            const QByteArray body = ann.call("GET", s.baseUrl().resolved(QUrl("api/claude/host"))).body;
            QString why;
            QVERIFY2(decodes<ClaudeHost>(body, &why), qPrintable(why));
            // A missing key would give an undefined value, which is not equal to false, so this
            // demands that the field is really sent.
            QCOMPARE(QJsonDocument::fromJson(body).object().value("online"), QJsonValue(false));
        }
    }

    void everyEventDecodes()
    {
        LocalServer::Options o;
        o.demo = true;
        o.timeScale = 0;
        LocalServer s(o);
        QCOMPARE(s.start("127.0.0.1"), QString());
        // Declared before the socket so that it outlives it, since the handler writes to it by
        // reference.
        QList<QByteArray> frames;
        QWebSocket ws;
        // Connected before the socket opens, so that frames sent right after the handshake are
        // caught too.
        connect(&ws, &QWebSocket::textMessageReceived, this, [&](const QString &t) { frames << t.toUtf8(); });
        QSignalSpy connected(&ws, &QWebSocket::connected);
        ws.open(s.wsUrl(s.tokenFor(1)));
        // The actions below must wait for the connection, or their events could be sent before
        // this socket listens.
        QVERIFY(connected.wait(5000));

        Http a, b;
        const QUrl base = s.baseUrl();
        a.token = s.tokenFor(1);
        b.token = s.tokenFor(2);
        // The edit, the delete and the read mark below all use this id; the read mark comes after
        // the message is deleted.
        const qint64 id = a.call("POST", base.resolved(QUrl("api/chats/10002/messages")), R"({"text":"x"})").json()["id"].toInteger();
        a.call("PATCH", base.resolved(QUrl(QString("api/messages/%1").arg(id))), R"({"text":"y"})");
        a.call("DELETE", base.resolved(QUrl(QString("api/messages/%1").arg(id))));
        b.call("POST", base.resolved(QUrl("api/chats/10002/typing")), R"({"device":"D"})");
        b.call("POST", base.resolved(QUrl("api/chats/10002/read")), json({{"messageId", id}}));
        // User 2 is made a member, and the new chat's id is kept so that the same chat can be
        // deleted next.
        const qint64 g = a.call("POST", base.resolved(QUrl("api/chats")), json({{"kind", "group"}, {"title", "G"}, {"memberIds", QJsonArray{2}}}))
                             .json()["id"].toInteger();
        a.call("DELETE", base.resolved(QUrl(QString("api/chats/%1").arg(g))));
        Http().call("POST", base.resolved(QUrl("api/login")), R"({"username":"zoe"})");
        b.call("PATCH", base.resolved(QUrl("api/me")), R"({"address":"Main St 1","lat":1.5})");
        // A second user's connection, for the presence event. It is not waited for here: it
        // completes while the event loop runs below, and the socket stays open until the test
        // ends.
        QWebSocket cleo;
        cleo.open(s.wsUrl(s.tokenFor(3)));
        // Created before the message is posted, so the signal cannot be missed.
        QSignalSpy finished(&s, &LocalServer::turnFinished);
        a.call("POST", base.resolved(QUrl("api/chats/10006/messages")), R"({"text":"deploy it"})");
        // Runs the event loop until the turn has finished, which also lets frames still on their
        // way reach the list.
        QTRY_COMPARE(finished.count(), 1);

        QSet<QString> types;
        for (const QByteArray &f : frames) {
            // An empty result means the frame could not be read as an event; the raw frame is then
            // printed as the failure text.
            const std::optional<WsEvent> e = WsEvent::fromFrame(f);
            QVERIFY2(e, f.constData());
            QVERIFY2(e->hasNeededFields(), f.constData());
            types.insert(e->type);
        }
        // The loop above checks only what arrived, so an event that was never sent would go
        // unnoticed without this list. Further types are allowed.
        for (const char *t : {"message", "messageEdited", "messageDeleted", "typing", "read", "chatCreated", "chatRemoved",
                              "userJoined", "userUpdated", "presence", "presenceSnapshot", "buildStatus", "claudeStatus",
                              "messageUpdated"})
            QVERIFY2(types.contains(t), t);
    }
};

// Gives the test a core application, whose event loop the sockets need, without requiring a
// display.
QTEST_GUILESS_MAIN(TestLocalServerRecords)
#include "tst_localserver_records.moc"
