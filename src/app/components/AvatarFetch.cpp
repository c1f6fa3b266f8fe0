#include "AvatarFetch.h"

#include "api/NetSession.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QStandardPaths>

namespace {
QNetworkAccessManager *avatarNetwork()
{
    // Lives with the application object; an HTTP cache in the cache folder
    // stands in for the platform's URL cache.
    static QPointer<QNetworkAccessManager> manager;
    if (!manager) {
        manager = new QNetworkAccessManager(QCoreApplication::instance());
        auto *cache = new QNetworkDiskCache(manager);
        cache->setCacheDirectory(QStandardPaths::writableLocation(QStandardPaths::CacheLocation)
                                 + QStringLiteral("/avatars"));
        cache->setMaximumCacheSize(50 * 1024 * 1024);
        manager->setCache(cache);
    }
    return manager;
}
} // namespace

QNetworkReply *fetchAvatarPicture(const QUrl &url)
{
    QNetworkRequest request(url);
    // No Authorization header; redirects only where they stay as safe.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferNetwork);
    // Key pins hold for pictures as for every other request to a pinned server.
    NetSession::preparePinned(request);
    QNetworkReply *reply = avatarNetwork()->get(request);
    NetSession::guard(reply);
    return reply;
}
