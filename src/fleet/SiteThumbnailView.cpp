/*
 * Shows one picture fetched by id from the shared thumbnail renderer, fitted and centred in the
 * item. Setting the source raises a generation number and sends a request; the reply is kept only
 * if its number is still the current one. A kept image goes into m_image and schedules a repaint,
 * and paint() works from that image and the radius alone.
 */
#include "SiteThumbnailView.h"

#include "RemoteImage.h"
#include "platform/SiteThumbnails.h"

#include <QPainter>
#include <QPointer>

SiteThumbnailView::SiteThumbnailView(QQuickItem *parent) : QQuickPaintedItem(parent) {}

QString SiteThumbnailView::idOf(const QString &source)
{
    const QString prefix = QString::fromLatin1(SiteThumbnailRenderer::kScheme) + QLatin1Char(':');
    return source.startsWith(prefix) ? source.mid(prefix.size()) : QString();
}

void SiteThumbnailView::setSource(const QString &source)
{
    if (source == m_source)
        return;
    m_source = source;
    // Raised even when no request follows, so a pending reply for the earlier source can't land
    // under the new one.
    const quint64 generation = ++m_generation;
    emit sourceChanged();
    // The old picture stays until the new one arrives, as a fetched one does.
    const QString id = idOf(source);
    SiteThumbnailRenderer *renderer = SiteThumbnailRenderer::shared();
    if (id.isEmpty() || !renderer)
        return;
    // The reply may come after the item is gone; the guard is tested before any member is read.
    QPointer<SiteThumbnailView> self = this;
    renderer->request(id, [self, generation](const QImage &image) {
        if (!self || self->m_generation != generation || image.isNull())
            return;
        // Null images are dropped above, so ready changes just once, with the first picture.
        const bool was = self->ready();
        self->m_image = image;
        if (!was)
            emit self->readyChanged();
        self->update();
    });
}

void SiteThumbnailView::paint(QPainter *painter)
{
    if (m_image.isNull())
        return;
    QSizeF size = m_image.size();
    // A 400×300 picture in a 200×200 item becomes 200×150, drawn 25 down from the top.
    size.scale(width(), height(), Qt::KeepAspectRatio);
    const QRectF target((width() - size.width()) / 2, (height() - size.height()) / 2, size.width(), size.height());
    painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter->drawImage(target, m_image);
    // The rounding follows the item's box, not the fitted picture inside it.
    if (m_radius > 0)
        cutToRoundedBox(painter, QSizeF(width(), height()), m_radius);
}

void SiteThumbnailView::setRadius(qreal radius)
{
    radius = std::max<qreal>(0, radius);
    // qFuzzyCompare is relative and fails against 0, hence the shift by 1 on both sides.
    if (qFuzzyCompare(radius + 1, m_radius + 1))
        return;
    m_radius = radius;
    emit radiusChanged();
    update();
}
