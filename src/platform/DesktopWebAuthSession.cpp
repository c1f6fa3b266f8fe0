/*
 * Runs one browser sign-in at a time as a coroutine. start() opens the page and suspends on the
 * done signal of its pending record; offerCallback(), cancel(), a newer start(), the time limit
 * and the destructor end that wait through finish(). The outcome travels in the record's url: set
 * means success, empty means cancelled. After the wait start() touches only its own record, so it
 * can still complete when the session object is being destroyed.
 */
#include "platform/DesktopWebAuthSession.h"

#include "util/Localization.h"
#include "util/Timing.h"

#include <QDesktopServices>

#include <QCoro/QCoroSignal>

#include <optional>

// One sign-in waiting for its callback. `done` fires once with the outcome.
struct DesktopWebAuthSession::Pending : QObject {
    Q_OBJECT
public:
    QString scheme;
    std::optional<QUrl> url;  // the callback; none = cancelled
    bool finished = false;
signals:
    void done();
};

DesktopWebAuthSession::DesktopWebAuthSession(QObject *parent) : QObject(parent) {}

DesktopWebAuthSession::~DesktopWebAuthSession()
{
    cancel();
}

void DesktopWebAuthSession::finish(std::shared_ptr<Pending> p)
{
    if (!p || p->finished)
        return;
    // Marked and cleared before the signal, so code resumed by done sees no pending sign-in and a
    // second finish() returns early.
    p->finished = true;
    if (m_pending == p)
        m_pending.reset();
    emit p->done();
}

QCoro::Task<QUrl> DesktopWebAuthSession::start(QUrl page, QString scheme)
{
    // A new sign-in ends a pending one as cancelled.
    finish(m_pending);
    auto p = std::make_shared<Pending>();
    p->scheme = scheme;
    m_pending = p;
    QPointer<DesktopWebAuthSession> self = this;
    if (!QDesktopServices::openUrl(page)) {
        if (m_pending == p)
            m_pending.reset();
        throw WebAuthError(2, L(QStringLiteral("Sign-in failed.")));
    }
    std::weak_ptr<Pending> weak = p;
    // The weak pointer keeps the timer from extending the record's life; an expired one locks to
    // null, which finish() ignores.
    Timing::instance().singleShot(kWaitLimit, p.get(), [this, self, weak] {
        if (self)
            finish(weak.lock());
    });
    if (!p->finished)
        co_await qCoro(p.get(), &Pending::done);
    if (!p->url)
        throw WebAuthError(WebAuthError::kCancelled, L(QStringLiteral("Sign-in was cancelled.")));
    co_return *p->url;
}

void DesktopWebAuthSession::cancel()
{
    finish(m_pending);
}

bool DesktopWebAuthSession::offerCallback(const QUrl &url)
{
    if (!m_pending || url.scheme().compare(m_pending->scheme, Qt::CaseInsensitive) != 0)
        return false;
    auto p = m_pending;
    // Stored before finish(), because the resumed start() reads it to tell success from
    // cancellation.
    p->url = url;
    finish(p);
    return true;
}

#include "DesktopWebAuthSession.moc"
