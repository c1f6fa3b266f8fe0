/*
 * Keeps a status for each permission, read from a replaceable backend. Raw states pass through
 * map() or mapNotif() and are stored and announced by setStatus(). The microphone is read at once,
 * while notifications are read by a coroutine, so their entry can arrive later with its own
 * signal. act() prompts or opens the settings and then refreshes. Until a backend is installed the
 * raw state is Unlisted, which maps to unknown, so nothing is prompted at first launch.
 */
#include "MacPermissions.h"

#include "util/Defaults.h"

#include <QPointer>

namespace {
// Used until the app installs the platform's backend: nothing known, nothing asked.
class NullPermissionBackend : public PermissionBackend {
public:
    Raw microphoneStatus() override { return Raw::Unlisted; }
    QCoro::Task<Raw> notificationStatus() override { co_return Raw::Unlisted; }
    QCoro::Task<> requestMicrophone() override { co_return; }
    QCoro::Task<> requestNotifications() override { co_return; }
    void openSettings(const QString &) override {}
};
} // namespace

MacPermissions::MacPermissions() : m_backend(std::make_unique<NullPermissionBackend>()) {}

MacPermissions &MacPermissions::shared()
{
    static MacPermissions *instance = new MacPermissions;  // lives for the process
    return *instance;
}

void MacPermissions::setBackend(std::unique_ptr<PermissionBackend> backend)
{
    // Null brings back the do-nothing backend, so m_backend is never empty and the other methods
    // use it without a check.
    m_backend = backend ? std::move(backend) : std::make_unique<NullPermissionBackend>();
}

// The returned entries are static, which lets act() hold its reference across a co_await.
const MacPermissions::PermInfo &MacPermissions::info(Perm perm)
{
    static const PermInfo mic{QStringLiteral("microphone"), QStringLiteral("Microphone"),
                              QStringLiteral("Record voice messages and join calls."), QStringLiteral("mic.fill"), true,
                              QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone")};
    static const PermInfo notif{QStringLiteral("notifications"), QStringLiteral("Notifications"),
                                QStringLiteral("Show new-message and update banners."), QStringLiteral("bell.fill"), true,
                                QStringLiteral("x-apple.systempreferences:com.apple.preference.notifications")};
    return perm == Perm::microphone ? mic : notif;
}

std::optional<MacPermissions::Perm> MacPermissions::fromId(const QString &id)
{
    for (Perm p : allCases())
        if (info(p).id == id)
            return p;
    return std::nullopt;
}

MacPermissions::Status MacPermissions::map(PermissionBackend::Raw raw)
{
    using R = PermissionBackend::Raw;
    // Restricted counts as denied here; Provisional and Ephemeral, which only mapNotif() treats as
    // granted, become unknown.
    switch (raw) {
    case R::NotDetermined: return Status::notDetermined;
    case R::Restricted:
    case R::Denied: return Status::denied;
    case R::Authorized: return Status::granted;
    default: return Status::unknown;
    }
}

MacPermissions::Status MacPermissions::mapNotif(PermissionBackend::Raw raw)
{
    using R = PermissionBackend::Raw;
    // Restricted has no case here and becomes unknown, unlike in map().
    switch (raw) {
    case R::NotDetermined: return Status::notDetermined;
    case R::Denied: return Status::denied;
    case R::Authorized:
    case R::Provisional:
    case R::Ephemeral: return Status::granted;
    default: return Status::unknown;
    }
}

void MacPermissions::setStatus(Perm perm, Status status)
{
    m_status.insert(perm, status);
    // Emitted even when the value is unchanged, so one refresh() signals for the microphone and
    // again once the notification read completes.
    emit statusChanged();
}

QCoro::Task<> MacPermissions::readNotifications()
{
    const PermissionBackend::Raw raw = co_await m_backend->notificationStatus();
    setStatus(Perm::notifications, mapNotif(raw));
}

void MacPermissions::refresh()
{
    setStatus(Perm::microphone, map(m_backend->microphoneStatus()));
    readNotifications();  // not awaited: the entry is written when the read completes
}

QCoro::Task<> MacPermissions::act(Perm perm)
{
    const PermInfo &p = info(perm);
    const auto it = m_status.constFind(perm);
    // A prompt needs a recorded notDetermined status. A missing entry, or one that is granted,
    // denied or unknown, leads to the settings instead.
    if (p.canPrompt && it != m_status.constEnd() && *it == Status::notDetermined) {
        if (perm == Perm::notifications)
            co_await m_backend->requestNotifications();
        else
            co_await m_backend->requestMicrophone();
    } else {
        m_backend->openSettings(p.settingsURL);
    }
    // After a prompt this picks up the user's answer. The microphone entry is current on return,
    // but the notification entry may still be on its way.
    refresh();
}

QCoro::Task<> MacPermissions::requestInitialIfNeeded()
{
    Defaults &defaults = Defaults::standard();
    if (defaults.boolean(QString::fromLatin1(kOnboardedKey)))
        co_return;
    // Set before anything is asked, so a quit with a prompt open does not ask again.
    defaults.setValue(QString::fromLatin1(kOnboardedKey), true);
    setStatus(Perm::microphone, map(m_backend->microphoneStatus()));
    // Awaited here, unlike in refresh(), because the loop below needs the notification entry to
    // decide whether to ask.
    co_await readNotifications();
    for (Perm perm : {Perm::notifications, Perm::microphone}) {
        // Without this test act() would open the settings for a permission already granted or
        // denied. Awaiting act() holds back the microphone prompt until the notification request
        // has completed.
        if (m_status.value(perm, Status::unknown) == Status::notDetermined)
            co_await act(perm);
    }
}
