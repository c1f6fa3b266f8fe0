/*
 * Keeps one panel's view of a machine's Claude sign-in and runs the requests that check or change
 * it. A status check goes through refresh and has its own loading flag; login, code and logout
 * pass beginAction, which lets one of them run at a time. Answers are also stored in a table
 * shared by all panels of the process, from which a new panel fills itself before its first reply.
 * After each wait a guarded pointer tells whether the panel still exists.
 */
#include "ClaudeAccountPanelModel.h"

#include "SignInLink.h"
#include "UsageWindowCalc.h"

#include "util/Localization.h"
#include "util/Timing.h"

#include "models/IDCodec.h"

#include <QHash>
#include <QSet>

using namespace std::chrono_literals;

namespace {

struct KnownSignIn {
    bool loggedIn = false;
    QString email, plan;
};

// By store and server number (the Mac: the primary server, 0).
QHash<QPair<quintptr, qint64>, KnownSignIn> &knownSignIns()
{
    static QHash<QPair<quintptr, qint64>, KnownSignIn> known;
    return known;
}

} // namespace

ClaudeAccountPanelModel::ClaudeAccountPanelModel(QObject *parent)
    : QObject(parent)
{
}

void ClaudeAccountPanelModel::setStore(Store *store)
{
    if (m_store == store)
        return;
    if (m_store)
        disconnect(m_store, nullptr, this, nullptr);
    m_store = store;
    // The texts that name the machine and the plan are looked up in the language in force.
    if (store)
        connect(store, &Store::languageChanged, this, [this] {
            // Both signals are needed: the texts that name the machine are bound to inputsChanged,
            // the plan text to changed.
            Q_EMIT inputsChanged();
            Q_EMIT changed();
        });
    Q_EMIT storeChanged();
}

QVariant ClaudeAccountPanelModel::chatId() const
{
    return m_chatId ? QVariant::fromValue(*m_chatId) : QVariant();
}

void ClaudeAccountPanelModel::setChatId(const QVariant &id)
{
    std::optional<qint64> value;
    // Undefined and null mean no conversation. Without this test they would convert to 0 and count
    // as a conversation id.
    if (id.isValid() && !id.isNull())
        value = id.toLongLong();
    if (m_chatId == value)
        return;
    m_chatId = value;
    Q_EMIT inputsChanged();
}

QVariant ClaudeAccountPanelModel::clientLabel() const
{
    return m_clientLabel ? QVariant(*m_clientLabel) : QVariant();
}

void ClaudeAccountPanelModel::setClientLabel(const QVariant &label)
{
    std::optional<QString> value;
    if (label.isValid() && !label.isNull())
        value = label.toString();
    if (m_clientLabel == value)
        return;
    m_clientLabel = value;
    Q_EMIT inputsChanged();
}

void ClaudeAccountPanelModel::setReachable(bool reachable)
{
    if (m_reachable == reachable)
        return;
    m_reachable = reachable;
    Q_EMIT inputsChanged();
}

QString ClaudeAccountPanelModel::planText() const
{
    const QString label = UsageWindowCalc::planLabel(m_plan);
    return label.isEmpty() ? QString() : label + L(QStringLiteral(" plan"));
}

void ClaudeAccountPanelModel::setCode(const QString &code)
{
    if (m_code == code)
        return;
    m_code = code;
    Q_EMIT changed();
}

bool ClaudeAccountPanelModel::canOpenLink() const
{
    return m_loginURL && SignInLink::canOpen(*m_loginURL);
}

bool ClaudeAccountPanelModel::canSubmit() const
{
    return !m_busy && m_loginId && SignInLink::codeReady(m_code);
}

QString ClaudeAccountPanelModel::placed(const QString &mac, const QString &withLabel) const
{
    // An empty label counts as none, so the text for this Mac is used.
    if (!hasLabel())
        return L(mac);
    // The text is looked up with %@ still in it and filled in afterwards, so the lookup key does
    // not depend on the label.
    return fillPlaceholders(L(withLabel), {*m_clientLabel});
}

QString ClaudeAccountPanelModel::signedOutText() const
{
    return placed(QStringLiteral("No Claude account is signed in on this Mac."),
                  QStringLiteral("No Claude account is signed in on %@."));
}

QString ClaudeAccountPanelModel::footnoteText() const
{
    return placed(QStringLiteral("This changes the Claude account for every conversation on this Mac."),
                  QStringLiteral("This changes the Claude account for every conversation on %@."));
}

QString ClaudeAccountPanelModel::logoutTitle() const
{
    return placed(QStringLiteral("Log out of Claude on this Mac?"), QStringLiteral("Log out of Claude on %@?"));
}

QString ClaudeAccountPanelModel::unreachableText() const
{
    return fillPlaceholders(L(QStringLiteral("Open a conversation on %@ first to reach its agent.")),
                            {m_clientLabel.value_or(QString())});
}

void ClaudeAccountPanelModel::refresh()
{
    if (!m_store)
        return;
    if (!m_reachable) {
        // Nothing can carry the request: show the last known state at once.
        recall();
        // Loading starts as true, so a panel that never sends a check has to end it here.
        if (m_loading) {
            m_loading = false;
            Q_EMIT changed();
        }
        return;
    }
    runRefresh();
}

QCoro::Task<> ClaudeAccountPanelModel::runRefresh()
{
    QPointer self = this;
    recall();
    m_loading = true;
    Q_EMIT changed();
    const auto status = co_await m_store->ccAuthStatus(m_chatId);
    if (!self)
        co_return;
    // Without a reply the recalled or earlier state stays shown.
    if (status) {
        m_loggedIn = status->loggedIn;
        m_email = status->email;
        m_plan = status->plan;
        remember();
    }
    m_loading = false;
    Q_EMIT changed();
}

static QPair<quintptr, qint64> machineKey(const Store *store, std::optional<qint64> chatId)
{
    // No conversation gives server 0, the primary one. Conversations on the same server share one
    // entry, whichever of them the panel was opened with.
    return {quintptr(store), chatId ? IDCodec::serverId(*chatId) : 0};
}

void ClaudeAccountPanelModel::remember()
{
    if (!m_store)
        return;
    // What a store's machines said goes with the store and with its sign-in.
    static QSet<quintptr> watched;
    const quintptr key = quintptr(m_store.data());
    // The connections are made once per store, however many panels remember something for it.
    if (!watched.contains(key)) {
        watched.insert(key);
        const auto forget = [key] {
            knownSignIns().removeIf([key](auto it) { return it.key().first == key; });
        };
        // The store itself is the context object, not the panel, so the cleanup still runs when
        // this panel is long gone. The key also leaves the watched set, because a later store may
        // be created at the same address and needs connections of its own.
        connect(m_store, &QObject::destroyed, m_store, [key, forget] {
            forget();
            watched.remove(key);
        });
        // Only the entries go here; the store stays in the watched set, as its connections still
        // exist.
        connect(m_store, &StoreState::tokenChanged, m_store, forget);
    }
    knownSignIns().insert(machineKey(m_store, m_chatId), KnownSignIn{m_loggedIn, m_email, m_plan});
    m_known = true;
}

void ClaudeAccountPanelModel::recall()
{
    // Once the panel has a state, the table does not overwrite it.
    if (m_known || !m_store)
        return;
    const auto found = knownSignIns().constFind(machineKey(m_store, m_chatId));
    if (found == knownSignIns().constEnd())
        return;
    m_loggedIn = found->loggedIn;
    m_email = found->email;
    m_plan = found->plan;
    m_known = true;
}

// The common gate of login, code and logout. On true, busy is set and the store was present, so
// the coroutine started next uses the store without a test and must clear busy itself when it
// ends.
bool ClaudeAccountPanelModel::beginAction()
{
    if (m_busy || !m_store || !m_reachable)
        return false;
    m_busy = true;
    m_error.reset();
    Q_EMIT changed();
    return true;
}

void ClaudeAccountPanelModel::startLogin()
{
    if (beginAction())
        runStart();
}

QCoro::Task<> ClaudeAccountPanelModel::runStart()
{
    QPointer self = this;
    const auto started = co_await m_store->ccAuthLoginStart(m_chatId);
    if (!self)
        co_return;
    if (!started) {
        m_error = L(QStringLiteral("Couldn't start sign-in. Make sure the Mac is awake and try again."));
    } else {
        m_loginURL = started->url;
        m_loginId = started->loginId;
        m_code.clear();
    }
    m_busy = false;
    Q_EMIT changed();
}

void ClaudeAccountPanelModel::submitCode()
{
    if (!m_loginId || !canSubmit())
        return;
    // Copied before beginAction emits changed: a handler of that signal could edit the code or
    // cancel the login, which resets the id.
    const QString loginId = *m_loginId, code = m_code;
    if (beginAction())
        runSubmit(loginId, code);
}

QCoro::Task<> ClaudeAccountPanelModel::runSubmit(QString loginId, QString code)
{
    QPointer self = this;
    // The code goes as typed.
    const auto result = co_await m_store->ccAuthLoginSubmit(loginId, code, m_chatId);
    if (!self)
        co_return;
    if (result.ok) {
        // Without a link signingIn turns false, which closes the sign-in block. The account shown
        // comes from the reply, with no further status check.
        m_loginURL.reset();
        m_loginId.reset();
        m_code.clear();
        m_loggedIn = true;
        m_email = result.email;
        m_plan = result.plan;
        remember();
    } else {
        // A missing and an empty error text both lead to the general message.
        const QString err = result.err.value_or(QString());
        m_error = err.isEmpty() ? L(QStringLiteral("Sign-in failed. Check the code and try again.")) : err;
    }
    m_busy = false;
    Q_EMIT changed();
}

void ClaudeAccountPanelModel::logout()
{
    if (beginAction())
        runLogout();
}

QCoro::Task<> ClaudeAccountPanelModel::runLogout()
{
    QPointer self = this;
    const bool ok = co_await m_store->ccAuthLogout(m_chatId);
    if (!self)
        co_return;
    if (ok) {
        m_loggedIn = false;
        m_email.clear();
        m_plan.clear();
        // The signed-out state is stored as well; otherwise a panel opened later would recall the
        // old account.
        remember();
    } else {
        m_error = L(QStringLiteral("Logout failed. Try again."));
    }
    m_busy = false;
    Q_EMIT changed();
}

void ClaudeAccountPanelModel::copyLink()
{
    if (!m_loginURL)
        return;
    SignInLink::copyShowingCopied(*m_loginURL, this, [this](bool on) {
        m_copied = on;
        Q_EMIT changed();
    });
}

bool ClaudeAccountPanelModel::openLink()
{
    return m_loginURL && SignInLink::open(*m_loginURL);
}

void ClaudeAccountPanelModel::cancelLogin()
{
    // With nothing to close, no signal is sent. Cancelling only clears local state and sends no
    // request to the machine.
    if (!m_loginURL && !m_loginId && m_code.isEmpty())
        return;
    m_loginURL.reset();
    m_loginId.reset();
    m_code.clear();
    Q_EMIT changed();
}
