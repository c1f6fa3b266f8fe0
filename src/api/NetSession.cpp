#include "NetSession.h"

#include "Deferred.h"
#include "Pins.h"
#include "WsLink.h"
#include "util/Timing.h"

#include <algorithm>

#include <QCoreApplication>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QThread>
#include <QWebSocket>

namespace {

NetSession *g_session = nullptr;

bool isTls(const QUrl &url)
{
    return url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("wss");
}

// A pinned host:port trusts no CA, so every handshake reaches the pin decision.
QSslConfiguration pinnedConfiguration()
{
    QSslConfiguration c = QSslConfiguration::defaultConfiguration();
    c.setCaCertificates({});
    return c;
}

// Idle watch: ticks of 1/8 of the time-out; eight quiet ticks in a row end the
// request. A request that never progresses ends exactly at the time-out; one
// that stalls ends between 1 and 1.125 time-outs after its last progress.
struct IdleState {
    quint64 progress = 0;
    quint64 seen = 0;
    int quiet = 0;
    bool timedOut = false;
};

void armIdleTick(QPointer<QNetworkReply> reply, std::shared_ptr<IdleState> st, NetSession::ms idle)
{
    const NetSession::ms tick((idle.count() + 7) / 8);
    Timing::instance().singleShot(tick, reply.data(), [reply, st, idle] {
        if (!reply || reply->isFinished())
            return;
        if (st->progress != st->seen) {
            st->seen = st->progress;
            st->quiet = 0;
        } else if (++st->quiet >= 8) {
            st->timedOut = true;  // set before the abort, so the result reads as a time-out
            reply->abort();
            return;
        }
        armIdleTick(reply, st, idle);
    });
}

constexpr qint64 kReserveAtMost = 256LL * 1024 * 1024;

// Appends what the reply holds to `body`, growing it geometrically (the reply's
// own readAll() grows a small chunk at a time).
void takeAvailable(QNetworkReply *reply, QByteArray &body, qint64 reserveAtMost)
{
    const qint64 available = reply->bytesAvailable();
    if (available <= 0)
        return;
    const qsizetype at = body.size();
    if (at == 0) {
        // The announced length, when there is one, is reserved at once (a body
        // larger than it still fits: it grows below).
        const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        if (announced > available && announced <= reserveAtMost)
            body.reserve(announced);
    }
    if (body.capacity() < at + available)
        body.reserve(std::max<qsizetype>(at + available, body.capacity() * 2));
    body.resize(at + available);
    const qint64 got = reply->read(body.data() + at, available);
    body.resize(at + std::max<qint64>(got, 0));
}

// The most a reply in parts reads in one turn of the event loop. Copying into
// memory the process has not touched yet costs far more than the copy itself
// (first-touch page faults: 37 ms for 8 MB on the virtual machine we build on,
// against 0.65 ms for the same copy into memory already in use).
constexpr qint64 kSlice = 256 * 1024;

// A reply read in slices: each turn takes one, and posts the next while more waits.
struct SliceReader {
    QNetworkReply *reply = nullptr;
    QList<QByteArray> parts;
    qint64 taken = 0;  // the bytes in parts
    bool posted = false;

    // Takes one slice; true while more is waiting.
    bool takeOne()
    {
        const qint64 n = std::min(reply->bytesAvailable(), kSlice);
        if (n > 0) {
            parts.append(reply->read(n));
            taken += parts.constLast().size();
        }
        return reply->bytesAvailable() > 0;
    }
};

void pumpSlices(const std::shared_ptr<SliceReader> &r)
{
    r->posted = false;
    if (r->takeOne() && !r->posted) {
        r->posted = true;
        QMetaObject::invokeMethod(r->reply, [r] { pumpSlices(r); }, Qt::QueuedConnection);
    }
}

} // namespace

QByteArray NetReply::wholeBody() const
{
    return parts.isEmpty() ? body : joinedParts(parts);
}

QByteArray joinedParts(const QList<QByteArray> &parts)
{
    if (parts.size() == 1)
        return parts.first();
    // 64 zeroed bytes of room stay after the end: the JSON reader reads that far past
    // it, and with the room there it parses the joined body in place, with no copy.
    constexpr qsizetype kRoom = 64;
    QByteArray out;
    qsizetype total = 0;
    for (const QByteArray &p : parts)
        total += p.size();
    out.reserve(total + kRoom);
    for (const QByteArray &p : parts)
        out.append(p);
    out.append(kRoom, '\0');
    out.chop(kRoom);
    return out;
}

NetSession &NetSession::instance()
{
    Q_ASSERT(QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread());
    if (!g_session)
        g_session = new NetSession;  // lives for the process
    return *g_session;
}

void NetSession::dropCachedConnections()
{
    if (!g_session)
        return;
    if (QThread::currentThread() == g_session->thread())
        g_session->clearWhenIdle();
    else
        QMetaObject::invokeMethod(g_session, [] { g_session->clearWhenIdle(); }, Qt::QueuedConnection);
}

void NetSession::clearWhenIdle()
{
    // Qt's cache clear tears down the transfer thread, which strands requests in
    // flight; so it waits until none is. Every reply, made here or on the manager
    // directly, is the manager's child until deleted.
    const auto replies = m_manager.findChildren<QNetworkReply *>(Qt::FindDirectChildrenOnly);
    if (std::any_of(replies.cbegin(), replies.cend(), [](QNetworkReply *r) { return !r->isFinished(); })) {
        m_clearPending = true;
        return;
    }
    m_clearPending = false;
    m_manager.clearConnectionCache();
}

NetSession::NetSession()
{
    m_manager.setAutoDeleteReplies(false);
}

void NetSession::preparePinned(QNetworkRequest &request)
{
    const QUrl url = request.url();
    if (isTls(url) && PinRegistry::shared().pin(PinRegistry::hostPort(url)))
        request.setSslConfiguration(pinnedConfiguration());
}

void NetSession::guard(QNetworkReply *reply)
{
    // The handshake of a pinned host:port always raises errors (no CA is
    // trusted); the pin decides. Unpinned hosts keep Qt's verdict.
    QObject::connect(reply, &QNetworkReply::sslErrors, reply, [reply](const QList<QSslError> &) {
        const QString key = PinRegistry::hostPort(reply->url());
        if (!PinRegistry::shared().pin(key))
            return;
        if (Pins::acceptPinned(key, reply->sslConfiguration().peerCertificate()))
            reply->ignoreSslErrors();
    });
    // Checked again once encrypted, in case a pin appeared after the request was made.
    QObject::connect(reply, &QNetworkReply::encrypted, reply, [reply] {
        const QString key = PinRegistry::hostPort(reply->url());
        if (!PinRegistry::shared().pin(key))
            return;
        if (!Pins::acceptPinned(key, reply->sslConfiguration().peerCertificate()))
            reply->abort();
    });
}

QNetworkReply *NetSession::start(QNetworkRequest request, const QByteArray &verb, const std::optional<QByteArray> &body)
{
    preparePinned(request);
    if (request.hasRawHeader("Authorization"))
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    ++m_started;
    QNetworkReply *reply = nullptr;
    if (verb == "GET" && !body)
        reply = m_manager.get(request);
    else if (body)
        reply = m_manager.sendCustomRequest(request, verb, *body);
    else
        reply = m_manager.sendCustomRequest(request, verb);
    guard(reply);
    return reply;
}

QCoro::Task<NetReply> NetSession::send(QNetworkRequest request, QByteArray verb, std::optional<QByteArray> body, ms idle,
                                       std::optional<qint64> maxBytes, QPointer<QObject> abortWith, bool inParts)
{
    QNetworkReply *raw = start(std::move(request), verb, body);
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(raw, [](QNetworkReply *r) { r->deleteLater(); });
    body.reset();  // the reply holds what it still needs to send
    // Every body here is held whole: none grows without a bound.
    maxBytes = std::min(maxBytes.value_or(kMaxBodyBytes), kMaxBodyBytes);

    auto st = std::make_shared<IdleState>();
    auto bump = [st] { ++st->progress; };
    connect(raw, &QNetworkReply::uploadProgress, raw, bump);
    connect(raw, &QNetworkReply::downloadProgress, raw, bump);
    connect(raw, &QNetworkReply::metaDataChanged, raw, bump);
    armIdleTick(raw, st, idle);
    if (abortWith)
        connect(abortWith.data(), &QObject::destroyed, raw, [raw] { raw->abort(); });
    auto tooLarge = std::make_shared<bool>(false);
    auto received = std::make_shared<qint64>(0);
    // The body is taken as it arrives: copying megabytes out of the reply at the
    // end, in one piece, held the main thread for tens of milliseconds. Only the
    // reader the request asked for is made.
    std::shared_ptr<QByteArray> collected;
    std::shared_ptr<SliceReader> slices;
    const qint64 reserveAtMost = std::min(kReserveAtMost, maxBytes.value_or(kReserveAtMost));
    // Past the limit, announced or arrived, the request ends. Checked as the bytes
    // come (the reply's progress signal is rate-limited: a burst that stops would
    // be seen only at the idle time-out).
    auto overLimit = [raw, tooLarge, max = *maxBytes](qint64 taken) {
        if (*tooLarge)
            return true;
        const qint64 announced = raw->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        if (taken + raw->bytesAvailable() <= max && announced <= max)
            return false;
        *tooLarge = true;
        raw->abort();
        return true;
    };
    if (inParts) {
        slices = std::make_shared<SliceReader>();
        slices->reply = raw;
        connect(raw, &QNetworkReply::readyRead, raw, [slices, overLimit] {
            if (!overLimit(slices->taken) && !slices->posted)
                pumpSlices(slices);
        });
    } else {
        collected = std::make_shared<QByteArray>();
        connect(raw, &QNetworkReply::readyRead, raw, [raw, collected, reserveAtMost, overLimit] {
            if (!overLimit(collected->size()))
                takeAvailable(raw, *collected, reserveAtMost);
        });
    }
    connect(raw, &QNetworkReply::downloadProgress, raw, [received](qint64 got, qint64) { *received = got; });
    connect(raw, &QNetworkReply::downloadProgress, raw, [raw, tooLarge, max = *maxBytes](qint64 got, qint64 total) {
        if (!*tooLarge && (got > max || total > max)) {
            *tooLarge = true;
            raw->abort();
        }
    });

    Deferred<Done> finished;
    if (raw->isFinished())
        finished.resolve(Done{});
    else
        connect(raw, &QNetworkReply::finished, raw, [finished] { finished.resolve(Done{}); });
    co_await finished;
    if (m_clearPending)
        clearWhenIdle();

    // What came with the end counts too.
    overLimit(inParts ? slices->taken : collected->size());

    NetReply out;
    out.timedOut = st->timedOut;
    out.error = raw->error();
    out.errorString = raw->errorString();
    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    out.bytesReceived = *received;
    if (*tooLarge) {
        out.tooLarge = true;
        out.error = QNetworkReply::OperationCanceledError;
        out.errorString = QStringLiteral("response too large");
    } else if (status.isValid() && !out.timedOut) {
        out.hasStatus = true;
        out.status = status.toInt();
        if (inParts) {
            // What is still buffered, a slice per turn as well.
            while (slices->takeOne()) {
                Deferred<Done> nextTurn;
                QMetaObject::invokeMethod(raw, [nextTurn] { nextTurn.resolve(Done{}); }, Qt::QueuedConnection);
                co_await nextTurn;
            }
            out.parts = std::move(slices->parts);
            out.bytesReceived = 0;
            for (const QByteArray &p : out.parts)
                out.bytesReceived += p.size();
        } else {
            takeAvailable(raw, *collected, reserveAtMost);
            out.body = std::move(*collected);
            out.bytesReceived = out.body.size();
        }
    }
    co_return out;
}

QCoro::Task<NetReply> NetSession::get(QUrl url, std::optional<QString> token, ms idle, std::optional<qint64> maxBytes,
                                      QPointer<QObject> abortWith)
{
    QNetworkRequest request(url);
    if (token)
        request.setRawHeader("Authorization", "Bearer " + token->toUtf8());
    co_return co_await send(std::move(request), "GET", std::nullopt, idle, maxBytes, std::move(abortWith));
}

std::shared_ptr<WsLink> NetSession::openWebSocket(const QUrl &url)
{
    auto *ws = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest);
    const QString key = PinRegistry::hostPort(url);
    if (url.scheme() == QLatin1String("wss") && PinRegistry::shared().pin(key))
        ws->setSslConfiguration(pinnedConfiguration());
    connect(ws, &QWebSocket::sslErrors, ws, [ws, key](const QList<QSslError> &) {
        if (!PinRegistry::shared().pin(key))
            return;
        // QWebSocket does not expose the peer's certificate; its TLS socket is its child.
        auto *tls = ws->findChild<QSslSocket *>();
        if (tls && Pins::acceptPinned(key, tls->peerCertificate()))
            tls->ignoreSslErrors();
    });
    std::shared_ptr<WsLink> link(new WsLink(ws), [](WsLink *l) { l->deleteLater(); });
    link->start(url);
    if (auto *tls = ws->findChild<QSslSocket *>()) {
        connect(tls, &QSslSocket::encrypted, ws, [ws, tls, key] {
            if (PinRegistry::shared().pin(key) && !Pins::acceptPinned(key, tls->peerCertificate()))
                ws->abort();
        });
    }
    return link;
}
