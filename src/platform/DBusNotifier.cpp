/*
 * Shows, replaces and withdraws desktop notifications over the session bus without blocking on the
 * notification service. post() passes through withCapabilities(), which holds requests back until
 * the service has said whether it takes markup, and then send() issues the call. The number in the
 * reply goes into a registry under the caller's identifier. remove(), removeAll() and the two
 * signal handlers use that registry to translate between identifiers and the service's numbers.
 */
#include "platform/DBusNotifier.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QVariantMap>

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

Q_LOGGING_CATEGORY(lcNotify, "velloran.notify")

} // namespace

// The bus matches these slots by their text signature, so a changed parameter type in a slot has
// to be changed in the strings here too.
DBusNotifier::DBusNotifier(const QDBusConnection &bus, QObject *parent) : QObject(parent), m_bus(bus)
{
    if (m_bus.isConnected()) {
        m_bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                      SLOT(onClosed(quint32, quint32)));
        m_bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                      SLOT(onActionInvoked(quint32, QString)));
    }
}

DBusNotifier::~DBusNotifier() = default;

QString DBusNotifier::desktopFileId()
{
    QString id = QGuiApplication::desktopFileName();
    // The suffix is eight characters long: "app.desktop" becomes "app".
    if (id.endsWith(QLatin1String(".desktop")))
        id.chop(8);
    return id.isEmpty() ? QStringLiteral("velloran") : id;
}

QString DBusNotifier::bodyText(const NotificationRequest &request, bool markup)
{
    QString body = request.subtitle ? *request.subtitle + QLatin1Char('\n') + request.body : request.body;
    if (markup) {
        // The ampersand has to go first; replaced last, it would turn an already escaped "&lt;"
        // into "&amp;lt;".
        body.replace(QLatin1Char('&'), QLatin1String("&amp;"));
        body.replace(QLatin1Char('<'), QLatin1String("&lt;"));
        body.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    }
    return body;
}

quint32 DBusNotifier::busId(const QString &identifier) const
{
    return m_registry.value(identifier).busId;
}

void DBusNotifier::warnOnce(const QString &why)
{
    // Only the first reason reaches the log; later failures stay quiet.
    if (m_warned)
        return;
    m_warned = true;
    qCWarning(lcNotify).noquote() << "Desktop notifications are unavailable:" << why;
}

// Whether a notification service can be reached: a bus, and the service running
// or activatable. Asked of the bus daemon, never of the service itself.
bool DBusNotifier::usable()
{
    if (!m_bus.isConnected()) {
        warnOnce(QStringLiteral("no session bus"));
        return false;
    }
    QDBusConnectionInterface *bus = m_bus.interface();
    if (bus) {
        if (bus->isServiceRegistered(kService).value())
            return true;
        // A service that is not running yet still counts when the bus can start it on the first
        // call.
        const QDBusReply<QStringList> activatable = bus->activatableServiceNames();
        if (activatable.isValid() && activatable.value().contains(kService))
            return true;
    }
    warnOnce(QStringLiteral("no notification service on the session bus"));
    return false;
}

void DBusNotifier::requestAuthorization()
{
    // Nothing waits on the answer here; asking early lets later posts go out without the extra
    // round trip.
    withCapabilities([] {});
}

// Runs `then` once the service's capabilities are known (asked once per process).
void DBusNotifier::withCapabilities(std::function<void()> then)
{
    if (m_capsKnown) {
        then();
        return;
    }
    m_waiting.append(std::move(then));
    // A question is already under way, and its reply will run the function just queued.
    if (m_capsAsked)
        return;
    if (!usable()) {
        // Requests that cannot be shown are dropped, not kept for later. m_capsAsked is still
        // false, so the next post checks the bus again.
        m_waiting.clear();
        return;
    }
    m_capsAsked = true;
    const auto msg = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("GetCapabilities"));
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(msg), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        const QDBusPendingReply<QStringList> reply = *w;
        // Cleared on failure as well, so that a later post can ask again after an error.
        m_capsAsked = false;
        if (reply.isError()) {
            warnOnce(reply.error().message());
            m_waiting.clear();
            return;
        }
        m_capsKnown = true;
        m_markup = reply.value().contains(QStringLiteral("body-markup"));
        // The list is taken out of the member before the walk, so a function that comes back to
        // this object cannot alter the list being walked.
        const auto waiting = std::exchange(m_waiting, {});
        for (const auto &fn : waiting)
            fn();
    });
}

void DBusNotifier::post(const NotificationRequest &request)
{
    // The request is captured by value because it may be sent long after post() has returned.
    withCapabilities([this, request] { send(request); });
}

void DBusNotifier::send(const NotificationRequest &request)
{
    // Passing the number last stored for this identifier makes the service replace that
    // notification instead of adding a second one.
    const quint32 replaces = m_registry.value(request.identifier).busId;
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), desktopFileId());
    hints.insert(QStringLiteral("category"), QStringLiteral("im.received"));
    hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
    auto msg = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    // The arguments follow the order of the Notify call: application name, number to replace,
    // icon, summary, body, actions, hints, timeout. Actions are pairs of key and label, and
    // "default" is the key onActionInvoked() looks for. A timeout of -1 leaves the expiry to the
    // service.
    msg << QStringLiteral("Velloran") << replaces << desktopFileId() << request.title
        << bodyText(request, m_markup) << QStringList{QStringLiteral("default"), QString()} << hints
        << qint32(-1);
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(msg), this);
    const QString identifier = request.identifier;
    const auto chatId = request.chatId;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, identifier, chatId](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        const QDBusPendingReply<quint32> reply = *w;
        if (reply.isError()) {
            warnOnce(reply.error().message());
            return;
        }
        // The service assigns the number, so the entry can be written only once the reply is in. A
        // repeated identifier overwrites its earlier entry.
        m_registry.insert(identifier, Entry{reply.value(), chatId});
    });
}

QStringList DBusNotifier::delivered(qint64 chatId) const
{
    QStringList out;
    for (auto it = m_registry.begin(); it != m_registry.end(); ++it)
        if (it->chatId == chatId)
            out.append(it.key());
    // Sorted so that the result does not depend on the order of the registry.
    out.sort();
    return out;
}

void DBusNotifier::close(quint32 id)
{
    if (!m_bus.isConnected())
        return;
    auto msg = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("CloseNotification"));
    msg << id;
    // A stale number is harmless: the service answers with an error we do not read.
    m_bus.asyncCall(msg);
}

void DBusNotifier::remove(const QStringList &identifiers)
{
    for (const auto &identifier : identifiers) {
        const auto it = m_registry.find(identifier);
        if (it == m_registry.end())
            continue;
        // The number is read before the erase, which invalidates the iterator.
        const quint32 id = it->busId;
        m_registry.erase(it);
        close(id);
    }
}

void DBusNotifier::removeAll()
{
    // The registry is emptied before the calls go out, so the closed signals they cause find no
    // entry left to erase.
    const auto all = std::exchange(m_registry, {});
    for (const auto &e : all)
        close(e.busId);
}

// Forgets a notification that is gone for good. An expired one keeps its entry, so delivered()
// still lists it and remove() can still close it. A number the registry does not hold changes
// nothing.
void DBusNotifier::onClosed(quint32 id, quint32 reason)
{
    // 1: the popup expired (still listed); 2: dismissed by the user; 3: closed by a call.
    if (reason != 2 && reason != 3)
        return;
    for (auto it = m_registry.begin(); it != m_registry.end(); ++it) {
        if (it->busId == id) {
            m_registry.erase(it);
            return;
        }
    }
}

// Translates the service's number back to the caller's identifier. The entry stays in place; it is
// dropped when the service reports the notification closed or the caller removes it.
void DBusNotifier::onActionInvoked(quint32 id, const QString &actionKey)
{
    if (actionKey != QLatin1String("default"))
        return;
    for (auto it = m_registry.cbegin(); it != m_registry.cend(); ++it) {
        if (it->busId == id) {
            emit defaultActionInvoked(it.key());
            return;
        }
    }
}
