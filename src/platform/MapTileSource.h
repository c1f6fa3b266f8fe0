// Raster map tiles (Web Mercator, 256 × 256) from a tile address template
// ("…/{z}/{x}/{y}.png", ServiceAddresses::tileTemplate()). Downloads carry the
// app's User-Agent, go through a disk cache in the cache folder that honours
// the server's cache headers, and run at most two at a time, one per tile. Only
// the tiles a view currently wants are fetched: a newer want() drops queued tiles
// that are no longer wanted. Decoded tiles stay in a small memory cache. A tile that
// failed is not asked for again for a minute. Main thread only.
#pragma once

#include <QCache>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>

#include <memory>

class QNetworkAccessManager;
class QNetworkReply;

struct TileKey {
    int z = 0;
    int x = 0;
    int y = 0;
    bool operator==(const TileKey &) const = default;
    quint64 packed() const { return (quint64(z) << 48) | (quint64(quint32(x)) << 24) | quint64(quint32(y)); }
};
inline size_t qHash(const TileKey &k, size_t seed = 0) { return qHash(k.packed(), seed); }

class MapTileSource : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxDownloads = 2;
    static constexpr int kMaxZoom = 19;
    static constexpr qint64 kDiskCacheBytes = qint64(100) << 20;
    static constexpr int kMemoryTiles = 192;

    // `urlTemplate` empty: the configured one; `cacheDir` empty: "<cache folder>/tiles".
    explicit MapTileSource(QString urlTemplate = {}, QString cacheDir = {}, QObject *parent = nullptr);
    ~MapTileSource() override;

    // The instance the app's maps share (made on first use).
    static MapTileSource &shared();

    // The decoded tile when it is in memory; a null image otherwise.
    QImage tile(const TileKey &key) const;
    // The tiles wanted now, most urgent first. Tiles not in memory are queued
    // (the queue is replaced: tiles no longer wanted are not fetched).
    void want(const QList<TileKey> &tiles);

    QString urlTemplate() const { return m_template; }
    // The tile's address from the template.
    static QUrl tileUrl(const QString &urlTemplate, const TileKey &key);

    // What is under way, for tests and benchmarks.
    int downloading() const { return int(m_running.size()); }
    int queued() const { return int(m_queue.size()); }
    int mostAtOnce() const { return m_mostAtOnce; }

signals:
    void tileReady(TileKey key);
    void tileFailed(TileKey key);

private:
    void pump();
    void finished(QNetworkReply *reply, TileKey key);

    QString m_template;
    std::unique_ptr<QNetworkAccessManager> m_network;
    QCache<quint64, QImage> m_memory;
    QList<TileKey> m_queue;
    QHash<quint64, QPointer<QNetworkReply>> m_running;
    // When each failed tile may be asked for again (ms since the epoch).
    QHash<quint64, qint64> m_failedUntil;
    int m_mostAtOnce = 0;
};
