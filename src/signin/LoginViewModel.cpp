/*
 * Drives three ways to sign in: through the browser, by name and by invite. Each entry point
 * checks its preconditions, sets busy and starts a coroutine, which awaits the account or the
 * store and clears busy if the view model still exists. Busy thus keeps a second attempt from
 * starting while one runs. A name sign-in from the name step that leaves the store without a token
 * leads on to the invite step. formChanged is the shared notification for values computed from
 * busy, the name, the code and the store's token.
 */
#include "signin/LoginViewModel.h"

#include "api/CloudAccount.h"
#include "models/Blanks.h"
#include "models/BuildConfig.h"
#include "util/Defaults.h"
#include "util/Localization.h"

LoginViewModel::LoginViewModel(QObject *parent) : QObject(parent) {}

void LoginViewModel::setStore(Store *store)
{
    if (m_store == store)
        return;
    // Without this, a replaced store's token changes would still refresh this form.
    if (m_store)
        disconnect(m_store, nullptr, this, nullptr);
    m_store = store;
    if (m_store)
        connect(m_store, &Store::tokenChanged, this, &LoginViewModel::formChanged);
    emit storeChanged();
    emit formChanged();
}

QString LoginViewModel::accountHost() const { return Config::cloudAccountHost(); }

void LoginViewModel::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    // Cleared before the signal goes out, because finishing is also announced by busyChanged.
    if (!busy)
        m_finishing = false;
    emit busyChanged();
    emit formChanged();
}

void LoginViewModel::setLocalHint(const QString &hint)
{
    if (m_localHint == hint)
        return;
    m_localHint = hint;
    emit localHintChanged();
}

void LoginViewModel::setStep(Step step)
{
    if (m_step == step)
        return;
    m_step = step;
    setLocalHint({});  // every change of step clears the hint
    emit stepChanged();
}

void LoginViewModel::setName(const QString &name)
{
    const QString capitalized = capitalizedWords(name);
    if (m_name == capitalized)
        return;
    m_name = capitalized;
    emit nameChanged();
    emit formChanged();
}

void LoginViewModel::setInviteCode(const QString &code)
{
    if (m_inviteCode == code)
        return;
    const QString previous = m_inviteCode;
    m_inviteCode = code;
    emit inviteCodeChanged();
    emit formChanged();
    // Tells a paste from typing: "abc@host" put into an empty field joins at once, while typing a,
    // b, c, @ does not, as previous is already filled by then. The code is stored first because
    // joinInvite reads m_inviteCode.
    if (previous.isEmpty() && code.contains(QLatin1Char('@')) && !m_busy)
        joinInvite();
}

QString LoginViewModel::trimmedName() const { return trimBlanks(m_name); }

std::optional<QString> LoginViewModel::invitedServerHost() const
{
    if (!m_store || m_store->token())
        return std::nullopt;
    const QString saved = Defaults::standard().string(QStringLiteral("guestServerURL"));
    if (saved.isEmpty())
        return std::nullopt;
    const QUrl url(saved, QUrl::StrictMode);
    // A saved text without a scheme, such as "example", parses as a bare path: valid, but with no
    // host, so it counts as none.
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    return url.host();
}

QString LoginViewModel::loginNameFor(const std::optional<QString> &name, const std::optional<QString> &email)
{
    const QString trimmed = trimBlanks(name.value_or(QString()));
    if (!trimmed.isEmpty())
        return trimmed;
    const QStringList parts = email.value_or(QString()).split(QLatin1Char('@'), Qt::SkipEmptyParts);
    return parts.isEmpty() ? QStringLiteral("User") : parts.first();
}

void LoginViewModel::signInWithVelloran()
{
    if (m_busy || !m_store || !m_store->cloudAccount())
        return;
    setBusy(true);
    setLocalHint({});
    m_store->setLastError(std::nullopt);
    runWebSignIn();
}

// Leaves busy set; the waiting runWebSignIn clears it once webSignIn returns or throws.
void LoginViewModel::cancelSignIn()
{
    if (m_busy && m_store && m_store->cloudAccount())
        m_store->cloudAccount()->cancelWebSignIn();
}

QCoro::Task<> LoginViewModel::runWebSignIn()
{
    QPointer<LoginViewModel> self = this;
    QPointer<Store> store = m_store;
    std::shared_ptr<CloudAccount> account = store->cloudAccount();
    try {
        co_await account->webSignIn();
    } catch (...) {
        const QString text = CloudAccount::describe(std::current_exception());
        if (self) {
            setLocalHint(text);
            setBusy(false);
        }
        co_return;
    }
    // Only the store is needed from here on: the servers are still synced if the view model has
    // gone.
    if (!store)
        co_return;
    // setBusy(true) would return early because busy is already set, so busyChanged is emitted
    // directly to announce finishing.
    if (self && m_busy) {
        m_finishing = true;
        emit busyChanged();
    }
    co_await store->syncCloudServers(loginNameFor(account->name(), account->email()));
    if (self)
        setBusy(false);
}

void LoginViewModel::continueWithName()
{
    const QString name = trimmedName();
    if (name.isEmpty() || m_busy || !m_store)
        return;
    setBusy(true);
    runNameSignIn(name, true);
}

bool LoginViewModel::canJoin() const { return !m_busy && !trimBlanks(m_inviteCode).isEmpty(); }

// Passes byName as false, so a refusal leaves the step and the store's error as they are. An empty
// name is accepted here, unlike in continueWithName.
void LoginViewModel::continueOnInvitedServer()
{
    if (m_busy || !m_store)
        return;
    setBusy(true);
    runNameSignIn(trimmedName(), false);
}

QCoro::Task<> LoginViewModel::runNameSignIn(QString name, bool byName)
{
    QPointer<LoginViewModel> self = this;
    QPointer<Store> store = m_store;
    co_await store->login(name, std::nullopt);
    if (!self)
        co_return;
    setBusy(false);
    // A refused name moves on to the invite step, its refusal not shown.
    if (byName && store && !store->token()) {
        store->setLastError(std::nullopt);
        setStep(CodeStep);
    }
}

void LoginViewModel::joinInvite()
{
    const QString code = trimBlanks(m_inviteCode);
    const QString name = trimmedName();
    if (code.isEmpty() || name.isEmpty() || m_busy || !m_store)
        return;
    // A code without "@" is turned down before any request, and busy stays false so the user can
    // correct it.
    if (!code.contains(QLatin1Char('@'))) {
        setLocalHint(L(QStringLiteral("This code doesn't name its server. Ask for the full invite (code@server) or its QR.")));
        return;
    }
    setLocalHint({});
    setBusy(true);
    runJoin(name, code);
}

QCoro::Task<> LoginViewModel::runJoin(QString name, QString code)
{
    QPointer<LoginViewModel> self = this;
    QPointer<Store> store = m_store;
    co_await store->loginWithInvite(name, code);
    if (self)
        setBusy(false);
}
