/*
 * Turns a picture URL into a decoded image or an error record. load() goes through the cache, the
 * URL check, the wait for a network, the download by NetSession and the decode on a pool thread,
 * and leaves at the first step that settles the outcome. The cache is a map of entries plus a list
 * of keys in order of use. Each entry keeps an iterator into that list, so map, list and m_cost
 * have to change together while m_mutex is held.
 */
#include "api/RemoteImageStore.h"

#include "api/Api.h"
#include "api/Deferred.h"
#include "api/NetSession.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImageReader>
#include <QMutexLocker>
#include <QNetworkInformation>
#include <QThreadPool>

namespace {

ImageLoadResult imgError(int code, QString description)
{
    ImageLoadResult r;
    r.domain = QStringLiteral("img");
    r.code = code;
    r.description = std::move(description);
    return r;
}

QString decodeFailed(qint64 bytes)
{
    return QStringLiteral("decode failed (%1 B)").arg(bytes);
}

// Waits while a loaded network backend reports no network at all. Without a
// backend (none loads here) nothing is known and the request goes ahead.
QCoro::Task<> waitForNetwork()
{
    // Static, so loading the backend is tried once per process and the outcome is kept.
    static const bool loaded = QNetworkInformation::loadDefaultBackend();
    QNetworkInformation *info = loaded ? QNetworkInformation::instance() : nullptr;
    // Tested again after each change, because a change of reachability need not mean that the
    // network is back.
    while (info && info->reachability() == QNetworkInformation::Reachability::Disconnected) {
        Deferred<Done> changed;
        auto *context = new QObject;
        QObject::connect(info, &QNetworkInformation::reachabilityChanged, context,
                         [changed] { changed.resolve(Done{}); });
        co_await changed;
        // The connection lives as long as its context object, so deleting it here keeps rounds of
        // the loop from piling up connections.
        delete context;
        info = QNetworkInformation::instance();
    }
}

// Decodes on a pool thread; the result comes back on the main thread.
QCoro::Task<QImage> decodeOffThread(QByteArray bytes)
{
    Deferred<QImage> done;
    QThreadPool::globalInstance()->start([bytes = std::move(bytes), done] {
        QImage image = RemoteImageStore::decode(bytes);
        // Posted to the application object, so `done` is resolved from the main thread's event
        // loop and not on the pool thread.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [done, image = std::move(image)] { done.resolve(image); },
            Qt::QueuedConnection);
    });
    co_return co_await done;
}

}  // namespace

RemoteImageStore &RemoteImageStore::shared()
{
    static RemoteImageStore store;
    return store;
}

QString RemoteImageStore::key(const QUrl &url)
{
    return url.toString(QUrl::FullyEncoded);
}

QImage RemoteImageStore::decode(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    // Counted in MiB of decoded pixels: at 4 bytes a pixel 8000 x 4000 is about 122 and passes,
    // 8000 x 5000 is about 152 and gives a null image. The setting is static in Qt, so it holds
    // for every QImageReader in the process.
    reader.setAllocationLimit(kAllocationLimitMb);
    QImage image = reader.read();
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        return {};
    return image;
}

std::optional<QImage> RemoteImageStore::cached(const QUrl &url) const
{
    QMutexLocker lock(&m_mutex);
    auto it = m_entries.find(key(url));
    if (it == m_entries.end())
        return std::nullopt;
    // splice moves the list node without copying it, so the iterator in the entry stays valid.
    // This reordering is why m_order is mutable.
    m_order.splice(m_order.begin(), m_order, it->second.use);
    return it->second.image;
}

void RemoteImageStore::insert(const QString &k, const QImage &image)
{
    QMutexLocker lock(&m_mutex);
    // Two loads of one URL can both arrive here. The old entry's cost is taken off first, or
    // replacing a 4 MB image by itself would count 8 MB.
    if (auto it = m_entries.find(k); it != m_entries.end()) {
        m_cost -= it->second.cost;
        m_order.erase(it->second.use);
        m_entries.erase(it);
    }
    m_order.push_front(k);
    Entry e{image, image.sizeInBytes(), m_order.begin()};
    m_cost += e.cost;
    m_entries.emplace(k, std::move(e));
    evictLocked();
}

// The caller must already hold m_mutex, which is not recursive. With a budget of 256 MiB and three
// images of 100 MiB, the oldest goes and 200 MiB remain.
void RemoteImageStore::evictLocked()
{
    // The newest entry stays even when it alone passes the budget.
    while (m_cost > m_budget && m_order.size() > 1) {
        // A copy, since pop_back destroys the string that the map lookup still needs.
        const QString victim = m_order.back();
        m_order.pop_back();
        auto it = m_entries.find(victim);
        m_cost -= it->second.cost;
        m_entries.erase(it);
    }
}

void RemoteImageStore::setBudget(qint64 bytes)
{
    QMutexLocker lock(&m_mutex);
    m_budget = bytes;
    evictLocked();
}

qint64 RemoteImageStore::budget() const
{
    QMutexLocker lock(&m_mutex);
    return m_budget;
}

qint64 RemoteImageStore::cost() const
{
    QMutexLocker lock(&m_mutex);
    return m_cost;
}

int RemoteImageStore::count() const
{
    QMutexLocker lock(&m_mutex);
    return int(m_entries.size());
}

void RemoteImageStore::clear()
{
    QMutexLocker lock(&m_mutex);
    m_entries.clear();
    m_order.clear();
    m_cost = 0;
}

QCoro::Task<ImageLoadResult> RemoteImageStore::load(QUrl url, QPointer<QObject> abortWith, bool useCache)
{
    if (auto hit = useCache ? cached(url) : std::nullopt) {
        ImageLoadResult r;
        r.image = *hit;
        co_return r;
    }
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != u"http" && scheme != u"https"))
        co_return imgError(0, QStringLiteral("HTTP 0"));
    co_await waitForNetwork();
    const NetReply reply = co_await NetSession::instance().get(url, std::nullopt, kIdle, kMaxBody, abortWith);
    // Tested before the transport errors, so an oversized body is reported like an undecodable
    // picture, with code -1.
    if (reply.tooLarge)
        co_return imgError(-1, decodeFailed(reply.bytesReceived));
    // Only failures without an HTTP status count as transport errors here. Qt also sets an error
    // for a 404, but that reply has a status and goes on to become "HTTP 404" in domain "img".
    if (reply.timedOut || (!reply.hasStatus && reply.error != QNetworkReply::NoError)) {
        ImageLoadResult r;
        r.code = int(reply.timedOut ? QNetworkReply::TimeoutError : reply.error);
        r.description = Api::friendlyMessage(reply.timedOut ? QNetworkReply::TimeoutError : reply.error,
                                             reply.errorString, url.host());
        co_return r;
    }
    const int status = reply.hasStatus ? reply.status : 0;
    if (status < 200 || status > 299)
        co_return imgError(status, QStringLiteral("HTTP ") + QString::number(status));
    const qint64 size = reply.body.size();
    QImage image = co_await decodeOffThread(reply.body);
    if (image.isNull())
        co_return imgError(-1, decodeFailed(size));
    if (useCache)
        insert(key(url), image);
    ImageLoadResult r;
    r.image = std::move(image);
    co_return r;
}
