// The renderer of website thumbnails for when no screenshot service is set.
// The app installs one (the web engine's, SiteThumbnailer); without one a
// thumbnail keeps its placeholder.
#pragma once

#include <QImage>
#include <QString>

#include <functional>

class SiteThumbnailRenderer {
public:
    virtual ~SiteThumbnailRenderer() = default;
    // The thumbnail for `id` (the encoded site address, then "?w=&h=&cb="), or a
    // null image when there is none; `done` runs later on the main thread.
    virtual void request(const QString &id, std::function<void(QImage)> done) = 0;

    static void setShared(SiteThumbnailRenderer *renderer);
    static SiteThumbnailRenderer *shared();

    // The address screens give a thumbnail the app renders itself.
    static constexpr const char *kScheme = "sitethumb";
};
