/*
 * Answers the requests about the caller's own profile, the agent host and the controlled screen
 * with plain server state instead of real effects. Handlers registered by install() read or change
 * s.state, while host, rescue, push and screen commands are only noted in `commands`. A
 * "screenshot" command raises m_frame, and the next frame request draws that number, so a client
 * can tell a fresh picture from an old one. `screen` decides what the frame request answers, and
 * reset() puts all three back to their start.
 */
#include "modules/ProfileHost.h"

#include "agent/HostCommands.h"
#include "core/Service.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QPainter>

#include <algorithm>

namespace localserver {

namespace {

// The number drawn as seven-segment digits (no fonts in a core application).
void drawNumber(QPainter &p, int number, QRect box)
{
    // Bit i of an entry switches on bars[i] below, so the order of the table and the order of the
    // bars belong together.
    static const int segments[10] = {0x3f, 0x06, 0x5b, 0x4f, 0x66, 0x6d, 0x7d, 0x07, 0x7f, 0x6f};
    const QString digits = QString::number(number);
    // Sizes follow the box height: 200 gives digits 100 wide, bars 20 thick and gaps of 50. The
    // minimum of 2 keeps bars visible in tiny pictures.
    const int h = box.height(), w = h / 2, t = std::max(2, h / 10), gap = w / 2;
    // The last digit has no gap after it, hence the added gap: two digits in a box 1280 wide take
    // 250, so x starts at 515.
    int x = box.left() + (box.width() - int(digits.size()) * (w + gap) + gap) / 2;
    const int y = box.top();
    for (const QChar ch : digits) {
        const int s = segments[ch.digitValue()];
        const QRect bars[7] = {{x, y, w, t},          {x + w - t, y, t, h / 2},     {x + w - t, y + h / 2, t, h / 2},
                               {x, y + h - t, w, t},  {x, y + h / 2, t, h / 2},     {x, y, t, h / 2},
                               {x, y + (h - t) / 2, w, t}};
        for (int i = 0; i < 7; ++i)
            if (s & (1 << i))
                p.fillRect(bars[i], Qt::white);
        x += w + gap;
    }
}

} // namespace

// The Mac's screen after `shots` screenshots: a colour and the number that change with each.
QByteArray ProfileHost::screenPicture(const LocalServer::Screen &screen, int shots)
{
    // A side of 0 would make a null image that cannot be painted, so each side is at least 1.
    QImage img(std::max(1, screen.width), std::max(1, screen.height), QImage::Format_RGB32);
    // 47 and 360 share no factor, so hues repeat only after 360 shots: shot 1 has hue 47, shot 8
    // has 376 - 360 = 16.
    img.fill(QColor::fromHsv((shots * 47) % 360, 120, 200));
    {
        // The painter lives in its own block so that it has finished before the image is saved.
        QPainter p(&img);
        const int h = std::max(8, std::min(img.width(), img.height()) / 4);
        drawNumber(p, shots, QRect(0, (img.height() - h) / 2, img.width(), h));
    }
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    // Any format other than "jpeg" becomes PNG; the frame handler picks its Content-Type by the
    // same test.
    img.save(&buf, screen.format == QLatin1String("jpeg") ? "JPEG" : "PNG");
    return bytes;
}

// The handlers keep `this` and run long after install() returns, so the module must live as long
// as the routes.
void ProfileHost::install()
{
    Router &r = s.router;
    r.add("PATCH", QStringLiteral("api/me"), [this](Ctx &c) {
        User &me = c.me();
        const JsonBody b = c.body();
        const QStringList keys = b.object().keys();
        // True when the body has no key outside the list. With the size checks below, a body must
        // match one shape exactly: {username, email} fits none and gets 400.
        auto only = [&](QStringList allowed) {
            for (const QString &k : keys)
                if (!allowed.contains(k))
                    return false;
            return true;
        };
        if (keys.contains(QStringLiteral("username")) && keys.size() == 1) {
            const QString name = b.str(QStringLiteral("username"));
            // The size counts UTF-16 units, so a character outside the basic plane, such as an
            // emoji, uses two of the 64.
            if (name.isEmpty() || name.size() > 64)
                throw HttpError(400, QStringLiteral("username must be 1 to 64 characters"));
            const User *other = s.state.userByName(name);
            // Finding the caller under this name is no conflict, so sending one's present name
            // again succeeds.
            if (other && other->id != me.id)
                throw HttpError(409, QStringLiteral("this name is taken"));
            me.username = name;
        } else if (keys.contains(QStringLiteral("competence")) && only({QStringLiteral("competence"), QStringLiteral("experience")})
                   && keys.size() == 2) {
            me.profile.insert(QStringLiteral("competence"), b.str(QStringLiteral("competence")));
            me.profile.insert(QStringLiteral("experience"), b.str(QStringLiteral("experience")));
        } else if (keys.contains(QStringLiteral("email")) && only({QStringLiteral("email"), QStringLiteral("phone")})
                   && keys.size() == 2) {
            me.profile.insert(QStringLiteral("email"), b.str(QStringLiteral("email")));
            me.profile.insert(QStringLiteral("phone"), b.str(QStringLiteral("phone")));
        } else if (keys.contains(QStringLiteral("address"))
                   && only({QStringLiteral("address"), QStringLiteral("lat"), QStringLiteral("lon")})) {
            me.profile.insert(QStringLiteral("address"), b.str(QStringLiteral("address")));
            // The old coordinates belong to the old address. They go first, so an address sent
            // without lat and lon does not keep them.
            me.profile.remove(QStringLiteral("lat"));
            me.profile.remove(QStringLiteral("lon"));
            if (const auto lat = b.optNumber(QStringLiteral("lat")))
                me.profile.insert(QStringLiteral("lat"), *lat);
            if (const auto lon = b.optNumber(QStringLiteral("lon")))
                me.profile.insert(QStringLiteral("lon"), *lon);
        } else {
            throw HttpError(400, QStringLiteral("body must be one of {username}, {competence, experience}, "
                                                "{email, phone}, {address[, lat][, lon]}"));
        }
        // Reached only after a branch has stored its values, since a body of no known shape has
        // thrown; the reply therefore shows the new profile.
        s.userChanged(me, "userUpdated");
        return HttpResponse::json(s.state.userJson(me));
    });

    r.add("GET", QStringLiteral("api/claude/host"), [this](Ctx &c) {
        c.userId();
        // A copy: the changes below shape this answer and leave the stored status as it is.
        QJsonObject host = s.state.claudeHost;
        if (const auto *h = s.module<HostCommands>())
            host = h->reported(host);
        // Clients need "online": a status set without it reads as offline.
        if (!host.contains(QStringLiteral("online")))
            host.insert(QStringLiteral("online"), false);
        return HttpResponse::json(host);
    });

    // Notes a command with its sender and whole body, then hands the body back. The entry is made
    // before the handlers check single fields, so a command refused later is still in `commands`.
    auto record = [this](const QString &what, Ctx &c, bool allowEmpty) {
        const qint64 me = c.userId();
        const JsonBody b = c.body(allowEmpty);
        commands.append(QJsonObject{{QStringLiteral("command"), what},
                                    {QStringLiteral("userId"), me},
                                    {QStringLiteral("body"), b.object()}});
        return b;
    };
    // `record` is captured by value here and below because the local variable is gone once
    // install() returns.
    r.add("POST", QStringLiteral("api/claude/host"), [record](Ctx &c) {
        record(QStringLiteral("claude/host"), c, false).str(QStringLiteral("mac"));
        return HttpResponse::ok();
    });
    // The lambdas keep only the pointer `cmd`, which stays valid because it points to a string
    // literal.
    for (const char *cmd : {"restart", "relaunch", "rollback"})
        r.add("POST", QStringLiteral("api/rescue/") + QLatin1String(cmd), [record, cmd](Ctx &c) {
            const JsonBody b = record(QStringLiteral("rescue/") + QLatin1String(cmd), c, true);
            // Only a rollback needs "steps"; the other two may come with an empty body. A rollback
            // with 0 steps answers 400 but has already been recorded.
            if (QLatin1String(cmd) == QLatin1String("rollback")) {
                const qint64 steps = b.integer(QStringLiteral("steps"));
                if (steps < 1)
                    throw HttpError(400, QStringLiteral("steps must be at least 1"));
            }
            return HttpResponse::ok();
        });
    r.add("POST", QStringLiteral("api/push/prefs"), [this, record](Ctx &c) {
        const JsonBody b = record(QStringLiteral("push/prefs"), c, false);
        User &me = c.me();
        // Works on a copy that is stored only after all three categories have passed, so a fault
        // in "mentions" leaves the earlier settings whole. Someone without settings starts from
        // the defaults.
        QJsonObject prefs = me.notifPrefs.isEmpty() ? ServerState::defaultNotifPrefs() : me.notifPrefs;
        prefs.insert(QStringLiteral("muteAll"), b.boolean(QStringLiteral("muteAll")));
        for (const char *cat : {"directMessages", "groupMessages", "mentions"}) {
            const QJsonObject o = b.obj(QLatin1String(cat));
            const QString level = o.value(QStringLiteral("level")).toString();
            // Levels are compared with their exact case, and a missing or non-text level reads as
            // empty and is refused. "sound" must be a real boolean, not 0 or 1.
            if ((level != QLatin1String("None") && level != QLatin1String("Badge") && level != QLatin1String("Banner"))
                || !o.value(QStringLiteral("sound")).isBool())
                throw HttpError(400, QStringLiteral("\"%1\" must be {level, sound}").arg(QLatin1String(cat)));
            prefs.insert(QLatin1String(cat), QJsonObject{{QStringLiteral("level"), level},
                                                         {QStringLiteral("sound"), o.value(QStringLiteral("sound"))}});
        }
        me.notifPrefs = prefs;
        s.changed();
        return HttpResponse::ok();
    });
    for (const char *cmd : {"register", "unregister"})
        r.add("POST", QStringLiteral("api/push/") + QLatin1String(cmd), [record, cmd](Ctx &c) {
            record(QStringLiteral("push/") + QLatin1String(cmd), c, false).str(QStringLiteral("token"));
            return HttpResponse::ok();
        });

    r.add("GET", QStringLiteral("api/admin/transcription-keys"), [this](Ctx &c) {
        c.userId();
        return HttpResponse::json({{QStringLiteral("openai"), s.state.openaiKey}});
    });
    r.add("POST", QStringLiteral("api/admin/transcription-keys"), [this](Ctx &c) {
        // An empty string clears the setting just as a missing "openai" does.
        c.userId();
        // The key itself is not kept: only whether one is set. An empty object clears it.
        s.state.openaiKey = !c.body().optStr(QStringLiteral("openai")).value_or(QString()).isEmpty();
        s.changed();
        return HttpResponse::json({{QStringLiteral("openai"), s.state.openaiKey}});
    });

    r.add("GET", QStringLiteral("api/users/*/client"), [this](Ctx &c) {
        c.userId();
        const User *u = s.state.user(c.id());
        if (!u)
            throw HttpError(404, QStringLiteral("no such user"));
        // "online" is always in the answer; the other keys appear only when a value is known, so
        // clients must cope without them.
        QJsonObject o{{QStringLiteral("online"), s.hub.online(u->id)}};
        if (!u->lastDevice.isEmpty())
            o.insert(QStringLiteral("lastDevice"), u->lastDevice);
        if (!u->lastClient.isEmpty())
            o.insert(QStringLiteral("lastClient"), u->lastClient);
        if (u->lastSeen)
            o.insert(QStringLiteral("lastSeen"), u->lastSeen);
        return HttpResponse::json(o);
    });

    r.add("POST", QStringLiteral("api/control/cmd"), [this, record](Ctx &c) {
        const JsonBody b = record(QStringLiteral("control/cmd"), c, false);
        // Other actions are recorded too but leave the picture unchanged.
        if (b.object().value(QStringLiteral("action")).toString() == QLatin1String("screenshot"))
            ++m_frame;
        return HttpResponse::ok();
    });
    r.add("GET", QStringLiteral("api/control/frame"), [this](Ctx &c) {
        c.userId();
        // These two modes are themselves the status code, answered with no body and no
        // Content-Type.
        if (screen.mode == QLatin1String("204") || screen.mode == QLatin1String("404")) {
            HttpResponse resp;
            resp.status = screen.mode.toInt();
            return resp;
        }
        HttpResponse resp;
        // "short" and "garbage" send 100 and 101 filler bytes under an image Content-Type, so a
        // client meets a body that does not decode. Other modes draw m_frame, and asking again
        // without a new screenshot gives the same number.
        if (screen.mode == QLatin1String("short"))
            resp.body = QByteArray(100, 's');
        else if (screen.mode == QLatin1String("garbage"))
            resp.body = QByteArray(101, 'g');
        else
            resp.body = screenPicture(screen, m_frame);
        const bool jpeg = screen.format == QLatin1String("jpeg");
        resp.headers.append(qMakePair(QByteArray("Content-Type"), jpeg ? QByteArray("image/jpeg") : QByteArray("image/png")));
        return resp;
    });
}

} // namespace localserver
