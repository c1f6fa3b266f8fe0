/*
 * Serves decoded map tiles from memory and fetches the ones a view asks for. want() filters the
 * wanted list into m_queue, pump() turns queued tiles into requests while a download slot is free,
 * and finished() stores or rejects the result and calls pump() again, so that an ended download
 * makes room for the next. They share m_running, m_failedUntil and m_memory, all keyed by the
 * packed tile number. tile() starts no download; tileReady tells a view when to read again.
 */
#include "MapTileSource.h"

#include "ServiceAddresses.h"
#include "util/ReplyLimit.h"

#include <QDateTime>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStandardPaths>

namespace {
constexpr int kTimeoutMs = 20000;
constexpr qint64 kRetryAfterMs = 60000;
constexpr qint64 kMaxTileBytes = qint64(2) << 20;
} // namespace

MapTileSource::MapTileSource(QString urlTemplate, QString cacheDir, QObject *parent)
    : QObject(parent),
      m_template(urlTemplate.isEmpty() ? ServiceAddresses::tileTemplate() : std::move(urlTemplate)),
      m_network(std::make_unique<QNetworkAccessManager>()),
      m_memory(kMemoryTiles)
{
    auto *cache = new QNetworkDiskCache(m_network.get());
    cache->setCacheDirectory(cacheDir.isEmpty()
                                 ? QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/tiles")
                                 : cacheDir);
    cache->setMaximumCacheSize(kDiskCacheBytes);
    m_network->setCache(cache);
}

MapTileSource::~MapTileSource()
{
    for (const auto &reply : std::as_const(m_running))
        if (reply)
            reply->abort();
}

MapTileSource &MapTileSource::shared()
{
    static MapTileSource *instance = new MapTileSource;  // lives for the process
    return *instance;
}

QUrl MapTileSource::tileUrl(const QString &urlTemplate, const TileKey &key)
{
    QString text = urlTemplate;
    text.replace(QLatin1String("{z}"), QString::number(key.z));
    text.replace(QLatin1String("{x}"), QString::number(key.x));
    text.replace(QLatin1String("{y}"), QString::number(key.y));
    return QUrl(text);
}

QImage MapTileSource::tile(const TileKey &key) const
{
    // QCache counts this read as a use, so tiles being drawn are evicted later than idle ones. The
    // returned image shares its pixels implicitly and stays valid after the cache drops its own
    // copy.
    const QImage *image = m_memory.object(key.packed());
    return image ? *image : QImage();
}

void MapTileSource::want(const QList<TileKey> &tiles)
{
    // Only waiting tiles are dropped; downloads already running go on to their end.
    m_queue.clear();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // A view wider than the world at its level shows a tile more than once: it is
    // fetched once all the same.
    QSet<quint64> queued;
    for (const TileKey &k : tiles) {
        const quint64 id = k.packed();
        if (m_memory.contains(id) || m_running.contains(id) || queued.contains(id))
            continue;
        // A tile that failed at 1,000,000 ms is held back until 1,060,000: a call at 1,059,999
        // skips it, one at 1,060,000 queues it again.
        if (const auto it = m_failedUntil.constFind(id); it != m_failedUntil.constEnd() && *it > now)
            continue;
        queued.insert(id);
        m_queue.append(k);
    }
    pump();
}

void MapTileSource::pump()
{
    while (m_running.size() < kMaxDownloads && !m_queue.isEmpty()) {
        const TileKey key = m_queue.takeFirst();
        if (m_running.contains(key.packed()))
            continue;  // one download per tile at a time
        const QUrl url = tileUrl(m_template, key);
        // An invalid address takes no download slot. A slot on tileFailed may call want() and
        // replace m_queue, which is why the key is a copy and the loop tests both containers
        // afresh.
        if (!url.isValid()) {
            m_failedUntil.insert(key.packed(), QDateTime::currentMSecsSinceEpoch() + kRetryAfterMs);
            emit tileFailed(key);
            continue;
        }
        QNetworkRequest req(url);
        req.setHeader(QNetworkRequest::UserAgentHeader, ServiceAddresses::userAgent());
        req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        req.setTransferTimeout(kTimeoutMs);
        QNetworkReply *reply = m_network->get(req);
        limitReplyBody(reply, kMaxTileBytes);
        m_running.insert(key.packed(), reply);
        m_mostAtOnce = std::max(m_mostAtOnce, int(m_running.size()));
        connect(reply, &QNetworkReply::finished, this, [this, reply, key] { finished(reply, key); });
    }
}

void MapTileSource::finished(QNetworkReply *reply, TileKey key)
{
    reply->deleteLater();
    // The entry goes before any signal, so that a want() called from a slot finds the place free
    // and can ask for other tiles.
    m_running.remove(key.packed());
    QImage image;
    if (reply->error() == QNetworkReply::NoError && reply->size() <= kMaxTileBytes)
        image.loadFromData(reply->readAll());
    if (image.isNull()) {
        m_failedUntil.insert(key.packed(), QDateTime::currentMSecsSinceEpoch() + kRetryAfterMs);
        emit tileFailed(key);
    } else {
        m_failedUntil.remove(key.packed());
        // The cache owns the new image. Each insert costs 1, so the limit counts tiles: 192 of 256
        // × 256 × 4 bytes take 48 MiB.
        m_memory.insert(key.packed(), new QImage(image.convertToFormat(QImage::Format_ARGB32_Premultiplied)));
        emit tileReady(key);
    }
    pump();
}
