#include "RemoteImage.h"

#include "api/NetSession.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QPointer>

RemoteImage::RemoteImage(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    connect(this, &QQuickItem::widthChanged, this, [this] { update(); });
    connect(this, &QQuickItem::heightChanged, this, [this] { update(); });
}

RemoteImage::~RemoteImage() = default;

void RemoteImage::setSource(const QUrl &url)
{
    if (url == m_source)
        return;
    m_source = url;
    emit sourceChanged();
    ++m_generation;
    if (!m_image.isNull()) {
        m_image = QImage();
        update();
    }
    const QString scheme = url.scheme().toLower();
    if (url.isEmpty()) {
        setStatus(Null);
        return;
    }
    if (!url.isValid() || (scheme != u"http" && scheme != u"https")) {
        setStatus(Error);
        return;
    }
    setStatus(Loading);
    load(url, m_generation);
}

void RemoteImage::setAlignment(int alignment)
{
    if (alignment == m_alignment)
        return;
    m_alignment = alignment;
    emit alignmentChanged();
    update();
}

void RemoteImage::setStatus(Status s)
{
    if (s == m_status)
        return;
    m_status = s;
    emit statusChanged();
}

QCoro::Task<> RemoteImage::load(QUrl url, quint64 generation)
{
    QPointer self = this;
    const NetReply reply = co_await NetSession::instance().get(url, std::nullopt, NetSession::ms(idleTimeoutMs));
    // Gone, or another source was set meanwhile: the result is dropped.
    if (!self || generation != m_generation)
        co_return;
    if (!reply.hasStatus || reply.status < 200 || reply.status >= 300) {
        setStatus(Error);
        co_return;
    }
    QBuffer buffer;
    buffer.setData(reply.body);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    reader.setAllocationLimit(allocationLimitMb);
    const QImage image = reader.read();
    if (image.isNull()) {
        setStatus(Error);
        co_return;
    }
    m_image = image;
    setStatus(Ready);
    update();
}

void RemoteImage::paint(QPainter *painter)
{
    if (m_image.isNull() || width() <= 0 || height() <= 0)
        return;
    const QSizeF fitted = QSizeF(m_image.size()).scaled(QSizeF(width(), height()), Qt::KeepAspectRatio);
    qreal x = (width() - fitted.width()) / 2;
    qreal y = (height() - fitted.height()) / 2;
    if (m_alignment & Qt::AlignLeft)
        x = 0;
    else if (m_alignment & Qt::AlignRight)
        x = width() - fitted.width();
    if (m_alignment & Qt::AlignTop)
        y = 0;
    else if (m_alignment & Qt::AlignBottom)
        y = height() - fitted.height();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(QRectF(QPointF(x, y), fitted), m_image);
}
