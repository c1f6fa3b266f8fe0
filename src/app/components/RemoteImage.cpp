/*
 * Loads a picture for an item and paints it scaled to the item's size. setSource() takes it from
 * the store's cache or starts load(), a coroutine that may resume after the item is gone or has
 * another source; the generation number tells it whether its result still counts. load() puts the
 * scaled copy into a cache shared by all items before it sets the picture, and paint() looks there
 * before it scales by itself.
 */
#include "RemoteImage.h"

#include <QPainterPath>

#include "IconProvider.h"
#include "Theme.h"

#include "api/RemoteImageStore.h"

#include <QCache>
#include <QPainter>
#include <QQuickWindow>
#include <QTextOption>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

namespace {

// The pictures as drawn, scaled to their pixel size, shared by every item: a
// timeline row made again while scrolling, or the same picture in another row,
// draws without scaling again. Keyed by the source image's data (a copy of a
// QImage shares its key) and the size; at most 4 MB, a few screens of pictures.
struct ScaledKey {
    qint64 image;
    QSize pixels;
    friend bool operator==(const ScaledKey &, const ScaledKey &) = default;
};
size_t qHash(const ScaledKey &k, size_t seed = 0) { return qHashMulti(seed, k.image, k.pixels.width(), k.pixels.height()); }

QCache<ScaledKey, QImage> &scaledPictures()
{
    static QCache<ScaledKey, QImage> cache(4 * 1024);  // cost in KB
    return cache;
}

QImage scaledPicture(const QImage &image, QSize pixels)
{
    return image.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

void keepScaled(const QImage &source, QSize pixels, const QImage &scaled)
{
    // The cache owns the new QImage and may delete it during the insert, so no pointer to it is
    // kept. The cost is in KB: 400x300 pixels of 4 bytes cost 468, and a tiny picture still costs
    // 1.
    scaledPictures().insert(ScaledKey{source.cacheKey(), pixels}, new QImage(scaled),
                            std::max<qsizetype>(1, scaled.sizeInBytes() / 1024));
}

} // namespace

RemoteImage::RemoteImage(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    // A repaint is enough after a resize: paint() sees that m_scaled was made for other pixels and
    // replaces it.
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
    // Raised before the token is deleted, so a load() that resumes from here on finds its number
    // outdated and leaves the item's state alone.
    ++m_generation;
    // The running load goes: deleting its token aborts its request.
    delete m_loadToken;
    m_loadToken = nullptr;
    m_failure.clear();
    if (url.isEmpty()) {
        setImage(QImage());
        setStatus(Null);
        return;
    }
    if (m_cached) {
        if (auto hit = RemoteImageStore::shared().cached(url)) {
            setImage(*hit);
            setStatus(Ready);
            return;
        }
    }
    // While an older picture still shows, the status stays Ready, so a placeholder bound to
    // Loading does not cover it.
    setStatus(m_image.isNull() ? Loading : Ready);
    m_loadToken = new QObject(this);
    load(url, m_generation, m_loadToken);
}

void RemoteImage::setFill(bool fill)
{
    if (fill == m_fill)
        return;
    m_fill = fill;
    m_scaled = QImage();
    emit fillChanged();
    update();
}

void RemoteImage::setCached(bool cached)
{
    if (cached == m_cached)
        return;
    // Takes effect with the next source; the current one is not loaded again.
    m_cached = cached;
    emit cachedChanged();
}

void RemoteImage::setFailurePanel(bool on)
{
    if (on == m_failurePanel)
        return;
    m_failurePanel = on;
    emit failurePanelChanged();
    update();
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

void RemoteImage::setImage(const QImage &image)
{
    m_image = image;
    m_scaled = QImage();
    update();
}

QCoro::Task<> RemoteImage::load(QUrl url, quint64 generation, QPointer<QObject> token)
{
    // Waiting does not keep the item alive, so self is tested before any member is used.
    QPointer self = this;
    const ImageLoadResult result = co_await RemoteImageStore::shared().load(url, token, m_cached);
    // Gone, or another source was set meanwhile: the result is dropped.
    if (!self || generation != m_generation)
        co_return;
    // Comes after the check, because with an outdated generation m_loadToken belongs to a newer
    // load.
    delete m_loadToken;
    m_loadToken = nullptr;
    if (result.ok()) {
        // A picture that arrives now is scaled to the item's size off the main
        // thread, so its first paint finds it ready.
        const QSize pixels = pixelsFor(result.image.size());
        if (!pixels.isEmpty() && !scaledPictures().contains(ScaledKey{result.image.cacheKey(), pixels})) {
            const QImage scaled = co_await QtConcurrent::run(scaledPicture, result.image, pixels);
            // The second wait gave the item another chance to go or change its source, so the test
            // is repeated.
            if (!self || generation != m_generation)
                co_return;
            // Stored before setImage() asks for a repaint, so that paint() finds it. If the item
            // was resized meanwhile, the key differs and paint() scales anew.
            keepScaled(result.image, pixels, scaled);
        }
        setImage(result.image);
        setStatus(Ready);
        co_return;
    }
    // Set before the status, since statusChanged also announces failure() and a binding reads the
    // text at once.
    m_failure = result.description;
    // A picture already shown stays, and no failure shows over it.
    if (m_image.isNull()) {
        setStatus(Error);
        emit statusChanged();
        update();
    }
}

QSizeF RemoteImage::targetFor(QSize imageSize) const
{
    // A 400x200 picture in a 100x100 box becomes 200x100 when filling and 100x50 when fitting.
    return QSizeF(imageSize).scaled(QSizeF(width(), height()),
                                    m_fill ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
}

// load() and paint() both build their cache key from this size, so the copy stored by one is found
// by the other.
QSize RemoteImage::pixelsFor(QSize imageSize) const
{
    if (width() <= 0 || height() <= 0 || imageSize.isEmpty())
        return {};
    const qreal dpr = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    // A target of 100x50 at a ratio of 2 gives 200x100 pixels. A very thin picture could round to
    // zero, hence the minimum of one pixel a side.
    return (targetFor(imageSize) * dpr).toSize().expandedTo(QSize(1, 1));
}

void RemoteImage::paintFailure(QPainter *painter)
{
    const Theme *theme = Theme::instance();
    QColor panel = theme->text();
    panel.setAlphaF(0.05);
    painter->fillRect(QRectF(0, 0, width(), height()), panel);
    const int iconSize = 22;
    const QImage icon = IconProvider::render(QStringLiteral("photo"), QSize(iconSize, iconSize), theme->secondaryText());
    QFont font = theme->body();
    font.setPixelSize(9);
    const QFontMetricsF fm(font);
    // Leaves 6 units free on the left and on the right.
    const qreal textWidth = std::max<qreal>(0, width() - 12);
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    const qreal lineH = fm.lineSpacing();
    // At most three lines of text.
    const QRectF bound = fm.boundingRect(QRectF(0, 0, textWidth, 1e6), Qt::AlignHCenter | Qt::TextWordWrap, m_failure);
    const qreal textH = std::min(bound.height(), lineH * 3);
    const qreal total = iconSize + 4 + textH;
    // Icon, gap and text are centred as one block: in a height of 100 with 12 of text, the total
    // is 38 and the icon starts at 31.
    qreal y = (height() - total) / 2;
    painter->drawImage(QPointF((width() - iconSize) / 2, y), icon);
    y += iconSize + 4;
    painter->save();
    painter->setFont(font);
    painter->setPen(theme->red());
    // The clip holds the text to three lines; the rectangle it is drawn in is one line taller.
    painter->setClipRect(QRectF(6, y, textWidth, textH));
    painter->drawText(QRectF(6, y, textWidth, textH + lineH), m_failure, option);
    painter->restore();
}

void RemoteImage::paint(QPainter *painter)
{
    if (width() <= 0 || height() <= 0)
        return;
    if (m_image.isNull()) {
        if (m_status == Error && m_failurePanel)
            paintFailure(painter);
        return;
    }
    const QSizeF box(width(), height());
    const QSizeF target = targetFor(m_image.size());
    const qreal dpr = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const QSize pixels = pixelsFor(m_image.size());
    if (m_scaled.isNull() || m_scaledFor != pixels) {
        // The pointer belongs to the cache and may die with a later insert, so the image is copied
        // at once; the copy shares its pixels.
        if (QImage *hit = scaledPictures().object(ScaledKey{m_image.cacheKey(), pixels})) {
            m_scaled = *hit;
        } else {
            m_scaled = scaledPicture(m_image, pixels);
            keepScaled(m_image, pixels, m_scaled);
        }
        // Without the ratio, a copy made for a ratio of 2 would be drawn at twice the size. It is
        // set on this item's own QImage, not on the cached one.
        m_scaled.setDevicePixelRatio(dpr);
        m_scaledFor = pixels;
    }
    // When filling, the offset is zero or negative: a width of 200 in a box of 100 starts at -50,
    // and both sides lose the same amount.
    qreal x = (box.width() - target.width()) / 2;
    qreal y = (box.height() - target.height()) / 2;
    if (!m_fill) {
        if (m_alignment & Qt::AlignLeft)
            x = 0;
        else if (m_alignment & Qt::AlignRight)
            x = box.width() - target.width();
        if (m_alignment & Qt::AlignTop)
            y = 0;
        else if (m_alignment & Qt::AlignBottom)
            y = box.height() - target.height();
    }
    painter->save();
    painter->setClipRect(QRectF(QPointF(0, 0), box));
    painter->drawImage(QPointF(x, y), m_scaled);
    if (m_radius > 0)
        cutToRoundedBox(painter, box, m_radius);
    painter->restore();
}

// Works on pixels already painted, so it must follow the drawing. Under the odd-even rule the
// rounded box is a hole in the outer rectangle, and DestinationOut clears what lies under the
// rest; of the black only its full alpha matters.
void cutToRoundedBox(QPainter *painter, QSizeF box, qreal radius)
{
    QPainterPath outside;
    outside.setFillRule(Qt::OddEvenFill);
    outside.addRect(QRectF(QPointF(-1, -1), box + QSizeF(2, 2)));  // the partial pixels past the box too
    outside.addRoundedRect(QRectF(QPointF(0, 0), box), radius, radius);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setCompositionMode(QPainter::CompositionMode_DestinationOut);
    painter->fillPath(outside, Qt::black);
    painter->restore();
}

void RemoteImage::setRadius(qreal radius)
{
    radius = std::max<qreal>(0, radius);
    // qFuzzyCompare() compares relative to the values and does not work against zero, a common
    // radius here, so both sides are moved up by one.
    if (qFuzzyCompare(radius + 1, m_radius + 1))
        return;
    m_radius = radius;
    emit radiusChanged();
    update();
}
