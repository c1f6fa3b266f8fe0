// The one network session of the process, on the main thread.
//
// Every REST call, upload, download, image fetch and WebSocket to a chat server
// goes through here, so the pin guard runs on every TLS handshake before a byte
// of the request (or the token in a WebSocket URL) is written. It also owns the
// idle time-outs (reset on progress, counted by Timing) and the redirect rule:
// a request that carries a token follows only redirects to its own origin.
#pragma once

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

class WsLink;

// What came back from one request: the status and body when the server answered.
struct NetReply {
    bool hasStatus = false;
    int status = 0;
    QByteArray body;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QString errorString;
    bool timedOut = false;  // our idle timer ended it
    bool tooLarge = false;  // the body passed the caller's byte limit and was aborted
    qint64 bytesReceived = 0;  // body bytes received (also when aborted for size)
    // With `inParts`, the body in the pieces it was read in (and `body` empty): a large
    // reply is then joined by its reader off the main thread.
    QList<QByteArray> parts;
    // The body, joined when it came in parts.
    QByteArray wholeBody() const;
};

// The parts one after another (a single part is returned as it is, uncopied).
QByteArray joinedParts(const QList<QByteArray> &parts);

class NetSession : public QObject {
    Q_OBJECT
public:
    using ms = std::chrono::milliseconds;
    // Idle time-outs (Timing delays, so tests can shorten them).
    static constexpr ms kRequestIdle{15'000};
    static constexpr ms kUploadIdle{180'000};
    static constexpr ms kPingTimeout{15'000};
    static constexpr ms kCloseGrace{1'000};
    // Every body is read whole into memory: one past this many bytes (announced or
    // arrived) ends its request when the caller named no lower limit, so a server
    // that sends without end cannot fill the memory. No reply comes near it.
    static constexpr qint64 kMaxBodyBytes = qint64(128) << 20;

    // Created on first use on the main thread; lives for the process.
    static NetSession &instance();
    // Drops the cached connections of the session, when it exists, so that none
    // opened under an old pin rule, or before the server went away, is reused (at
    // once, or when the requests in flight have ended).
    static void dropCachedConnections();

    QNetworkAccessManager &manager() { return m_manager; }

    // Sends one request. `body` absent: no body (a POST included, through a
    // custom request, so Qt adds no "Content-Type"). The pin guard, redirect
    // rule and idle time-out apply. A reply body past `maxBytes` (kMaxBodyBytes
    // when none is given) ends the request: no status, `tooLarge` set. Never throws.
    // A request whose `abortWith` object is destroyed meanwhile is aborted.
    // `inParts`: the body is read a slice per turn of the event loop into `parts`,
    // so a reply of megabytes never holds the main thread for long.
    QCoro::Task<NetReply> send(QNetworkRequest request, QByteArray verb, std::optional<QByteArray> body,
                               ms idle = kRequestIdle, std::optional<qint64> maxBytes = std::nullopt,
                               QPointer<QObject> abortWith = nullptr, bool inParts = false);

    // A GET for images, media and host files, with the bearer token when given.
    // With `maxBytes`, a body announced or grown past it ends the request (no status,
    // `tooLarge` set, `bytesReceived` the bytes that had arrived).
    QCoro::Task<NetReply> get(QUrl url, std::optional<QString> token, ms idle = kRequestIdle,
                              std::optional<qint64> maxBytes = std::nullopt, QPointer<QObject> abortWith = nullptr);

    // Opens a WebSocket on the guarded path. The link starts connecting at once.
    std::shared_ptr<WsLink> openWebSocket(const QUrl &url);

    // For a caller with its own manager (avatar pictures, which keep an HTTP
    // cache that REST replies must never reach): the pinned TLS settings for a
    // pinned host:port, and the pin check on the reply's handshake.
    static void preparePinned(QNetworkRequest &request);
    static void guard(QNetworkReply *reply);

    // Test support: how many requests the session has started.
    quint64 requestsStarted() const { return m_started; }

private:
    NetSession();
    QNetworkReply *start(QNetworkRequest request, const QByteArray &verb, const std::optional<QByteArray> &body);
    void clearWhenIdle();

    QNetworkAccessManager m_manager;
    quint64 m_started = 0;
    bool m_clearPending = false;
};
