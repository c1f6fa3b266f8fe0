// Server state endpoints.
#include "Api.h"

// Goes through requestLarge, as builds() does, while the other calls here use request.
QCoro::Task<BootstrapResponse> Api::bootstrap() const
{
    return requestLarge<BootstrapResponse>(*this, "GET", QStringLiteral("api/bootstrap"), {}, std::nullopt);
}

QCoro::Task<FleetSitesResponse> Api::fleetSites() const
{
    return request<FleetSitesResponse>(*this, "GET", QStringLiteral("api/fleet/sites"), {}, std::nullopt);
}

QCoro::Task<BuildsResponse> Api::builds() const
{
    return requestLarge<BuildsResponse>(*this, "GET", QStringLiteral("api/builds"), {}, std::nullopt);
}

// The id becomes the last path segment in decimal: chat 42 asks for api/claude/status/42.
QCoro::Task<ClaudeStatusResponse> Api::claudeStatus(qint64 chatId) const
{
    return request<ClaudeStatusResponse>(*this, "GET", QStringLiteral("api/claude/status/") + QString::number(chatId),
                                         {}, std::nullopt);
}

// Adding and removing share one path and one body shape; the HTTP method alone decides which
// happens.
QCoro::Task<LinkedServersResponse> Api::registerLinkedServer(QString url) const
{
    return request<LinkedServersResponse>(*this, "POST", QStringLiteral("api/servers"), {},
                                          Json::Out().put(u"url", url).obj());
}

// The server is named by its URL in the JSON body of the DELETE, not in the path or a query.
QCoro::Task<LinkedServersResponse> Api::unregisterLinkedServer(QString url) const
{
    return request<LinkedServersResponse>(*this, "DELETE", QStringLiteral("api/servers"), {},
                                          Json::Out().put(u"url", url).obj());
}
