// The system colour scheme on Linux: the desktop portal's
// "org.freedesktop.appearance" "color-scheme" setting (1 dark, 2 light,
// 0 no preference), read asynchronously and followed through SettingChanged.
// Until it answers, and when there is no portal, no answer within 2 s, an
// unexpected type or no preference, the lightness of the palette's window
// colour decides.
#pragma once

#include "platform/ColorSchemeSource.h"

#include <QDBusConnection>
#include <QPointer>

#include <optional>

class QDBusPendingCallWatcher;
class QDBusVariant;

class PortalColorScheme : public ColorSchemeSource {
    Q_OBJECT
public:
    // Asks the portal at once; the answer arrives later.
    explicit PortalColorScheme(QObject *parent = nullptr,
                               const QDBusConnection &bus = QDBusConnection::sessionBus());
    ~PortalColorScheme() override;

    ColorScheme scheme() const override;

    // The portal's value: 0, 1 or 2 while it has answered, else nothing.
    std::optional<uint> portalValue() const { return m_portal; }

    static constexpr int answerTimeoutMs = 2000;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void onSettingChanged(const QString &ns, const QString &key, const QDBusVariant &value);

private:
    void onReadFinished(QDBusPendingCallWatcher *watcher);
    void setPortalValue(std::optional<uint> value);
    static ColorScheme paletteScheme();
    static std::optional<uint> decode(const QVariant &value);

    QDBusConnection m_bus;
    QPointer<QDBusPendingCallWatcher> m_pending;
    std::optional<uint> m_portal;
    ColorScheme m_fallback;
};
