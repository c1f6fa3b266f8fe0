// One WebSocket to a chat server, as the realtime code needs it.
//
// Opened only through NetSession::openWebSocket (so the pin guard sees the
// handshake before the upgrade request, which carries the token, is written)
// and held by shared ownership: a loop that still holds a closed link stays safe.
// Every operation completes on the main thread; failures are thrown as WsError.
#pragma once

#include "Deferred.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <deque>
#include <exception>
#include <optional>

class QWebSocket;

// One received message: text, or binary with its text when the bytes are strict UTF-8.
struct WsFrame {
    bool binary = false;
    QByteArray data;
    std::optional<QString> text;
};

class WsError : public std::exception {
public:
    explicit WsError(QString message, bool cancelled = false);
    const QString &message() const { return m_message; }
    bool cancelled() const { return m_cancelled; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    QString m_message;
    bool m_cancelled;
    QByteArray m_what;
};

class WsLink : public QObject {
    Q_OBJECT
public:
    ~WsLink() override;

    bool isOpen() const { return m_state == State::Open; }
    bool isClosed() const { return m_state == State::Closed; }

    // Completes once, on the pong. Fails on a close, an error or after the ping
    // time-out counted from the call (it waits while the link is still opening);
    // on a closed link it fails at once.
    QCoro::Task<> ping();
    // The next frame in arrival order. Only one receive may wait: a second one
    // fails at once. After a close or an error, queued frames come first, then the error.
    QCoro::Task<WsFrame> receive();
    // Completes when the text is written; fails when the link is not open.
    QCoro::Task<> sendText(QString text);
    // Sends a close frame with this code and no reason, fails a pending ping or
    // receive as cancelled, and drops the TCP connection if the peer has not
    // closed within the grace period.
    void close(int code);

private:
    friend class NetSession;
    explicit WsLink(QWebSocket *socket);
    void start(const QUrl &url);
    void onConnected();
    void onFrame(WsFrame frame);
    void onPong();
    void onGone(const QString &why);
    void failPending(const WsError &error);

    enum class State { Connecting, Open, Closed };
    struct PendingPing {
        Deferred<Done> done;
        bool sent = false;
    };

    QWebSocket *m_ws;  // owned
    State m_state = State::Connecting;
    std::deque<WsFrame> m_frames;
    std::optional<Deferred<WsFrame>> m_receive;
    std::deque<PendingPing> m_pings;
    QString m_failure;
};
