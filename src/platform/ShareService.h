// The system's share control for an image. Without one installed the default
// NullShareService cannot share and screens leave their "Share…" entry out; on
// Linux the app installs PortalShareService, which can share once the desktop
// portal has answered. Screens follow changes through changes().
#pragma once

#include <QImage>
#include <QObject>
#include <QString>

#include <memory>

class ShareService {
public:
    virtual ~ShareService() = default;

    // Whether images can be handed to the system's share control at all.
    virtual bool canShareImage() const = 0;
    // Offers the image, previewed with `title`; false when nothing was shown.
    virtual bool shareImage(const QImage &image, const QString &title) = 0;

    // The service in force. Without one set, a NullShareService is made on first use.
    static void setShared(std::shared_ptr<ShareService> service);
    static ShareService *shared();

    // Emits ShareServiceChanges::availabilityChanged() when the service in force,
    // or whether it can share, changed.
    static class ShareServiceChanges *changes();
    static void announceAvailability();
};

class ShareServiceChanges : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
signals:
    void availabilityChanged();
};

// No share control: nothing can be shared.
class NullShareService : public ShareService {
public:
    bool canShareImage() const override { return false; }
    bool shareImage(const QImage &, const QString &) override { return false; }
};
