// Sharing on Linux desktops: the image is saved as a PNG in a private
// temporary folder and handed to the desktop's "open with" chooser through
// the XDG desktop portal (org.freedesktop.portal.OpenURI.OpenFile with "ask"
// true), where the user picks the app that gets it. Sharing is offered only
// once the portal has answered (probe()).
#pragma once

#include "ShareService.h"

#include <QObject>

class PortalShareService : public QObject, public ShareService {
    Q_OBJECT
public:
    explicit PortalShareService(QObject *parent = nullptr);

    bool canShareImage() const override { return m_available; }
    bool shareImage(const QImage &image, const QString &title) override;

    // Asks the session bus's portal for its OpenURI version; availableChanged()
    // follows when it answers.
    void probe();
    // Waits (at most `timeoutMs`) for the portal's answer; for start-up and tests.
    bool probeAndWait(int timeoutMs = 1000);

    // Writes the picture as "<title>.png" in a new private folder under the
    // temporary folder; the path, or empty on failure. Folders of earlier
    // shares older than a day are removed first.
    static QString saveTemporary(const QImage &image, const QString &title);

signals:
    void availableChanged();
    // The portal took the file (`ok`), or refused it.
    void shared(bool ok);

private:
    bool m_available = false;
};
