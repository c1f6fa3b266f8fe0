#include "AvatarImage.h"

#include "AvatarFetch.h"

#include "util/Timing.h"

#include <QBuffer>
#include <QCache>
#include <cmath>
#include <QImageReader>
#include <QNetworkReply>
#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>

AvatarImage::AvatarImage(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    // No texture of its own until a picture is there: an avatar showing its
    // initials costs the renderer nothing here (lists and maps hold hundreds).
    setFlag(ItemHasContents, false);
    connect(this, &QQuickItem::widthChanged, this, [this] { update(); });
    connect(this, &QQuickItem::heightChanged, this, [this] { update(); });
}

AvatarImage::~AvatarImage() { abortReply(); }

void AvatarImage::abortReply()
{
    if (m_reply) {
        QNetworkReply *reply = m_reply;
        m_reply = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
}

void AvatarImage::setSource(const QUrl &url)
{
    if (url == m_source)
        return;
    m_source = url;
    emit sourceChanged();
    abortReply();
    ++m_generation;
    if (!m_image.isNull()) {
        // The old picture's texture stays on screen until the item is drawn
        // again: draw it empty now. The item keeps its contents flag, since an
        // item without it is never drawn again (a list row reused for another
        // name would keep the last one's photo while its own loads, fails or
        // does not exist).
        m_image = QImage();
        update();
    }
    start();
}

void AvatarImage::setStatus(Status s)
{
    if (s == m_status)
        return;
    m_status = s;
    emit statusChanged();
}

void AvatarImage::fail()
{
    abortReply();
    setStatus(Error);
}

namespace {

// Pictures decoded lately, by address and the side they were decoded for: a row
// that a list reuses for a picture shown before draws it at once, without
// fetching and decoding it again on the main thread. An avatar's address names
// its version, so a new picture never hides behind a kept one.
QCache<QString, QImage> &decodedPictures()
{
    static QCache<QString, QImage> cache(16 * 1024); // KiB: some 2,000 list avatars
    return cache;
}

QString pictureKey(const QUrl &url, int side)
{
    return url.toString(QUrl::FullyEncoded) + u'@' + QString::number(side);
}

} // namespace

int AvatarImage::decodeSide() const
{
    const qreal dpr = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    return int(std::ceil(std::max(width(), height()) * dpr));
}

void AvatarImage::start()
{
    const QString scheme = m_source.scheme().toLower();
    if (m_source.isEmpty() || !m_source.isValid() || (scheme != u"http" && scheme != u"https")) {
        setStatus(m_source.isEmpty() ? Null : Error);
        return;
    }
    if (const int side = decodeSide(); side > 0) {
        if (const QImage *kept = decodedPictures().object(pictureKey(m_source, side))) {
            m_image = *kept;
            setFlag(ItemHasContents, true);
            setStatus(Ready);
            update();
            return;
        }
    }
    setStatus(Loading);
    QNetworkReply *reply = fetchAvatarPicture(m_source);
    m_reply = reply;
    const quint64 generation = m_generation;
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > maxBodyBytes && reply == m_reply)
            fail();
    });
    connect(reply, &QNetworkReply::downloadProgress, this, [this, reply](qint64 received, qint64) {
        if (received > maxBodyBytes && reply == m_reply)
            fail();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { finish(reply); });
    Timing::instance().singleShot(Timing::ms(timeoutMs), this, [this, generation] {
        if (generation == m_generation && m_status == Loading)
            fail();
    });
}

void AvatarImage::finish(QNetworkReply *reply)
{
    reply->deleteLater();
    if (reply != m_reply)
        return;
    m_reply = nullptr;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || status < 200 || status >= 300) {
        setStatus(Error);
        return;
    }
    const QByteArray body = reply->read(maxBodyBytes + 1);
    if (body.size() > maxBodyBytes) {
        setStatus(Error);
        return;
    }
    QBuffer buffer;
    buffer.setData(body);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    // Decode no larger than needed to cover the circle (at most the picture's own size).
    const QSize stored = reader.size();
    const int side = decodeSide();
    if (stored.isValid() && side > 0) {
        const QSize cover = stored.scaled(side, side, Qt::KeepAspectRatioByExpanding);
        if (cover.width() < stored.width())
            reader.setScaledSize(cover);
    }
    const QImage image = reader.read();
    if (image.isNull()) {
        setStatus(Error);
        return;
    }
    m_image = image;
    if (side > 0)
        decodedPictures().insert(pictureKey(m_source, side), new QImage(image),
                                 std::max<qsizetype>(1, image.sizeInBytes() / 1024));
    setFlag(ItemHasContents, true);
    setStatus(Ready);
    update();
}

void AvatarImage::paint(QPainter *painter)
{
    if (m_image.isNull() || width() <= 0 || height() <= 0)
        return;
    const QRectF box(0, 0, width(), height());
    // Centre crop: the largest part of the picture with the box's aspect ratio.
    const QSizeF crop = box.size().scaled(QSizeF(m_image.size()), Qt::KeepAspectRatio);
    const QRectF source(QPointF((m_image.width() - crop.width()) / 2, (m_image.height() - crop.height()) / 2), crop);
    // Fill an antialiased ellipse with the picture as a brush (the software
    // backend has no masking effects, and clip paths are not antialiased).
    QTransform t;
    t.translate(box.x(), box.y());
    t.scale(box.width() / source.width(), box.height() / source.height());
    t.translate(-source.x(), -source.y());
    QBrush brush(m_image);
    brush.setTransform(t);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->setPen(Qt::NoPen);
    painter->setBrush(brush);
    painter->drawEllipse(box);
}
