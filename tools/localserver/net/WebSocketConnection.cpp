/*
 * Speaks the WebSocket protocol over a socket that has already been upgraded. Received bytes go
 * into the decoder, which yields whole unmasked frames; handleFrame() answers control frames and
 * joins fragments into messages, which leave through signals. Everything sent passes through
 * write(), which applies the freeze and the backlog limit. The closing paths set m_closeCode and
 * shut the socket, whose disconnected signal runs finish(); that emits closed once and schedules
 * deletion.
 */
#include "net/WebSocketConnection.h"

#include <QCryptographicHash>
#include <QPointer>
#include <QRandomGenerator>
#include <QStringDecoder>

#include <sys/socket.h>

namespace localserver {

// Nothing is removed from m_buf until a frame is complete, so after NeedMore the next call starts
// again at the same header.
WsFrameDecoder::Result WsFrameDecoder::next(WsFrame *out)
{
    if (m_buf.size() < 2)
        return NeedMore;
    const quint8 b0 = quint8(m_buf[0]);
    const quint8 b1 = quint8(m_buf[1]);
    WsFrame f;
    f.fin = b0 & 0x80;
    f.opcode = b0 & 0x0F;
    f.masked = b1 & 0x80;
    if (b0 & 0x70) {
        m_closeCode = 1002;
        return Error;
    }
    const bool control = f.opcode >= 8;
    if (!(f.opcode <= 2 || (f.opcode >= 8 && f.opcode <= 10))) {
        m_closeCode = 1002;
        return Error;
    }
    if (!f.masked) {
        m_closeCode = 1002;
        return Error;
    }
    qint64 len = b1 & 0x7F;
    qsizetype pos = 2;
    if (len == 126) {
        if (m_buf.size() < 4)
            return NeedMore;
        // A length field of 126 means two more bytes, high byte first: 0x01 0x2C is 300.
        len = (quint8(m_buf[2]) << 8) | quint8(m_buf[3]);
        pos = 4;
    } else if (len == 127) {
        if (m_buf.size() < 10)
            return NeedMore;
        quint64 l = 0;
        for (int i = 0; i < 8; ++i)
            l = (l << 8) | quint8(m_buf[2 + i]);
        if (l >> 63) {
            m_closeCode = 1002;
            return Error;
        }
        len = qint64(l);
        pos = 10;
    }
    // Control frames may stand between the fragments of a message, so the protocol keeps them
    // short and unfragmented.
    if (control && (len > 125 || !f.fin)) {
        m_closeCode = 1002;
        return Error;
    }
    // Tested on the header alone, so an oversized frame is refused without waiting for its
    // payload.
    if (len > m_max) {
        m_closeCode = 1009;
        return Error;
    }
    if (m_buf.size() < pos + 4 + len)
        return NeedMore;
    const QByteArray mask = m_buf.mid(pos, 4);
    f.payload = m_buf.mid(pos + 4, len);
    for (qsizetype i = 0; i < f.payload.size(); ++i)
        f.payload[i] = char(f.payload[i] ^ mask[i % 4]);
    m_buf.remove(0, pos + 4 + len);
    *out = f;
    return Frame;
}

QByteArray wsEncodeFrame(int opcode, const QByteArray &payload, bool fin, const QByteArray &mask)
{
    QByteArray out;
    out.append(char((fin ? 0x80 : 0) | (opcode & 0x0F)));
    // A mask that is not four bytes long means an unmasked frame, as a server sends.
    const quint8 maskBit = mask.size() == 4 ? 0x80 : 0;
    const qint64 len = payload.size();
    // The shortest length form is used: 125 fits in the second byte, 126 becomes 126 0x00 0x7E,
    // and 65536 takes the eight-byte form.
    if (len < 126) {
        out.append(char(maskBit | len));
    } else if (len < 65536) {
        out.append(char(maskBit | 126));
        out.append(char(len >> 8));
        out.append(char(len & 0xFF));
    } else {
        out.append(char(maskBit | 127));
        for (int i = 7; i >= 0; --i)
            out.append(char((quint64(len) >> (8 * i)) & 0xFF));
    }
    if (maskBit) {
        out += mask;
        QByteArray p = payload;
        for (qsizetype i = 0; i < p.size(); ++i)
            p[i] = char(p[i] ^ mask[i % 4]);
        out += p;
    } else {
        out += payload;
    }
    return out;
}

QByteArray wsAcceptKey(const QByteArray &clientKey)
{
    // The key's base64 text is hashed as it stands, joined to the fixed string the WebSocket
    // standard defines.
    return QCryptographicHash::hash(clientKey + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11", QCryptographicHash::Sha1)
        .toBase64();
}

static bool validUtf8(const QByteArray &b)
{
    QStringDecoder dec(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = dec.decode(b); // decoding is lazy until converted
    Q_UNUSED(text);
    return !dec.hasError();
}

WebSocketConnection::WebSocketConnection(QSslSocket *socket, const QByteArray &leftover, int id,
                                         const WsLimits &limits, QObject *parent)
    : QObject(parent), m_socket(socket), m_id(id), m_limits(limits), m_decoder(limits.maxFrameBytes)
{
    m_socket->setParent(this);
    connect(m_socket, &QSslSocket::readyRead, this, &WebSocketConnection::onReadyRead);
    connect(m_socket, &QSslSocket::disconnected, this, [this] { finish(m_closeCode); });
    m_decoder.feed(leftover);
    // Frames the client sent right after its upgrade request may already be complete. The queued
    // call gives the owner time to connect to the signals.
    if (!leftover.isEmpty())
        QMetaObject::invokeMethod(this, &WebSocketConnection::onReadyRead, Qt::QueuedConnection);
}

WebSocketConnection::~WebSocketConnection() = default;

void WebSocketConnection::finish(int code)
{
    if (m_finished)
        return;
    m_finished = true;
    m_open = false;
    emit closed(code);
    deleteLater();
}

void WebSocketConnection::setFrozen(bool frozen)
{
    m_frozen = frozen;
    if (!frozen)
        QMetaObject::invokeMethod(this, &WebSocketConnection::onReadyRead, Qt::QueuedConnection);
}

void WebSocketConnection::onReadyRead()
{
    // While frozen, bytes stay in the socket and frames in the decoder; setFrozen(false) queues a
    // call that picks them up.
    if (m_frozen || m_finished)
        return;
    m_decoder.feed(m_socket->readAll());
    WsFrame f;
    while (!m_finished && !m_frozen) {
        const auto r = m_decoder.next(&f);
        if (r == WsFrameDecoder::NeedMore)
            return;
        if (r == WsFrameDecoder::Error) {
            fail(m_decoder.closeCode(), QStringLiteral("protocol error"));
            return;
        }
        handleFrame(f);
    }
}

void WebSocketConnection::handleFrame(const WsFrame &f)
{
    switch (f.opcode) {
    case 9: { // ping
        if (m_pongMode == PongMode::Withhold) {
            emit frameLogged(QStringLiteral("in"), 9, f.payload, 0, QStringLiteral("pong withheld"));
            return;
        }
        if (m_pongMode == PongMode::Delay) {
            emit frameLogged(QStringLiteral("in"), 9, f.payload, 0, QStringLiteral("pong delayed"));
            QPointer<WebSocketConnection> self(this);
            // A copy, because f belongs to the caller and is gone when the timer fires. The
            // connection may have closed by then, hence the m_open test.
            const QByteArray payload = f.payload;
            QTimer::singleShot(m_pongDelay, this, [this, payload] {
                if (m_open)
                    write(10, payload);
            });
            return;
        }
        emit frameLogged(QStringLiteral("in"), 9, f.payload, 0, {});
        write(10, f.payload);
        return;
    }
    case 10:
        emit frameLogged(QStringLiteral("in"), 10, f.payload, 0, {});
        return;
    case 8: {
        // 1005 stands for a close without a code and must not be sent, so such a close is answered
        // with an empty payload. A payload of 0x03 0xE8 gives 1000.
        int code = 1005;
        if (f.payload.size() >= 2)
            code = (quint8(f.payload[0]) << 8) | quint8(f.payload[1]);
        emit frameLogged(QStringLiteral("in"), 8, f.payload, code, {});
        m_closeCode = code;
        if (!m_closeSent) {
            m_closeSent = true;
            QByteArray p;
            if (code != 1005) {
                p.append(char(code >> 8));
                p.append(char(code & 0xFF));
            }
            write(8, p);
        }
        m_open = false;
        m_socket->disconnectFromHost();
        return;
    }
    case 0:
        if (!m_fragOpcode) {
            fail(1002, QStringLiteral("continuation without a start"));
            return;
        }
        m_fragment += f.payload;
        break;
    case 1:
    case 2:
        if (m_fragOpcode) {
            fail(1002, QStringLiteral("new message inside a fragmented one"));
            return;
        }
        m_fragOpcode = f.opcode;
        m_fragment = f.payload;
        break;
    }
    // The decoder limits a single frame; this limits the sum of the fragments.
    if (m_fragment.size() > m_limits.maxFrameBytes) {
        fail(1009, QStringLiteral("message too big"));
        return;
    }
    if (!f.fin)
        return;
    const int op = m_fragOpcode;
    const QByteArray msg = m_fragment;
    m_fragOpcode = 0;
    m_fragment.clear();
    // Checked on the joined message, because a character may be split between fragments: 0xC3 may
    // end one and 0xA9 begin the next.
    if (op == 1 && !validUtf8(msg)) {
        fail(1007, QStringLiteral("invalid UTF-8"));
        return;
    }
    emit frameLogged(QStringLiteral("in"), op, msg, 0, {});
    if (op == 1)
        emit textReceived(msg);
}

void WebSocketConnection::write(int opcode, const QByteArray &payload, const QString &note)
{
    if (m_finished || !m_socket)
        return;
    if (m_frozen && opcode != 8)
        return;
    // A peer that does not read would make the queue grow without end. The connection is aborted
    // here, and the logged close frame is not sent.
    if (m_socket->bytesToWrite() + m_socket->encryptedBytesToWrite() > m_limits.maxBacklogBytes) {
        emit frameLogged(QStringLiteral("out"), 8, {}, 1008, QStringLiteral("outgoing backlog too large"));
        m_closeCode = 1008;
        m_socket->abort();
        return;
    }
    m_socket->write(wsEncodeFrame(opcode, payload));
    int code = 0;
    if (opcode == 8 && payload.size() >= 2)
        code = (quint8(payload[0]) << 8) | quint8(payload[1]);
    emit frameLogged(QStringLiteral("out"), opcode, payload, code, note);
}

void WebSocketConnection::sendText(const QByteArray &utf8)
{
    if (m_open)
        write(1, utf8);
}

void WebSocketConnection::sendBinary(const QByteArray &bytes)
{
    if (m_open)
        write(2, bytes);
}

void WebSocketConnection::sendRaw(int opcode, const QByteArray &payload)
{
    if (m_open)
        write(opcode, payload);
}

void WebSocketConnection::fail(int code, const QString &why)
{
    close(code, why);
}

void WebSocketConnection::close(int code, const QString &reason)
{
    if (!m_open || m_finished)
        return;
    // The code goes high byte first: 1001 becomes 0x03 0xE9. The reason is cut to 123 bytes, since
    // a control payload holds at most 125 and the code takes two.
    QByteArray p;
    p.append(char(code >> 8));
    p.append(char(code & 0xFF));
    p += reason.toUtf8().left(123);
    const bool wasFrozen = m_frozen;
    m_frozen = false;
    write(8, p);
    m_frozen = wasFrozen;
    m_closeSent = true;
    m_open = false;
    m_closeCode = code;
    m_socket->disconnectFromHost();
    // A peer that never answers the close still lets the socket go.
    QTimer::singleShot(2000, this, [this] {
        if (m_socket)
            m_socket->abort();
    });
}

void WebSocketConnection::drop()
{
    // 1006 marks an end without a close frame. It is set before abort(), since the disconnected
    // handler passes m_closeCode to finish().
    m_closeCode = 1006;
    m_open = false;
    // Linger 0 makes the close a TCP reset instead of an orderly FIN.
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // The option needs the descriptor, so it is set before abort() closes it.
    const qintptr fd = m_socket->socketDescriptor();
    if (fd >= 0) {
        struct Linger { int onoff; int linger; } l{1, 0};
        ::setsockopt(int(fd), SOL_SOCKET, SO_LINGER, &l, sizeof l);
    }
    m_socket->abort();
}

} // namespace localserver
