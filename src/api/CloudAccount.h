// The client of the maker's account site: password sign-in, browser sign-in
// (verifier, hex SHA-256 challenge and code exchange), the account's server
// list and sign-out.
//
// The account token lives in the secret store under "cloudAccountToken" (the
// e-mail and name in the settings); signed in means the secret store holds the
// key, an empty text included. Requests go through NetSession with normal TLS
// checks, same-origin redirects and a 60 s idle time-out. Token, password,
// verifier, code and bodies never reach the log.
#pragma once

#include "models/Json.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>

class SecretStore;
class WebAuthSession;

class CloudAccount : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kIdle{60'000};
    static inline const QString kTokenKey = QStringLiteral("cloudAccountToken");
    static inline const QString kEmailKey = QStringLiteral("cloudAccountEmail");
    static inline const QString kNameKey = QStringLiteral("cloudAccountName");

    struct ServerEntry {
        QString id, name, url, connectionCode;
        static ServerEntry fromJson(const Json::Obj &o);
        QJsonObject toJson() const;
        bool operator==(const ServerEntry &) const = default;
    };

    class APIError : public std::exception {
    public:
        explicit APIError(QString message) : m_message(std::move(message)), m_what(m_message.toUtf8()) {}
        const QString &message() const { return m_message; }
        const char *what() const noexcept override { return m_what.constData(); }

    private:
        QString m_message;
        QByteArray m_what;
    };

    // base: the account site's base URL (Config::cloudAccountBase() by default).
    CloudAccount(std::shared_ptr<SecretStore> secrets, std::shared_ptr<WebAuthSession> web, QUrl base = {},
                 QObject *parent = nullptr);

    QUrl base() const { return m_base; }
    std::optional<QString> token() const;
    std::optional<QString> email() const;
    std::optional<QString> name() const;
    bool isSignedIn() const { return token().has_value(); }

    // Throw APIError, or Json::DecodeError for a reply that does not decode, or
    // NetworkError (Api.h) for a transport failure.
    QCoro::Task<> signIn(QString email, QString password);
    QCoro::Task<> webSignIn();
    QCoro::Task<QList<ServerEntry>> fetchServers();
    // Ends a browser sign-in that waits for its callback, as cancelled.
    void cancelWebSignIn();
    // Removes token, e-mail and name, in that order; sends nothing.
    void signOut();

    // The browser sign-in page for a challenge and device name.
    QUrl pageUrl(const QString &challenge, const QString &device) const;
    static QString newVerifier();
    static QString challengeFor(const QString &verifier);
    // The first "code" of a callback URL; empty when none.
    static QString callbackCode(const QUrl &url);

    // Any failure of the client as the text a screen shows.
    static QString describe(std::exception_ptr error);

signals:
    void changed();  // signed in or out, e-mail or name changed

private:
    struct Reply;
    QCoro::Task<Reply> post(QString path, QJsonObject body);
    void storeToken(const QString &token);
    void storeOptional(const QString &key, const std::optional<QString> &value);

    std::shared_ptr<SecretStore> m_secrets;
    std::shared_ptr<WebAuthSession> m_web;
    QUrl m_base;
};
