/*
 * Answers permission questions from a stored microphone status that is refreshed in the
 * background. `microphoneStatus` starts a read and returns the last result at once;
 * `readSoundServer` chains up to two pactl runs, judges their text with `microphoneFrom` and runs
 * the callback when the result differs. The settings half turns a URL into a pane and the pane
 * plus desktop into a command, by the same steps for `hasSettingsPane` and `openSettings`, so both
 * agree.
 */
#include "LinuxPermissionBackend.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>

#include "platform/AudioModule.h"

namespace {

bool onPath(const QString &program) { return !QStandardPaths::findExecutable(program).isEmpty(); }

// Runs a short pactl command; `done` gets its output, or an empty text on failure.
void runPactl(QObject *context, const QStringList &args, std::function<void(QString)> done)
{
    // A child of `context`, which is how the destructor finds the processes still running.
    auto *p = new QProcess(context);
    p->setProcessChannelMode(QProcess::SeparateChannels);
    // Anything but a normal exit with code 0 counts as a failure, even when some output was
    // printed.
    QObject::connect(p, &QProcess::finished, context, [p, done](int code, QProcess::ExitStatus status) {
        p->deleteLater();
        done(status == QProcess::NormalExit && code == 0 ? QString::fromUtf8(p->readAllStandardOutput()).trimmed()
                                                         : QString());
    });
    QObject::connect(p, &QProcess::errorOccurred, context, [p, done](QProcess::ProcessError e) {
        // A process that never started emits no `finished`, so `done` must be called here. A crash
        // emits both signals; answering it here too would run `done` twice.
        if (e == QProcess::FailedToStart) {
            p->deleteLater();
            done(QString());
        }
    });
    p->start(QStringLiteral("pactl"), args);
}

} // namespace

LinuxPermissionBackend::LinuxPermissionBackend(std::function<void()> onMicrophoneRead)
    : m_onRead(std::move(onMicrophoneRead)), m_havePactl(onPath(QStringLiteral("pactl")))
{
}

LinuxPermissionBackend::~LinuxPermissionBackend()
{
    for (QProcess *p : findChildren<QProcess *>()) {
        // Disconnected before the kill, so that the resulting `finished` runs no callback on an
        // object being destroyed. Each process then has up to one second to end.
        p->disconnect();
        p->kill();
        p->waitForFinished(1000);
    }
}

PermissionBackend::Raw LinuxPermissionBackend::microphoneStatus()
{
    if (!m_havePactl) {
        // Read through the audio module; without it there is no microphone to use.
        const AudioModuleApi *audio = AudioModule::api();
        // Asked afresh on each call; `m_micStatus` and the callback play no part on this path.
        return audio && audio->hasDefaultInput() ? Raw::Authorized : Raw::Unlisted;
    }
    // The sound server answers a moment later; until the first answer the status is unknown.
    readSoundServer();
    // The answer may be one read old: the read just started reports a change through the callback,
    // after which a new call gets the fresh value.
    return m_micStatus.value_or(Raw::Unlisted);
}

PermissionBackend::Raw LinuxPermissionBackend::microphoneFrom(const QString &defaultSource, const QString &muteLine)
{
    // No source, or only the monitor of an output (what a server without an input offers).
    if (defaultSource.isEmpty() || defaultSource.endsWith(QLatin1String(".monitor")))
        return Raw::Denied;
    // The text after the first colon decides: "Mute: no" gives "no" and Authorized, "Mute: yes"
    // gives Denied. A text without a colon, or an empty one, leaves nothing to compare and is
    // Denied as well.
    const QString mute = muteLine.section(QLatin1Char(':'), 1).trimmed().toLower();
    if (mute == QLatin1String("no"))
        return Raw::Authorized;
    return Raw::Denied;  // muted, or a state the server did not say
}

void LinuxPermissionBackend::readSoundServer()
{
    // One read at a time: calls made meanwhile share its result. `settle` clears the flag, so each
    // way through the callbacks has to end there.
    if (m_reading)
        return;
    m_reading = true;
    QPointer<LinuxPermissionBackend> self = this;
    runPactl(this, {QStringLiteral("get-default-source")}, [self](const QString &source) {
        if (!self)
            return;
        const auto settle = [self](const QString &src, const QString &mute) {
            if (!self)
                return;
            // Cleared before the callback, so that a `microphoneStatus` call made from within it
            // can start the next read.
            self->m_reading = false;
            const Raw raw = microphoneFrom(src, mute);
            // The unset optional equals no status, so the first answer is reported whatever it is.
            // Later equal answers stay silent, which also ends the loop when the callback asks for
            // the status again.
            if (self->m_micStatus == raw)
                return;
            self->m_micStatus = raw;
            if (self->m_onRead)
                self->m_onRead();
        };
        // The same test as in `microphoneFrom`: the mute state could not change the result, so the
        // second command is spared.
        if (source.isEmpty() || source.endsWith(QLatin1String(".monitor"))) {
            settle(source, QString());
            return;
        }
        // If this command fails, `mute` is empty and the source counts as denied.
        runPactl(self, {QStringLiteral("get-source-mute"), source},
                 [settle, source](const QString &mute) { settle(source, mute); });
    });
}

QCoro::Task<PermissionBackend::Raw> LinuxPermissionBackend::notificationStatus()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        co_return Raw::Unlisted;
    // Blocks until the bus answers, although the method is a coroutine. An error reply reads as
    // false.
    const bool owned = bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.Notifications")).value();
    co_return owned ? Raw::Authorized : Raw::Unlisted;
}

std::optional<LinuxPermissionBackend::Pane> LinuxPermissionBackend::paneOf(const QString &url)
{
    // A match anywhere in the URL is enough, in any letter case; a URL holding both words gives
    // the microphone.
    if (url.contains(QLatin1String("Microphone"), Qt::CaseInsensitive))
        return Pane::microphone;
    if (url.contains(QLatin1String("notifications"), Qt::CaseInsensitive))
        return Pane::notifications;
    return std::nullopt;
}

std::optional<QStringList> LinuxPermissionBackend::settingsCommand(Pane pane, const QString &desktop,
                                                                   const std::function<bool(const QString &)> &installed)
{
    // The variable may list several desktops: "ubuntu:GNOME" becomes "ubuntu" and "gnome", and the
    // second one matches below.
    const QStringList desktops = desktop.toLower().split(QLatin1Char(':'), Qt::SkipEmptyParts);
    const bool mic = pane == Pane::microphone;
    const auto has = [&desktops](const char *name) { return desktops.contains(QLatin1String(name)); };
    if ((has("gnome") || has("unity") || has("budgie")) && installed(QStringLiteral("gnome-control-center")))
        return QStringList{QStringLiteral("gnome-control-center"), mic ? QStringLiteral("sound") : QStringLiteral("notifications")};
    if (has("kde") && installed(QStringLiteral("systemsettings")))
        return QStringList{QStringLiteral("systemsettings"),
                           mic ? QStringLiteral("kcm_pulseaudio") : QStringLiteral("kcm_notifications")};
    // Reached on any desktop whose own settings program did not match or is not installed;
    // notifications have no such fallback.
    if (mic && installed(QStringLiteral("pavucontrol")))
        return QStringList{QStringLiteral("pavucontrol"), QStringLiteral("--tab=4")};  // the input devices
    return std::nullopt;
}

bool LinuxPermissionBackend::hasSettingsPane(const QString &url) const
{
    const auto pane = paneOf(url);
    return pane && settingsCommand(*pane, qEnvironmentVariable("XDG_CURRENT_DESKTOP"), onPath).has_value();
}

void LinuxPermissionBackend::openSettings(const QString &url)
{
    const auto pane = paneOf(url);
    if (!pane)
        return;
    const auto command = settingsCommand(*pane, qEnvironmentVariable("XDG_CURRENT_DESKTOP"), onPath);
    if (!command) {
        qWarning("no settings pane on this desktop for %s", qPrintable(url));
        return;
    }
    // The first entry is the program, the rest its arguments. Detached, so the settings window
    // outlives this object.
    if (!QProcess::startDetached(command->first(), command->mid(1)))
        qWarning("could not start %s", qPrintable(command->first()));
}
