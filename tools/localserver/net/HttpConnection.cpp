/*
 * Drives one client socket through a state machine: it sniffs the first byte, runs a TLS handshake
 * if needed, then reads a head and a body and waits for the host's answer. Bytes gather in m_buf,
 * and process() takes whole requests from it one at a time, while m_busy holds back pipelined
 * ones. respond() brings the state back to Head for keep-alive. Done is final, and the three
 * respond methods return at once in that state.
 */
#include "net/HttpConnection.h"

#include <QUrl>

#include <algorithm>

namespace localserver {

HttpConnection::HttpConnection(qintptr descriptor, HttpHost *host, int id, QObject *parent)
    : QObject(parent), m_socket(new QSslSocket(this)), m_host(host), m_id(id)
{
    m_socket->setSocketDescriptor(descriptor);
    m_timer.setSingleShot(true);
    // One timer serves the handshake, the head, the body and the idle wait. It is not restarted
    // when a head is complete, so the body must arrive within the same period; finishRequest()
    // stops it while the host works.
    connect(&m_timer, &QTimer::timeout, this, [this] {
        const bool idle = m_state == State::Head && m_buf.isEmpty() && !m_busy && m_state != State::Sniff;
        m_host->logConnectionEvent(m_id, m_tls, QStringLiteral("closed"),
                                   idle ? QStringLiteral("keep-alive idle time-out")
                                        : m_state == State::Handshake ? QStringLiteral("TLS handshake time-out")
                                                                      : QStringLiteral("header time-out"));
        m_socket->abort();
    });
    m_timer.start(m_host->httpLimits().headerTimeoutMs);
    connect(m_socket, &QSslSocket::readyRead, this, &HttpConnection::onReadyRead);
    connect(m_socket, &QSslSocket::disconnected, this, [this] {
        m_state = State::Done;
        emit closed();
        deleteLater();
    });
    // Decrypted bytes may already be waiting when the handshake ends, so the reader is called
    // directly instead of waiting for another readyRead. The timer restarts, which gives the first
    // request its own full period.
    connect(m_socket, &QSslSocket::encrypted, this, [this] {
        m_tls = true;
        m_state = State::Head;
        m_host->logConnectionEvent(m_id, true, QStringLiteral("tls"), m_socket->sessionProtocol() == QSsl::TlsV1_3
                                                                           ? QStringLiteral("TLS 1.3")
                                                                           : QStringLiteral("TLS 1.2"));
        m_timer.start(m_host->httpLimits().headerTimeoutMs);
        onReadyRead();
    });
    connect(m_socket, &QSslSocket::sslErrors, this, [this](const QList<QSslError> &errors) {
        QStringList texts;
        for (const QSslError &e : errors)
            texts << e.errorString();
        m_host->logConnectionEvent(m_id, true, QStringLiteral("tlsFailed"), texts.join(QStringLiteral("; ")));
    });
    connect(m_socket, &QSslSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
        if (m_state == State::Handshake && e != QAbstractSocket::RemoteHostClosedError)
            m_host->logConnectionEvent(m_id, true, QStringLiteral("tlsFailed"), m_socket->errorString());
        else if (m_state == State::Handshake)
            m_host->logConnectionEvent(m_id, true, QStringLiteral("tlsFailed"),
                                       QStringLiteral("peer closed during the handshake"));
    });
    // Bytes that arrived before the signals were connected might bring no further readyRead. The
    // queued call lets the constructor return first.
    if (m_socket->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &HttpConnection::onReadyRead, Qt::QueuedConnection);
}

HttpConnection::~HttpConnection() = default;

void HttpConnection::onReadyRead()
{
    if (m_state == State::Done)
        return;
    if (m_state == State::Sniff) {
        char first = 0;
        // peek() leaves the byte in the socket, because the TLS handshake or the HTTP parser needs
        // it again. 0x16 is the TLS record type for a handshake, while a plain request starts with
        // a method letter.
        if (m_socket->peek(&first, 1) != 1)
            return;
        if (quint8(first) == 0x16) {
            if (!m_host->tlsEnabled()) {
                m_host->logConnectionEvent(m_id, false, QStringLiteral("rejected"),
                                           QStringLiteral("TLS hello, but TLS is off"));
                m_state = State::Done;
                m_socket->abort();
                return;
            }
            m_state = State::Handshake;
            m_socket->setSslConfiguration(m_host->tlsConfiguration());
            m_socket->startServerEncryption();
            return;
        }
        m_state = State::Head;
    }
    if (m_state == State::Handshake)
        return;
    m_buf += m_socket->readAll();
    process();
}

void HttpConnection::process()
{
    // Loops because the buffer can hold several requests. A host that answers inside
    // handleRequest() puts the state back to Head, so the next one is read at once; otherwise
    // Waiting ends the loop until respond() resumes it.
    while (!m_busy && m_state != State::Done && m_state != State::Waiting) {
        if (m_state == State::Head) {
            const qsizetype end = m_buf.indexOf("\r\n\r\n");
            const qint64 limit = m_host->httpLimits().maxHeaderBytes;
            if (end < 0) {
                if (m_buf.size() > limit)
                    earlyError(431, QStringLiteral("request header too large"));
                return;
            }
            if (end + 4 > limit) {
                earlyError(431, QStringLiteral("request header too large"));
                return;
            }
            if (!parseHead(end))
                return;
        }
        if (m_state == State::Body) {
            if (!readBody())
                return;
            finishRequest();
        }
    }
}

bool HttpConnection::parseHead(qsizetype end)
{
    const QByteArray head = m_buf.left(end);
    m_buf.remove(0, end + 4);
    m_req = HttpRequest{};
    m_req.tls = m_tls;
    m_req.connection = m_id;
    // An announced body over the limit is refused here, before the 100 Continue below invites the
    // client to send it.
    const HeadReading reading = parseRequestHead(head, m_req, m_host->httpLimits().maxBodyBytes);
    if (reading.status != 0) {
        earlyError(reading.status, reading.error);
        return false;
    }
    m_chunked = reading.chunked;
    m_contentLength = reading.contentLength;
    if (m_req.header("Expect").toLower() == "100-continue")
        m_socket->write("HTTP/1.1 100 Continue\r\n\r\n");
    m_state = State::Body;
    return true;
}

// True when the whole body is in m_req.body.
bool HttpConnection::readBody()
{
    if (!m_chunked) {
        if (m_buf.size() < m_contentLength)
            return false;
        m_req.body = m_buf.left(m_contentLength);
        m_buf.remove(0, m_contentLength);
        return true;
    }
    // Chunked: decoded from the buffer, which is consumed only once the body is complete.
    ChunkedReading reading = decodeChunkedBody(m_buf, m_host->httpLimits().maxBodyBytes);
    if (reading.result == ChunkedReading::Error)
        earlyError(reading.status, reading.error);
    if (reading.result != ChunkedReading::Done)
        return false;
    m_buf.remove(0, reading.consumed);
    m_req.body = std::move(reading.body);
    return true;
}

void HttpConnection::finishRequest()
{
    // Both are set before the host is called, since it may answer synchronously and respond()
    // would then reset them.
    m_busy = true;
    m_state = State::Waiting;
    m_timer.stop();
    const QByteArray conn = m_req.header("Connection").toLower();
    m_closeAfter = conn.contains("close") || (m_req.http10 && !conn.contains("keep-alive"));
    QPointer<HttpConnection> self(this);
    m_host->handleRequest(this, m_req);
    Q_UNUSED(self);
}

void HttpConnection::earlyError(int status, const QString &text)
{
    m_host->logEarlyReply(this, m_req, status);
    m_state = State::Done;
    const HttpResponse r = HttpResponse::error(status, text);
    m_socket->write(serialise(r, true, -1) + r.body);
    closeAfterWrite();
}

QByteArray HttpConnection::serialise(const HttpResponse &r, bool close, qint64 bodyLength) const
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(r.status) + ' ' + reasonPhrase(r.status) + "\r\n";
    bool hasLength = false;
    for (const auto &[k, v] : r.headers) {
        hasLength = hasLength || k.compare("Content-Length", Qt::CaseInsensitive) == 0;
        out += k + ": " + v + "\r\n";
    }
    if (!hasLength)
        out += "Content-Length: " + QByteArray::number(bodyLength < 0 ? r.body.size() : bodyLength) + "\r\n";
    out += close ? "Connection: close\r\n" : "Connection: keep-alive\r\n";
    out += "\r\n";
    return out;
}

void HttpConnection::closeAfterWrite()
{
    if (m_socket->bytesToWrite() == 0) {
        m_socket->disconnectFromHost();
        return;
    }
    connect(m_socket, &QSslSocket::bytesWritten, this, [this] {
        if (m_socket->bytesToWrite() == 0)
            m_socket->disconnectFromHost();
    });
    // QSslSocket reports encryptedBytesWritten for TLS; disconnectFromHost waits for the buffer anyway.
    m_socket->disconnectFromHost();
}

void HttpConnection::respond(const HttpResponse &r, bool close)
{
    if (m_state == State::Done)
        return;
    close = close || m_closeAfter;
    m_socket->write(serialise(r, close, -1) + r.body);
    m_busy = false;
    if (close) {
        m_state = State::Done;
        closeAfterWrite();
        return;
    }
    m_state = State::Head;
    m_timer.start(m_host->httpLimits().idleTimeoutMs);
    // A pipelined request may be waiting already and would cause no new readyRead. Queueing the
    // call avoids entering process() again from inside the handler.
    if (!m_buf.isEmpty())
        QMetaObject::invokeMethod(this, &HttpConnection::process, Qt::QueuedConnection);
}

void HttpConnection::respondTruncated(const HttpResponse &r)
{
    if (m_state == State::Done)
        return;
    // The length announces the whole body but only half follows: for 1000 bytes the client reads
    // 500 and then sees the connection close.
    m_socket->write(serialise(r, true, r.body.size()) + r.body.left(r.body.size() / 2));
    m_state = State::Done;
    m_socket->flush();
    m_socket->disconnectFromHost();
}

void HttpConnection::respondEndless(const HttpResponse &r, qint64 bytes)
{
    if (m_state == State::Done)
        return;
    m_state = State::Done;
    m_timer.stop();
    QByteArray head = "HTTP/1.1 " + QByteArray::number(r.status) + ' ' + reasonPhrase(r.status) + "\r\n";
    // A length is left out even if the response carries one, so the client cannot tell where the
    // body ends while the connection stays open.
    for (const auto &[k, v] : r.headers)
        if (k.compare("Content-Length", Qt::CaseInsensitive) != 0)
            head += k + ": " + v + "\r\n";
    head += "Connection: close\r\n\r\n";
    m_socket->write(head);
    m_endlessLeft = bytes;
    connect(m_socket, &QSslSocket::bytesWritten, this, &HttpConnection::pumpEndless);
    pumpEndless();
}

void HttpConnection::pumpEndless()
{
    // Lines of text, a quarter of a megabyte queued at most.
    static const QByteArray piece = QByteArray("All work and no play makes a long file.\n").repeated(1600);
    // A piece is 40 × 1600 = 64000 bytes. The queue is tested before each write, so the last piece
    // may go past the threshold; bytesWritten calls this again once the peer has taken some.
    while (m_endlessLeft > 0 && m_socket->bytesToWrite() < 256 * 1024) {
        const qint64 n = std::min<qint64>(m_endlessLeft, piece.size());
        m_socket->write(piece.constData(), n);
        m_endlessLeft -= n;
    }
}

void HttpConnection::drop()
{
    m_state = State::Done;
    m_socket->abort();
}

// Leaves the request unanswered: the state stays Waiting and no timer runs, so the connection
// lasts until the peer closes it or the object is destroyed.
void HttpConnection::hang()
{
    m_timer.stop();
}

QSslSocket *HttpConnection::takeSocket(QByteArray *leftover)
{
    m_timer.stop();
    m_state = State::Done;
    // Cuts this object off from the socket's signals, so that later traffic or a disconnect
    // reaches only the new owner. Clearing the parent keeps the socket alive when this object is
    // deleted.
    disconnect(m_socket, nullptr, this, nullptr);
    *leftover = m_buf;
    m_buf.clear();
    QSslSocket *s = m_socket;
    s->setParent(nullptr);
    m_socket = nullptr;
    // Deferred because the caller may still be inside process(), which reads m_state after the
    // handler returns.
    QMetaObject::invokeMethod(this, [this] { emit closed(); deleteLater(); }, Qt::QueuedConnection);
    return s;
}

} // namespace localserver
