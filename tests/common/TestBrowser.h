// A browser for sign-in tests: GETs the page without following redirects,
// follows loopback redirects itself and returns the first "velloran" Location;
// or reports a cancel (code 1) or another error, as told. Records the pages.
#pragma once

#include "platform/WebAuthSession.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>

#include <QCoro/QCoroNetworkReply>
#include <QCoro/QCoroSignal>

// Each mode settles start() in its own way: Cancel and Fail throw, Follow walks the redirects over
// HTTP, and Hold suspends until released() fires. deliver() and cancel() both emit that signal and
// share m_deliver, whose validity tells the resumed start() whether to return a callback or throw
// a cancellation.
class TestBrowser : public QObject, public WebAuthSession {
    Q_OBJECT
public:
    enum class Mode { Follow, Cancel, Fail, Hold };
    Mode mode = Mode::Follow;
    QList<QUrl> pages;
    int cancels = 0;

    QCoro::Task<QUrl> start(QUrl page, QString scheme) override
    {
        pages.append(page);
        if (mode == Mode::Cancel)
            throw WebAuthError(WebAuthError::kCancelled, QStringLiteral("cancelled"));
        if (mode == Mode::Fail)
            throw WebAuthError(7, QStringLiteral("The browser broke."));
        if (mode == Mode::Hold) {
            co_await qCoro(this, &TestBrowser::released);
            // cancel() leaves an empty URL here, so waking up alone does not mean success.
            if (!m_deliver.isValid())
                throw WebAuthError(WebAuthError::kCancelled, QStringLiteral("cancelled"));
            co_return m_deliver;
        }
        QUrl url = page;
        for (int hop = 0; hop < 5; ++hop) {
            QNetworkRequest req(url);
            // Qt 6 follows redirects by default, but each Location has to be seen here, since the
            // app's own scheme cannot be fetched.
            req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
            QNetworkReply *reply = m_net.get(req);
            co_await qCoro(reply).waitForFinished();
            reply->deleteLater();
            const QUrl location(QString::fromUtf8(reply->rawHeader("Location")));
            if (location.scheme() == scheme)
                co_return location;
            if (location.isEmpty() || location.host() != QLatin1String("127.0.0.1"))
                throw WebAuthError(2, QStringLiteral("The page did not return to the app."));
            url = url.resolved(location);
        }
        throw WebAuthError(2, QStringLiteral("Too many redirects."));
    }
    void cancel() override
    {
        ++cancels;
        // Cleared before the signal, since emitting it may resume start() directly.
        m_deliver = QUrl();
        emit released();
    }
    // Hold mode: completes the waiting sign-in with this callback.
    void deliver(const QUrl &url)
    {
        m_deliver = url;
        emit released();
    }

signals:
    void released();

private:
    QNetworkAccessManager m_net;
    QUrl m_deliver;
};
