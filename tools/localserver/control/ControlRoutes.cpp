/*
 * Registers the control routes that inspect and script the local server: they read its log and
 * WebSocket frames, set up faults and connection behaviour, and create users, messages, media and
 * agent turns. Most handlers follow one path: parse the JSON body, check it, act on the shared
 * service `s` or on a module fetched with `s.module<...>()`, then answer JSON or a plain ok.
 * Refusals are thrown as HttpError, with 404 for something that does not exist, 400 for a bad
 * value and 500 for a failed save. What a handler sets lives in the service or its modules, so it
 * affects later traffic rather than the control request itself.
 */
#include "control/ControlRoutes.h"

#include "agent/AgentTurns.h"
#include "agent/ControlChannel.h"
#include "core/Service.h"
#include "modules/Media.h"
#include "modules/ProfileHost.h"

#include <QRegularExpression>

namespace localserver {

// Turns one log entry into JSON. Method, target and headers are read as Latin-1, which maps every
// byte to a character. The body is read as UTF-8, so bytes that are not valid UTF-8 do not
// survive; `bodyLength` is the entry's own figure and is not computed from the text.
static QJsonObject logJson(const LocalServer::LogEntry &e)
{
    // A JSON object holds one value per name, so when a header occurs twice with the same spelling
    // the later value replaces the earlier one.
    QJsonObject headers;
    for (const auto &[k, v] : e.headers)
        headers.insert(QString::fromLatin1(k), QString::fromLatin1(v));
    return {{"seq", e.seq},       {"at", e.atMs},        {"event", e.event},
            {"tls", e.tls},       {"connection", e.connection},
            {"method", QString::fromLatin1(e.method)}, {"target", QString::fromLatin1(e.target)},
            {"headers", headers}, {"body", QString::fromUtf8(e.body)}, {"bodyLength", e.bodyLength},
            {"status", e.status}, {"fault", e.fault},    {"note", e.note},
            {"took", e.tookMs}};
}

// Builds a fault from a request body. `path` is the one field read without a fallback: {"path":
// "x"} alone gives method "*", one time, status 0, no delay, and the fault applied before rather
// than after.
LocalServer::Fault faultFromBody(const JsonBody &b)
{
    LocalServer::Fault f;
    f.method = b.optStr("method").value_or(QStringLiteral("*")).toLatin1();
    f.path = b.str("path");
    f.times = int(b.optInt("times").value_or(1));
    f.status = int(b.optInt("status").value_or(0));
    f.body = b.optStr("body").value_or(QString()).toUtf8();
    if (b.has("headers")) {
        const QJsonObject h = b.obj("headers");
        // Header values have to be JSON strings: toString() gives an empty string for a number or
        // a boolean, so {"Retry-After": 5} yields an empty header while "5" is kept.
        for (auto it = h.begin(); it != h.end(); ++it)
            f.headers.append(qMakePair(QByteArray(it.key().toLatin1()), QByteArray(it->toString().toLatin1())));
    }
    f.delayMs = int(b.optInt("delayMs").value_or(0));
    f.drop = b.optBool("drop").value_or(false);
    f.hang = b.optBool("hang").value_or(false);
    f.truncate = b.optBool("truncate").value_or(false);
    // A negative count is raised to 0, the same value as when the field is left out.
    f.endless = std::max<qint64>(0, b.optInt("endless").value_or(0));
    // Just the exact word "after" selects the later point; any other value of "when" counts as
    // "before".
    f.after = b.optStr("when").value_or(QStringLiteral("before")) == QLatin1String("after");
    return f;
}

// Fills the control router. The handlers run long after this returns and most capture `this`, so
// the module has to outlive the routes it adds here.
void ControlRoutes::install()
{
    Router &r = s.controlRouter;
    r.add("GET", QStringLiteral("log"), [this](Ctx &) {
        QJsonArray out;
        for (const auto &e : s.log())
            out.append(logJson(e));
        return HttpResponse::json({{"log", out}});
    });
    r.add("GET", QStringLiteral("ws"), [this](Ctx &) {
        QJsonArray frames, sockets;
        for (const auto &f : s.frames())
            frames.append(QJsonObject{{"socket", f.socket}, {"userId", f.userId}, {"dir", f.dir},
                                      {"opcode", f.opcode}, {"payload", QString::fromUtf8(f.payload)},
                                      {"closeCode", f.closeCode}, {"note", f.note}});
        // An entry without a connection object is skipped, since its id is read through that
        // pointer.
        for (const auto &sock : s.hub.sockets())
            if (sock.ws)
                sockets.append(QJsonObject{{"socket", sock.ws->id()}, {"userId", sock.userId},
                                           {"device", sock.device}, {"app", sock.app}});
        return HttpResponse::json({{"frames", frames}, {"sockets", sockets}});
    });
    r.add("POST", QStringLiteral("ws/mode"), [this](Ctx &c) {
        const JsonBody b = c.body(true);
        // Each setting in this route is applied on its own when its key is present, and an absent
        // key leaves that setting as it was. Any "pong" value other than "withhold" or "delay"
        // returns to normal answering.
        if (const auto pong = b.optStr("pong")) {
            const auto mode = *pong == QLatin1String("withhold") ? WebSocketConnection::PongMode::Withhold
                              : *pong == QLatin1String("delay")  ? WebSocketConnection::PongMode::Delay
                                                                 : WebSocketConnection::PongMode::Answer;
            s.hub.setPongMode(mode, int(b.optInt("delayMs").value_or(0)));
        }
        if (const auto freeze = b.optBool("freeze"))
            s.hub.setFrozen(*freeze);
        if (const auto binary = b.optBool("binary"))
            s.hub.setBinary(*binary);
        // Status and body are set as a pair: a new "refuse" without "body" clears the body left by
        // an earlier request.
        if (const auto refuse = b.optInt("refuse")) {
            s.refuseStatus = int(*refuse);
            s.refuseBody = b.optStr("body").value_or(QString()).toUtf8();
        }
        return HttpResponse::ok();
    });
    r.add("POST", QStringLiteral("ws/close"), [this](Ctx &c) {
        const JsonBody b = c.body(true);
        const qint64 user = b.optInt("userId").value_or(0);
        // "drop" wins over a close, and then "code" and "reason" are not used. Without it the
        // default code is 1000, the WebSocket code for a normal closure.
        if (b.optBool("drop").value_or(false))
            s.hub.dropAll(user);
        else
            s.hub.closeAll(user, int(b.optInt("code").value_or(1000)), b.optStr("reason").value_or(QString()));
        return HttpResponse::ok();
    });
    r.add("POST", QStringLiteral("ws/push"), [this](Ctx &c) {
        const JsonBody b = c.body();
        QByteArray payload = b.optStr("text").value_or(QString()).toUtf8();
        // "base64" replaces "text" when both are given; it carries bytes that a JSON string cannot
        // hold. The default opcode 1 is a text frame, so binary data needs "opcode": 2.
        if (const auto b64 = b.optStr("base64"))
            payload = QByteArray::fromBase64(b64->toLatin1());
        s.hub.sendRaw(b.optInt("userId").value_or(0), int(b.optInt("opcode").value_or(1)), payload);
        return HttpResponse::ok();
    });
    r.add("POST", QStringLiteral("fault"), [this](Ctx &c) {
        const JsonBody b = c.body();
        // Clearing returns before the body is parsed as a fault, so {"clear": true} needs no path.
        if (b.optBool("clear").value_or(false)) {
            s.clearFaults();
            return HttpResponse::ok();
        }
        s.addFault(faultFromBody(b));
        return HttpResponse::ok();
    });
    r.add("POST", QStringLiteral("transcription"), [this](Ctx &c) {
        const JsonBody b = c.body();
        // Filled in as a local value and assigned whole at the end: a refused request leaves the
        // current setting intact, and an accepted one resets omitted fields to their defaults, for
        // example the delay to 1500 ms.
        LocalServer::Transcription t;
        t.mode = b.str("mode");
        static const QStringList modes{QStringLiteral("default"), QStringLiteral("text"), QStringLiteral("empty"),
                                       QStringLiteral("never")};
        if (!modes.contains(t.mode))
            throw HttpError(400, QStringLiteral("mode must be default, text, empty or never"));
        t.text = b.optStr("text").value_or(QString());
        const qint64 delay = b.optInt("delayMs").value_or(1500);
        // Checked while still 64 bits wide, so the narrowing to int below cannot wrap. The upper
        // limit is one hour.
        if (delay < 0 || delay > 3600000)
            throw HttpError(400, QStringLiteral("delayMs must be 0 to 3600000"));
        t.delayMs = int(delay);
        s.transcription = t;
        return HttpResponse::ok();
    });
    r.add("POST", QStringLiteral("tls"), [this](Ctx &c) {
        const JsonBody b = c.body();
        if (!s.opt.tls)
            throw HttpError(404, QStringLiteral("TLS is off on this server"));
        // An empty string means success; otherwise the text is the reason and goes back as the 400
        // message. The fingerprint and key in the answer are read after the switch, so they
        // describe the identity now in use.
        const QString err = s.tls.use(b.str("key"), b.optBool("ca").value_or(false));
        if (!err.isEmpty())
            throw HttpError(400, err);
        s.changed();
        return HttpResponse::json({{"fingerprint", s.tls.fingerprint()}, {"key", s.tls.slot()}});
    });
    // A generated media body of a given size ("bytes") under an extension, for
    // bodies too large to send through a request; answers {"path": "media/<name>"}.
    r.add("POST", QStringLiteral("media"), [this](Ctx &c) {
        const JsonBody b = c.body();
        // One to ten ASCII letters or digits, without the dot: "png" passes, ".png" and "a/b" do
        // not.
        static const QRegularExpression kExt(QStringLiteral("^[A-Za-z0-9]{1,10}$"));
        const QString ext = b.str("ext");
        const qint64 size = b.integer("bytes");
        if (!kExt.match(ext).hasMatch())
            throw HttpError(400, QStringLiteral("bad extension"));
        // Must come before the allocation below, which takes the size as given. A body exactly as
        // large as the quota is still accepted here.
        if (size < 0 || size > s.opt.mediaQuotaBytes)
            throw HttpError(400, QStringLiteral("bad size"));
        // Left uninitialized because the loop writes every byte.
        QByteArray body(size, Qt::Uninitialized);
        // A repeatable pattern, so equal sizes give equal bodies. The first term repeats every 256
        // bytes; the second adds 1 per 4096-byte block, so neighbouring blocks differ. Bytes 0, 1
        // and 2 are 0, 131 and 6 (262 modulo 256), and byte 4096 is 1 where byte 0 is 0.
        for (qint64 i = 0; i < size; ++i)
            body[i] = char(i * 131 + (i >> 12));
        return HttpResponse::json({{"path", QStringLiteral("media/") + s.module<Media>()->store(body, ext)}});
    });
    // Needs no server state, hence the empty capture; unlike the "tls" route it answers whether or
    // not TLS is on.
    r.add("GET", QStringLiteral("tls/ca"), [](Ctx &) {
        HttpResponse resp;
        resp.headers.append(qMakePair(QByteArray(QByteArray("Content-Type")), QByteArray(QByteArray("application/x-pem-file"))));
        resp.body = TlsIdentity::testCaCertificate().toPem();
        return resp;
    });
    r.add("POST", QStringLiteral("post"), [this](Ctx &c) {
        const JsonBody b = c.body();
        const qint64 chatId = b.integer("chatId");
        if (!s.state.chat(chatId))
            throw HttpError(404, QStringLiteral("no such conversation"));
        qint64 sender = b.optInt("senderId").value_or(0);
        // "as" takes precedence over "senderId". An unknown name sets the sender to 0 instead of
        // falling back to the id, and the user check below then decides.
        if (const auto name = b.optStr("as")) {
            const User *u = s.state.userByName(*name);
            sender = u ? u->id : 0;
        }
        if (!s.state.user(sender))
            throw HttpError(404, QStringLiteral("no such user"));
        QJsonObject extra;
        if (b.has("meta"))
            extra.insert("meta", b.obj("meta"));
        const Message &m = s.storeMessage(chatId, sender, b.str("text"), extra);
        return HttpResponse::json(s.state.messageJson(m));
    });
    r.add("POST", QStringLiteral("agent"), [this](Ctx &c) {
        const JsonBody b = c.body(true);
        auto *cc = s.module<ControlChannel>();
        // Clearing returns at once, so the other fields of such a request are ignored.
        if (b.optBool("clear").value_or(false)) {
            cc->clearSwitches();
            return HttpResponse::ok();
        }
        LocalServer::RunnerSwitch sw;
        sw.op = b.optStr("op").value_or(QString());
        sw.chatId = b.optInt("chatId").value_or(0);
        sw.mode = b.optStr("mode").value_or(QStringLiteral("reply"));
        sw.raw = b.optStr("raw").value_or(QString());
        // -1 marks a delay that was not given, which keeps it distinct from an explicit 0.
        sw.delayMs = int(b.optInt("delayMs").value_or(-1));
        sw.flood = int(b.optInt("flood").value_or(0));
        sw.floodAfter = b.optStr("floodWhen").value_or(QString()) == QLatin1String("after");
        sw.as = b.optStr("as").value_or(QString());
        sw.path = b.optStr("path").value_or(QString());
        sw.after = int(b.optInt("after").value_or(0));
        // "models" and "keepBubble" are applied along with the switch, not instead of it. A
        // "models" value that is not an array becomes an empty list.
        if (b.has("models"))
            cc->models = b.object().value("models").toArray();
        if (const auto keep = b.optBool("keepBubble"))
            s.module<AgentTurns>()->keepBubble = *keep;
        cc->switches.append(sw);
        return HttpResponse::ok();
    });
    r.add("POST", QStringLiteral("agent/turn"), [this](Ctx &c) {
        const JsonBody b = c.body();
        const qint64 chatId = b.integer("chatId");
        if (!s.state.chat(chatId))
            throw HttpError(404, QStringLiteral("no such conversation"));
        s.module<AgentTurns>()->startTurn(chatId, b.optInt("promptId").value_or(0),
                                          b.optStr("prompt").value_or(QStringLiteral("Scripted turn")),
                                          b.optStr("form").value_or(QStringLiteral("meta")));
        return HttpResponse::ok();
    });
    r.add("POST", QStringLiteral("agent/hold"), [this](Ctx &c) {
        const JsonBody b = c.body();
        const qint64 chatId = b.integer("chatId");
        if (!s.state.chat(chatId))
            throw HttpError(404, QStringLiteral("no such conversation"));
        // Without "held" the conversation is held; {"chatId": 5, "held": false} releases it.
        s.module<AgentTurns>()->hold(chatId, b.optBool("held").value_or(true));
        return HttpResponse::ok();
    });
    // The Mac's mirrored screen: {width, height, format, mode}, each optional.
    r.add("POST", QStringLiteral("screen"), [this](Ctx &c) {
        const JsonBody b = c.body();
        // Works on a copy that starts from the current screen, so omitted fields keep their
        // values. The checks run on the merged result and the copy is stored after they pass: a
        // width of 9000 is refused and the old screen stays.
        LocalServer::Screen screen = s.module<ProfileHost>()->screen;
        screen.width = int(b.optInt("width").value_or(screen.width));
        screen.height = int(b.optInt("height").value_or(screen.height));
        screen.format = b.optStr("format").value_or(screen.format);
        screen.mode = b.optStr("mode").value_or(screen.mode);
        static const QStringList modes{"image", "204", "404", "short", "garbage"};
        if (!modes.contains(screen.mode) || (screen.format != "png" && screen.format != "jpeg")
            || screen.width < 1 || screen.height < 1 || screen.width > 8000 || screen.height > 8000)
            throw HttpError(400, QStringLiteral("screen must be {width, height 1 to 8000, format png|jpeg, "
                                                "mode image|204|404|short|garbage}"));
        s.module<ProfileHost>()->screen = screen;
        return HttpResponse::ok();
    });
    r.add("GET", QStringLiteral("state"), [this](Ctx &) { return HttpResponse::json(s.state.save()); });
    r.add("POST", QStringLiteral("state"), [this](Ctx &c) {
        const JsonBody b = c.body();
        if (b.has("claudeHost"))
            s.state.claudeHost = b.obj("claudeHost");
        // The build fields are read just when "buildChatId" is present; a percent of -1 stands for
        // none given.
        if (const auto build = b.optInt("buildChatId"))
            s.setBuild(*build, b.str("buildState"), int(b.optInt("percent").value_or(-1)),
                       b.optStr("label").value_or(QString()));
        if (b.has("fleetSites"))
            s.state.fleetSites = b.object().value("fleetSites").toArray();
        if (b.has("siteHealth")) {
            // Merged by key: sites not named in the request keep their entry, whereas "claudeHost"
            // and "fleetSites" are replaced whole.
            const QJsonObject health = b.obj("siteHealth");
            for (auto it = health.begin(); it != health.end(); ++it) {
                // Needed because toObject() would quietly turn a string or number into an empty
                // object.
                if (!it->isObject())
                    throw HttpError(400, QStringLiteral("\"siteHealth\" values must be objects"));
                s.state.siteHealth.insert(it.key(), it->toObject());
            }
        }
        if (const auto id = b.optStr("networkIdentity"))
            s.state.networkIdentity = *id;
        s.changed();
        return HttpResponse::ok();
    });
    r.add("POST", QStringLiteral("token"), [this](Ctx &c) {
        const JsonBody b = c.body();
        // "username" wins when both keys are sent; "userId" is read just in its absence.
        User *u = b.has("username") ? s.state.userByName(b.str("username")) : s.state.user(b.integer("userId"));
        if (!u)
            throw HttpError(404, QStringLiteral("no such user"));
        s.changed();
        return HttpResponse::json({{"token", s.state.newToken(u->id)}, {"user", s.state.userJson(*u)}});
    });
    r.add("POST", QStringLiteral("user"), [this](Ctx &c) {
        const JsonBody b = c.body();
        const QString name = b.str("name");
        qint64 id = 0;
        // Repeating a request with the same name creates no second user: the existing id comes
        // back with a newly made token, and "bot" is ignored.
        if (const User *u = s.state.userByName(name))
            id = u->id;
        else {
            id = s.state.addUser(name, b.optBool("bot").value_or(false), s.now());
            // Announced for a newly added user alone, so asking again for an existing name sends
            // no second "userJoined".
            s.userChanged(*s.state.user(id), "userJoined");
        }
        s.changed();
        return HttpResponse::json({{"id", id}, {"token", s.state.newToken(id)}});
    });
    // {"userId" or "name", "fields", "event"}: see LocalServer::setUserFields.
    r.add("POST", QStringLiteral("user/fields"), [this](Ctx &c) {
        const JsonBody b = c.body();
        const User *u = b.has("name") ? s.state.userByName(b.str("name")) : s.state.user(b.integer("userId"));
        if (!u)
            throw HttpError(404, QStringLiteral("no such user"));
        // A false result is reported as an unknown event, so the user has to be looked up and
        // refused with 404 first.
        if (!s.setUserFields(u->id, b.obj("fields"), b.optStr("event").value_or(QString())))
            throw HttpError(400, QStringLiteral("unknown event"));
        return HttpResponse::ok();
    });
    r.add("POST", QStringLiteral("messages"), [this](Ctx &c) {
        const JsonBody b = c.body();
        const Chat *chat = s.state.chat(b.integer("chatId"));
        if (!chat)
            throw HttpError(404, QStringLiteral("no such conversation"));
        QJsonArray out;
        // Messages come out in the order of the conversation's own id list.
        for (qint64 id : chat->messageIds)
            out.append(s.state.messageJson(s.state.messages[id]));
        return HttpResponse::json({{"messages", out}});
    });
    // Writes the data file now; answers only once it is on disk.
    r.add("POST", QStringLiteral("save"), [this](Ctx &) {
        if (!s.save())
            throw HttpError(500, QStringLiteral("could not write the data file"));
        return HttpResponse::ok();
    });
    r.add("POST", QStringLiteral("reset"), [this](Ctx &) {
        s.reset();
        return HttpResponse::ok();
    });
}

} // namespace localserver
