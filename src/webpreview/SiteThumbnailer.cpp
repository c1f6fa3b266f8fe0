#include "SiteThumbnailer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFutureWatcher>
#include <QFile>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickItemGrabResult>
#include <QStandardPaths>
#include <QThreadPool>
#include <QTimer>
#include <QUrlQuery>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// The off-screen page: no error page, no windows, no downloads, no sound; it
// reports the end of each load. It sits far outside the window's visible area.
// Nobody looks at it, so nothing on it may ask the user anything: JavaScript
// dialogs, sign-ins, pickers, permissions, certificates, handlers and downloads
// are all refused at once, as the preview's page refuses its dialogs.
const QByteArray kPageQml = R"(
import QtQuick
import QtWebEngine
WebEngineView {
    id: page
    signal loadEnded(bool ok)
    x: -100000
    y: -100000
    enabled: false
    audioMuted: true
    settings.errorPageEnabled: false
    settings.javascriptCanOpenWindows: false
    settings.javascriptCanAccessClipboard: false
    settings.playbackRequiresUserGesture: true
    settings.unknownUrlSchemePolicy: WebEngineSettings.DisallowUnknownUrlSchemes
    settings.showScrollBars: false
    onLoadingChanged: info => {
        if (info.status === WebEngineView.LoadSucceededStatus)
            loadEnded(true)
        else if (info.status === WebEngineView.LoadFailedStatus)
            loadEnded(false)
    }
    onJavaScriptDialogRequested: request => { request.accepted = true; request.dialogReject() }
    onAuthenticationDialogRequested: request => { request.accepted = true; request.dialogReject() }
    onFileDialogRequested: request => { request.accepted = true; request.dialogReject() }
    onColorDialogRequested: request => { request.accepted = true; request.dialogReject() }
    onContextMenuRequested: request => { request.accepted = true }
    onFeaturePermissionRequested: (origin, feature) => page.grantFeaturePermission(origin, feature, false)
    onSelectClientCertificate: selection => selection.selectNone()
    onRegisterProtocolHandlerRequested: request => request.reject()
    onFileSystemAccessRequested: request => request.reject()
    Connections {
        target: page.profile
        function onDownloadRequested(download) {
            if (download.view === page)
                download.cancel()
        }
    }
}
)";

QImage scaled(const QImage &page, QSize box)
{
    return page.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_RGB32);
}

} // namespace

SiteThumbnailer &SiteThumbnailer::shared()
{
    static SiteThumbnailer *instance = new SiteThumbnailer;  // lives for the process
    return *instance;
}

void SiteThumbnailer::setHost(QQmlEngine *engine, QQuickItem *parent)
{
    m_engine = engine;
    m_parent = parent;
    next();
}

void SiteThumbnailer::setCacheDir(const QString &dir) { m_cacheDir = dir; }

QString SiteThumbnailer::cacheDir() const
{
    return m_cacheDir.isEmpty()
               ? QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/thumbnails")
               : m_cacheDir;
}

QString SiteThumbnailer::cacheFile(const QString &id) const
{
    return cacheDir() + QLatin1Char('/')
           + QString::fromLatin1(QCryptographicHash::hash(id.toUtf8(), QCryptographicHash::Sha256).toHex().left(40))
           + QStringLiteral(".png");
}

QUrl SiteThumbnailer::siteOf(const QString &id)
{
    const qsizetype q = id.indexOf(QLatin1Char('?'));
    const QUrl url(QUrl::fromPercentEncoding((q < 0 ? id : id.left(q)).toUtf8()), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return {};
    return url;
}

QSize SiteThumbnailer::pageSizeOf(const QString &id)
{
    const qsizetype q = id.indexOf(QLatin1Char('?'));
    const QUrlQuery query(q < 0 ? QString() : id.mid(q + 1));
    const int w = query.queryItemValue(QStringLiteral("w")).toInt();
    const int h = query.queryItemValue(QStringLiteral("h")).toInt();
    if (w < 320 || h < 200 || w > 2560 || h > 1600)
        return {1280, 800};
    return {w, h};
}

void SiteThumbnailer::request(const QString &id, std::function<void(QImage)> done)
{
    if (const auto it = m_memory.constFind(id); it != m_memory.constEnd()) {
        done(*it);
        return;
    }
    if (!siteOf(id).isValid()) {
        done(QImage());
        return;
    }
    auto &waiting = m_waiting[id];
    waiting.append(std::move(done));
    if (waiting.size() > 1)
        return;  // already under way
    // A thumbnail kept from an earlier run is read off the main thread.
    const QString file = cacheFile(id);
    auto *watcher = new QFutureWatcher<QImage>(this);
    connect(watcher, &QFutureWatcher<QImage>::finished, this, [this, watcher, id] {
        watcher->deleteLater();
        const QImage kept = watcher->result();
        if (!kept.isNull())
            deliver(id, kept);
        else
            enqueue(id);
    });
    watcher->setFuture(QtConcurrent::run([file] { return QFile::exists(file) ? QImage(file) : QImage(); }));
}

void SiteThumbnailer::enqueue(const QString &id)
{
    m_queue.append(id);
    next();
}

void SiteThumbnailer::next()
{
    if (m_page || m_grabbing || m_queue.isEmpty() || !m_engine || !m_parent)
        return;
    startRender(m_queue.takeFirst());
}

void SiteThumbnailer::startRender(const QString &id)
{
    m_current = id;
    ++m_renders;
    // The web engine's QML module loads here, with the first render.
    QQmlComponent component(m_engine);
    component.setData(kPageQml, QUrl(QStringLiteral("qrc:/velloran/sitethumbnail.qml")));
    const QSize size = pageSizeOf(id);
    QObject *made = component.createWithInitialProperties(
        {{QStringLiteral("width"), size.width()}, {QStringLiteral("height"), size.height()}}, qmlContext(m_parent));
    auto *page = qobject_cast<QQuickItem *>(made);
    if (!page) {
        qWarning("site thumbnail: the page could not be made: %s", qPrintable(component.errorString()));
        delete made;
        finish(id, QImage());
        return;
    }
    m_page = page;
    page->setParentItem(m_parent);
    page->setZ(-1000);
    m_timeout = new QTimer(page);
    m_timeout->setSingleShot(true);
    connect(m_timeout, &QTimer::timeout, this, &SiteThumbnailer::grab);
    m_timeout->start(kTimeoutMs);
    // A load that ended well leaves the page a moment to paint, then it is grabbed.
    connect(page, SIGNAL(loadEnded(bool)), this, SLOT(loadEnded(bool)));
    page->setProperty("url", siteOf(id));
}

void SiteThumbnailer::loadEnded(bool ok)
{
    if (!m_page || m_grabbing)
        return;
    if (!ok) {
        // No site to show: the thumbnail keeps its placeholder.
        finish(m_current, QImage());
        return;
    }
    if (m_timeout)
        m_timeout->start(kSettleMs);
}

void SiteThumbnailer::grab()
{
    // Called once the load ended and the page had time to paint (or at the
    // time-out); called again while a grab is pending, it gives up on it.
    if (!m_page)
        return;
    const QString id = m_current;
    if (m_grabbing) {
        finish(id, QImage());
        return;
    }
    m_grabbing = true;
    const QSharedPointer<QQuickItemGrabResult> result = m_page->grabToImage();
    if (!result) {
        finish(id, QImage());
        return;
    }
    // The grab comes with the window's next frame; a window that draws none gives up.
    if (m_timeout)
        m_timeout->start(kGrabTimeoutMs);
    connect(
        result.data(), &QQuickItemGrabResult::ready, this,
        [this, result, id] {
            if (m_grabbing && m_current == id)
                finish(id, result->image());
        },
        Qt::SingleShotConnection);
}

void SiteThumbnailer::finish(QString id, const QImage &page)
{
    if (m_page) {
        m_page->setVisible(false);
        m_page->deleteLater();
        m_page = nullptr;
    }
    m_timeout = nullptr;
    m_grabbing = false;
    m_current.clear();
    if (page.isNull()) {
        deliver(id, QImage());
        next();
        return;
    }
    // Scaling and the PNG file happen off the main thread.
    const QString file = cacheFile(id);
    const QString dir = cacheDir();
    auto future = QtConcurrent::run([page, file, dir] {
        QImage thumb = scaled(page, kThumbnailSize);
        QDir().mkpath(dir);
        thumb.save(file, "PNG");
        return thumb;
    });
    auto *watcher = new QFutureWatcher<QImage>(this);
    connect(watcher, &QFutureWatcher<QImage>::finished, this, [this, watcher, id] {
        watcher->deleteLater();
        deliver(id, watcher->result());
        next();
    });
    watcher->setFuture(future);
}

void SiteThumbnailer::deliver(const QString &id, const QImage &thumbnail)
{
    if (!thumbnail.isNull())
        m_memory.insert(id, thumbnail);
    const auto callbacks = m_waiting.take(id);
    for (const auto &cb : callbacks)
        cb(thumbnail);
    emit rendered(id, !thumbnail.isNull());
}

