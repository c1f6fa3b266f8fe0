// The system's share control for an image. Linux desktops have none, so the
// default NullShareService cannot share and screens leave their "Share…" entry
// out; a platform with one installs its own service.
#pragma once

#include <QImage>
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
};

// No share control: nothing can be shared.
class NullShareService : public ShareService {
public:
    bool canShareImage() const override { return false; }
    bool shareImage(const QImage &, const QString &) override { return false; }
};
