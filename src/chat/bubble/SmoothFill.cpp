/*
 * Builds triangle lists whose edges fade out over about a pixel, so filled shapes look smooth. The
 * outline fill and the corner fill both resize and overwrite a geometry passed in, which lets a
 * node be made once and refilled on later updates; with nothing to draw they leave it empty.
 * Colours are premultiplied before they reach a vertex. For the software renderer the item is
 * painted into an image instead, and that node has a different type, so a node from one route must
 * not be handed to the other as the old one.
 */
#include "SmoothFill.h"

#include <QPainter>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGGeometryNode>
#include <QSGImageNode>
#include <QSGRendererInterface>
#include <QSGVertexColorMaterial>

#include <algorithm>
#include <cmath>

namespace SmoothFill {

namespace {

// Qt Quick blends premultiplied colours.
struct Premultiplied {
    uchar r, g, b, a;
};

// Scales red, green and blue by alpha: white at alpha 128 becomes 128 in all four channels.
Premultiplied premultiplied(const QColor &c)
{
    const QRgb p = qPremultiply(c.rgba());
    return {uchar(qRed(p)), uchar(qGreen(p)), uchar(qBlue(p)), uchar(qAlpha(p))};
}

void set(QSGGeometry::ColoredPoint2D &v, QPointF p, Premultiplied c)
{
    v.set(float(p.x()), float(p.y()), c.r, c.g, c.b, c.a);
}

// A zero vector stays zero, so a missing direction never divides by zero.
QPointF unit(QPointF v)
{
    const qreal length = std::hypot(v.x(), v.y());
    return length > 0 ? v / length : QPointF();
}

} // namespace

void fan(QSGGeometry *geometry, const QList<QPointF> &ring, QPointF centre, const QColor &color,
         const QRectF &bounds)
{
    // Points closer than a hundredth of a pixel to the one before add nothing.
    QList<QPointF> points;
    points.reserve(ring.size());
    for (const QPointF &p : ring) {
        if (points.isEmpty() || std::hypot(p.x() - points.last().x(), p.y() - points.last().y()) > 0.01)
            points.append(p);
    }
    // A ring that does end on its first point would give an edge of no length and so no normal;
    // the size check keeps one point when all coincide.
    while (points.size() > 1
           && std::hypot(points.first().x() - points.last().x(), points.first().y() - points.last().y()) <= 0.01)
        points.removeLast();
    const int n = int(points.size());
    if (n < 3 || color.alpha() == 0) {
        geometry->allocate(0, 0);
        return;
    }
    // The outward side: the sign of the outline's area tells its direction.
    qreal area = 0;
    for (int i = 0; i < n; ++i) {
        const QPointF a = points.at(i), b = points.at((i + 1) % n);
        area += a.x() * b.y() - b.x() * a.y();
    }
    // With y down, the square (0,0), (1,0), (1,1), (0,1) sums to +2. Its top edge runs along
    // (1,0), and (d.y, -d.x) gives (0,-1), which points up and out. A ring in the other direction
    // sums negative and has its normals flipped.
    const qreal side = area >= 0 ? 1 : -1;
    QList<QPointF> normals(n);  // of the edge from point i to point i + 1
    for (int i = 0; i < n; ++i) {
        const QPointF d = unit(points.at((i + 1) % n) - points.at(i));
        normals[i] = QPointF(d.y(), -d.x()) * side;
    }
    // Vertex 0 is the centre, then each point i has a solid inner vertex 1 + 2i and a fading outer
    // one 2 + 2i. Each edge takes three triangles, so nine indices. They are 16 bits wide, so 2n
    // must not exceed 65535.
    geometry->allocate(1 + 2 * n, 9 * n);
    auto *v = geometry->vertexDataAsColoredPoint2D();
    const Premultiplied solid = premultiplied(color);
    set(v[0], centre, solid);
    for (int i = 0; i < n; ++i) {
        // Half a pixel in and out, measured across both edges that meet here (a
        // sharp corner's offset is capped).
        const QPointF a = normals.at((i + n - 1) % n), b = normals.at(i);
        const qreal cos = a.x() * b.x() + a.y() * b.y();
        // Dividing by 1 + cos makes the offset measure one along both normals. Normals (0,-1) and
        // (1,0) give (1,-1), so half of it moves half a pixel from each edge; on a straight run
        // the result is the normal itself.
        QPointF miter = (a + b) / std::max<qreal>(1 + cos, 0.125);
        const QPointF p = points.at(i);
        const QPointF in(std::clamp((p - miter * 0.5).x(), bounds.left(), bounds.right()),
                         std::clamp((p - miter * 0.5).y(), bounds.top(), bounds.bottom()));
        QPointF out = p + miter * 0.5;
        // A fringe that crosses the bounds ends on them, in the colour it has there.
        qreal reach = 1;
        // Example: with the inner point at x = 9.5, the outer at 10.5 and the right bound at 10,
        // reach is 0.5. The fringe then stops at 10 with half the colour left, instead of being
        // squeezed to clear there.
        const QPointF d = out - in;
        if (out.x() > bounds.right() && d.x() > 0)
            reach = std::min(reach, (bounds.right() - in.x()) / d.x());
        if (out.x() < bounds.left() && d.x() < 0)
            reach = std::min(reach, (bounds.left() - in.x()) / d.x());
        if (out.y() > bounds.bottom() && d.y() > 0)
            reach = std::min(reach, (bounds.bottom() - in.y()) / d.y());
        if (out.y() < bounds.top() && d.y() < 0)
            reach = std::min(reach, (bounds.top() - in.y()) / d.y());
        out = in + d * reach;
        const qreal left = 1 - reach;  // the colour's share where the fringe is cut
        set(v[1 + 2 * i], in, solid);
        set(v[2 + 2 * i], out,
            {uchar(qRound(solid.r * left)), uchar(qRound(solid.g * left)), uchar(qRound(solid.b * left)),
             uchar(qRound(solid.a * left))});
    }
    quint16 *index = geometry->indexDataAsUShort();
    for (int i = 0; i < n; ++i) {
        const quint16 in = quint16(1 + 2 * i), out = quint16(in + 1);
        const quint16 nextIn = quint16(1 + 2 * ((i + 1) % n)), nextOut = quint16(nextIn + 1);
        // One triangle from the centre to the solid inner edge, then two that fill the fringe
        // strip between this point and the next.
        const quint16 tri[] = {0, in, nextIn, in, out, nextOut, in, nextOut, nextIn};
        std::copy(std::begin(tri), std::end(tri), index + 9 * i);
    }
}

void corners(QSGGeometry *geometry, const QRectF &box, qreal radius, const QColor &color)
{
    // Half the shorter side is the largest radius at which neighbouring arcs do not overlap.
    const qreal r = std::min({radius, box.width() / 2, box.height() / 2});
    if (r <= 0 || color.alpha() == 0) {
        geometry->allocate(0, 0);
        return;
    }
    // Each corner: its point, then along its arc a solid point half a pixel
    // outside the rounded rectangle (kept in the box) and a clear one half a pixel inside.
    constexpr int kSteps = 12;
    constexpr int kPerCorner = 1 + 2 * (kSteps + 1);
    // Four corners of 27 vertices each, and per step one solid triangle and two fringe ones: 4 *
    // 108 = 432 indices.
    geometry->allocate(4 * kPerCorner, 4 * (3 * kSteps + 6 * kSteps));
    auto *v = geometry->vertexDataAsColoredPoint2D();
    quint16 *index = geometry->indexDataAsUShort();
    const Premultiplied solid = premultiplied(color);
    const Premultiplied clear{0, 0, 0, 0};
    const struct {
        QPointF corner, centre;
        // Each arc covers 90 degrees from here, clockwise on screen: the top left one runs from
        // 180 (leftmost point) to 270 (topmost).
        qreal fromDeg;
    } all[] = {
        {box.topLeft(), box.topLeft() + QPointF(r, r), 180},
        {box.topRight(), box.topRight() + QPointF(-r, r), 270},
        {box.bottomRight(), box.bottomRight() + QPointF(-r, -r), 0},
        {box.bottomLeft(), box.bottomLeft() + QPointF(r, -r), 90},
    };
    int vi = 0;
    for (const auto &c : all) {
        const quint16 base = quint16(vi);
        set(v[vi++], c.corner, solid);
        for (int k = 0; k <= kSteps; ++k) {
            const qreal angle = qDegreesToRadians(c.fromDeg + 90.0 * k / kSteps);
            const QPointF u(std::cos(angle), std::sin(angle));
            const QPointF onArc = c.centre + u * r;
            // At the ends of the arc the half pixel would leave the box: at 180 degrees x would be
            // box.left() - 0.5, and is held at box.left().
            const QPointF out(std::clamp(onArc.x() + u.x() * 0.5, box.left(), box.right()),
                              std::clamp(onArc.y() + u.y() * 0.5, box.top(), box.bottom()));
            set(v[vi++], out, solid);
            set(v[vi++], onArc - u * 0.5, clear);
        }
        for (int k = 0; k < kSteps; ++k) {
            const quint16 s = quint16(base + 1 + 2 * k), t = quint16(s + 1);
            const quint16 nextS = quint16(s + 2), nextT = quint16(s + 3);
            const quint16 tri[] = {base, s, nextS, s, t, nextT, s, nextT, nextS};
            index = std::copy(std::begin(tri), std::end(tri), index);
        }
    }
}

QSGGeometryNode *node(QSGGeometryNode *old)
{
    if (old)
        return old;
    auto *node = new QSGGeometryNode;
    auto *geometry = new QSGGeometry(QSGGeometry::defaultAttributes_ColoredPoint2D(), 0, 0,
                                     QSGGeometry::UnsignedShortType);
    geometry->setDrawingMode(QSGGeometry::DrawTriangles);
    node->setGeometry(geometry);
    // With both ownership flags set, deleting the node frees the geometry and the material too.
    node->setFlag(QSGNode::OwnsGeometry);
    node->setMaterial(new QSGVertexColorMaterial);
    node->setFlag(QSGNode::OwnsMaterial);
    return node;
}

// An item that is in no window yet counts as not software drawn.
bool software(const QQuickItem *item)
{
    const QQuickWindow *window = item->window();
    return window && window->rendererInterface()->graphicsApi() == QSGRendererInterface::Software;
}

// The item must be in a window, and `old` must be null or a node this function returned, since it
// is cast without a check.
QSGNode *paintedNode(QQuickItem *item, QSGNode *old, const std::function<void(QPainter *)> &paint)
{
    QQuickWindow *window = item->window();
    const qreal dpr = window->effectiveDevicePixelRatio();
    const QSize pixels(qCeil(item->width() * dpr), qCeil(item->height() * dpr));
    // An empty image cannot become a texture, so the old node is deleted here and the caller must
    // not use it again.
    if (pixels.isEmpty()) {
        delete old;
        return nullptr;
    }
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    {
        // The painter's scope closes before the image is turned into a texture, so painting has
        // ended by then.
        QPainter painter(&image);
        paint(&painter);
    }
    auto *node = old ? static_cast<QSGImageNode *>(old) : window->createImageNode();
    // Owning the texture lets a reused node free the previous one when the next is set.
    node->setOwnsTexture(true);
    node->setTexture(window->createTextureFromImage(image));
    // The size comes from whole pixels, not the item, so the image is not stretched: a width of
    // 10.3 at ratio 2 gives 21 pixels, drawn 10.5 wide.
    node->setRect(QRectF(0, 0, pixels.width() / dpr, pixels.height() / dpr));
    node->setSourceRect(QRectF(QPointF(0, 0), QSizeF(pixels)));
    node->setFiltering(QSGTexture::Linear);
    return node;
}

} // namespace SmoothFill
