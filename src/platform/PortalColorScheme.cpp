/*
 * Decides between dark and light from two sources: the portal's value in m_portal and the
 * palette's scheme in m_fallback. The constructor subscribes to changes, sends one asynchronous
 * read and starts a time limit for it. Answers and change signals go through decode() to
 * setPortalValue(), and palette changes come in through eventFilter(). Both paths compare scheme()
 * before and after, so schemeChanged is emitted only when the effective result differs.
 */
#include "platform/PortalColorScheme.h"

#include "util/Timing.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QPalette>

namespace {
const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kNamespace = QStringLiteral("org.freedesktop.appearance");
const QString kKey = QStringLiteral("color-scheme");
} // namespace

PortalColorScheme::PortalColorScheme(QObject *parent, const QDBusConnection &bus)
    : ColorSchemeSource(parent), m_bus(bus), m_fallback(paletteScheme())
{
    // Without a GUI application there is no palette to watch, and paletteScheme() then answers
    // Light.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        qGuiApp->installEventFilter(this);
    if (!m_bus.isConnected())
        return;
    // The slot is matched by its signature's type names, so the variant type
    // must be known to the meta-type system before the first connect.
    qRegisterMetaType<QDBusVariant>();
    // Subscribed before the read is sent, so that a change made while the read is under way is not
    // missed.
    m_bus.connect(kService, kPath, kInterface, QStringLiteral("SettingChanged"), this,
                  SLOT(onSettingChanged(QString, QString, QDBusVariant)));
    QDBusMessage read = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Read"));
    read << kNamespace << kKey;
    // The bus's own time-out is longer; ours comes from Timing below.
    m_pending = new QDBusPendingCallWatcher(m_bus.asyncCall(read), this);
    connect(m_pending, &QDBusPendingCallWatcher::finished, this, &PortalColorScheme::onReadFinished);
    Timing::instance().singleShot(Timing::ms(answerTimeoutMs), this, [this] {
        // No answer in time: stay with the palette; a late answer is dropped.
        if (QDBusPendingCallWatcher *watcher = m_pending.data()) {
            m_pending = nullptr;
            watcher->deleteLater();
        }
    });
}

PortalColorScheme::~PortalColorScheme() = default;

ColorScheme PortalColorScheme::scheme() const
{
    if (m_portal == 1u)
        return ColorScheme::Dark;
    if (m_portal == 2u)
        return ColorScheme::Light;
    // Reached for 0, no preference, as well as for no value at all.
    return m_fallback;
}

bool PortalColorScheme::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == qGuiApp && event->type() == QEvent::ApplicationPaletteChange) {
        const ColorScheme before = scheme();
        // Kept up to date even while the portal decides. With portal value 1 and a palette turning
        // light, scheme() stays Dark and nothing is emitted, but the fallback is right if the
        // portal value goes away.
        m_fallback = paletteScheme();
        if (scheme() != before)
            emit schemeChanged();
    }
    return ColorSchemeSource::eventFilter(watched, event);
}

ColorScheme PortalColorScheme::paletteScheme()
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return ColorScheme::Light;
    // Lightness runs from 0 to 255, so 127 counts as dark and 128 as light.
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128 ? ColorScheme::Dark
                                                                                 : ColorScheme::Light;
}

std::optional<uint> PortalColorScheme::decode(const QVariant &value)
{
    // Read answers a variant that holds the setting's variant; unwrap both.
    QVariant v = value;
    // A Read answer needs two rounds to reach the number and a SettingChanged value one; the bound
    // of three stops deeper nesting, which then fails the type test.
    for (int depth = 0; depth < 3 && v.metaType() == QMetaType::fromType<QDBusVariant>(); ++depth)
        v = qvariant_cast<QDBusVariant>(v).variant();
    if (v.metaType() != QMetaType::fromType<uint>())
        return std::nullopt;
    const uint n = v.toUInt();
    if (n > 2)
        return std::nullopt;
    return n;
}

void PortalColorScheme::onReadFinished(QDBusPendingCallWatcher *watcher)
{
    watcher->deleteLater();
    // After the time limit m_pending is null, so an answer already on its way is ignored here.
    if (watcher != m_pending)
        return;
    const QDBusMessage reply = watcher->reply();
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        setPortalValue(std::nullopt);
        return;
    }
    setPortalValue(decode(reply.arguments().constFirst()));
}

void PortalColorScheme::onSettingChanged(const QString &ns, const QString &key, const QDBusVariant &value)
{
    if (ns != kNamespace || key != kKey)
        return;
    // A changed value that cannot be decoded clears the portal's value, and the palette decides
    // again.
    setPortalValue(decode(QVariant::fromValue(value)));
}

void PortalColorScheme::setPortalValue(std::optional<uint> value)
{
    // Taken before m_portal changes. Going from 2 to 0 with a light palette therefore emits
    // nothing.
    const ColorScheme before = scheme();
    m_portal = value;
    if (scheme() != before)
        emit schemeChanged();
}
