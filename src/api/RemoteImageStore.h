// The process-wide picture cache of message attachments and avatars shown in
// bubbles. Pictures come through the app's network session (key pins checked
// in the handshake, no token sent, an idle time-out) and are decoded on a
// worker thread; the decoded images stay in a memory cache shared by every view.
//
// The cache is keyed by the full encoded URL (query included), costs each image
// its byte size and drops the least recently used ones beyond its budget. It may
// be read from any thread; loading starts on the main thread. Two loads of one
// URL at once both download it (the later one is stored); there is no retry.
#pragma once

#include <QImage>
#include <QMutex>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <list>
#include <optional>
#include <unordered_map>

// What one load gave: the image, or the error of domain "img" (code the HTTP
// status, or -1 for a body that is no picture) or of the transport (domain "").
struct ImageLoadResult {
    QImage image;
    QString domain;
    int code = 0;
    QString description;
    bool ok() const { return !image.isNull(); }
};

class RemoteImageStore {
public:
    static constexpr qint64 kMaxBody = qint64(64) << 20;
    static constexpr qint64 kDefaultBudget = qint64(256) << 20;
    static constexpr int kAllocationLimitMb = 128;
    static constexpr std::chrono::milliseconds kIdle{20'000};

    static RemoteImageStore &shared();

    // The cached image of exactly this URL (now the most recently used), or none.
    std::optional<QImage> cached(const QUrl &url) const;
    // The cached image, or a GET and a decode; never throws. A load whose
    // `abortWith` object goes away meanwhile is aborted. Without `useCache` the
    // cache is neither read nor written.
    QCoro::Task<ImageLoadResult> load(QUrl url, QPointer<QObject> abortWith = nullptr, bool useCache = true);

    // The cache's byte budget (lowered by tests), what it holds, and emptying it.
    void setBudget(qint64 bytes);
    qint64 budget() const;
    qint64 cost() const;
    int count() const;
    void clear();

    // The cache key of a URL.
    static QString key(const QUrl &url);
    // The picture in `bytes`, decoded with the size limit; null when it is none.
    static QImage decode(const QByteArray &bytes);

private:
    RemoteImageStore() = default;
    void insert(const QString &key, const QImage &image);
    void evictLocked();

    struct Entry {
        QImage image;
        qint64 cost = 0;
        std::list<QString>::iterator use;
    };
    mutable QMutex m_mutex;
    // Most recently used first.
    mutable std::list<QString> m_order;
    std::unordered_map<QString, Entry> m_entries;
    qint64 m_budget = kDefaultBudget;
    qint64 m_cost = 0;
};
