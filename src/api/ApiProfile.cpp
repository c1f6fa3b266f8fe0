// Profile, host, rescue and push endpoints.
#include "Api.h"

#include "models/BuildConfig.h"

namespace {
// Waits for the decoded Ack and drops it, so the endpoints below can return a plain QCoro::Task<>.
// A failure thrown by the request still reaches whoever awaits. The arguments come by value
// because the coroutine frame must own them while the request runs.
QCoro::Task<> acknowledged(Api api, QString path, QJsonObject body)
{
    co_await Api::request<Api::Ack>(std::move(api), "POST", std::move(path), {}, std::move(body));
}

// One category becomes a nested object with its level as the raw value, for example "sound": true
// beside "level".
QJsonObject category(const CatPref &pref)
{
    return Json::Out().put(u"level", pref.level.rawValue()).put(u"sound", pref.sound);
}
} // namespace

QCoro::Task<User> Api::updateUsername(QString username) const
{
    return request<User>(*this, "PATCH", QStringLiteral("api/me"), {}, Json::Out().put(u"username", username).obj());
}

// Both texts go into the same body, so a caller that changes one passes the other along too; an
// empty text is sent as it is.
QCoro::Task<User> Api::updateProfileInfo(QString competence, QString experience) const
{
    return request<User>(*this, "PATCH", QStringLiteral("api/me"), {},
                         Json::Out().put(u"competence", competence).put(u"experience", experience).obj());
}

QCoro::Task<User> Api::updateContact(QString email, QString phone) const
{
    return request<User>(*this, "PATCH", QStringLiteral("api/me"), {},
                         Json::Out().put(u"email", email).put(u"phone", phone).obj());
}

// The address is put unconditionally, while either coordinate may be missing and therefore goes
// through opt.
QCoro::Task<User> Api::updateAddress(QString address, std::optional<double> lat, std::optional<double> lon) const
{
    return request<User>(*this, "PATCH", QStringLiteral("api/me"), {},
                         Json::Out().put(u"address", address).opt(u"lat", lat).opt(u"lon", lon).obj());
}

QCoro::Task<ClaudeHost> Api::claudeHostStatus() const
{
    return request<ClaudeHost>(*this, "GET", QStringLiteral("api/claude/host"), {}, std::nullopt);
}

QCoro::Task<> Api::rescueRestart() const
{
    return acknowledged(*this, QStringLiteral("api/rescue/restart"), QJsonObject());
}

QCoro::Task<> Api::rescueRelaunch() const
{
    return acknowledged(*this, QStringLiteral("api/rescue/relaunch"), QJsonObject());
}

// The step count is sent unchanged, so the caller keeps it in range.
QCoro::Task<> Api::rescueRollback(qint64 steps) const
{
    return acknowledged(*this, QStringLiteral("api/rescue/rollback"), Json::Out().put(u"steps", steps).obj());
}

// Sends the whole set of preferences on each call, not just what changed, and the token only as an
// optional extra.
QCoro::Task<> Api::setNotifPrefs(NotifPrefs prefs, std::optional<QString> token) const
{
    Json::Out body;
    // category() returns a QJsonObject, which is wrapped in a QJsonValue to be put as a nested
    // value.
    body.put(u"muteAll", prefs.muteAll)
        .put(u"directMessages", QJsonValue(category(prefs.directMessages)))
        .put(u"groupMessages", QJsonValue(category(prefs.groupMessages)))
        .put(u"mentions", QJsonValue(category(prefs.mentions)))
        .opt(u"token", token);
    return acknowledged(*this, QStringLiteral("api/push/prefs"), body.obj());
}

QCoro::Task<> Api::unregisterPushToken(QString token) const
{
    return acknowledged(*this, QStringLiteral("api/push/unregister"), Json::Out().put(u"token", token).obj());
}

QCoro::Task<> Api::registerPushToken(QString token) const
{
    return acknowledged(*this, QStringLiteral("api/push/register"),
                        Json::Out()
                            .put(u"token", token)
                            .put(u"platform", QStringLiteral("ios"))
                            .put(u"topic", Config::appId())
                            .obj());
}

// Shares its path with claudeHostStatus(); only the method, POST here and GET there, tells them
// apart.
QCoro::Task<> Api::claudeHostPing(QString mac) const
{
    return acknowledged(*this, QStringLiteral("api/claude/host"), Json::Out().put(u"mac", mac).obj());
}
