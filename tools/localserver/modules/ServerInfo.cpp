/*
 * Answers the reads a client needs to build its view of the server, above all the bootstrap with
 * users, chats and settings in one reply. Nearly everything comes straight from s.state, narrowed
 * to what the caller may see by chat membership. HostCommands and HealthSite are optional: when
 * present they adjust the host status and the health addresses on copies. Only the linked server
 * routes change state, and they report it through s.changed().
 */
#include "modules/ServerInfo.h"

#include "agent/HostCommands.h"

#include "core/Service.h"
#include "modules/HealthSite.h"

namespace localserver {

// Builds are keyed by chat id. An entry is left out when its chat no longer exists or `me` is not
// a member; ids become text because JSON keys are strings.
static QJsonObject buildsFor(const ServerState &st, qint64 me)
{
    QJsonObject out;
    for (auto it = st.builds.begin(); it != st.builds.end(); ++it) {
        const Chat *c = st.chat(it.key());
        if (c && c->members.contains(me))
            out.insert(QString::number(it.key()), *it);
    }
    return out;
}

void ServerInfo::install()
{
    Router &r = s.router;
    r.add("GET", QStringLiteral("api/bootstrap"), [this](Ctx &c) {
        const User &me = c.me();
        const ServerState &st = s.state;
        QJsonArray bots;
        for (qint64 id : st.botIds)
            bots.append(id);
        QJsonObject o{{QStringLiteral("me"), st.userJson(me)},
                      {QStringLiteral("botIds"), bots},
                      {QStringLiteral("notifPrefs"), me.notifPrefs.isEmpty() ? ServerState::defaultNotifPrefs()
                                                                            : me.notifPrefs},
                      {QStringLiteral("transcriptionEngines"), QJsonArray{QStringLiteral("whisper")}},
                      {QStringLiteral("claudeHost"),
                       s.module<HostCommands>() ? s.module<HostCommands>()->reported(st.claudeHost) : st.claudeHost},
                      {QStringLiteral("builds"), buildsFor(st, me.id)},
                      {QStringLiteral("linkedServers"), QJsonArray::fromStringList(st.linkedServers)},
                      {QStringLiteral("discoveredServers"), QJsonArray::fromStringList(st.discoveredServers)}};
        // An id of 0 means there is no agent, and the key is then absent.
        if (st.agentId)
            o.insert(QStringLiteral("agentId"), st.agentId);
        // The two long lists are written entry by entry: as QJsonArrays every entry
        // would be copied into the array and then walked again to write it.
        QByteArray body = "{\"users\":[";
        for (const auto &[id, u] : st.users) {
            // Only the opening bracket can end the body with '[', as each entry ends with '}'. So
            // this finds the first entry written, also in the chat loop where earlier chats may
            // have been skipped.
            if (!body.endsWith('['))
                body += ',';
            body += compactJson(st.userJson(u));
        }
        body += "],\"chats\":[";
        for (const auto &[id, chat] : st.chats) {
            if (!chat.members.contains(me.id))
                continue;
            if (!body.endsWith('['))
                body += ',';
            body += compactJson(st.chatJson(chat, me.id));
        }
        body += "],";
        const QByteArray rest = compactJson(o);  // "{" and at least "me"
        // Joins the two objects by dropping the first brace of `rest`: {"users":[…],"chats":[…],
        // is followed by "me":…} and the last brace closes the whole. With `o` empty the comma
        // would be left dangling.
        body.append(rest.constData() + 1, rest.size() - 1);
        return HttpResponse::rawJson(std::move(body));
    });

    r.add("GET", QStringLiteral("api/fleet/sites"), [this](Ctx &c) {
        c.userId();
        // A site whose health address is a bare path answers on this instance's health listener.
        const QUrl healthBase = s.module<HealthSite>() ? s.module<HealthSite>()->baseUrl() : QUrl();
        QJsonArray sites;
        for (const QJsonValue &v : s.state.fleetSites) {
            QJsonObject site = v.toObject();
            const QString url = site.value(QStringLiteral("healthURL")).toString();
            // The base is joined as plain text, so it must bring its own closing slash. Full
            // addresses pass unchanged, and so do bare paths when there is no HealthSite.
            if (!healthBase.isEmpty() && url.startsWith(QLatin1String("health/")))
                site.insert(QStringLiteral("healthURL"), healthBase.toString() + url);
            sites.append(site);
        }
        return HttpResponse::json({{QStringLiteral("sites"), sites}});
    });

    r.add("GET", QStringLiteral("api/builds"), [this](Ctx &c) {
        return HttpResponse::json({{QStringLiteral("builds"), buildsFor(s.state, c.userId())}});
    });

    r.add("GET", QStringLiteral("api/claude/status/*"), [this](Ctx &c) {
        const qint64 me = c.userId();
        // Membership is settled before the status is looked up, and the lookup uses the id of the
        // chat found.
        const Chat &chat = s.memberChat(c.id(), me);
        const auto it = s.state.claudeStatus.constFind(chat.id);
        // A chat without a status answers an empty object, not an error.
        return HttpResponse::json(it == s.state.claudeStatus.constEnd() ? QJsonObject()
                                                                        : QJsonObject{{QStringLiteral("status"), *it}});
    });

    // One handler body serves both methods; `method` is copied into each lambda because the loop's
    // list does not outlive install().
    for (const QByteArray &method : {QByteArray("POST"), QByteArray("DELETE")})
        r.add(method, QStringLiteral("api/servers"), [this, method](Ctx &c) {
            c.userId();
            const QString url = c.body().str(QStringLiteral("url"));
            if (method == "POST") {
                // Linking an address twice keeps one entry, and unlinking an unknown one does
                // nothing. Either way the reply is the full list.
                if (!s.state.linkedServers.contains(url))
                    s.state.linkedServers << url;
            } else {
                s.state.linkedServers.removeAll(url);
            }
            s.changed();
            return HttpResponse::json({{QStringLiteral("servers"), QJsonArray::fromStringList(s.state.linkedServers)}});
        });
}

} // namespace localserver
