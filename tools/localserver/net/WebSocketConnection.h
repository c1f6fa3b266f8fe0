// Server side of RFC 6455 on a socket taken over from an HTTP connection.
// Own frame layer (not QWebSocketServer) because tests need withheld or delayed
// pongs, raw frames, freezes and TCP drops, which QWebSocket does not allow.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QSslSocket>
#include <QString>
#include <QTimer>

namespace localserver {

struct WsLimits {
    qint64 maxFrameBytes = 16LL * 1024 * 1024;
    qint64 maxBacklogBytes = 16LL * 1024 * 1024;
};

// A parsed frame (or an error) from the decoder.
struct WsFrame {
    bool fin = true;
    int opcode = 0;
    bool masked = false;
    QByteArray payload;
};

// Incremental frame decoder; used by the connection and by unit tests.
class WsFrameDecoder {
public:
    enum Result { NeedMore, Frame, Error };
    explicit WsFrameDecoder(qint64 maxFrame = 16LL * 1024 * 1024) : m_max(maxFrame) {}
    void feed(const QByteArray &bytes) { m_buf += bytes; }
    // Takes the next frame; on Error, closeCode() tells the RFC 6455 close code.
    Result next(WsFrame *out);
    int closeCode() const { return m_closeCode; }

private:
    QByteArray m_buf;
    qint64 m_max;
    int m_closeCode = 0;
};

QByteArray wsEncodeFrame(int opcode, const QByteArray &payload, bool fin = true, const QByteArray &mask = {});
QByteArray wsAcceptKey(const QByteArray &clientKey);

class WebSocketConnection : public QObject {
    Q_OBJECT
public:
    enum class PongMode { Answer, Withhold, Delay };

    WebSocketConnection(QSslSocket *socket, const QByteArray &leftover, int id, const WsLimits &limits,
                        QObject *parent = nullptr);
    ~WebSocketConnection() override;

    int id() const { return m_id; }
    bool isOpen() const { return m_open; }
    void sendText(const QByteArray &utf8);
    void sendBinary(const QByteArray &bytes);
    void sendRaw(int opcode, const QByteArray &payload);
    void close(int code, const QString &reason = {});
    void drop();
    void setPongMode(PongMode mode, int delayMs) { m_pongMode = mode; m_pongDelay = delayMs; }
    void setFrozen(bool frozen);

signals:
    void textReceived(const QByteArray &utf8);
    // dir "in"/"out"; note says what happened to pings and odd frames.
    void frameLogged(const QString &dir, int opcode, const QByteArray &payload, int closeCode, const QString &note);
    void closed(int code);

private:
    void onReadyRead();
    void handleFrame(const WsFrame &f);
    void write(int opcode, const QByteArray &payload, const QString &note = {});
    void fail(int code, const QString &why);
    void finish(int code);

    QSslSocket *m_socket;
    int m_id;
    WsLimits m_limits;
    WsFrameDecoder m_decoder;
    bool m_open = true;
    bool m_closeSent = false;
    bool m_finished = false;
    bool m_frozen = false;
    int m_fragOpcode = 0;
    QByteArray m_fragment;
    PongMode m_pongMode = PongMode::Answer;
    int m_pongDelay = 0;
    int m_closeCode = 1006;
};

} // namespace localserver
