// The local server's realtime side over loopback: WebSocket events and frames, the
// frame layer's errors and faults, the control channel and the simulated agent turns.
#include "LocalServer.h"
#include "LsClient.h"

#include <QtTest>

using namespace ls;

namespace {

// Marks a chat message as control traffic: requests and replies both start with it, and "kind"
// inside the JSON after it tells them apart. The literal is split because a hex escape takes in
// each hex digit that follows, so "\x02CCCTL" written in one piece would swallow the C's.
const QString kCtl = QStringLiteral("\x02" "CCCTL");

// Options shared by the tests: the demo data and a time scale of 0, which runs the server's
// simulated steps without their pauses. Tests that need more, such as a frame limit or the control
// routes, copy the result and change it before building their server.
LocalServer::Options demo()
{
    LocalServer::Options o;
    o.demo = true;
    o.timeScale = 0;
    return o;
}

// Paths are written without a leading slash, as the base URL already ends in one.
QUrl url(const LocalServer &s, const QString &path) { return s.baseUrl().resolved(QUrl(path)); }

// Opens a raw WebSocket (handshake by hand) so tests can send frames a library would refuse.
QByteArray rawWsHandshake(QTcpSocket &sock, quint16 port, const QString &token)
{
    // The token goes into the request line unescaped, so it must consist of characters a URL can
    // carry as they are. On a timeout the result is whatever arrived so far, possibly nothing,
    // which is why the caller checks the status line itself.
    sock.connectToHost(QHostAddress::LocalHost, port);
    sock.waitForConnected(3000);
    sock.write("GET /ws?token=" + token.toLatin1() + " HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
               "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
    QByteArray got;
    (void)QTest::qWaitFor([&] {
        // The short blocking wait sits inside qWaitFor, which runs the event loop between
        // attempts; a server object working on this same thread gets its turn there to accept and
        // answer.
        sock.waitForReadyRead(50);
        got += sock.readAll();
        return got.contains("\r\n\r\n");
    }, 3000);
    return got;
}

// Reads frames until a close frame arrives; returns its code (0: none).
int readCloseCode(QTcpSocket &sock)
{
    // Collects bytes across polls, since one read may hold several frames or only part of one.
    // Each round parses as many whole frames as the buffer has and leaves the rest for the next.
    QByteArray buf;
    int code = 0;
    (void)QTest::qWaitFor([&] {
        sock.waitForReadyRead(50);
        buf += sock.readAll();
        while (buf.size() >= 2) {
            // The low four bits of the first byte are the opcode; the top bit only says whether
            // the message ends here.
            const int op = quint8(buf[0]) & 0x0F;
            // Drops the mask bit. Frames from a server are unmasked, so the payload follows the
            // length directly and no key has to be skipped.
            const int len = quint8(buf[1]) & 0x7F;
            int header = 2;
            qint64 n = len;
            // A length of 126 means the real one follows in two bytes, high byte first: 01 2C
            // gives 1 * 256 + 44 = 300, with a header of 4 bytes. The eight-byte form (127) is not
            // decoded, so frames read here must stay below 65536 bytes.
            if (len == 126) {
                if (buf.size() < 4)
                    return false;
                n = (quint8(buf[2]) << 8) | quint8(buf[3]);
                header = 4;
            }
            // Nothing is removed from a frame that is still incomplete; it is parsed again from
            // its first byte once more data is there.
            if (buf.size() < header + n)
                return false;
            if (op == 8) {
                // A close payload starts with its code in two bytes, high byte first: 03 EA is
                // 1002.
                code = (quint8(buf[header]) << 8) | quint8(buf[header + 1]);
                return true;
            }
            // Other frames, such as events or the pong to a test's ping, are skipped so that the
            // next frame starts at index 0.
            buf.remove(0, header + n);
        }
        // Ends the wait when the peer has gone without a close frame; the code then stays 0, which
        // matches none of the expected codes.
        return sock.state() != QAbstractSocket::ConnectedState;
    }, 5000);
    return code;
}

// Builds one client frame byte by byte. firstByte holds the final flag and the opcode: 0x81 is a
// complete text frame, 0x01 the first fragment of a text, 0x80 its last continuation. Payloads may
// have up to 65535 bytes, as only the two shorter length forms are written. With mask false it
// makes a frame a server has to refuse.
QByteArray maskedFrame(int firstByte, const QByteArray &payload, bool mask = true)
{
    QByteArray f;
    f.append(char(firstByte));
    // A fixed key keeps the frames identical from run to run; the protocol only needs the key to
    // travel with the frame.
    const QByteArray key("\x11\x22\x33\x44", 4);
    if (payload.size() < 126) {
        // The top bit announces the mask and the other seven hold the length: a 2-byte payload
        // gives 0x82 masked and 0x02 unmasked.
        f.append(char((mask ? 0x80 : 0) | payload.size()));
    } else {
        f.append(char((mask ? 0x80 : 0) | 126));
        // Length in two bytes, high byte first: 300 becomes 01 2C.
        f.append(char(payload.size() >> 8));
        f.append(char(payload.size() & 0xFF));
    }
    if (!mask)
        return f + payload;
    f += key;
    // Each byte is XORed with the key byte at its position modulo 4; the receiver undoes it by
    // applying the same key again.
    for (int i = 0; i < payload.size(); ++i)
        f.append(char(payload[i] ^ key[i % 4]));
    return f;
}

// Finds the reply to one control request by scanning the messages of the chat that carried it. The
// first match wins, so an id must not be used twice on one server. An empty object means no reply,
// which tests for silence rely on.
QJsonObject controlReply(const LocalServer &s, qint64 chatId, const QString &id)
{
    const QJsonArray msgs = s.messages(chatId);
    for (const QJsonValue &v : msgs) {
        const QString text = v.toObject().value("text").toString();
        if (!text.startsWith(kCtl))
            continue;
        // Text that is no JSON object parses to an empty one and fails the comparison below, so
        // malformed control messages are passed over.
        const QJsonObject o = QJsonDocument::fromJson(text.mid(kCtl.size()).toUtf8()).object();
        // The id alone is not enough: the request sits in the same chat with the same prefix and
        // id, but with kind "q".
        if (o.value("kind") == "r" && o.value("id") == id)
            return o;
    }
    return {};
}

} // namespace

// Each test starts its own server on the demo data, so tests share no state and can run alone or
// in any order. Ws clients collect the events pushed to a user, Http makes REST calls, and the
// LocalServer object is used directly to post, change modes and read logs. Clients are declared
// after the server they connect to and are therefore destroyed before it. Users 1, 2 and 3 are
// ann, bob and cleo; 10002 is a chat ann and bob share, and agent turns run in 10006 and 10007.
class TestLocalServerRealtime : public QObject {
    Q_OBJECT

private slots:
    void typingReadAndPresence()
    {
        LocalServer s(demo());
        QCOMPARE(s.start("127.0.0.1"), QString());
        const QString annToken = s.tokenFor(1), bobToken = s.tokenFor(2);
        Ws ann, bob;
        // Built by hand instead of with wsUrl() to add the device and app parameters. The escaped
        // app value decodes to "1.0 (1)", which the client record must show further down.
        QVERIFY(ann.open(QUrl(s.baseUrl().toString().replace("http", "ws") + "ws?token=" + annToken
                              + "&device=Mac&app=1.0%20(1)")));
        QVERIFY(bob.open(s.wsUrl(bobToken)));
        QVERIFY(ann.waitFor("presenceSnapshot"));
        // The snapshot counts the receiver too: ann finds her own id in it.
        QVERIFY(ann.ofType("presenceSnapshot").first().value("onlineIds").toArray().contains(1));

        // A bad token gets HTTP 401 and no upgrade.
        Ws intruder;
        QVERIFY(!intruder.open(s.wsUrl("nope")));
        // The refused handshake is logged like any other request, so its status can be read there
        // even though the client only sees a failed open.
        QCOMPARE(s.requestLog().last().status, 401);

        // A frame that is no JSON is ignored; the socket stays usable.
        bob.socket.sendTextMessage("{not json");
        // Sent on the same socket right after the bad frame: ann getting this event proves that
        // the socket survived.
        bob.send({{"type", "typing"}, {"chatId", 10002}});
        QVERIFY(ann.waitFor("typing"));
        const QJsonObject typing = ann.ofType("typing").first();
        QCOMPARE(typing.value("user").toObject().value("id").toInteger(), 2);
        QCOMPARE(typing.value("user").toObject().value("username").toString(), QString("bob"));
        QVERIFY(!typing.contains("device"));
        // Checked only after ann has the event, since an empty list proves nothing before the
        // server has handled the frame.
        QVERIFY(bob.ofType("typing").isEmpty());

        // REST typing reaches every member socket with its device.
        Http h;
        h.token = bobToken;
        QCOMPARE(h.call("POST", url(s, "api/chats/10002/typing"), R"({"device":"D1"})").status, 200);
        // The 2 is a total: ann still holds the typing event that came from bob's frame.
        QVERIFY(ann.waitFor("typing", 2));
        // Unlike the frame, a REST call has no socket that could be left out as the sender, so bob
        // gets his own event. The device in it lets a client recognise its own typing.
        QVERIFY(bob.waitFor("typing"));
        QCOMPARE(bob.ofType("typing").first().value("device").toString(), QString("D1"));
        const QJsonArray typers = h.call("GET", url(s, "api/chats/10002/typing?device=other")).json()["typing"].toArray();
        // bob typed twice, by frame and by REST, yet is listed once. Asking as D1, the device that
        // typed, leaves him out.
        QCOMPARE(typers.size(), 1);
        QCOMPARE(h.call("GET", url(s, "api/chats/10002/typing?device=D1")).json()["typing"].toArray().size(), 0);

        // A read frame reaches the others with "at"; marks never move back.
        const qint64 m = s.messages(10002).last().toObject().value("id").toInteger();
        bob.send({{"type", "read"}, {"chatId", 10002}, {"messageId", m}});
        QVERIFY(ann.waitFor("read"));
        const QJsonObject read = ann.ofType("read").first();
        QCOMPARE(read.value("userId").toInteger(), 2);
        QCOMPARE(read.value("messageId").toInteger(), m);
        QVERIFY(read.contains("at"));
        QVERIFY(bob.ofType("read").isEmpty());
        // An older mark is not dropped silently: ann gets a second read event, but it repeats the
        // mark already reached, m and not m - 3.
        bob.send({{"type", "read"}, {"chatId", 10002}, {"messageId", m - 3}});
        QVERIFY(ann.waitFor("read", 2));
        QCOMPARE(ann.ofType("read").last().value("messageId").toInteger(), m);

        // The socket's device and app feed the client record.
        const QJsonObject client = h.call("GET", url(s, "api/users/1/client")).json();
        QCOMPARE(client.value("lastDevice").toString(), QString("Mac"));
        QCOMPARE(client.value("lastClient").toString(), QString("1.0 (1)"));
        QVERIFY(client.value("online").toBool());

        // cleo's first socket announces her; closing it says offline with lastSeen.
        auto cleoPresence = [&] {
            // Builds the list anew on each call so that QTRY_COMPARE can poll it, and keeps only
            // user 3, as presence events of other users may be among ann's events too.
            QList<QJsonObject> out;
            for (const QJsonObject &e : ann.ofType("presence"))
                if (e.value("userId").toInteger() == 3)
                    out << e;
            return out;
        };
        Ws cleo;
        QVERIFY(cleo.open(s.wsUrl(s.tokenFor(3))));
        QTRY_COMPARE(cleoPresence().size(), 1);
        QVERIFY(cleoPresence().last().value("online").toBool());
        cleo.socket.close();
        // The count grows from 1 to 2, so opening and closing give exactly one event each.
        QTRY_COMPARE(cleoPresence().size(), 2);
        QCOMPARE(cleoPresence().last().value("online").toBool(), false);
        QVERIFY(cleoPresence().last().contains("lastSeen"));
    }

    // Each event type, made through ordinary requests, reaches ann's socket.
    void everyEventType()
    {
        LocalServer s(demo());
        QCOMPARE(s.start("127.0.0.1"), QString());
        Ws ann;
        QVERIFY(ann.open(s.wsUrl(s.tokenFor(1))));
        Http a, b;
        a.token = s.tokenFor(1);
        b.token = s.tokenFor(2);
        // The requests run one after another without waiting for events; ann's client keeps what
        // arrives, and the loop at the end looks for each type.
        const qint64 id = a.call("POST", url(s, "api/chats/10002/messages"), R"({"text":"x"})").json()["id"].toInteger();
        a.call("PATCH", url(s, QString("api/messages/%1").arg(id)), R"({"text":"y"})");
        a.call("DELETE", url(s, QString("api/messages/%1").arg(id)));
        b.call("POST", url(s, "api/chats/10002/typing"), "{}");
        // The message was deleted just above; marking it as read must still produce a read event.
        b.call("POST", url(s, "api/chats/10002/read"), json({{"messageId", id}}));
        // The group exists only to be created, renamed and removed, which gives chatCreated,
        // chatUpdated and chatRemoved without touching the demo chats.
        const qint64 group = a.call("POST", url(s, "api/chats"), json({{"kind", "group"}, {"title", "G"}, {"memberIds", QJsonArray{2}}}))
                                 .json()["id"].toInteger();
        a.call("PATCH", url(s, QString("api/chats/%1").arg(group)), R"({"title":"G2"})");
        a.call("DELETE", url(s, QString("api/chats/%1").arg(group)));
        // Logging in needs no token, hence the bare client. This login is what yields userJoined.
        Http().call("POST", url(s, "api/login"), R"({"username":"zoe"})");
        b.call("PATCH", url(s, "api/me"), R"({"email":"b@example.com","phone":"1"})");
        // Opened after ann, so that ann sees cleo arrive as a presence event and not only in her
        // snapshot.
        Ws cleo;
        QVERIFY(cleo.open(s.wsUrl(s.tokenFor(3))));
        s.setBuild(10006, "building", 20, "Compiling");
        a.call("POST", url(s, "api/chats/10006/messages"), R"({"text":"hello agent"})"); // claudeStatus and messageUpdated
        for (const char *type : {"message", "messageEdited", "messageDeleted", "typing", "read", "chatCreated", "chatUpdated",
                                 "chatRemoved", "userJoined", "userUpdated", "presence", "presenceSnapshot", "buildStatus",
                                 "claudeStatus", "messageUpdated"})
            QVERIFY2(ann.waitFor(type), type);
    }

    void pongModesAndCloses()
    {
        LocalServer s(demo());
        QCOMPARE(s.start("127.0.0.1"), QString());
        Ws ann, bob;
        QVERIFY(ann.open(s.wsUrl(s.tokenFor(1))));
        QVERIFY(bob.open(s.wsUrl(s.tokenFor(2))));
        QSignalSpy pongs(&bob.socket, &QWebSocket::pong);

        s.setPongMode(LocalServer::PongMode::Withhold);
        bob.socket.ping("first");
        // A missing pong cannot be waited for; the note in the server's frame log shows that the
        // ping was received and deliberately left unanswered.
        QTRY_VERIFY(!s.frameLog().isEmpty() && s.frameLog().last().note == "pong withheld");
        QCOMPARE(s.frameLog().last().payload, QByteArray("first"));
        s.setPongMode(LocalServer::PongMode::Answer);
        bob.socket.ping("second");
        QVERIFY(pongs.wait(3000));
        // Exactly one pong, carrying "second": the withheld one is not sent later when answering
        // is switched back on.
        QCOMPARE(pongs.count(), 1);
        // The signal carries the elapsed time first and the payload second, hence index 1.
        QCOMPARE(pongs.first().at(1).toByteArray(), QByteArray("second"));

        // Closes both ways, with their codes in the log; a drop has no close frame.
        bob.socket.close(QWebSocketProtocol::CloseCodeGoingAway);
        QTRY_VERIFY([&] {
            // Kept in a local so that begin() and end() belong to the same container.
            const auto log = s.frameLog();
            return std::any_of(log.begin(), log.end(), [](const auto &e) { return e.dir == "in" && e.closeCode == 1001; });
        }());
        QSignalSpy annClosed(&ann.socket, &QWebSocket::disconnected);
        // The first argument is the user whose sockets are closed; code and reason must reach the
        // client unchanged.
        s.closeSockets(1, 4000, "bye");
        QTRY_COMPARE(annClosed.count(), 1);
        QCOMPARE(int(ann.socket.closeCode()), 4000);
        QCOMPARE(ann.socket.closeReason(), QString("bye"));

        Ws cleo;
        QVERIFY(cleo.open(s.wsUrl(s.tokenFor(3))));
        QSignalSpy cleoClosed(&cleo.socket, &QWebSocket::disconnected);
        s.dropSockets(3);
        QTRY_COMPARE(cleoClosed.count(), 1);
        // The client reports a disconnect for a drop as for a close, so only the log can show that
        // no close frame (opcode 8) went out to cleo.
        const auto frames = s.frameLog();
        QVERIFY(std::none_of(frames.begin(), frames.end(),
                             [](const auto &e) { return e.userId == 3 && e.dir == "out" && e.opcode == 8; }));

        // Refused upgrades answer with the scripted status.
        s.setRefuseUpgrades(503, R"({"error":"busy"})");
        Ws dan;
        // dan's token is valid, so the refusal comes from the scripted status alone.
        QVERIFY(!dan.open(s.wsUrl(s.tokenFor(4))));
        QCOMPARE(s.requestLog().last().status, 503);
    }

    void rawPushAndBinaryEvents()
    {
        LocalServer s(demo());
        QCOMPARE(s.start("127.0.0.1"), QString());
        Ws ann, bob;
        QVERIFY(ann.open(s.wsUrl(s.tokenFor(1))));
        QVERIFY(bob.open(s.wsUrl(s.tokenFor(2))));
        QList<QByteArray> binary;
        // Collects binary messages apart from the client's own event list, so the test can tell in
        // which form an event came.
        connect(&ann.socket, &QWebSocket::binaryMessageReceived, this, [&](const QByteArray &b) { binary << b; });
        s.pushRaw("{\"type\":\"raw\"}", 1, 1);
        QVERIFY(ann.waitFor("raw"));
        s.setEventsAsBinary(true);
        s.postMessage(10002, 2, "as binary");
        // Exactly one: the raw push before the switch came as text, and only the posted message
        // came as binary.
        QTRY_COMPARE(binary.size(), 1);
        QCOMPARE(QJsonDocument::fromJson(binary.first()).object().value("type").toString(), QString("message"));
        // The raw push was addressed to user 1, so bob must not have it.
        QVERIFY(bob.ofType("raw").isEmpty());
    }

    void frameErrorsCloseWithTheirCode_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<int>("code");
        // A client has to mask its frames; an unmasked one is a protocol error, 1002.
        QTest::newRow("unmasked") << maskedFrame(0x81, "{}", false) << 1002;
        // Opcode 3 is reserved by the protocol.
        QTest::newRow("unknown opcode") << maskedFrame(0x83, "x") << 1002;
        // C3 opens a two-byte sequence, but 28 is not a continuation byte, so the text is not
        // valid UTF-8. The frame itself is well formed, hence 1007 and not 1002.
        QTest::newRow("invalid UTF-8") << maskedFrame(0x81, "\xC3\x28") << 1007;
        // 300 bytes against the limit of 256 that the test sets.
        QTest::newRow("too big") << maskedFrame(0x82, QByteArray(300, 'x')) << 1009;
        // A continuation with no fragmented message open before it.
        QTest::newRow("continuation first") << maskedFrame(0x80, "x") << 1002;
        // Control frames may carry at most 125 bytes. The 200 here stay below the 256-byte limit,
        // so it is the ping rule that fails and not the size check.
        QTest::newRow("long ping") << maskedFrame(0x89, QByteArray(200, 'x')) << 1002;
        // The one valid sequence: a text in two fragments, with a ping between them, which the
        // protocol allows. The server must take it all without an error and answer the final
        // close, 03 E8, with the same code, 1000.
        QTest::newRow("fragments with a ping between")
            << maskedFrame(0x01, "{\"type\":") + maskedFrame(0x89, "p") + maskedFrame(0x80, "\"x\"}") + maskedFrame(0x88, "\x03\xE8")
            << 1000;
    }
    void frameErrorsCloseWithTheirCode()
    {
        QFETCH(QByteArray, frame);
        QFETCH(int, code);
        LocalServer::Options o = demo();
        // Small enough to exceed with a short payload, yet above the 200 bytes of the long ping,
        // so each row meets only its own error.
        o.maxFrameBytes = 256;
        LocalServer s(o);
        QCOMPARE(s.start("127.0.0.1"), QString());
        QTcpSocket sock;
        QVERIFY(rawWsHandshake(sock, s.port(), s.tokenFor(1)).startsWith("HTTP/1.1 101"));
        sock.write(frame);
        QCOMPARE(readCloseCode(sock), code);
        // A bad frame may cost its sender the socket but not the server: an ordinary request must
        // still succeed.
        Http h;
        h.token = s.tokenFor(1);
        QCOMPARE(h.call("GET", url(s, "api/bootstrap")).status, 200);
    }

    void upgradeErrors()
    {
        LocalServer s(demo());
        QCOMPARE(s.start("127.0.0.1"), QString());
        // Written by hand, as QWebSocket offers version 13 itself. The 426 answer has to name the
        // version the server does speak.
        const QByteArray v12 = "GET /ws?token=" + s.tokenFor(1).toLatin1()
                               + " HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                 "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 12\r\n\r\n";
        const QByteArray got = rawExchange(s.port(), v12, 2000);
        QVERIFY(got.startsWith("HTTP/1.1 426"));
        QVERIFY(got.contains("Sec-WebSocket-Version: 13"));
    }

    void controlChannel()
    {
        LocalServer s(demo());
        QCOMPARE(s.start("127.0.0.1"), QString());
        int n = 0;
        // Sends one control request as user 1 into the carrier chat and returns its reply, or an
        // empty object if none came within waitMs. "chatId" in the request names the conversation
        // it is about, which may differ from the carrier.
        auto ask = [&](QJsonObject req, qint64 carrier = 10001, int waitMs = 2000) {
            // The counter is padded to 12 digits, so the first id ends in 000000000001. Each call
            // gets a new one, as controlReply() takes the first match.
            const QString id = QString("8F0C2B1E-0000-4000-8000-%1").arg(++n, 12, 10, QChar('0'));
            req.insert("id", id);
            req.insert("kind", "q");
            req.insert("path", "");
            // Set up before posting, so that a reply sent straight away is not missed. The result
            // comes from the chat and not from the signal, so the outcome of wait() can be
            // ignored.
            QSignalSpy replied(&s, &LocalServer::controlReplied);
            s.postMessage(carrier, 1, kCtl + QString::fromUtf8(json(req)));
            replied.wait(waitMs);
            return controlReply(s, carrier, id);
        };
        const QJsonObject set = ask({{"op", "seteffort"}, {"effort", "high"}, {"chatId", 10006}});
        // Compares the whole object: a successful set returns id, kind and ok and nothing else.
        // The extra parentheses keep the macro from splitting the braces at their commas.
        QCOMPARE(set, (QJsonObject{{"id", set.value("id")}, {"kind", "r"}, {"ok", true}}));
        QCOMPARE(s.messages(10001).last().toObject().value("senderId").toInteger(), 6);
        QVERIFY(s.messages(10001).last().toObject().value("text").toString().contains("\\/") == false);

        const QJsonObject prefs = ask({{"op", "getprefs"}, {"chatId", 10006}});
        QCOMPARE(prefs.value("ok").toBool(), true);
        // The value set by the request above, which shows that preferences are kept per
        // conversation between requests.
        QCOMPARE(prefs.value("effort").toString(), QString("high"));
        QCOMPARE(prefs.value("perm").toString(), QString("ask"));
        QCOMPARE(prefs.value("model").toString(), QString(""));
        QCOMPARE(prefs.value("chrome").toBool(), true);
        QCOMPARE(prefs.value("workdir").toString(), QString("~/projects/webshop"));
        QCOMPARE(prefs.value("chromeUsed").toBool(), false);
        QCOMPARE(prefs.value("screenshotUsed").toBool(), false);
        QCOMPARE(ask({{"op", "models"}}).value("models").toArray().first().toObject().value("id").toString(),
                 QString("claude-opus-4-8"));
        QCOMPARE(ask({{"op", "seteffort"}, {"effort", "turbo"}, {"chatId", 10006}}).value("err").toString(),
                 QString("unknown effort: turbo"));
        QCOMPARE(ask({{"op", "setperm"}, {"perm", "full"}, {"chatId", 10006}}).value("ok").toBool(), true);
        // "full" is accepted when setting but is reported under the name "dangerous".
        QCOMPARE(ask({{"op", "getprefs"}, {"chatId", 10006}}).value("perm").toString(), QString("dangerous"));
        QCOMPARE(ask({{"op", "getprefs"}, {"chatId", 10003}}).value("err").toString(),
                 QString("no agent session in this conversation"));
        QCOMPARE(ask({{"op", "frobnicate"}}).value("err").toString(), QString("unknown op: frobnicate"));
        // In a group the agent acts only while it is switched on.
        QCOMPARE(ask({{"op", "getprefs"}, {"chatId", 10004}}).value("ok").toBool(), true);
        s.setTovakAgent(10004, false);
        QCOMPARE(ask({{"op", "getprefs"}, {"chatId", 10004}}).value("err").toString(),
                 QString("no agent session in this conversation"));
        // Answered by the carrier's bot when the request names no conversation.
        QVERIFY(!ask({{"op", "getprefs"}}, 10007).isEmpty());
        // User 7 answers here, where 6 answered in 10001: without a chatId, the carrier decides
        // who replies.
        QCOMPARE(s.messages(10007).last().toObject().value("senderId").toInteger(), 7);

        // Not requests: no reply.
        const int before = s.messages(10001).size();
        // Both carry the prefix but neither is a request: one is no JSON, the other has kind "r"
        // and so looks like a reply.
        s.postMessage(10001, 1, kCtl + "not json");
        s.postMessage(10001, 1, kCtl + R"({"id":"x","op":"getprefs","kind":"r"})");
        QTest::qWait(50);
        // The two added messages are the posts themselves. Silence has no signal to wait for,
        // hence the short fixed wait.
        QCOMPARE(s.messages(10001).size(), before + 2);

        // Switches: never, raw, flood before and after, sender.
        s.setRunnerSwitch({.op = "getprefs", .mode = "never"});
        // This call has to run into its timeout, so it is given 200 ms instead of 2000.
        QVERIFY(ask({{"op", "getprefs"}, {"chatId", 10006}}, 10001, 200).isEmpty());
        s.clearRunnerSwitches();
        s.setRunnerSwitch({.op = "getprefs", .mode = "raw", .raw = "[1,2]"});
        QSignalSpy raw(&s, &LocalServer::controlReplied);
        // Posted by hand because the raw text "[1,2]" has no id and ask() could not find it as a
        // reply.
        s.postMessage(10001, 1, kCtl + R"({"id":"R","op":"getprefs","kind":"q","path":""})");
        QVERIFY(raw.wait(2000));
        QCOMPARE(s.messages(10001).last().toObject().value("text").toString(), kCtl + "[1,2]");
        s.clearRunnerSwitches();
        s.setRunnerSwitch({.op = "models", .flood = 60});
        const int b1 = s.messages(10001).size();
        ask({{"op", "models"}});
        // One request, 60 flood messages and one reply, 62 in all; the control text in last place
        // shows that the flood came before the reply.
        QCOMPARE(s.messages(10001).size(), b1 + 1 + 60 + 1);
        QVERIFY(s.messages(10001).last().toObject().value("text").toString().startsWith(kCtl));
        s.clearRunnerSwitches();
        s.setRunnerSwitch({.op = "models", .flood = 60, .floodAfter = true});
        // Worked out before the call, as ask() raises n itself: its next id uses n + 1.
        const QString lastId = QString("8F0C2B1E-0000-4000-8000-%1").arg(n + 1, 12, 10, QChar('0'));
        ask({{"op", "models"}});
        // Two rounds of 62 messages since b1. It polls because the reply is signalled while flood
        // messages may still follow it.
        QTRY_COMPARE(s.messages(10001).size(), b1 + 2 * 62);
        QVERIFY(!s.messages(10001).last().toObject().value("text").toString().startsWith(kCtl));
        // The reply must still be found although 60 messages now stand after it.
        QVERIFY(!controlReply(s, 10001, lastId).isEmpty());
        s.clearRunnerSwitches();
        s.setRunnerSwitch({.op = "models", .as = "user"});
        ask({{"op", "models"}});
        // With "user", the reply is posted under user 1, who asked, and not under the bot.
        QCOMPARE(s.messages(10001).last().toObject().value("senderId").toInteger(), 1);

        // Delays: scaled by the time scale (0 here: at once) unless given in real time.
        for (const bool realTime : {false, true}) {
            s.clearRunnerSwitches();
            s.setRunnerSwitch({.op = "models", .delayMs = 400, .realTime = realTime});
            QElapsedTimer t;
            t.start();
            QVERIFY(!ask({{"op", "models"}}).isEmpty());
            // With a time scale of 0 the 400 ms shrink to nothing unless realTime is set. The
            // limit of 380 allows for a timer that fires slightly early.
            QVERIFY2(realTime ? t.elapsed() >= 380 : t.elapsed() < 380, qPrintable(QString::number(t.elapsed())));
        }
    }

    // The simulated host owns each conversation's account: a move (back to its own
    // sign-in too) shows in the status, the bootstrap and the agent's next reply.
    void accountMovesShowInReportsAndReplies()
    {
        LocalServer s(demo());
        QCOMPARE(s.start("127.0.0.1"), QString());
        Http a;
        a.token = s.tokenFor(1);
        QSignalSpy finished(&s, &LocalServer::turnFinished);
        int asked = 0;
        // Sends the request through 10001, waits for the reply with its own id and returns its
        // "ok"; a timeout counts as false.
        auto setAccount = [&](qint64 chat, const QString &email) {
            const QString id = QStringLiteral("8F0C2B1E-0000-4000-8000-%1").arg(++asked, 12, 10, QChar('0'));
            s.postMessage(10001, 1, kCtl + QString::fromUtf8(json({{"id", id}, {"kind", "q"}, {"path", ""},
                                                                   {"op", "setaccount"}, {"chatId", chat}, {"email", email}})));
            (void)QTest::qWaitFor([&] { return !controlReply(s, 10001, id).isEmpty(); }, 5000);
            return controlReply(s, 10001, id).value("ok").toBool();
        };
        auto reported = [&](const QString &path) {
            // Both reports hold the same host object, but at different depths: the host route
            // returns it directly, the bootstrap nests it under "claudeHost".
            QJsonObject host = a.call("GET", url(s, path)).json();
            if (host.contains("claudeHost"))
                host = host.value("claudeHost").toObject();
            return host.value("chatAccounts").toObject();
        };
        // Runs a whole turn and reads the account its reply names. The count of finished turns is
        // taken before the start, so that a turn which ends at once is still noticed.
        auto replyAccount = [&](qint64 chat) {
            const int turns = int(finished.count());
            s.startAgentTurn(chat, "which account?");
            if (!QTest::qWaitFor([&] { return finished.count() > turns; }, 5000))
                return QStringLiteral("<no turn>");
            const QJsonObject last = s.messages(chat).last().toObject();
            // A reply carries the account either in "meta" or as a marker line in its text; both
            // forms are read.
            if (last.contains("meta"))
                return last.value("meta").toObject().value("acct").toString();
            const QString text = last.value("text").toString();
            const int at = int(text.indexOf("CCACCT="));
            // Skips the 7 characters of "CCACCT=" and takes the rest of that line; without the
            // marker the result is empty.
            return at < 0 ? QString() : text.mid(at + 7).section('\n', 0, 0);
        };
        QCOMPARE(reported("api/claude/host").value("10007").toString(), QString("work@example.com"));
        QCOMPARE(replyAccount(10007), QString("work@example.com"));

        // api-server back on the Mac's own sign-in.
        QVERIFY(setAccount(10007, ""));
        // Moving back removes the chat's entry from the reports instead of giving it an empty
        // value, while the next reply names the Mac's own account.
        for (const char *path : {"api/claude/host", "api/bootstrap"})
            QVERIFY2(!reported(path).contains("10007"), path);
        // Moving one conversation must leave the others as they were.
        QCOMPARE(reported("api/claude/host").value("10006").toString(), QString("ann@example.com"));
        QCOMPARE(replyAccount(10007), QString("ann@example.com"));

        // webshop onto the work account.
        QVERIFY(setAccount(10006, "work@example.com"));
        for (const char *path : {"api/claude/host", "api/bootstrap"})
            QCOMPARE(reported(path).value("10006").toString(), QString("work@example.com"));
        QCOMPARE(replyAccount(10006), QString("work@example.com"));
        // An account the host does not know is refused, and the earlier assignment stays in place.
        QVERIFY(!setAccount(10006, "zed@example.com"));
        QCOMPARE(reported("api/claude/host").value("10006").toString(), QString("work@example.com"));
    }

    void agentTurnEventsInOrder()
    {
        LocalServer s(demo());
        QCOMPARE(s.start("127.0.0.1"), QString());
        Ws ann;
        QVERIFY(ann.open(s.wsUrl(s.tokenFor(1))));
        QVERIFY(ann.waitFor("presenceSnapshot"));
        // Drops the events of connecting, so that the recorded order starts with the prompt.
        ann.events.clear();
        Http a;
        a.token = s.tokenFor(1);
        QSignalSpy finished(&s, &LocalServer::turnFinished);
        QSignalSpy built(&s, &LocalServer::eventSent);
        const qint64 mine = a.call("POST", url(s, "api/chats/10006/messages"), R"({"text":"deploy the shop"})").json()["id"].toInteger();
        // While building, the build and the working status are readable.
        QTRY_VERIFY(!a.call("GET", url(s, "api/builds")).json()["builds"].toObject().isEmpty()
                    || finished.count() > 0);
        QTRY_COMPARE(finished.count(), 1);

        QStringList order;
        for (const QJsonObject &e : ann.events) {
            QString t = e.value("type").toString();
            if (t == "buildStatus")
                t += ":" + e.value("state").toString();
            if (t == "claudeStatus")
                t += ":" + e.value("status").toObject().value("state").toString();
            // Repeats in a row are folded into one entry: the test fixes the order of the states,
            // not how many progress updates each one sends.
            if (order.isEmpty() || order.last() != t)
                order << t;
        }
        // The first "message" is ann's prompt, the second the working bubble and the third the
        // reply.
        QCOMPARE(order, (QStringList{"message", "claudeStatus:working", "message", "messageUpdated", "buildStatus:building",
                                     "buildStatus:deploying", "buildStatus:done", "message", "messageDeleted",
                                     "claudeStatus:idle"}));
        QCOMPARE(ann.events.first().value("message").toObject().value("id").toInteger(), mine);
        QCOMPARE(ann.ofType("claudeStatus").first().value("status").toObject().value("msgId").toInteger(), mine);
        QVERIFY(ann.ofType("message")[1].value("message").toObject().value("text").toString().startsWith("💭 Claude is working…"));
        const QJsonObject reply = ann.ofType("message").last().value("message").toObject();
        const QJsonObject meta = reply.value("meta").toObject();
        QCOMPARE(meta.value("done").toArray(), QJsonArray{mine});
        QCOMPARE(meta.value("for").toInteger(), mine);
        QCOMPARE(meta.value("model").toString(), QString("claude-opus-4-8"));
        QCOMPARE(meta.value("acct").toString(), QString("ann@example.com"));
        QCOMPARE(meta.value("eff").toString(), QString("medium"));
        QVERIFY(meta.value("tok").toObject().contains("ctx"));
        const QString text = reply.value("text").toString();
        // Everything after the 8 characters of "[DEPLOY]" must be one JSON object; any text behind
        // it would make the parse fail.
        const QJsonObject target = QJsonDocument::fromJson(text.mid(text.indexOf("[DEPLOY]") + 8).trimmed().toUtf8()).object();
        QCOMPARE(target.value("kind").toString(), QString("web"));
        // The deployed site is served by this same server, which is why it can be fetched below.
        QCOMPARE(target.value("url").toString(), s.baseUrl().toString() + "demo-site/");
        QCOMPARE(target.value("label").toString(), QString("Staging"));
        // Once the turn is over, neither the build nor the working status may be left behind.
        QCOMPARE(a.call("GET", url(s, "api/builds")).body, QByteArray(R"({"builds":{}})"));
        QCOMPARE(a.call("GET", url(s, "api/claude/status/10006")).body, QByteArray("{}"));
        QCOMPARE(a.call("GET", url(s, "demo-site/")).status, 200);

        // A scripted turn in marker form: values as marker lines and no meta.
        s.startAgentTurn(10006, "check", "markers");
        QTRY_COMPARE(finished.count(), 2);
        const QJsonObject marked = s.messages(10006).last().toObject();
        QVERIFY(!marked.contains("meta"));
        for (const char *key : {"CCFOR=", "CCSEEN=", "CCDONE=", "CCTOK=", "CCMODEL=", "CCACCT=", "CCEFF="})
            QVERIFY2(marked.value("text").toString().contains(QString("\x02") + key), key);

        // "approve" waits for an answer; "stop" ends the turn.
        a.call("POST", url(s, "api/chats/10006/messages"), R"({"text":"approve the migration"})");
        QTRY_COMPARE(s.messages(10006).last().toObject().value("text").toString(),
                     QString("🔐 Allow this step? Reply yes or no."));
        // Read while the turn still waits for its answer, so the turn counts as finished only
        // after "yes".
        const int turns = finished.count();
        a.call("POST", url(s, "api/chats/10006/messages"), R"({"text":"yes"})");
        QTRY_COMPARE(finished.count(), turns + 1);
        QVERIFY(s.messages(10006).last().toObject().value("text").toString().startsWith("Done: approve"));

        // A screenshot request gets a 1600×900 picture.
        a.call("POST", url(s, "api/chats/10007/messages"), json({{"text", "📸 Capture écran"}}));
        QTRY_COMPARE(finished.count(), turns + 2);
        bool picture = false;
        // Searches the whole chat, as the picture need not be its last message.
        for (const QJsonValue &v : s.messages(10007)) {
            const QJsonObject media = v.toObject().value("media").toObject();
            picture = picture || (media.value("kind") == "image" && media.value("width").toInteger() == 1600
                                  && media.value("height").toInteger() == 900);
        }
        QVERIFY(picture);
    }

    // A held session stops each turn at its working bubble; prompts queue behind it and
    // releasing runs them in order. The control route holds and releases the same way.
    void heldTurnsWaitForRelease()
    {
        LocalServer::Options o = demo();
        // The control routes exist only with this option, and the release below goes through one
        // of them.
        o.control = true;
        LocalServer s(o);
        QCOMPARE(s.start("127.0.0.1"), QString());
        Http a;
        a.token = s.tokenFor(1);
        QSignalSpy finished(&s, &LocalServer::turnFinished);
        s.holdTurns(10006, true);
        auto post = [&](const char *text) {
            return a.call("POST", url(s, "api/chats/10006/messages"), json({{"text", text}})).json()["id"].toInteger();
        };
        const qint64 p1 = post("first");
        // The bubble as last message shows that the first turn has started and now stands still.
        // Only then are the other prompts sent, so they have to queue.
        QTRY_VERIFY(s.messages(10006).last().toObject().value("text").toString().startsWith("💭 Claude is working…"));
        post("second");
        post("third");
        QTest::qWait(50); // the zero-scaled steps would long have run if not held
        QCOMPARE(finished.count(), 0);
        // The status still names the first prompt although two newer ones are waiting.
        QCOMPARE(a.call("GET", url(s, "api/claude/status/10006")).json()["status"].toObject().value("msgId").toInteger(), p1);

        // The release runs the held turn and the queued ones after it.
        Http c;
        QCOMPARE(c.call("POST", url(s, "__control/agent/hold"), R"({"chatId":10006,"held":false})").status, 200);
        QTRY_COMPARE(finished.count(), 3);
        QStringList replies;
        for (const QJsonValue &v : s.messages(10006))
            if (v.toObject().value("text").toString().startsWith("Done: "))
                replies << v.toObject().value("text").toString().section('\n', 0, 0);
        // Takes the last three, as the demo chat may already hold older replies of the same form.
        QCOMPARE(replies.mid(replies.size() - 3), (QStringList{"Done: first", "Done: second", "Done: third"}));
        QCOMPARE(c.call("POST", url(s, "__control/agent/hold"), R"({"chatId":99,"held":true})").status, 404);
    }

    // The HTTP mirror of the control API: each route once, checked by its effect.
    void controlRoutesMirrorTheApi()
    {
        LocalServer::Options o = demo();
        o.control = true;
        LocalServer s(o);
        QCOMPARE(s.start("127.0.0.1"), QString());
        Http c;
        auto ctl = [&](const QString &route, const QByteArray &body) {
            // The client has no token: the control routes are used without a login.
            return c.call("POST", url(s, "__control/" + route), body);
        };
        const QString bobToken = ctl("token", R"({"username":"bob"})").json().value("token").toString();
        QCOMPARE(bobToken.size(), 64);
        Ws bob;
        QVERIFY(bob.open(s.wsUrl(bobToken)));
        QSignalSpy pongs(&bob.socket, &QWebSocket::pong);

        QCOMPARE(ctl("ws/mode", R"({"pong":"withhold"})").status, 200);
        bob.socket.ping("p");
        QTRY_VERIFY(!s.frameLog().isEmpty() && s.frameLog().last().note == "pong withheld");
        QCOMPARE(ctl("ws/mode", R"({"pong":"answer"})").status, 200);
        QCOMPARE(ctl("ws/push", json({{"text", "{\"type\":\"pushed\"}"}, {"userId", 2}})).status, 200);
        QVERIFY(bob.waitFor("pushed"));
        // The route names the sender by user name, where postMessage() takes an id, and returns
        // the stored message.
        const QJsonObject posted = ctl("post", R"({"chatId":10002,"as":"ann","text":"from control"})").json();
        QCOMPARE(posted.value("senderId").toInteger(), 1);
        QVERIFY(bob.waitFor("message"));
        QCOMPARE(ctl("state", R"({"buildChatId":10006,"buildState":"building","percent":40})").status, 200);
        QCOMPARE(s.chat(10006, 1).value("id").toInteger(), 10006);
        QVERIFY(c.call("GET", url(s, "__control/state")).json().contains("chats"));
        QCOMPARE(ctl("agent", R"({"op":"getprefs","mode":"never"})").status, 200);
        QSignalSpy finished(&s, &LocalServer::turnFinished);
        QCOMPARE(ctl("agent/turn", R"({"chatId":10007,"form":"plain"})").status, 200);
        QTRY_COMPARE(finished.count(), 1);
        // The plain form writes its values after a space and a tab, without the \x02 of the marker
        // form.
        QVERIFY(s.messages(10007).last().toObject().value("text").toString().contains(" \tCCTOK="));
        QVERIFY(c.call("GET", url(s, "__control/ws")).json().value("frames").toArray().size() > 0);
        QSignalSpy closed(&bob.socket, &QWebSocket::disconnected);
        // No user is named in the request, and bob's socket is closed all the same.
        QCOMPARE(ctl("ws/close", R"({"code":4000,"reason":"bye"})").status, 200);
        QTRY_COMPARE(closed.count(), 1); // (the close may arrive while the control request is answered)
        QCOMPARE(int(bob.socket.closeCode()), 4000);
        QCOMPARE(ctl("reset", "{}").status, 200);
        // The reset takes away the message posted above and leaves the chat's 8 demo messages, the
        // same number a fresh server shows below.
        QCOMPARE(s.messages(10002).size(), 8);
        // Without --control the routes are not there.
        LocalServer plain(demo());
        QCOMPARE(plain.start("127.0.0.1"), QString());
        QCOMPARE(c.call("POST", url(plain, "__control/reset"), "{}").status, 404);
        QCOMPARE(plain.messages(10002).size(), 8);
    }

    void demoPeopleAnswer()
    {
        LocalServer s(demo());
        QCOMPARE(s.start("127.0.0.1"), QString());
        Ws ann;
        QVERIFY(ann.open(s.wsUrl(s.tokenFor(1))));
        // Posted in ann's name. bob has no client connected here, so the typing event and the
        // answer from user 2 both come from the server's simulated people.
        s.postMessage(10002, 1, "Are you there?");
        QVERIFY(ann.waitFor("typing"));
        QTRY_COMPARE(s.messages(10002).last().toObject().value("senderId").toInteger(), 2);
    }
};

// Runs the tests on a QCoreApplication: sockets and timers get an event loop, and no display is
// needed.
QTEST_GUILESS_MAIN(TestLocalServerRealtime)
#include "tst_localserver_realtime.moc"
