// The pure rules of the attachment views, the bubble outline, the forward
// sheet's lists, the image viewer's geometry and the screen-control messages.
#include "StoreTestKit.h"

#include "bubble/ChatBubbleShape.h"
#include "bubble/SmoothFill.h"
#include "forward/ForwardLists.h"
#include "media/MediaRules.h"
#include "util/CodePointOrder.h"
#include "viewer/FullImageViewerModel.h"
#include "viewer/ScreenControl.h"
#include "viewer/ViewerGeometry.h"

#include <QPolygonF>
#include <QSGGeometry>
#include <QSignalSpy>
#include <QTest>

#include <clocale>

namespace {

// Only the id and username are filled in and the six remaining fields stay empty, so a test that
// needs another field must set it itself.
User user(qint64 id, const QString &name) { return User{id, name, {}, {}, {}, {}, {}, {}}; }

// Builds a conversation from just the fields the list rules read. Without lastAt it has no last
// message at all, which is how the forward test covers a conversation that has only its creation
// time to be ordered by.
ChatSummary chat(qint64 id, const QString &kind, QList<User> members, qint64 createdAt,
                 std::optional<qint64> lastAt = std::nullopt, std::optional<QString> title = std::nullopt)
{
    ChatSummary c;
    c.id = id;
    c.kind = kind;
    c.members = std::move(members);
    c.createdAt = createdAt;
    c.title = std::move(title);
    if (lastAt) {
        Message m;
        // Derived from the conversation id so that messages of different conversations never share
        // one: conversation 12 gets message 1200.
        m.id = id * 100;
        m.chatId = id;
        m.createdAt = *lastAt;
        c.lastMessage = m;
    }
    return c;
}

QStringList names(const QList<User> &users)
{
    QStringList out;
    for (const User &u : users)
        out << u.username;
    return out;
}

QList<qint64> ids(const QList<ChatSummary> &chats)
{
    QList<qint64> out;
    for (const ChatSummary &c : chats)
        out << c.id;
    return out;
}

// The zeros are written out because a default-constructed QSizeF is (-1, -1), which would act as a
// pan of one point up and left.
const QSizeF kNoPan(0, 0);

// A click step has no text and a type step carries one; the boolean passed to make is what tells
// them apart.
ScreenControl::SeqStep click(double x, double y) { return ScreenControl::SeqStep::make(x, y, false, {}); }
ScreenControl::SeqStep type(double x, double y, const QString &t) { return ScreenControl::SeqStep::make(x, y, true, t); }

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot of the same name without the suffix. The tests share no fields, so each one builds its own
// input. The class is declared in a .cpp file, so the moc output has to be included at the end.
class TstAttachments : public QObject {
    Q_OBJECT
private slots:
    // --- names in code point order --------------------------------------------------
    void codePointOrder()
    {
        QList<User> users = {user(1, "bob"), user(2, "Alice"), user(3, "Zoe"), user(4, QStringLiteral(u"E\u0301mile")),
                             user(5, "al"), user(6, QStringLiteral(u"\u00c9mile")), user(7, "Alice")};
        CodePointOrder::sortBy(users, [](const User &u) -> const QString & { return u.username; });
        // Capitals come before small letters (A is 0x41, Z 0x5A, a 0x61), and É is U+00C9, after
        // all of them. Id 4 spells it as E plus an accent; compared unit by unit it would land
        // between Alice and Zoe. It must be compared in composed form, which makes it equal to id
        // 6 and leaves it first by input order.
        QCOMPARE(names(users), (QStringList{"Alice", "Alice", "Zoe", "al", "bob", QStringLiteral(u"E\u0301mile"),
                                            QStringLiteral(u"\u00c9mile")}));
        // Equal names keep their order; decomposed and precomposed forms are equal.
        QCOMPARE(users.at(0).id, 2);
        QCOMPARE(users.at(1).id, 7);
        QCOMPARE(CodePointOrder::compare(QStringLiteral(u"E\u0301"), QStringLiteral(u"\u00c9")), 0);
        // Scalar order, not UTF-16 order: U+1F600 sorts after U+FFFD.
        QVERIFY(CodePointOrder::less(QStringLiteral(u"\uFFFD"), QStringLiteral(u"\U0001F600")));
    }

    // --- bubble outline ------------------------------------------------------------
    void bubbleShapeOwn()
    {
        // The outline runs clockwise from the top left. With a corner radius of 18, the straight
        // top runs from x = 18 to 200 - 18 = 182. The tail replaces the bottom-right corner: it
        // leaves the side at 60 - 18 = 42 and its tip is 7 beyond the edge, at 207.
        const auto s = ChatBubbleShape::path(200, 60, true);
        QCOMPARE(s.size(), 11);
        QCOMPARE(s.last().kind, BubbleSegment::Close);
        QCOMPARE(s.at(0).to, QPointF(18, 0));
        QCOMPARE(s.at(2).kind, BubbleSegment::Arc);
        QCOMPARE(s.at(2).centre, QPointF(182, 18));
        QCOMPARE(s.at(3).to, QPointF(200, 42));  // the tail leaves the right side here
        QCOMPARE(s.at(4).kind, BubbleSegment::Quad);
        QCOMPARE(s.at(4).to, QPointF(207, 60));    // tip
        // Halfway down the tail's side: (42 + 60) / 2 = 51. For a Quad segment, centre holds the
        // control point; for an Arc it is the arc's centre.
        QCOMPARE(s.at(4).centre, QPointF(200, 51)); // curved side's control
        QCOMPARE(s.at(5).to, QPointF(182, 60));    // rejoins the bottom
        // The control lies 7 inside the right edge (200 - 7 = 193) and on the bottom line, so this
        // side of the tail runs flat along y = 60.
        QCOMPARE(s.at(5).centre, QPointF(193, 60));
        QCOMPARE(s.at(7).kind, BubbleSegment::Arc);
        QCOMPARE(s.at(7).to, QPointF(0, 42));
        QCOMPARE(s.at(9).to, QPointF(18, 0));
    }

    void bubbleShapeOthers()
    {
        // The tail moves to the bottom left and the bottom-right corner becomes an ordinary arc.
        // The outline still runs clockwise, so the tail is now met tip first: along the bottom to
        // (-7, 60), then up the curved side to (0, 42).
        const auto s = ChatBubbleShape::path(200, 60, false);
        QCOMPARE(s.size(), 11);
        QCOMPARE(s.at(4).kind, BubbleSegment::Arc);  // bottom-right corner
        QCOMPARE(s.at(4).centre, QPointF(182, 42));
        QCOMPARE(s.at(4).radius, 18.0);
        QCOMPARE(s.at(4).to, QPointF(182, 60));
        QCOMPARE(s.at(6).to, QPointF(-7, 60));
        QCOMPARE(s.at(6).centre, QPointF(7, 60));
        QCOMPARE(s.at(7).to, QPointF(0, 42));
        QCOMPARE(s.at(7).centre, QPointF(0, 51));
        // The painted outline is closed and spans the tail.
        const QPainterPath p = ChatBubbleShape::painterPath(s);
        // The tail adds its 7 points to the left of the origin, so the box starts at -7 and is 200
        // + 7 = 207 wide.
        QCOMPARE(p.boundingRect(), QRectF(-7, 0, 207, 60));
        QVERIFY(p.contains(QPointF(100, 30)));
        // The point is 17 right of and 17 below the arc centre (182, 42), about 24 away, which is
        // more than the radius of 18.
        QVERIFY(!p.contains(QPointF(199, 59)));  // the rounded bottom-right corner is cut
    }

    void bubbleShapeClamp()
    {
        // A side shorter than 36 cannot hold two corners of 18, so the radius drops to half of
        // that side: height 20 gives 10. The tail then leaves the right side at 20 - 10 = 10, and
        // its control sits halfway to the bottom, at 15. A narrow width limits the radius in the
        // same way.
        const auto low = ChatBubbleShape::path(200, 20, true);
        QCOMPARE(low.size(), 11);
        QCOMPARE(low.at(0).to, QPointF(10, 0));  // r = 10
        QCOMPARE(low.at(4).centre, QPointF(200, 15));
        QCOMPARE(low.at(4).to, QPointF(207, 20));  // the tail keeps its 7 points
        const auto narrow = ChatBubbleShape::path(20, 100, false);
        QCOMPARE(narrow.at(6).to, QPointF(-7, 100));
        QCOMPARE(narrow.at(0).to, QPointF(10, 0));
        // The rectangle's origin is not added.
        QCOMPARE(ChatBubbleShape::path(QRectF(30, 40, 200, 60), true), ChatBubbleShape::path(200, 60, true));
    }

    // The outline as points: closed, through the tail's tip, the corners cut.
    void bubblePolygon()
    {
        const QList<QPointF> own = ChatBubbleShape::polygon(ChatBubbleShape::path(200, 60, true));
        const QPolygonF ownPolygon(own);
        QCOMPARE(ownPolygon.boundingRect(), QRectF(0, 0, 207, 60));
        QVERIFY(own.contains(QPointF(207, 60)));
        QVERIFY(own.first() != own.last());  // the closing point is not repeated
        // The point lies inside the thin tail. At x = 204 the tail's curved side is at about y =
        // 55.6 and its lower side is at 60, so 59.5 falls between them. A polygon that cut the
        // curve too coarsely or skipped the tip could lose it.
        QVERIFY(ownPolygon.containsPoint(QPointF(204, 59.5), Qt::OddEvenFill));
        QVERIFY(!ownPolygon.containsPoint(QPointF(1, 59), Qt::OddEvenFill));
        const QPolygonF other(ChatBubbleShape::polygon(ChatBubbleShape::path(200, 60, false)));
        QCOMPARE(other.boundingRect(), QRectF(-7, 0, 207, 60));
        QVERIFY(!other.containsPoint(QPointF(199, 59), Qt::OddEvenFill));
        // Every point lies on the painted outline (within a hundredth of a pixel).
        const QPainterPath path = ChatBubbleShape::painterPath(ChatBubbleShape::path(200, 60, true));
        // A tiny box around each point must touch the painted shape without lying wholly inside
        // it. A point well inside would have its box contained, and a point well outside would not
        // touch the shape, so only points on the edge pass.
        for (const QPointF &p : own) {
            const QRectF near(p - QPointF(0.01, 0.01), QSizeF(0.02, 0.02));
            QVERIFY2(path.intersects(near) && !path.contains(near), qPrintable(QStringLiteral("%1,%2").arg(p.x()).arg(p.y())));
        }
    }

    // The filled outline: solid inside, an edge that fades from half a pixel in to
    // half a pixel out whichever way the outline runs, cut where it leaves the bounds.
    void smoothFill_data()
    {
        QTest::addColumn<bool>("reversed");
        QTest::newRow("clockwise") << false;
        QTest::newRow("counter-clockwise") << true;
    }
    void smoothFill()
    {
        QFETCH(bool, reversed);
        // Five points but four distinct corners, so every count below is based on four.
        QList<QPointF> square{{0, 0}, {10, 0}, {10, 10}, {10, 10}, {0, 10}};  // a repeated point adds nothing
        if (reversed)
            std::reverse(square.begin(), square.end());
        // Starts with no vertices or indices, because the fill sizes the geometry itself. The
        // indices are 16 bit, which is why the corner test reads them as unsigned shorts.
        QSGGeometry g(QSGGeometry::defaultAttributes_ColoredPoint2D(), 0, 0, QSGGeometry::UnsignedShortType);
        SmoothFill::fan(&g, square, QPointF(5, 5), QColor(255, 0, 0, 128), QRectF(-5, -5, 20, 20));
        // One centre vertex, then an inner and an outer vertex for each corner. Each edge takes 9
        // indices: one triangle from the centre to the inner edge and two for the fading fringe.
        QCOMPARE(g.vertexCount(), 1 + 2 * 4);
        QCOMPARE(g.indexCount(), 9 * 4);
        const auto *v = g.vertexDataAsColoredPoint2D();
        QCOMPARE(v[0].a, uchar(128));
        // The scene graph expects colour already multiplied by alpha: 255 red at alpha 128 is
        // stored as 128.
        QCOMPARE(v[0].r, uchar(128));  // premultiplied
        QList<QPointF> corners;
        for (int i = 0; i < 4; ++i) {
            // Vertex 0 is the centre, so corner i has its inner vertex at 1 + 2i and its outer one
            // at 2 + 2i. For the corner (0, 0) they are (0.5, 0.5) and (-0.5, -0.5), whose
            // midpoint gives the corner back.
            const auto &in = v[1 + 2 * i], &out = v[2 + 2 * i];
            // Both on the diagonal through a corner, half a pixel either side of it.
            const QPointF corner = (QPointF(in.x, in.y) + QPointF(out.x, out.y)) / 2;
            corners << corner;
            // Points towards the middle of the square from whichever corner this is. The loop
            // cannot assume which corner comes first, as the reversed row walks the square the
            // other way; for the same reason the corners are collected and then checked by
            // membership.
            const QPointF inward(corner.x() < 5 ? 0.5 : -0.5, corner.y() < 5 ? 0.5 : -0.5);
            QCOMPARE(QPointF(in.x, in.y), corner + inward);
            QCOMPARE(in.a, uchar(128));
            QCOMPARE(out.a, uchar(0));
        }
        for (const QPointF &c : {QPointF(0, 0), QPointF(10, 0), QPointF(10, 10), QPointF(0, 10)})
            QVERIFY(corners.contains(c));
        // Cut to the square itself: the fringe ends on its sides at half the colour.
        SmoothFill::fan(&g, square, QPointF(5, 5), QColor(255, 0, 0), QRectF(0, 0, 10, 10));
        // Fetched anew instead of reusing v, because refilling the geometry may reallocate its
        // vertex memory.
        const auto *cut = g.vertexDataAsColoredPoint2D();
        for (int i = 0; i < 4; ++i) {
            QVERIFY(QRectF(0, 0, 10, 10).contains(QPointF(cut[2 + 2 * i].x, cut[2 + 2 * i].y)));
            // The true edge is the middle of the one-pixel fade, so an opaque colour has dropped
            // to half there: 255 / 2 rounds to 128.
            QCOMPARE(cut[2 + 2 * i].a, uchar(128));
        }
        // Nothing to draw: too few points, or no colour.
        SmoothFill::fan(&g, {{0, 0}, {10, 0}}, QPointF(5, 0), Qt::red, QRectF(0, 0, 10, 10));
        // The geometry still held the previous fill, so a count of zero shows that it is emptied
        // and old triangles do not stay on screen.
        QCOMPARE(g.vertexCount(), 0);
        SmoothFill::fan(&g, square, QPointF(5, 5), Qt::transparent, QRectF(0, 0, 10, 10));
        QCOMPARE(g.vertexCount(), 0);
    }

    // The corners outside a rounded rectangle stay in its box: solid at each box
    // corner, clear just inside each arc.
    void smoothCorners()
    {
        QSGGeometry g(QSGGeometry::defaultAttributes_ColoredPoint2D(), 0, 0, QSGGeometry::UnsignedShortType);
        const QRectF box(0, 0, 100, 50);
        // With a radius of 10 in a 100 by 50 box, the arc centres are (10, 10), (90, 10), (10, 40)
        // and (90, 40). The check below picks the nearest one by which half of the box a vertex is
        // in.
        SmoothFill::corners(&g, box, 10, Qt::white);
        QVERIFY(g.vertexCount() > 0);
        const auto *v = g.vertexDataAsColoredPoint2D();
        QList<QPointF> solidCorners;
        for (int i = 0; i < g.vertexCount(); ++i) {
            const QPointF p(v[i].x, v[i].y);
            QVERIFY(box.contains(p));
            if (v[i].a == 0) {
                // Half a pixel inside the arc: 9.5 from the nearest arc centre.
                const QPointF c(p.x() < 50 ? 10 : 90, p.y() < 25 ? 10 : 40);
                // The tolerance allows for vertices being stored as floats.
                QVERIFY(qAbs(std::hypot(p.x() - c.x(), p.y() - c.y()) - 9.5) < 1e-3);
            }
            // A transparent vertex on a box corner would already have failed above, since a corner
            // is about 14.1 from its arc centre and not 9.5. Whatever is counted here therefore
            // has colour.
            if ((p.x() == 0 || p.x() == 100) && (p.y() == 0 || p.y() == 50))
                solidCorners << p;
        }
        QCOMPARE(solidCorners.size(), 4);
        const quint16 *index = g.indexDataAsUShort();
        for (int i = 0; i < g.indexCount(); ++i)
            QVERIFY(index[i] < g.vertexCount());
        SmoothFill::corners(&g, box, 0, Qt::white);
        QCOMPARE(g.vertexCount(), 0);
    }

    // --- media rules ----------------------------------------------------------------
    void fileChip_data()
    {
        // The extension is what follows the last dot of the last path part, compared without
        // regard to case and shown in capitals. An extension outside the icon table still gets its
        // own subtitle but the plain doc icon; with no extension the subtitle is just File.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QString>("subtitle");
        QTest::newRow("pdf any case") << "Report.PDF" << "doc.richtext" << "PDF file";
        QTest::newRow("last extension") << "backup.tar.gz" << "doc.zipper" << "GZ file";
        QTest::newRow("png not in table") << "photo.png" << "doc" << "PNG file";
        QTest::newRow("mp4") << "clip.mp4" << "doc" << "MP4 file";
        QTest::newRow("jpeg") << "image.jpeg" << "doc" << "JPEG file";
        QTest::newRow("no dot") << "Makefile" << "doc" << "File";
        QTest::newRow("svg") << "logo.svg" << "photo" << "SVG file";
        QTest::newRow("code") << "main.cpp" << "chevron.left.forwardslash.chevron.right" << "CPP file";
        QTest::newRow("audio") << "voice.m4a" << "waveform" << "M4A file";
        QTest::newRow("text") << "notes.md" << "doc.text" << "MD file";
        QTest::newRow("sheet") << "data.csv" << "tablecells" << "CSV file";
        QTest::newRow("7z") << "a.7z" << "doc.zipper" << "7Z file";
        QTest::newRow("dot in folder only") << "v1.2/README" << "doc" << "File";
    }
    void fileChip()
    {
        QFETCH(QString, name);
        QFETCH(QString, icon);
        QFETCH(QString, subtitle);
        QCOMPARE(MediaKinds::fileIcon(name), icon);
        QCOMPARE(MediaKinds::chipSubtitle(name), subtitle);
    }

    void presentationAndNames()
    {
        using P = MediaKinds::Presentation;
        QCOMPARE(MediaKinds::presentation("video"), P::Video);
        QCOMPARE(MediaKinds::presentation("image"), P::Picture);
        // Kinds are matched exactly, case included, and anything but video and image falls back to
        // a file chip.
        QCOMPARE(MediaKinds::presentation("Image"), P::File);
        QCOMPARE(MediaKinds::presentation("audio"), P::File);
        QCOMPARE(MediaKinds::presentation(""), P::File);
        // An empty name and an absent one both fall back to the last part of the URL's path, with
        // the query dropped. A given name wins even when the URL names something else.
        QCOMPARE(MediaKinds::chipName(QString(), "/media/x/report.pdf"), QString("report.pdf"));
        QCOMPARE(MediaKinds::chipName(std::nullopt, "http://h/a/b.zip?x=1"), QString("b.zip"));
        QCOMPARE(MediaKinds::chipName(QString("Plan.txt"), "/media/abc.txt"), QString("Plan.txt"));
        QVERIFY(MediaKinds::opensExternally(QUrl("http://127.0.0.1:1/media/a.pdf")));
        // QUrl lowercases the scheme when it parses, so capitals make no difference. Only http and
        // https links are opened outside.
        QVERIFY(MediaKinds::opensExternally(QUrl("HTTPS://h/a")));
        QVERIFY(!MediaKinds::opensExternally(QUrl("mailto:a@b.c")));
        QVERIFY(!MediaKinds::opensExternally(QUrl("file:///etc/passwd")));
    }

    void albumCells_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<QList<QRectF>>("rects");
        QTest::addColumn<int>("more");
        QTest::addColumn<QSizeF>("size");
        // Two cells share the width of 260 with a gap of 3: (260 - 3) / 2 = 128.5. The second
        // column therefore starts at 128.5 + 3 = 131.5.
        const double s = 128.5;
        QTest::newRow("2") << 2 << QList<QRectF>{{0, 0, s, s}, {131.5, 0, s, s}} << 0 << QSizeF(260, 128.5);
        // The first picture takes the full width at a height of 150, and the other two follow
        // below the gap at 153, so the total height is 153 + 128.5 = 281.5.
        QTest::newRow("3") << 3 << QList<QRectF>{{0, 0, 260, 150}, {0, 153, s, s}, {131.5, 153, s, s}} << 0
                           << QSizeF(260, 281.5);
        const QList<QRectF> four{{0, 0, s, s}, {131.5, 0, s, s}, {0, 131.5, s, s}, {131.5, 131.5, s, s}};
        QTest::newRow("4") << 4 << four << 0 << QSizeF(260, 260);
        // At most four cells are laid out. The fourth carries the count of the pictures left over:
        // 7 - 4 = 3.
        QTest::newRow("7") << 7 << four << 3 << QSizeF(260, 260);
        // A single picture is not an album, so it has no cells and an empty size.
        QTest::newRow("1") << 1 << QList<QRectF>{} << 0 << QSizeF(0, 0);
    }
    void albumCells()
    {
        QFETCH(int, n);
        QFETCH(QList<QRectF>, rects);
        QFETCH(int, more);
        QFETCH(QSizeF, size);
        const auto cells = MediaKinds::albumCells(n);
        QCOMPARE(cells.size(), rects.size());
        for (qsizetype i = 0; i < cells.size(); ++i) {
            QCOMPARE(cells.at(i).index, int(i));
            QCOMPARE(cells.at(i).rect, rects.at(i));
            QCOMPARE(cells.at(i).more, i == 3 ? more : 0);
        }
        QCOMPARE(MediaKinds::albumSize(n), size);
        QCOMPARE(MediaRules().overflowText(3), QString("+3"));
    }

    // --- viewer geometry ------------------------------------------------------------
    void viewerFit_data()
    {
        QTest::addColumn<QSizeF>("area");
        QTest::addColumn<double>("aspect");
        QTest::addColumn<bool>("control");
        QTest::addColumn<QRectF>("rect");
        // The full width gives a height of 1200 * 9 / 16 = 675, and half of the remaining 225 goes
        // above it: 112.5.
        QTest::newRow("by width") << QSizeF(1200, 900) << 16.0 / 9 << false << QRectF(0, 112.5, 1200, 675);
        // Control mode leaves a margin of 7 % on each side: 1200 * 0.07 = 84, a width of 1032 and
        // a height of 580.5. The image stays centred, so its top is (900 - 580.5) / 2 = 159.75.
        QTest::newRow("control inset") << QSizeF(1200, 900) << 16.0 / 9 << true << QRectF(84, 159.75, 1032, 580.5);
        QTest::newRow("1000x800 control") << QSizeF(1000, 800) << 16.0 / 9 << true
                                          << QRectF(70, 158.125, 860, 483.75);
        QTest::newRow("by height") << QSizeF(1000, 400) << 1.0 << false << QRectF(300, 0, 400, 400);
        // An aspect that is zero, negative or not a number gives an empty rectangle, not a
        // division result, and so does an empty area. Placing a tap then fails on that empty
        // rectangle.
        QTest::newRow("aspect 0") << QSizeF(1000, 800) << 0.0 << false << QRectF();
        QTest::newRow("aspect negative") << QSizeF(1000, 800) << -2.0 << true << QRectF();
        QTest::newRow("aspect nan") << QSizeF(1000, 800) << qQNaN() << false << QRectF();
        QTest::newRow("empty area") << QSizeF(0, 800) << 1.5 << false << QRectF();
    }
    void viewerFit()
    {
        QFETCH(QSizeF, area);
        QFETCH(double, aspect);
        QFETCH(bool, control);
        QFETCH(QRectF, rect);
        QCOMPARE(ViewerGeometry::fitRect(area, aspect, control), rect);
    }

    void viewerPlace()
    {
        const QSizeF area(1200, 900);
        const QRectF r = ViewerGeometry::fitRect(area, 16.0 / 9, false);
        // Edges are accepted; outside is not, and nothing is clamped.
        QCOMPARE(ViewerGeometry::place({0, 112.5}, r, area, 1, kNoPan), std::optional<QPointF>(QPointF(0, 0)));
        QCOMPARE(ViewerGeometry::place({1200, 787.5}, r, area, 1, kNoPan), std::optional<QPointF>(QPointF(1, 1)));
        // The image starts at y = 112.5, so a tap at 100 is in the margin above it.
        QVERIFY(!ViewerGeometry::place({600, 100}, r, area, 1, kNoPan));
        // At scale 2 without pan the centre stays the centre, and shows there.
        QCOMPARE(ViewerGeometry::place({600, 450}, r, area, 2, kNoPan), std::optional<QPointF>(QPointF(0.5, 0.5)));
        QCOMPARE(ViewerGeometry::screenPoint({0.5, 0.5}, r, area, 2, kNoPan), QPointF(600, 450));
        // Zoom and pan are undone: the image's left edge at scale 2, panned 100 right.
        const auto left = ViewerGeometry::place({-500, 450}, r, area, 2, {100, 0});
        QVERIFY(left);
        QCOMPARE(*left, QPointF(0, 0.5));
        // Zoom works about the centre of the area and the pan is added afterwards. The left edge
        // at x = 0 is 600 left of the centre, so it shows at 600 - 600 * 2 + 100 = -500. place
        // must undo these steps in reverse order.
        QCOMPARE(ViewerGeometry::screenPoint(*left, r, area, 2, {100, 0}), QPointF(-500, 450));
        QVERIFY(!ViewerGeometry::place({600, 450}, QRectF(), area, 1, kNoPan));
        // A scale of 0 cannot be undone, so it yields no point.
        QVERIFY(!ViewerGeometry::place({600, 450}, r, area, 0, kNoPan));
    }

    void viewerPinchAndDrag()
    {
        using Z = ViewerGeometry::Zoom;
        QCOMPARE(ViewerGeometry::pinchEnd(Z{1, kNoPan}, 1.0004), (Z{1, {0, 0}}));
        // 2 * 0.4 = 0.8 is below the smallest scale, so it settles at 1, and the pan is dropped
        // because an unzoomed image must sit centred. Results a hair above 1, such as 1.0005, snap
        // back in the same way, while 1.002 is kept together with its pan.
        QCOMPARE(ViewerGeometry::pinchEnd(Z{2, {30, 40}}, 0.4), (Z{1, {0, 0}}));
        QCOMPARE(ViewerGeometry::pinchEnd(Z{1, kNoPan}, 1.0005), (Z{1, {0, 0}}));
        QCOMPARE(ViewerGeometry::pinchEnd(Z{1, {5, 5}}, 1.002), (Z{1.002, {5, 5}}));
        QCOMPARE(ViewerGeometry::pinchEnd(Z{4, kNoPan}, 3), (Z{6, kNoPan}));
        // While the fingers are down the scale has a floor of 1 but is not held to 6; that upper
        // limit applies only when the pinch ends, as in the line above.
        QCOMPARE(ViewerGeometry::effScale(4, 3), 12.0);
        QCOMPARE(ViewerGeometry::effScale(1, 0.5), 1.0);
        QCOMPARE(ViewerGeometry::dragEnd(Z{1, kNoPan}, {50, 50}), (Z{1, kNoPan}));
        QCOMPARE(ViewerGeometry::dragEnd(Z{1.5, {10, 0}}, {50, 20}), (Z{1.5, {60, 20}}));
    }

    // --- screen-control messages ----------------------------------------------------
    void screenControlMessages_data()
    {
        QTest::addColumn<QList<ScreenControl::SeqStep>>("actions");
        QTest::addColumn<QString>("text");
        QTest::newRow("click") << QList{click(0.25, 0.5)} << QStringLiteral(u"👆 Cliquer ici 👉 0.2500,0.5000");
        QTest::newRow("type") << QList{type(0.1, 0.2, "bonjour")}
                              << QStringLiteral(u"⌨️ Taper ici 👉 0.1000,0.2000 : \"bonjour\"");
        QTest::newRow("sequence") << QList{click(0.25, 0.5), type(0.1, 0.2, "bonjour")}
                                  << QStringLiteral(u"🎬 Séquence 👉 👆 0.2500,0.5000 ⟶ ⌨️ 0.1000,0.2000 : \"bonjour\"");
        // The text goes out exactly as typed: inner quotes are not escaped and outer blanks are
        // not trimmed.
        QTest::newRow("quotes and blanks kept") << QList{type(0, 1, QStringLiteral("  a \"b\" "))}
                                                << QStringLiteral(u"⌨️ Taper ici 👉 0.0000,1.0000 : \"  a \"b\" \"");
        QTest::newRow("thirds") << QList{click(1.0 / 3, 2.0 / 3)} << QStringLiteral(u"👆 Cliquer ici 👉 0.3333,0.6667");
        QTest::newRow("none") << QList<ScreenControl::SeqStep>{} << QString();
    }
    void screenControlMessages()
    {
        QFETCH(QList<ScreenControl::SeqStep>, actions);
        QFETCH(QString, text);
        // A comma-decimal C locale changes nothing.
        const std::string before = std::setlocale(LC_NUMERIC, nullptr);
        // This locale writes decimals with a comma, which would run into the comma between x and
        // y: 0,2500,0.5000 instead of 0.2500,0.5000.
        std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
        QCOMPARE(ScreenControl::messageText(actions), text);
        // The locale is process-wide, so it is put back for later tests. The name was copied into
        // a std::string because the buffer setlocale returns may be overwritten by the next call.
        std::setlocale(LC_NUMERIC, before.c_str());
    }

    void screenControlPending()
    {
        using namespace ScreenControl;
        const std::optional<QPointF> at = QPointF(0.5, 0.5);
        QVERIFY(!pendingValid(std::nullopt, false, {}));
        QVERIFY(pendingValid(at, false, {}));
        // No-break and ideographic spaces count as blank too, so such text is not enough for a
        // type action.
        QVERIFY(!pendingValid(at, true, QStringLiteral(u" \t\u00a0\u3000")));
        QVERIFY(pendingValid(at, true, QStringLiteral("\n")));  // line breaks are text
        QVERIFY(pendingValid(at, true, QStringLiteral(" x ")));
        // Click mode: the hidden text is not carried.
        const auto sent = toSend({}, at, false, "old");
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().text, QString());
        // A blank pending type action is left out; the stored step goes alone.
        const auto one = toSend({click(0.1, 0.1)}, at, true, "  ");
        QCOMPARE(one.size(), 1);
        QVERIFY(!one.first().isType);
        QVERIFY(!canSend({}, at, true, " "));
        // Stored steps are enough to send by themselves, even with no marker and no text.
        QVERIFY(canSend({click(0, 0)}, std::nullopt, true, {}));
    }

    void screenControlLabels()
    {
        using namespace ScreenControl;
        QCOMPARE(sendLabel(0, false), QString("Envoyer (cliquer ici)"));
        // A single action is named after the current mode; only from two on does the label show
        // the count.
        QCOMPARE(sendLabel(1, true), QString("Envoyer (taper ici)"));
        QCOMPARE(sendLabel(3, true), QStringLiteral(u"Envoyer la séquence (3)"));
        QCOMPARE(hint(false, true), QStringLiteral(u"Touchez l'image à l'endroit voulu."));
        QCOMPARE(hint(true, true), QStringLiteral(u"Le texte sera tapé à l'endroit marqué."));
        QCOMPARE(hint(true, false), QStringLiteral(u"Un clic sera fait à l'endroit marqué."));
        QCOMPARE(chipText(click(0, 0)), QStringLiteral(u"👆"));
        QCOMPARE(chipText(type(0, 0, "hi")), QStringLiteral(u"⌨️ \"hi\""));
    }

    // The viewer's state machine without a window: toggles, taps, steps, labels.
    void viewerModel()
    {
        FullImageViewerModel m;
        m.setAspect(16.0 / 9);
        // The aspect and the area must be set before the first tap, because a tap is placed
        // against the image rectangle they produce.
        m.setAreaSize({1200, 900});
        m.tap({600, 450});
        QVERIFY(!m.hasMarker());  // control off
        m.toggleControl();
        m.tap({600, 450});
        QVERIFY(m.hasMarker());
        QCOMPARE(m.marker(), std::optional<QPointF>(QPointF(0.5, 0.5)));
        m.tap({5, 5});  // black margin: kept
        QCOMPARE(m.marker(), std::optional<QPointF>(QPointF(0.5, 0.5)));
        // Moves the marked point into the list of steps and clears the marker, so the next tap
        // starts a new action.
        m.addStep();
        QCOMPARE(m.stepCount(), 1);
        QVERIFY(!m.hasMarker());
        m.setTypeMode(true);
        QCOMPARE(m.sendLabel(), QString("Envoyer (taper ici)"));
        // Read from the model instead of written as numbers, as the rectangle depends on the
        // control inset. Its top left corner must map to 0,0.
        m.tap(m.imageRect().topLeft());
        m.setText(QStringLiteral("a \"b\""));
        QCOMPARE(m.sendLabel(), QStringLiteral(u"Envoyer la séquence (2)"));
        QCOMPARE(m.pendingMessage(),
                 QStringLiteral(u"🎬 Séquence 👉 👆 0.5000,0.5000 ⟶ ⌨️ 0.0000,0.0000 : \"a \"b\"\""));
        // Toggling clears the marker and keeps the steps.
        m.toggleControl();
        QVERIFY(!m.hasMarker());
        QCOMPARE(m.stepCount(), 1);
        // Zoom: a pinch shows live, settles on its end; a drag at 1 does nothing.
        m.pinchUpdate(3);
        QCOMPARE(m.effScale(), 3.0);
        // zoomed() goes by the settled scale, which is still 1, while effScale() already includes
        // the running pinch.
        QVERIFY(!m.zoomed());
        m.pinchFinished(3);
        QCOMPARE(m.scale(), 3.0);
        m.dragUpdate({40, 0});
        // The final call gets the whole distance of the drag, not a further increment, so the
        // offset ends at 40 and not 80.
        m.dragFinished({40, 0});
        QCOMPARE(m.offset(), QSizeF(40, 0));
        // 3 * 0.2 = 0.6 settles at 1, which also clears the pan of 40.
        m.pinchFinished(0.2);
        QCOMPARE(m.scale(), 1.0);
        QCOMPARE(m.offset(), QSizeF(0, 0));
        m.dragFinished({40, 0});
        QCOMPARE(m.offset(), QSizeF(0, 0));
        // Without a store (no selected conversation) nothing is sent.
        QVERIFY(!m.sendMarker());
        QCOMPARE(m.stepCount(), 1);
        // A selected conversation but nobody signed in: nothing sent, the steps
        // stay, and the store says why.
        StoreFixture fx;
        auto store = fx.start();
        m.setStore(store.get());
        store->setSelectedChatId(10);
        // Must be connected before the attempt to send. The viewer asks to be closed only after a
        // successful send, so a refusal leaves it open with its steps.
        QSignalSpy closed(&m, &FullImageViewerModel::closeRequested);
        QVERIFY(!m.sendMarker());
        QCOMPARE(closed.count(), 0);
        QCOMPARE(m.stepCount(), 1);
        QCOMPARE(store->lastError(),
                 std::optional<QString>(QStringLiteral(u"Not connected to this conversation's server \u2014 nothing was sent")));
    }

    // --- forward sheet lists ----------------------------------------------------------
    void forwardLists()
    {
        StoreFixture fx;
        auto store = fx.start();
        const User ann = user(1, "ann"), agent = user(2, "agent"), bob = user(5, "bob");
        store->setMe(ann);
        store->setAgentId(2);
        // Activity is the last message's time, or the creation time without one: 12 has 9000, 10
        // has 8000, and 13 and 14 tie at 7000, the latter through its creation time. Conversation
        // 11 holds only ann, which is what makes it her Saved Messages.
        store->setChats({chat(10, "direct", {ann, bob}, 100, 8000),
                         chat(11, "direct", {ann}, 50),
                         chat(12, "group", {ann, bob, user(6, "Zed")}, 10, 9000, QString("Ops")),
                         chat(13, "direct", {ann, agent}, 20, 7000),
                         chat(14, "direct", {ann, user(9, "old")}, 7000)});
        store->setUsers({ann, agent, user(3, "f1"), user(4, "f2"), bob, user(6, "Zed"), user(7, "al"),
                         user(8, QStringLiteral(u"E\u0301mile")), user(9, "old")});
        // The message's own conversation and Saved Messages are left out; equal
        // activity keeps the store's order.
        QCOMPARE(ids(ForwardLists::eligibleChats(*store, 10)), (QList<qint64>{12, 13, 14}));
        QCOMPARE(ids(ForwardLists::eligibleChats(*store, 11)), (QList<qint64>{12, 10, 13, 14}));
        QCOMPARE(ForwardLists::savedChat(*store)->id, 11);
        // Bob, the agent and old each share a direct conversation with ann. Zed shares only the
        // group, which does not count.
        QCOMPARE(ForwardLists::existingDirectPartnerIds(*store), (QSet<qint64>{5, 2, 9}));
        // Group members (Zed) are still contacts; ann, the agent, bob and old are not.
        QCOMPARE(names(ForwardLists::eligibleContacts(*store)),
                 (QStringList{"Zed", "al", "f1", "f2", QStringLiteral(u"E\u0301mile")}));
        QVERIFY(!ForwardLists::isEmpty(*store, 10));

        // Without an own user every member of a direct conversation is a partner.
        store->setMe(std::nullopt);
        // Ann is no longer recognised as oneself, so her own id 1 turns up among the partners, and
        // Saved Messages cannot be told from other conversations.
        QVERIFY(ForwardLists::existingDirectPartnerIds(*store).contains(1));
        QVERIFY(!ForwardLists::savedChat(*store));

        // Only ann and her Saved Messages: both lists empty.
        store->setMe(ann);
        store->setChats({chat(11, "direct", {ann}, 50)});
        store->setUsers({ann});
        // Saved Messages does not count towards the lists, so they can be empty while savedChat
        // still finds it.
        QVERIFY(ForwardLists::isEmpty(*store, 10));
        QCOMPARE(ForwardLists::savedChat(*store)->id, 11);
    }
};

// Runs on a QCoreApplication without a display, so nothing tested here may open a window.
QTEST_GUILESS_MAIN(TstAttachments)
#include "tst_attachments.moc"
