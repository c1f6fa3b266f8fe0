// A browser sign-in: opens a page and waits for the site to come back on the
// app's own URL scheme. Implementations: DesktopWebAuthSession (the system
// browser) and the test browser.
#pragma once

#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <exception>

class WebAuthError : public std::exception {
public:
    static constexpr int kCancelled = 1;
    WebAuthError(int code, QString message) : m_code(code), m_message(std::move(message)), m_what(m_message.toUtf8()) {}
    int code() const { return m_code; }
    const QString &message() const { return m_message; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    int m_code;
    QString m_message;
    QByteArray m_what;
};

class WebAuthSession {
public:
    virtual ~WebAuthSession() = default;
    // Opens `page` and completes with the first URL of `scheme` the site returns
    // to; throws WebAuthError (code kCancelled when the user gave up).
    virtual QCoro::Task<QUrl> start(QUrl page, QString scheme) = 0;
    // Ends a running sign-in as cancelled; nothing when none runs.
    virtual void cancel() = 0;
};
