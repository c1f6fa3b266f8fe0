/*
 * Turns a host name into numeric address text without blocking the caller. resolve() runs the
 * blocking lookup() on a small thread pool and suspends until a future watcher reports the result.
 * The shared resolver is made on first use unless one was set before.
 */
#include "platform/GetAddrInfoResolver.h"

#include <QCoro/QCoroSignal>

#include <QFutureWatcher>

#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <netdb.h>
#include <sys/socket.h>
#include <sys/types.h>

namespace {

std::shared_ptr<HostResolver> &sharedResolver()
{
    static std::shared_ptr<HostResolver> resolver;
    return resolver;
}

QThreadPool *lookupPool()
{
    // The pool is never deleted, so exit does not wait in its destructor for a slow lookup. With
    // two threads, a third lookup queues until one ends.
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setThreadPriority(QThread::LowPriority);
        p->setMaxThreadCount(2);
        return p;
    }();
    return pool;
}

} // namespace

void HostResolver::setShared(std::shared_ptr<HostResolver> resolver) { sharedResolver() = std::move(resolver); }

HostResolver *HostResolver::shared()
{
    if (!sharedResolver())
        sharedResolver() = std::make_shared<GetAddrInfoResolver>();
    return sharedResolver().get();
}

std::optional<QString> GetAddrInfoResolver::lookup(const QString &host)
{
    if (host.isEmpty())
        return std::nullopt;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // One socket type keeps getaddrinfo from listing the same address once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *list = nullptr;
    if (getaddrinfo(host.toUtf8().constData(), nullptr, &hints, &list) != 0 || !list)
        return std::nullopt;
    std::optional<QString> firstOther;
    std::optional<QString> answer;
    for (addrinfo *a = list; a; a = a->ai_next) {
        char buf[1025];
        if (getnameinfo(a->ai_addr, a->ai_addrlen, buf, sizeof buf, nullptr, 0, NI_NUMERICHOST) != 0)
            continue;
        if (a->ai_family == AF_INET) {
            answer = QString::fromLatin1(buf);
            break;
        }
        if (!firstOther)
            firstOther = QString::fromLatin1(buf);
    }
    freeaddrinfo(list);
    return answer ? answer : firstOther;
}

QCoro::Task<std::optional<QString>> GetAddrInfoResolver::resolve(QString host)
{
    // Awaited through a watcher's signal: the lookup's answer is handed back on
    // the main thread once it is ready.
    QFutureWatcher<std::optional<QString>> watcher;
    watcher.setFuture(QtConcurrent::run(lookupPool(), [host] { return lookup(host); }));
    co_await qCoro(&watcher, &QFutureWatcherBase::finished);
    co_return watcher.result();
}
