// Website thumbnails rendered by the app itself, for when no screenshot
// service is configured. The web engine of the website preview loads the site
// in a page of the requested size (1280 × 800) placed outside the window's
// visible area, grabs the page once it has loaded (or when the time-out ends;
// a load that fails gives no thumbnail),
// scales the picture off the main thread and keeps it in memory and in the
// cache folder, keyed by the whole thumbnail address (its "cb" key changes
// with a new deploy and every 6 hours). One render runs at a time; the web
// engine is loaded with the first render, not before.
//
// Screens ask for them through SiteThumbnailRenderer with the id
// "<encoded site URL>?w=1280&h=800&cb=<key>".
#pragma once

#include "platform/SiteThumbnails.h"

#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSize>

#include <functional>

class QQmlEngine;
class QQuickItem;
class QTimer;

class SiteThumbnailer : public QObject, public SiteThumbnailRenderer {
    Q_OBJECT
public:
    static constexpr int kTimeoutMs = 15000;
    // After the load ends, time for the page's first paint and late content.
    static constexpr int kSettleMs = 700;
    static constexpr int kGrabTimeoutMs = 5000;
    static constexpr QSize kThumbnailSize{640, 400};

    static SiteThumbnailer &shared();

    // Where the rendering page lives: an item of the main window and its engine.
    void setHost(QQmlEngine *engine, QQuickItem *parent);
    // The cache folder for rendered thumbnails ("<cache folder>/thumbnails" unless set).
    void setCacheDir(const QString &dir);
    QString cacheDir() const;

    // The thumbnail of `id`: from memory, else from the cache folder (read off
    // the main thread), else rendered; a null image when the site cannot be shown.
    void request(const QString &id, std::function<void(QImage)> done) override;

    // The site address in an id; invalid when it is no http(s) address.
    static QUrl siteOf(const QString &id);
    // The page size an id asks for (w and h, 1280 × 800 when absent or unusable).
    static QSize pageSizeOf(const QString &id);
    // The file a thumbnail is kept in.
    QString cacheFile(const QString &id) const;

    int rendersStarted() const { return m_renders; }
    bool rendering() const { return m_page != nullptr; }

signals:
    void rendered(QString id, bool ok);

private slots:
    void loadEnded(bool ok);

private:
    SiteThumbnailer() = default;
    void next();
    void startRender(const QString &id);
    void grab();
    // `id` by value: it is often the member that finish() clears.
    void finish(QString id, const QImage &page);
    void deliver(const QString &id, const QImage &thumbnail);
    void enqueue(const QString &id);

    QPointer<QQmlEngine> m_engine;
    QPointer<QQuickItem> m_parent;
    QString m_cacheDir;
    QHash<QString, QImage> m_memory;
    QHash<QString, QList<std::function<void(QImage)>>> m_waiting;
    QStringList m_queue;
    QString m_current;
    QPointer<QQuickItem> m_page;
    QPointer<QTimer> m_timeout;
    bool m_grabbing = false;
    int m_renders = 0;
};
