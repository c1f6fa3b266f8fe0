/*
 * Turns the signals of a QWebSocket into operations that can be awaited. A frame goes to the
 * waiting receive() or into m_frames, a pong settles a ping, and an error or disconnect fails
 * whatever is waiting. The state only moves forward, from Connecting to Open to Closed, and
 * m_failure keeps the reason for later calls.
 */
#include "WsLink.h"

#include "NetSession.h"
#include "util/Timing.h"

#include <QNetworkRequest>
#include <QPointer>
#include <QStringDecoder>
#include <QWebSocket>

// m_what holds the UTF-8 bytes because what() returns a pointer into them. It is built from
// m_message, which is declared first and so is already set.
WsError::WsError(QString message, bool cancelled)
    : m_message(std::move(message)), m_cancelled(cancelled), m_what(m_message.toUtf8())
{
}

WsLink::WsLink(QWebSocket *socket) : m_ws(socket)
{
    m_ws->setParent(this);
    connect(m_ws, &QWebSocket::connected, this, &WsLink::onConnected);
    connect(m_ws, &QWebSocket::textMessageReceived, this, [this](const QString &text) {
        onFrame(WsFrame{false, text.toUtf8(), text});
    });
    connect(m_ws, &QWebSocket::binaryMessageReceived, this, [this](const QByteArray &bytes) {
        WsFrame f{true, bytes, std::nullopt};
        // Stateless makes a character cut off at the end an error instead of holding it back for a
        // next call: the lone bytes E2 82 leave `text` unset.
        QStringDecoder strict(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString text = strict(bytes);
        if (!strict.hasError())
            f.text = std::move(text);
        onFrame(std::move(f));
    });
    connect(m_ws, &QWebSocket::pong, this, [this](quint64, const QByteArray &) { onPong(); });
    connect(m_ws, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
            [this](QAbstractSocket::SocketError) { onGone(m_ws->errorString()); });
    connect(m_ws, &QWebSocket::disconnected, this, [this] {
        const auto code = m_ws->closeCode();
        onGone(QStringLiteral("WebSocket closed (%1)").arg(int(code)));
    });
}

WsLink::~WsLink()
{
    // Disconnected first, so the signals of abort() can't reach a link that is being destroyed.
    m_ws->disconnect(this);
    failPending(WsError(QStringLiteral("WebSocket closed"), true));
    m_ws->abort();
}

void WsLink::start(const QUrl &url)
{
    m_ws->open(QNetworkRequest(url));
}

void WsLink::onConnected()
{
    // close() may have run while the socket was still connecting; a closed link must not reopen.
    if (m_state != State::Connecting)
        return;
    m_state = State::Open;
    for (auto &p : m_pings) {
        if (!p.sent) {
            p.sent = true;
            m_ws->ping();
        }
    }
}

void WsLink::onFrame(WsFrame frame)
{
    if (m_receive) {
        auto waiting = std::move(*m_receive);
        // Cleared before resolving, because the resumed code may call receive() again at once and
        // would be refused if the old wait were still recorded.
        m_receive.reset();
        waiting.resolve(std::move(frame));
        return;
    }
    m_frames.push_back(std::move(frame));
}

void WsLink::onPong()
{
    // The oldest ping that went out is answered.
    for (auto it = m_pings.begin(); it != m_pings.end(); ++it) {
        if (it->sent) {
            // Copied out, since erase invalidates the iterator and resolving may run code that
            // changes m_pings.
            auto done = it->done;
            m_pings.erase(it);
            done.resolve(Done{});
            return;
        }
    }
}

void WsLink::onGone(const QString &why)
{
    // An error is often followed by a disconnect. The first reason stays, as does the one set by
    // close().
    if (m_failure.isEmpty())
        m_failure = why;
    m_state = State::Closed;
    failPending(WsError(m_failure));
}

void WsLink::failPending(const WsError &error)
{
    // Taken out of the member first, so code resumed by a failure can't change the list during the
    // loop.
    auto pings = std::move(m_pings);
    m_pings.clear();
    for (auto &p : pings)
        p.done.fail(error);
    if (m_receive) {
        auto waiting = std::move(*m_receive);
        m_receive.reset();
        waiting.fail(error);
    }
}

QCoro::Task<> WsLink::ping()
{
    if (m_state == State::Closed)
        throw WsError(m_failure.isEmpty() ? QStringLiteral("WebSocket closed") : m_failure);
    PendingPing p;
    Deferred<Done> done = p.done;
    if (m_state == State::Open) {
        p.sent = true;
        m_ws->ping();
    }
    m_pings.push_back(std::move(p));
    Timing::instance().singleShot(NetSession::kPingTimeout, this, [this, done] {
        if (done.isSettled())
            return;
        // Takes the timed-out ping off the list, matched by its Deferred because positions shift
        // as pongs arrive.
        std::erase_if(m_pings, [&](const PendingPing &pp) { return pp.done.sameAs(done); });
        done.fail(WsError(QStringLiteral("WebSocket ping timed out")));
    });
    co_await done;
}

QCoro::Task<WsFrame> WsLink::receive()
{
    if (m_receive)
        throw WsError(QStringLiteral("a receive is already waiting"));
    // Tested before the state, or frames that arrived just before a close would be lost.
    if (!m_frames.empty()) {
        WsFrame f = std::move(m_frames.front());
        m_frames.pop_front();
        co_return f;
    }
    if (m_state == State::Closed)
        throw WsError(m_failure.isEmpty() ? QStringLiteral("WebSocket closed") : m_failure);
    Deferred<WsFrame> next;
    m_receive = next;
    co_return co_await next;
}

QCoro::Task<> WsLink::sendText(QString text)
{
    if (m_state != State::Open)
        throw WsError(QStringLiteral("WebSocket is not open"));
    if (m_ws->sendTextMessage(text) < 0)
        throw WsError(m_ws->errorString());
    co_return;
}

void WsLink::close(int code)
{
    if (m_state == State::Closed)
        return;
    m_state = State::Closed;
    m_failure = QStringLiteral("WebSocket closed by the app");
    // Runs before the socket closes; otherwise a disconnect signal could fail the waiters through
    // onGone() without the cancelled flag.
    failPending(WsError(QStringLiteral("cancelled"), true));
    m_ws->close(QWebSocketProtocol::CloseCode(code), QString());
    QPointer<QWebSocket> ws = m_ws;
    // The timer is tied to the socket, a child of this link, so it lapses when the link is
    // destroyed. A peer that closed in time leaves the socket unconnected and nothing is aborted.
    Timing::instance().singleShot(NetSession::kCloseGrace, m_ws, [ws] {
        if (ws && ws->state() != QAbstractSocket::UnconnectedState)
            ws->abort();
    });
}
