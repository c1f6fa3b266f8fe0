// The REST client of one chat server.
//
// `Api` is a small immutable value (a base URL and an optional bearer token);
// callers make a fresh one per call and keep none. Every operation is a
// coroutine started on the main thread that sends one request on the shared
// NetSession. Failures: ApiError (the server's "error" text, "HTTP <status>",
// or a fixed network text naming the base's host); a 2xx reply that does not
// decode passes its Json::DecodeError through; raw uploads report a transport
// failure as NetworkError, which keeps Qt's own text.
#pragma once

#include "NetSession.h"
#include "models/Chats.h"
#include "models/Fleet.h"
#include "models/Host.h"
#include "models/Json.h"
#include "models/Message.h"
#include "models/NotifPrefs.h"
#include "models/Replies.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QNetworkReply>
#include <QString>
#include <QUrl>

#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>

#include <exception>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

class ApiError : public std::exception {
public:
    explicit ApiError(QString message) : m_message(std::move(message)), m_what(m_message.toUtf8()) {}
    // The complete user-facing text.
    const QString &message() const { return m_message; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    QString m_message;
    QByteArray m_what;
};

// A raw upload that failed before any reply: Qt's error code and text.
class NetworkError : public std::exception {
public:
    NetworkError(QNetworkReply::NetworkError code, QString text)
        : m_code(code), m_text(std::move(text)), m_what(m_text.toUtf8())
    {
    }
    QNetworkReply::NetworkError code() const { return m_code; }
    const QString &text() const { return m_text; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    QNetworkReply::NetworkError m_code;
    QString m_text;
    QByteArray m_what;
};

// The acknowledgement of status operations: any JSON object; "ok" must be a Boolean when set.
struct ControlAck {
    std::optional<bool> ok;
    static ControlAck fromJson(const Json::Obj &o);
    QJsonObject toJson() const;
};

// What a pairing QR code carries.
struct PairingPayload {
    qint64 v = 1;
    QString url;
    QString fp;
    QString code;

    static PairingPayload fromJson(const Json::Obj &o);
    QJsonObject toJson() const;
    // The payload as compact JSON text.
    QString qrString() const;
    // None unless the trimmed text begins with "{" and holds all four keys with the right types.
    static std::optional<PairingPayload> parse(const QString &text);
    bool operator==(const PairingPayload &) const = default;
};

class Api {
public:
    using Query = QList<std::pair<QString, QString>>;
    using Ack = QMap<QString, bool>;  // a JSON object of Booleans, dropped by the caller

    struct ServerIdentityResponse {
        QString fingerprint;
        QString pubkey;
        std::optional<QString> platform;
        static ServerIdentityResponse fromJson(const Json::Obj &o);
        QJsonObject toJson() const;
    };
    struct KeyAuthResponse {
        QString token;
        User user;
        QString fingerprint;
        static KeyAuthResponse fromJson(const Json::Obj &o);
        QJsonObject toJson() const;
    };
    struct PairCodeResponse {
        QString code;
        std::optional<qint64> expiresInSeconds;
        QString fingerprint;
        static PairCodeResponse fromJson(const Json::Obj &o);
        QJsonObject toJson() const;
    };
    struct AlbumItem {
        QString kind;
        QString file;
        std::optional<qint64> width;
        std::optional<qint64> height;
        std::optional<QString> name;
    };

    QUrl base;
    std::optional<QString> token;

    Api() = default;
    Api(QUrl base, std::optional<QString> token = std::nullopt) : base(std::move(base)), token(std::move(token)) {}

    // --- core ---
    // The base with `path` appended to its own path and the query items appended
    // in order, each name and value percent-encoded ("+" as "%2B").
    QUrl endpointUrl(const QString &path, const Query &query = {}) const;
    // The WebSocket URL: "ws" appended, scheme "wss" for an "https" or "wss" base
    // and "ws" otherwise, the query exactly token, device, app. None without a token.
    std::optional<QUrl> wsURL() const;
    // The text for a transport failure; host empty gives "the server".
    static QString friendlyMessage(QNetworkReply::NetworkError code, const QString &qtText, const QString &host);
    // The text for a reply body past the session's limit (NetSession::kMaxBodyBytes).
    static QString tooLargeMessage(const QString &host);
    // The reply check: a 2xx body decoded as T; otherwise ApiError.
    template <class T> static T decodeResponse(const QByteArray &body, int status);
    // The message of a non-2xx reply.
    static QString errorMessage(const QByteArray &body, int status);

    // --- sign-in and device key ---
    QCoro::Task<LoginResponse> login(QString username) const;
    QCoro::Task<LoginResponse> loginGuest(QString name, QString code) const;
    QCoro::Task<ServerIdentityResponse> serverIdentity() const;
    QCoro::Task<KeyAuthResponse> keyRegister(QString pubkey, QString label) const;
    QCoro::Task<KeyAuthResponse> keyLogin() const;

    // --- conversations and messages ---
    QCoro::Task<QList<Message>> messages(qint64 chatId, std::optional<qint64> before, qint64 limit = 50) const;
    QCoro::Task<Message> send(qint64 chatId, QString text, std::optional<qint64> replyTo) const;
    QCoro::Task<bool> markRead(qint64 chatId, qint64 messageId) const;  // never throws
    QCoro::Task<ChatSummary> joinByCode(QString code) const;
    // Typing reports name the installation (`device`: the installation id).
    QCoro::Task<> sendTyping(qint64 chatId, QString device) const;                     // never throws
    QCoro::Task<QList<TypingUser>> fetchTyping(qint64 chatId, QString device) const;  // never throws
    QCoro::Task<Message> edit(qint64 messageId, QString text) const;
    QCoro::Task<Message> forward(qint64 toChatId, qint64 messageId) const;
    QCoro::Task<InviteResponse> inviteCode(qint64 chatId) const;
    QCoro::Task<InviteResponse> rotateInvite(qint64 chatId) const;
    QCoro::Task<InviteResponse> revokeInvite(qint64 chatId) const;

    // --- media ---
    QCoro::Task<Message> uploadMedia(qint64 chatId, QByteArray data, QString kind, QString ext, QString caption,
                                     std::optional<qint64> width, std::optional<qint64> height,
                                     bool clientTranscribe, std::optional<QString> engine,
                                     std::optional<QString> lang) const;
    QCoro::Task<QString> uploadBlob(qint64 chatId, QByteArray data, QString kind, QString ext) const;
    QCoro::Task<Message> sendAlbum(qint64 chatId, QString caption, QList<AlbumItem> items) const;

    // --- server state ---
    QCoro::Task<BootstrapResponse> bootstrap() const;
    QCoro::Task<FleetSitesResponse> fleetSites() const;
    QCoro::Task<BuildsResponse> builds() const;
    QCoro::Task<ClaudeStatusResponse> claudeStatus(qint64 chatId) const;
    QCoro::Task<LinkedServersResponse> registerLinkedServer(QString url) const;
    QCoro::Task<LinkedServersResponse> unregisterLinkedServer(QString url) const;

    // --- screen control and users ---
    QCoro::Task<UserClient> userClient(qint64 userId) const;
    QUrl avatarURL(qint64 userId, qint64 version) const;
    QUrl chatAvatarURL(qint64 chatId, qint64 version) const;
    QCoro::Task<> controlCmd(QJsonObject cmd) const;                // never throws
    QCoro::Task<std::optional<QByteArray>> controlFrame() const;    // never throws

    // --- conversation management ---
    QCoro::Task<> deleteMessage(qint64 id) const;
    QCoro::Task<ChatSummary> setPinned(qint64 messageId, bool pinned) const;
    QCoro::Task<ChatSummary> createDirect(qint64 userId) const;
    QCoro::Task<ChatSummary> createGroup(QString title, QList<qint64> memberIds) const;
    QCoro::Task<ChatSummary> setTovakAgent(qint64 chatId, bool on) const;
    QCoro::Task<ChatSummary> renameChat(qint64 chatId, QString title) const;
    QCoro::Task<> deleteChat(qint64 chatId) const;
    QCoro::Task<ChatSummary> addGroupMembers(qint64 chatId, QList<qint64> userIds) const;
    QCoro::Task<> removeChatMember(qint64 chatId, qint64 userId) const;
    QCoro::Task<GroupRolesResponse> groupRoles() const;
    QCoro::Task<> setGroupRole(qint64 chatId, qint64 userId, QString role) const;

    // --- transcription and avatars ---
    QCoro::Task<Message> setTranscript(qint64 messageId, QString transcript, bool fallback = false) const;
    QCoro::Task<User> uploadAvatar(QByteArray jpeg) const;
    QCoro::Task<ChatSummary> uploadChatAvatar(qint64 chatId, QByteArray jpeg) const;
    QCoro::Task<QString> transcribe(QByteArray data, QString ext, std::optional<QString> lang) const;
    QCoro::Task<QMap<QString, bool>> transcriptionKeyStatus() const;
    QCoro::Task<QMap<QString, bool>> setTranscriptionKeys(QString openai) const;

    // --- profile, host, rescue, push ---
    QCoro::Task<User> updateUsername(QString username) const;
    QCoro::Task<User> updateProfileInfo(QString competence, QString experience) const;
    QCoro::Task<User> updateContact(QString email, QString phone) const;
    QCoro::Task<User> updateAddress(QString address, std::optional<double> lat, std::optional<double> lon) const;
    QCoro::Task<ClaudeHost> claudeHostStatus() const;
    QCoro::Task<> rescueRestart() const;
    QCoro::Task<> rescueRelaunch() const;
    QCoro::Task<> rescueRollback(qint64 steps) const;
    QCoro::Task<> setNotifPrefs(NotifPrefs prefs, std::optional<QString> token) const;
    QCoro::Task<> unregisterPushToken(QString token) const;
    QCoro::Task<> registerPushToken(QString token) const;
    QCoro::Task<> claudeHostPing(QString mac) const;

    // --- pairing ---
    QCoro::Task<PairCodeResponse> pairCode() const;
    QCoro::Task<KeyAuthResponse> pair(QString code, QString pubkey, QString label) const;

    // The generic JSON request: one call, the reply decoded as T.
    template <class T>
    static QCoro::Task<T> request(Api api, QByteArray method, QString path, Query query,
                                  std::optional<QJsonObject> body);
    // The same for large replies: the bytes are decoded in a worker thread, which
    // hands back the record (or the decode error) by value; the caller resumes on its own thread.
    template <class T>
    static QCoro::Task<T> requestLarge(Api api, QByteArray method, QString path, Query query,
                                       std::optional<QJsonObject> body);
    // A reply body decoded in a worker thread: the record, or the decode error.
    template <class T> using Decoded = std::variant<T, Json::DecodeError>;
    template <class T> static QFuture<std::shared_ptr<Decoded<T>>> decodeInWorker(QByteArray body);
    // The same for a body that arrived in parts: the worker joins them first.
    template <class T> static QFuture<std::shared_ptr<Decoded<T>>> decodeInWorker(QList<QByteArray> parts);
    // Moves the record out, or throws the decode error on the caller's thread.
    template <class T> static T takeDecoded(const std::shared_ptr<Decoded<T>> &out);
    // Sends one request; a transport failure becomes ApiError with the network text.
    // `inParts`: the body comes back in parts (NetSession::send).
    static QCoro::Task<NetReply> transport(Api api, QByteArray method, QString path, Query query,
                                           std::optional<QJsonObject> body, bool inParts = false);
    // Sends raw bytes as "application/octet-stream"; a transport failure is NetworkError.
    static QCoro::Task<NetReply> rawUpload(Api api, QString path, Query query, QByteArray data,
                                           std::chrono::milliseconds idle);
};

// --- templates ----------------------------------------------------------------------

namespace ApiDetail {
template <class T> struct Body {
    static T decode(const QByteArray &b) { return Json::decode<T>(b); }
};
// A body that is exactly the JSON literal null decodes as none.
template <class T> struct Body<std::optional<T>> {
    static std::optional<T> decode(const QByteArray &b)
    {
        if (b.trimmed() == "null")
            return std::nullopt;
        return Json::decode<T>(b);
    }
};
} // namespace ApiDetail

template <class T> T Api::decodeResponse(const QByteArray &body, int status)
{
    if (status >= 200 && status <= 299)
        return ApiDetail::Body<T>::decode(body);
    throw ApiError(errorMessage(body, status));
}

template <class T>
QCoro::Task<T> Api::request(Api api, QByteArray method, QString path, Query query, std::optional<QJsonObject> body)
{
    const NetReply r = co_await transport(std::move(api), std::move(method), std::move(path), std::move(query),
                                          std::move(body));
    co_return decodeResponse<T>(r.body, r.status);
}

template <class T> QFuture<std::shared_ptr<Api::Decoded<T>>> Api::decodeInWorker(QByteArray body)
{
    return decodeInWorker<T>(QList<QByteArray>{std::move(body)});
}

template <class T> QFuture<std::shared_ptr<Api::Decoded<T>>> Api::decodeInWorker(QList<QByteArray> parts)
{
    // The worker only turns bytes into records: it touches no object of this thread.
    // The outcome travels behind a pointer, so the caller's thread copies no record.
    // The parts are joined here, so the main thread never writes the whole body anew.
    return QtConcurrent::run([parts = std::move(parts)]() -> std::shared_ptr<Decoded<T>> {
        const QByteArray bytes = joinedParts(parts);
        try {
            return std::make_shared<Decoded<T>>(std::in_place_index<0>, ApiDetail::Body<T>::decode(bytes));
        } catch (const Json::DecodeError &e) {
            return std::make_shared<Decoded<T>>(std::in_place_index<1>, e);
        }
    });
}

template <class T> T Api::takeDecoded(const std::shared_ptr<Decoded<T>> &out)
{
    if (auto *error = std::get_if<Json::DecodeError>(out.get()))
        throw *error;
    return std::move(std::get<0>(*out));
}

template <class T>
QCoro::Task<T> Api::requestLarge(Api api, QByteArray method, QString path, Query query,
                                 std::optional<QJsonObject> body)
{
    NetReply r = co_await transport(std::move(api), std::move(method), std::move(path), std::move(query),
                                    std::move(body), true);
    if (r.status < 200 || r.status > 299)
        throw ApiError(errorMessage(r.wholeBody(), r.status));
    // A named future: the co_await reads no temporary.
    QFuture<std::shared_ptr<Decoded<T>>> decoding = decodeInWorker<T>(std::move(r.parts));
    const std::shared_ptr<Decoded<T>> out = co_await decoding;
    co_return takeDecoded<T>(out);
}
