/*
 * Runs the account panel around one busy flag: signIn and sync set it, and the coroutines they
 * start clear it when the awaited call ends. A successful sign-in goes straight on into a sync,
 * whose result becomes the status line. Setters ignore an unchanged value, so bindings get no
 * signal for it. Both coroutines hold guarded pointers, because the model can be destroyed while
 * they wait.
 */
#include "signin/CloudAccountSectionModel.h"

#include "api/CloudAccount.h"
#include "models/Blanks.h"
#include "models/BuildConfig.h"

CloudAccountSectionModel::CloudAccountSectionModel(QObject *parent) : QObject(parent) {}

void CloudAccountSectionModel::setStore(Store *store)
{
    if (m_store == store)
        return;
    m_store = store;
    // Read once: later changes of the account elsewhere keep this layout.
    setSignedIn(m_store && m_store->cloudAccount() && m_store->cloudAccount()->isSignedIn());
    if (m_store && m_store->cloudAccount())
        connect(m_store->cloudAccount().get(), &CloudAccount::changed, this,
                &CloudAccountSectionModel::accountLabelChanged);
    // Sent even when the signed-in flag did not change, since the new store's account can have
    // another e-mail.
    emit accountLabelChanged();
    emit storeChanged();
}

void CloudAccountSectionModel::setLoginName(const QString &name)
{
    if (m_loginName == name)
        return;
    m_loginName = name;
    emit loginNameChanged();
}

void CloudAccountSectionModel::setExpanded(bool expanded)
{
    if (m_expanded == expanded)
        return;
    m_expanded = expanded;
    emit expandedChanged();
}

void CloudAccountSectionModel::setEmail(const QString &email)
{
    if (m_email == email)
        return;
    m_email = email;
    emit emailChanged();
    updateCanSignIn();
}

void CloudAccountSectionModel::setPassword(const QString &password)
{
    if (m_password == password)
        return;
    m_password = password;
    emit passwordChanged();
    updateCanSignIn();
}

void CloudAccountSectionModel::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    emit busyChanged();
    updateCanSignIn();
}

void CloudAccountSectionModel::setStatus(const QString &status)
{
    if (m_status == status)
        return;
    m_status = status;
    emit statusChanged();
}

void CloudAccountSectionModel::setSignedIn(bool signedIn)
{
    if (m_signedIn == signedIn)
        return;
    m_signedIn = signedIn;
    emit signedInChanged();
    emit accountLabelChanged();
}

// m_canSignIn holds the last announced answer, so the signal goes out only when it flips: with an
// e-mail present and nothing running, the first password character emits it and the second does
// not.
void CloudAccountSectionModel::updateCanSignIn()
{
    const bool can = canSignIn();
    if (m_canSignIn == can)
        return;
    m_canSignIn = can;
    emit canSignInChanged();
}

QString CloudAccountSectionModel::accountHost() const { return Config::cloudAccountHost(); }

QString CloudAccountSectionModel::accountLabel() const
{
    if (m_store && m_store->cloudAccount())
        if (const auto email = m_store->cloudAccount()->email())
            return *email;
    return accountHost();
}

void CloudAccountSectionModel::signIn()
{
    if (m_busy || !m_store || !m_store->cloudAccount())
        return;
    setBusy(true);
    setStatus({});
    runSignIn(trimBlanks(m_email), m_password);
}

// Both texts are taken by value: the coroutine can outlive the signIn call, and a reference to its
// trimmed temporary would dangle after the first suspension.
QCoro::Task<> CloudAccountSectionModel::runSignIn(QString email, QString password)
{
    QPointer<CloudAccountSectionModel> self = this;
    std::shared_ptr<CloudAccount> account = m_store->cloudAccount();
    try {
        co_await account->signIn(email, password);
    } catch (...) {
        const QString text = CloudAccount::describe(std::current_exception());
        if (!self)
            co_return;
        // The password stays in the form on this path, so the user can try again without retyping
        // it.
        setStatus(text);
        setBusy(false);
        co_return;
    }
    if (!self)
        co_return;
    setSignedIn(true);
    setPassword({});
    // Busy must drop before sync(false), which returns at once while busy.
    setBusy(false);
    sync(false);
}

void CloudAccountSectionModel::sync(bool quiet)
{
    if ((m_busy && !quiet) || !m_store)
        return;
    setBusy(true);
    runSync(quiet);
}

QCoro::Task<> CloudAccountSectionModel::runSync(bool quiet)
{
    QPointer<CloudAccountSectionModel> self = this;
    QPointer<Store> store = m_store;
    const int added = co_await store->syncCloudServers(m_loginName);
    if (!self || !store)
        co_return;
    setBusy(false);
    // A quiet sync skips this branch and says nothing about the error. Otherwise the error takes
    // precedence over the count, and done is not emitted.
    if (store->lastError() && !quiet) {
        setStatus(*store->lastError());
        co_return;
    }
    if (added >= 1) {
        setStatus(added == 1 ? QStringLiteral("1 server added.")
                             : QString::number(added) + QStringLiteral(" servers added."));
        emit done();
    } else if (!quiet) {
        setStatus(QStringLiteral("Everything is already up to date."));
    }
}

void CloudAccountSectionModel::signOut()
{
    if (m_store && m_store->cloudAccount())
        m_store->cloudAccount()->signOut();
    // Set by hand, because the account's changed signal is wired only to the label.
    setSignedIn(false);
    setStatus({});
}

void CloudAccountSectionModel::appeared()
{
    // Quiet, so merely showing the panel never puts up an error or the "up to date" line.
    if (m_signedIn && !m_busy && m_store && m_store->token())
        sync(true);
}
