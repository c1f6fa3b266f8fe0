/*
 * Signs in another account in two round trips through the store: the first brings a link and a
 * login id, the second sends that id with the typed code. Both set busy and clear the error before
 * they wait, and clear busy at the end, which keeps a second request from starting meanwhile. The
 * model may be deleted during a wait, so each coroutine checks a guarded pointer to it before
 * touching its members again.
 */
#include "AddAccountModel.h"

#include "SignInLink.h"

#include "util/Localization.h"
#include "util/Timing.h"

using namespace std::chrono_literals;

AddAccountModel::AddAccountModel(QObject *parent)
    : QObject(parent)
{
}

void AddAccountModel::setStore(Store *store)
{
    if (m_store == store)
        return;
    m_store = store;
    Q_EMIT storeChanged();
}

QString AddAccountModel::step() const
{
    // Tested before the link, because a successful submit leaves the link set.
    if (m_doneEmail)
        return QStringLiteral("done");
    if (m_loginURL)
        return QStringLiteral("code");
    return QStringLiteral("start");
}

void AddAccountModel::setCode(const QString &code)
{
    if (m_code == code)
        return;
    m_code = code;
    Q_EMIT changed();
}

bool AddAccountModel::canOpenLink() const
{
    return m_loginURL && SignInLink::canOpen(*m_loginURL);
}

bool AddAccountModel::canSubmit() const
{
    return !m_busy && m_loginId && SignInLink::codeReady(m_code);
}

void AddAccountModel::start()
{
    if (m_busy || !m_store)
        return;
    runStart();
}

QCoro::Task<> AddAccountModel::runStart()
{
    QPointer self = this;
    QPointer<Store> store = m_store;
    m_busy = true;
    m_error.reset();
    Q_EMIT changed();
    const auto started = co_await store->ccAccountLoginStart();
    if (!self)
        co_return;
    if (!started) {
        m_error = L(QStringLiteral("Couldn't start sign-in. Make sure the Mac is awake and try again."));
    } else {
        m_loginURL = started->url;
        m_loginId = started->loginId;
        // A code typed for an earlier link does not belong to the new login id.
        m_code.clear();
    }
    m_busy = false;
    Q_EMIT changed();
}

void AddAccountModel::submit()
{
    if (!m_loginId || !m_store || !canSubmit())
        return;
    runSubmit(*m_loginId, m_code);
}

QCoro::Task<> AddAccountModel::runSubmit(QString loginId, QString code)
{
    QPointer self = this;
    // Held apart from the model, since the usage refresh below needs the store even after the
    // model is gone.
    QPointer<Store> store = m_store;
    m_busy = true;
    m_error.reset();
    Q_EMIT changed();
    // The code goes as typed: the trimming only decides whether the button is enabled.
    const auto result = co_await store->ccAccountLoginSubmit(loginId, code);
    if (result.ok) {
        if (self) {
            m_doneEmail = result.email;
            Q_EMIT changed();
        }
        // Runs also when the sheet has gone, so the new account shows up.
        if (store)
            co_await store->refreshClaudeUsage();
    } else if (self) {
        const QString err = result.err.value_or(QString());
        m_error = err.isEmpty() ? L(QStringLiteral("Sign-in failed. Check the code and try again.")) : err;
    }
    if (!self)
        co_return;
    // On success busy ends only after the usage refresh, so the step can be "done" while busy is
    // still true.
    m_busy = false;
    Q_EMIT changed();
}

void AddAccountModel::copyLink()
{
    if (!m_loginURL)
        return;
    // The callback runs twice: at once with true, and with false when the delay is over.
    SignInLink::copyShowingCopied(*m_loginURL, this, [this](bool on) {
        m_copied = on;
        Q_EMIT changed();
    });
}

bool AddAccountModel::openLink()
{
    return m_loginURL && SignInLink::open(*m_loginURL);
}
