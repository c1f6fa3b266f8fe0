#include "WebController.h"

#include "PageCalls.h"
#include "platform/ExternalOpener.h"
#include "util/Timing.h"

#include <QBuffer>
#include <QFile>
#include <QJsonObject>
#include <QImageWriter>
#include <QQuickItemGrabResult>
#include <QUrl>
#include <memory>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroSignal>

namespace {

QString resourceText(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

bool isNumber(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

QString textOr(const QVariantMap &m, const QString &key, const QString &fallback)
{
    const QVariant v = m.value(key);
    return v.typeId() == QMetaType::QString ? v.toString() : fallback;
}

double numberOr0(const QVariantMap &m, const QString &key)
{
    const QVariant v = m.value(key);
    return isNumber(v) ? v.toDouble() : 0.0;
}

} // namespace

WebController::WebController(QObject *parent)
    : QObject(parent)
    , m_bridge(new WebBridge(this))
{
    connect(m_bridge, &WebBridge::posted, this, &WebController::receive);
}

void WebController::setView(QQuickItem *view)
{
    if (m_view == view)
        return;
    m_view = view;
    emit viewChanged();
}

QString WebController::injectedJS()
{
    static const QString text = resourceText(QStringLiteral(":/Velloran/WebPreview/resources/pagescript.js"));
    return text;
}

QString WebController::bridgeJS()
{
    static const QString text = resourceText(QStringLiteral(":/qtwebchannel/qwebchannel.js")) + QLatin1Char('\n')
                                + resourceText(QStringLiteral(":/Velloran/WebPreview/resources/vlbridge.js"));
    return text;
}

void WebController::goBack()
{
    if (m_view)
        QMetaObject::invokeMethod(m_view, "goBack");
}

void WebController::goForward()
{
    if (m_view)
        QMetaObject::invokeMethod(m_view, "goForward");
}

void WebController::reload()
{
    if (m_view)
        QMetaObject::invokeMethod(m_view, "reload");
}

void WebController::setFeedback(bool on)
{
    m_feedback = on;
    evaluate(PageCalls::setMode(on));
}

void WebController::finalizePin(const QString &id, int number)
{
    evaluate(PageCalls::finalize(id, number));
}

void WebController::removePin(const QString &id)
{
    evaluate(PageCalls::remove(id));
}

void WebController::renumber(const QList<WebFeedbackItem> &items)
{
    QStringList ids;
    ids.reserve(items.size());
    for (const auto &item : items)
        ids << item.id;
    evaluate(PageCalls::renumber(ids));
}

void WebController::evaluate(const QString &js)
{
    if (!m_view)
        return;
    emit evaluated(js);
    QMetaObject::invokeMethod(m_view, "runJavaScript", Q_ARG(QString, js));
}

std::optional<QUrl> WebController::browserTarget(const QString &current, const QUrl &fallback)
{
    const auto web = [](const QUrl &u) {
        return u.isValid() && (u.scheme() == QLatin1String("http") || u.scheme() == QLatin1String("https"))
               && !u.host().isEmpty();
    };
    const QUrl shown(current, QUrl::StrictMode);
    if (web(shown))
        return shown;
    if (web(fallback))
        return fallback;
    return std::nullopt;
}

bool WebController::openInBrowser(const QUrl &fallback) const
{
    const auto target = browserTarget(m_urlString, fallback);
    ExternalOpener *opener = ExternalOpener::shared();
    return target && opener && opener->open(*target);
}

void WebController::setLoading(bool on)
{
    if (m_isLoading == on)
        return;
    m_isLoading = on;
    emit isLoadingChanged();
}

void WebController::loadStarted()
{
    setLoading(true);
}

void WebController::loadSucceeded()
{
    setLoading(false);
    syncNav();
    // The new document's page script starts with the mode off.
    evaluate(PageCalls::setMode(m_feedback));
}

void WebController::loadEnded()
{
    setLoading(false);
}

void WebController::syncNav()
{
    if (!m_view)
        return;
    const bool back = m_view->property("canGoBack").toBool();
    const bool forward = m_view->property("canGoForward").toBool();
    const QUrl url = m_view->property("url").toUrl();
    QString title = m_view->property("title").toString();
    // The engine names a page without a title by its address: that is no title.
    if (title == url.toString(QUrl::RemoveScheme).mid(2) || title == url.toString())
        title.clear();
    const QString address = url.isEmpty() ? m_urlString : url.toString(QUrl::FullyEncoded);
    if (back == m_canGoBack && forward == m_canGoForward && title == m_pageTitle && address == m_urlString)
        return;
    m_canGoBack = back;
    m_canGoForward = forward;
    m_pageTitle = title;
    m_urlString = address;
    emit navigationChanged();
}

void WebController::receive(const QVariant &message)
{
    QVariantMap m;
    if (message.typeId() == QMetaType::QVariantMap)
        m = message.toMap();
    else if (message.typeId() == QMetaType::QJsonObject)
        m = message.toJsonObject().toVariantMap();
    else
        return;
    const QVariant type = m.value(QStringLiteral("type"));
    if (type.typeId() != QMetaType::QString || type.toString() != QLatin1String("pin"))
        return;
    emit pinReported(textOr(m, QStringLiteral("id"), QString()), numberOr0(m, QStringLiteral("x")),
                     numberOr0(m, QStringLiteral("y")), textOr(m, QStringLiteral("sel"), QString()),
                     textOr(m, QStringLiteral("snippet"), QString()), textOr(m, QStringLiteral("url"), m_urlString));
}

QByteArray WebController::encodeJpeg(const QImage &image)
{
    QByteArray out;
    if (image.isNull())
        return out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpg");
    writer.setQuality(80);
    if (!writer.write(image.hasAlphaChannel() ? image.convertToFormat(QImage::Format_RGB32) : image))
        return {};
    return out;
}

QCoro::Task<std::optional<WebController::Snapshot>> WebController::snapshot()
{
    QPointer<QQuickItem> view = m_view;
    if (!view || view->width() <= 0 || view->height() <= 0)
        co_return std::nullopt;
    const QSize size(qRound(view->width()), qRound(view->height()));
    QSharedPointer<QQuickItemGrabResult> grab = view->grabToImage(size);
    if (!grab)
        co_return std::nullopt;
    // The grab reports `ready` once the next frame is drawn; a grab that never
    // comes is given up after the timeout (its image then stays empty).
    auto timedOut = std::make_shared<bool>(false);
    QPointer<QQuickItemGrabResult> pending = grab.data();
    Timing::instance().singleShot(snapshotTimeout, grab.data(), [pending, timedOut] {
        if (pending && !*timedOut) {
            *timedOut = true;
            emit pending->ready();
        }
    });
    co_await qCoro(grab.data(), &QQuickItemGrabResult::ready);
    if (*timedOut)
        co_return std::nullopt;
    const QImage image = grab->image();
    if (image.isNull())
        co_return std::nullopt;
    const QByteArray jpeg = co_await QtConcurrent::run(&WebController::encodeJpeg, image);
    if (jpeg.isEmpty())
        co_return std::nullopt;
    co_return Snapshot{jpeg, image.width(), image.height()};
}
