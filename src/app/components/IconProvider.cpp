/*
 * Turns an icon name into an image. requestImage() splits the id into name and colour and settles
 * the size; render() then finds the file in the name map, checks the SVG, paints it and lays the
 * colour over it. The map is built at the first lookup and kept until the process ends, so a
 * failed read leaves it empty for good.
 */
#include "IconProvider.h"

#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QSvgRenderer>
#include <QUrlQuery>
#include <QXmlStreamReader>

namespace {

struct IconEntry {
    QString file;
    bool tint = true;
};

// The name map (icons.json beside the SVGs), read once.
const QHash<QString, IconEntry> &iconMap()
{
    static const QHash<QString, IconEntry> map = [] {
        QHash<QString, IconEntry> m;
        QFile f(QStringLiteral(":/icons/icons.json"));
        if (!f.open(QIODevice::ReadOnly))
            return m;
        const QJsonObject root = QJsonDocument::fromJson(f.readAll()).object();
        for (auto it = root.begin(); it != root.end(); ++it) {
            const QJsonObject e = it.value().toObject();
            const QString file = e.value(QLatin1String("file")).toString();
            // Only plain file names inside the icon folder.
            if (file.isEmpty() || file.contains(u'/') || file.contains(QLatin1String("..")))
                continue;
            m.insert(it.key(), {file, e.value(QLatin1String("tint")).toBool(true)});
        }
        return m;
    }();
    return map;
}

// QSvgRenderer logs on malformed input; check the XML first so a broken file
// stays silent.
bool wellFormed(const QByteArray &svg)
{
    QXmlStreamReader xml(svg);
    bool sawRoot = false;
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && !sawRoot)
            sawRoot = xml.name() == QLatin1String("svg");
    }
    // A syntax error ends the loop as well as the end of the document does, so both the root tag
    // and the error state count.
    return sawRoot && !xml.hasError();
}

} // namespace

IconProvider::IconProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

bool IconProvider::hasIcon(const QString &name) { return iconMap().contains(name); }

QImage IconProvider::render(const QString &name, const QSize &size, const QColor &tint)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    const auto entry = iconMap().constFind(name);
    if (entry == iconMap().constEnd())
        return image;
    QFile f(QStringLiteral(":/icons/") + entry->file);
    if (!f.open(QIODevice::ReadOnly))
        return image;
    const QByteArray svg = f.readAll();
    if (!wellFormed(svg))
        return image;
    QSvgRenderer renderer(svg);
    if (!renderer.isValid())
        return image;
    // Scaled to fit the box, centred.
    QSizeF natural = renderer.viewBoxF().size();
    // An SVG without a usable view box is measured by its default size.
    if (natural.isEmpty())
        natural = renderer.defaultSize();
    // A 48x24 drawing in a 20x20 box becomes 20x10 and starts at (0, 5).
    QSizeF fitted = natural.scaled(QSizeF(size), Qt::KeepAspectRatio);
    const QRectF target(QPointF((size.width() - fitted.width()) / 2, (size.height() - fitted.height()) / 2), fitted);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    renderer.render(&p, target);
    if (entry->tint && tint.isValid()) {
        // SourceIn keeps the alpha already drawn and replaces the colour, so the fill of the whole
        // image colours just the shape, with its soft edges.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(image.rect(), tint);
    }
    p.end();
    return image;
}

QImage IconProvider::requestImage(const QString &id, QSize *size, const QSize &requestedSize)
{
    const qsizetype q = id.indexOf(u'?');
    // Decoded after the split, so an encoded question mark stays part of the name.
    const QString name = QUrl::fromPercentEncoding(id.left(q < 0 ? id.size() : q).toUtf8());
    QColor tint;
    if (q >= 0) {
        const QUrlQuery query(id.mid(q + 1));
        const QString color = query.queryItemValue(QStringLiteral("color"), QUrl::FullyDecoded);
        // Text that is no colour gives an invalid QColor, and render() then leaves the icon
        // untinted.
        if (!color.isEmpty())
            tint = QColor::fromString(color);
    }
    // A missing side takes the other one's length: 32x0 gives 32x32, and with neither side set the
    // default of 20x20 is used.
    int w = requestedSize.width() > 0 ? requestedSize.width() : requestedSize.height();
    int h = requestedSize.height() > 0 ? requestedSize.height() : requestedSize.width();
    if (w <= 0 || h <= 0)
        w = h = defaultSize;
    const QImage image = render(name, QSize(w, h), tint);
    if (size)
        *size = image.size();
    return image;
}
