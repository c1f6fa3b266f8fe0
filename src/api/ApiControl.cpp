// Screen-control and user endpoints.
#include "Api.h"

#include <QNetworkRequest>

namespace {
// Sends screen-control commands, fetches single frames as raw bytes and builds avatar URLs.
// Commands and frames are best effort: a failed command is swallowed and a failed frame comes back
// as none, while userClient passes its errors on. The avatar functions send nothing and only
// return a URL.
QCoro::Task<> controlCmdFlow(Api api, QJsonObject cmd)
{
    try {
        co_await Api::request<ControlAck>(api, "POST", QStringLiteral("api/control/cmd"), {}, cmd);
    } catch (const std::exception &) {
        // a lost command is dropped
    }
}

QCoro::Task<std::optional<QByteArray>> controlFrameFlow(Api api)
{
    QNetworkRequest request(api.endpointUrl(QStringLiteral("api/control/frame")));
    // Each frame has the same URL, so a cached reply would show an old picture.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    if (api.token)
        request.setRawHeader("Authorization", "Bearer " + api.token->toUtf8());
    const NetReply r = co_await NetSession::instance().send(std::move(request), "GET", std::nullopt);
    // A body of 100 bytes or fewer counts as no frame; 101 bytes pass.
    if (r.hasStatus && r.status == 200 && r.body.size() > 100)
        co_return r.body;
    co_return std::nullopt;
}
} // namespace

QCoro::Task<UserClient> Api::userClient(qint64 userId) const
{
    return request<UserClient>(*this, "GET", QStringLiteral("api/users/%1/client").arg(userId), {}, std::nullopt);
}

QUrl Api::avatarURL(qint64 userId, qint64 version) const
{
    // The version is part of the URL, so v=3 misses a copy cached under v=2.
    return Api(base).endpointUrl(QStringLiteral("api/users/%1/avatar").arg(userId),
                                 {{QStringLiteral("v"), QString::number(version)}});
}

QUrl Api::chatAvatarURL(qint64 chatId, qint64 version) const
{
    return Api(base).endpointUrl(QStringLiteral("api/chats/%1/avatar").arg(chatId),
                                 {{QStringLiteral("v"), QString::number(version)}});
}

QCoro::Task<> Api::controlCmd(QJsonObject cmd) const
{
    return controlCmdFlow(*this, std::move(cmd));
}

QCoro::Task<std::optional<QByteArray>> Api::controlFrame() const
{
    return controlFrameFlow(*this);
}
