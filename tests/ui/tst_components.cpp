// The shared QML pieces offscreen: theme, icons, presence dot, right-click
// catcher and avatar (with pictures from a loopback HTTP responder), and a
// gallery picture of them all.
#include "TestSupport.h"

#include "AvatarImage.h"
#include "IconProvider.h"
#include "Theme.h"

#include "util/Timing.h"
#include "util/Util.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

// A statically linked QML module needs this reference to its plugin class; without it the linker
// may drop the plugin, and the scenes' "import Velloran.Components" would not resolve.
Q_IMPORT_QML_PLUGIN(Velloran_ComponentsPlugin)

namespace {

// Channels run from 0 to 1. QColor keeps 16 bits per channel, so 0.13 is stored as 8520 of 65535,
// and a QCOMPARE against a theme colour is finer than an 8-bit comparison.
QColor rgb(double r, double g, double b) { return QColor::fromRgbF(float(r), float(g), float(b)); }

// Colours within a small tolerance (antialiasing and 8-bit rounding).
bool near(const QColor &a, const QColor &b, int tolerance = 6)
{
    // Each channel is compared on its own and the limit is inclusive: with the default of 6, a red
    // of 200 matches 206 but not 207. Alpha takes no part.
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance
        && qAbs(a.blue() - b.blue()) <= tolerance;
}

// Encodes in memory, so that the pictures need no files on disk. The 90 is the quality for JPEG,
// where flat colours come back slightly changed; PNG stays lossless, so the tests on served
// pictures allow a wide colour tolerance.
QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, 90);
    return out;
}

// Three vertical bands: red | green (the middle half) | blue.
QImage bands(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    QPainter p(&image);
    // The width has to be a multiple of four for the bands to meet. At 400 wide, red covers
    // columns 0 to 99, green 100 to 299 and blue 300 to 399, so the centre square of a 400 by 200
    // picture is exactly green. At 800 by 200 the centre square, 300 to 499, lies well inside the
    // green.
    p.fillRect(0, 0, w / 4, h, Qt::red);
    p.fillRect(w / 4, 0, w / 2, h, Qt::green);
    p.fillRect(3 * w / 4, 0, w - 3 * w / 4, h, Qt::blue);
    return image;
}

// A loopback HTTP/1.1 responder on port 0 with fixed answers by path.
class PictureServer : public QTcpServer {
public:
    // Wires the server before it listens. Sockets are served by the event loop of the test's own
    // thread, so requests move on only while a test waits, as in QTRY_COMPARE or qWait.
    PictureServer()
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal can stand for several waiting connections, so the loop
            // takes sockets until none is left.
            while (QTcpSocket *s = nextPendingConnection()) {
                // The socket is the connection's context object as well as its sender, so the
                // handler goes away together with the socket it captures.
                connect(s, &QTcpSocket::readyRead, s, [this, s] { answer(s); });
                // The signal comes from inside the socket's own code, so the socket is deleted
                // later from the event loop and not on the spot.
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
        // Port 0 lets the system choose a free port, so runs side by side do not collide. The
        // chosen number is known only after this call, and url() reads it then.
        listen(QHostAddress::LocalHost, 0);
    }
    QUrl url(const QString &path) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(serverPort()).arg(path));
    }
    // Counts the requests whose header end was seen, whatever the answer. Tests compare it to tell
    // a picture drawn from memory from one fetched again.
    int requests = 0;

private:
    // Picks an answer by path. Ordinary paths fall through to the shared reply at the end; the two
    // that return early leave the connection open with an unfinished body.
    void answer(QTcpSocket *s)
    {
        const QByteArray head = s->readAll();
        if (!head.contains("\r\n\r\n"))
            return;
        ++requests;
        // The path is the second word of the request line: "GET /square.png HTTP/1.1" gives
        // "/square.png". value() yields an empty array when there is no such word, which then ends
        // in the 404 branch.
        const QByteArray path = head.split(' ').value(1);
        QByteArray status = "200 OK", type = "image/png", body;
        if (path == "/square.png") {
            body = encoded(bands(400, 200), "PNG");
        } else if (path == "/wide.jpg") {
            type = "image/jpeg";
            body = encoded(bands(800, 200), "JPEG");
        } else if (path == "/text") {
            type = "text/plain";
            body = "this is not a picture";
        } else if (path == "/big") {
            // Announces a body over the 10 MB cap.
            s->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: 11000000\r\n\r\n");
            // Only 65,536 of the announced 11,000,000 bytes follow and the connection stays open,
            // so this body can never be completed.
            s->write(QByteArray(64 * 1024, 'x'));
            return;
        } else if (path == "/hang") {
            // Headers promise a body that never comes.
            s->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: 5000\r\n\r\n");
            // Returning without a disconnect keeps the client waiting: no data and no closed
            // connection tell it that the load is over. The timeout test and the "still loading"
            // row rest on this.
            return;
        } else {
            status = "404 Not Found";
            type = "text/plain";
            body = "not found";
        }
        // The length is taken from the body only after a branch has chosen it, so the header
        // matches what is sent.
        s->write("HTTP/1.1 " + status + "\r\nContent-Type: " + type + "\r\nContent-Length: "
                 + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        // Bytes still queued are written before the socket closes, so the client gets the whole
        // reply. Closing after one answer also means that a further fetch needs a new connection.
        s->disconnectFromHost();
    }
};

// A colour scheme that the test sets by hand.
class FixedScheme : public ColorSchemeSource {
public:
    // Holds what scheme() reports until set() changes it. The theme keeps a pointer to this object
    // for the length of the run.
    ColorScheme value = ColorScheme::Light;
    ColorScheme scheme() const override { return value; }
    void set(ColorScheme s)
    {
        // The value is stored before the signal goes out, because a slot that asks scheme() during
        // the signal must get the new one. The signal is sent even when the value is the same as
        // before.
        value = s;
        emit schemeChanged();
    }
};

} // namespace

// One engine and one window serve the whole run, since building them per test would be slow.
// init() puts the theme back before each test or data row, show() swaps the window's content for a
// new scene, and grab() reads the drawn pixels. Theme, accent and language are global state, so a
// test that changes something init() does not reset has to restore it itself.
class TstComponents : public QObject {
    Q_OBJECT

    QQmlEngine *m_engine = nullptr;
    // Shared by the tests, so an item pointer from one show() is dead after the next one, which
    // deletes the earlier content.
    QQuickWindow *m_window = nullptr;
    // Stands in for the system's light or dark setting, so that the results do not depend on the
    // machine the tests run on.
    FixedScheme m_scheme;

    // Creates the QML text as the window's only content.
    QQuickItem *show(const QByteArray &qml, QSize size = QSize(120, 120))
    {
        // Returns null when the text does not compile or its root is not an item; callers check
        // this with QVERIFY. The three imports are put in front of every scene, the T alias being
        // there for template enums such as T.ScrollBar.AlwaysOn.
        QQmlComponent component(m_engine);
        component.setData("import QtQuick\nimport QtQuick.Templates as T\nimport Velloran.Components\n" + qml, QUrl(QStringLiteral("qrc:/test/Scene.qml")));
        if (component.isError()) {
            qWarning() << component.errors();
            return nullptr;
        }
        // create() hands the new object to the caller, and it runs at once because the text is
        // given directly instead of being loaded from an address.
        auto *item = qobject_cast<QQuickItem *>(component.create());
        if (!item)
            return nullptr;
        // childItems() returns a list of its own, so deleting items while walking it does not
        // disturb the loop. The old scene goes before the new one is attached, so the two are
        // never drawn together.
        for (QQuickItem *old : m_window->contentItem()->childItems())
            delete old;
        // This sets the visual parent, not the QObject owner, which is why the loop above has to
        // delete old scenes explicitly.
        item->setParentItem(m_window->contentItem());
        m_window->resize(size);
        return item;
    }

    QImage grab()
    {
        // Grabbing renders the current scene and reads it back. The tests use item coordinates
        // directly as pixel positions, which holds for a device pixel ratio of 1.
        QImage image = m_window->grabWindow();
        return image.convertToFormat(QImage::Format_ARGB32);
    }

    template <typename T = QQuickItem>
    T *child(QQuickItem *root, const char *name)
    {
        // Searches the whole object tree below root by objectName and gives null when the name is
        // absent or the object is not a T. The type matters: with the default, an object that is
        // no QQuickItem is passed over.
        return root->findChild<T *>(QString::fromLatin1(name));
    }

private slots:
    void initTestCase()
    {
        // The avatar cache goes to a test folder, not the user's.
        QStandardPaths::setTestModeEnabled(true);
        // The engine belongs to the test object and so outlives the window, which
        // cleanupTestCase() deletes by hand.
        m_engine = new QQmlEngine(this);
        m_engine->addImportPath(QStringLiteral("qrc:/"));
        m_engine->addImageProvider(QStringLiteral("icon"), new IconProvider);
        m_window = new QQuickWindow;
        m_window->setColor(Qt::white);
        m_window->resize(120, 120);
        m_window->show();
        // Grabs and key presses need a window that is really on screen, so the whole run stops
        // here if it does not appear.
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
        Theme::instance()->setColorSchemeSource(&m_scheme);
    }

    void cleanupTestCase()
    {
        // The theme singleton outlives this test object, and m_scheme is a member of it, so the
        // theme must let go of the pointer before the member is destroyed.
        Theme::instance()->setColorSchemeSource(nullptr);
        // The window goes while the engine still exists, since the items left in it were created
        // by that engine.
        delete m_window;
    }

    void init()
    {
        TestSupport::failOnAnyWarning();
        // With the Classic design, which follows the system, a light scheme gives every test the
        // same light starting point.
        m_scheme.set(ColorScheme::Light);
        Theme::instance()->setDesign(QStringLiteral("Classic"));
        // The accent is held in two places, the current accent colour and the theme's accent name.
        // Both are reset, because themeAccent and textContrast finish with other values that would
        // colour the next test.
        setCurrentAccentColor(accentColor(AppAccent::Blue));
        Theme::instance()->setAccent(QStringLiteral("Blue"));
    }

    void themeDesigns_data()
    {
        QTest::addColumn<QString>("design");
        QTest::addColumn<bool>("systemDark");
        QTest::addColumn<QColor>("panel");
        QTest::addColumn<QColor>("chat");
        QTest::addColumn<QColor>("app");
        QTest::addColumn<bool>("dark");
        // Each forced design is paired with the opposite system setting: Grey under a light system
        // must stay dark, and Light under a dark one must stay light. A design that wrongly
        // followed the system would fail its row. Classic gets a row for each setting, as both
        // outcomes are valid there.
        QTest::newRow("Grey") << "Grey" << false << rgb(0.13, 0.13, 0.145) << rgb(0.10, 0.10, 0.115)
                              << rgb(0.13, 0.13, 0.145) << true;
        QTest::newRow("Light") << "Light" << true << QColor(Qt::white) << rgb(0.93, 0.94, 0.96)
                               << QColor(Qt::transparent) << false;
        QTest::newRow("Classic, system dark") << "Classic" << true << QColor(Qt::black) << QColor(Qt::black)
                                              << QColor(Qt::black) << true;
        QTest::newRow("Classic, system light") << "Classic" << false << QColor(Qt::white) << rgb(0.93, 0.94, 0.96)
                                               << QColor(Qt::transparent) << false;
        // "Dark" is not a design the theme knows, so the row expects Classic's colours for a dark
        // system. A stored name that no longer exists thus still gives a usable look.
        QTest::newRow("unknown design is Classic") << "Dark" << true << QColor(Qt::black) << QColor(Qt::black)
                                                   << QColor(Qt::black) << true;
    }

    void themeDesigns()
    {
        QFETCH(QString, design);
        QFETCH(bool, systemDark);
        QFETCH(QColor, panel);
        QFETCH(QColor, chat);
        QFETCH(QColor, app);
        QFETCH(bool, dark);
        Theme *theme = Theme::instance();
        m_scheme.set(systemDark ? ColorScheme::Dark : ColorScheme::Light);
        theme->setDesign(design);
        QCOMPARE(theme->panel(), panel);
        QCOMPARE(theme->chatBackground(), chat);
        QCOMPARE(theme->appBackground(), app);
        QCOMPARE(theme->dark(), dark);
        // This and the two values below are the same in every row: they depend on neither design
        // nor system. The alpha is 20 of 255, so incoming bubbles are a faint tint over whatever
        // lies behind them.
        QCOMPARE(theme->bubbleIn().alpha(), 20);
        QCOMPARE(theme->green(), rgb(0.20, 0.78, 0.35));
        QCOMPARE(theme->composeIconGap(), 10.0);
    }

    void themeFollowsSystemScheme()
    {
        Theme *theme = Theme::instance();
        // The spies are made after init() has done its resets, so their counts start at zero and
        // show only what this test causes.
        QSignalSpy scheme(theme, &Theme::schemeChanged), colors(theme, &Theme::colorsChanged);
        m_scheme.set(ColorScheme::Dark);
        // One switch of the system must give exactly one of each signal; a second would mean that
        // bindings are worked out twice.
        QCOMPARE(scheme.size(), 1);
        QCOMPARE(colors.size(), 1);
        QCOMPARE(theme->panel(), QColor(Qt::black));
        // A forced design ignores the system.
        theme->setDesign(QStringLiteral("Light"));
        // Changing the design may announce new colours itself, so the counts are cleared and what
        // follows measures the system's changes alone.
        scheme.clear();
        colors.clear();
        // The scheme was Dark, so going to Light and back makes two real changes. A theme that
        // still listened under a forced design would show up in either count.
        m_scheme.set(ColorScheme::Light);
        m_scheme.set(ColorScheme::Dark);
        QCOMPARE(scheme.size(), 0);
        QCOMPARE(colors.size(), 0);
    }

    void themeAccent()
    {
        Theme *theme = Theme::instance();
        QSignalSpy accent(theme, &Theme::accentChanged), kor(theme, &Theme::korBlueChanged),
            accentColorSpy(theme, &Theme::accentColorChanged);
        // The colour is set before the name, as in init(), so whatever reacts to the theme's
        // signals already finds the new colour.
        setCurrentAccentColor(accentColor(AppAccent::Peach));
        theme->setAccent(QStringLiteral("Peach"));
        QCOMPARE(theme->korBlue(), rgb(0.95, 0.58, 0.40));
        QCOMPARE(theme->accentColor(), rgb(0.95, 0.58, 0.40));
        QCOMPARE(accent.size(), 1);
        QCOMPARE(kor.size(), 1);
        QCOMPARE(accentColorSpy.size(), 1);
        // Choosing the accent already in force must stay silent, so all three counts remain at 1.
        theme->setAccent(QStringLiteral("Peach"));
        QCOMPARE(accent.size(), 1);
        QCOMPARE(kor.size(), 1);
        QCOMPARE(accentColorSpy.size(), 1);
        // An unknown name falls back to Blue and is not kept, so accent() reports a name that
        // really exists.
        theme->setAccent(QStringLiteral("nonsense"));
        QCOMPARE(theme->accent(), QStringLiteral("Blue"));
    }

    // Every text colour of the look reaches 4.5:1 on every surface it is drawn on, in
    // each design and scheme and with each accent: the secondary text, the accent and
    // status colours as text, and the label of a tinted button on its fill (the Mac
    // panel's "Rollback command sent" on its faded orange). The floating banner's edge
    // stands out from the card and from what lies beneath (3:1, a component's edge).
    void textContrast_data()
    {
        // Light and Grey need one row each because they ignore the system; Classic needs two, as
        // its colours change with it.
        QTest::addColumn<QString>("design");
        QTest::addColumn<bool>("systemDark");
        QTest::newRow("Light") << "Light" << false;
        QTest::newRow("Grey") << "Grey" << false;
        QTest::newRow("Classic, system light") << "Classic" << false;
        QTest::newRow("Classic, system dark") << "Classic" << true;
    }
    void textContrast()
    {
        QFETCH(QString, design);
        QFETCH(bool, systemDark);
        Theme *theme = Theme::instance();
        m_scheme.set(systemDark ? ColorScheme::Dark : ColorScheme::Light);
        theme->setDesign(design);
        // Read once, before the accent loop, and reused for every accent. The three checks below
        // make sure that the list holds the main backgrounds, since a surface missing from it
        // would go untested.
        const QList<QColor> surfaces = theme->textSurfaces();
        QVERIFY(surfaces.contains(theme->panel()));
        QVERIFY(surfaces.contains(theme->sheetBackground()));
        QVERIFY(surfaces.contains(theme->chatBackground()));
        // Compares one text colour with each surface in turn and puts both colours and the ratio
        // into the failure message. QVERIFY2 returns from this lambda only: a failure is recorded
        // and skips the other surfaces of that call, while the test itself carries on with later
        // checks.
        const auto check = [&](const char *what, const QColor &text, const QList<QColor> &under, double least) {
            for (const QColor &bg : under) {
                const double ratio = contrastRatio(text, bg);
                QVERIFY2(ratio >= least, qPrintable(QStringLiteral("%1 %2 on %3: %4:1")
                                                        .arg(QLatin1String(what), text.name(QColor::HexArgb), bg.name())
                                                        .arg(ratio, 0, 'f', 2)));
            }
        };
        for (AppAccent accent : AppAccent::allCases()) {
            setCurrentAccentColor(accentColor(accent));
            theme->setAccent(accent.rawValue());
            // Read through the property system, as QML gets it, because readableOn() below takes
            // the list in this form. The size check ties it to the list used for measuring.
            const QVariantList surfaceList = theme->property("surfaces").toList();
            QCOMPARE(surfaceList.size(), surfaces.size());
            check("text", theme->text(), surfaces, 4.5);
            check("secondaryText", theme->secondaryText(), surfaces, 4.5);
            check("accentText", theme->accentText(), surfaces, 4.5);
            check("greenText", theme->greenText(), surfaces, 4.5);
            check("orangeText", theme->orangeText(), surfaces, 4.5);
            check("redText", theme->redText(), surfaces, 4.5);
            check("blueText", theme->blueText(), surfaces, 4.5);
            // A tinted button's label on its faint fill (and the faded fill of a prominent one).
            for (const QColor &tint : {theme->accentColor(), theme->orange(), theme->red(), theme->green()})
                for (const float strength : {0.15f, 0.25f, 0.4f}) {
                    // The label is measured on what the eye sees, so the translucent tint is first
                    // blended over each surface; a ratio against the bare tint would describe a
                    // colour that is not on screen.
                    QColor fill = tint;
                    fill.setAlphaF(strength);
                    QList<QColor> under;
                    for (const QColor &surface : surfaces)
                        under << composited(fill, surface);
                    // As the Mac panel's buttons ask: for the strongest of their faint fills.
                    QColor strongest = tint;
                    // The label colour is chosen for a fill of at least 0.25. For a strength of
                    // 0.15 it is picked for 0.25 yet measured on 0.15, so it must read on the
                    // fainter fill too; for 0.4 both are 0.4.
                    strongest.setAlphaF(std::max(strength, 0.25f));
                    check("tinted label", theme->readableOn(tint, strongest, surfaceList), under, 4.5);
                }
            // The text colours keep their hue: a darker or lighter green is still green.
            QCOMPARE(theme->greenText().hslHue() / 10, theme->green().hslHue() / 10);
            // Dividing by ten compares hues in steps of ten degrees: 32 and 38 fall in the same
            // step, while 39 and 41 do not.
            QCOMPARE(theme->orangeText().hslHue() / 10, theme->orange().hslHue() / 10);
        }
        // The banner's edge against its card and against the content beneath it: a
        // component's 3:1 where the card is dark on dark; plainly drawn in the light
        // designs, where a shadow lies under the card too.
        const double edge = theme->dark() ? 3.0 : 1.5;
        // The card's material may let the chat show through, so it is blended over the chat
        // background to get the colour really seen.
        const QColor card = composited(theme->material(), theme->chatBackground());
        // The edge is drawn on top of the card, so the edge's colour is worked out over the card
        // in both checks. It then has to stand out on either side, from the card itself and from
        // the content around it.
        check("floatingEdge on the card", composited(theme->floatingEdge(), card), {card}, edge);
        check("floatingEdge on the content", composited(theme->floatingEdge(), card),
              {theme->chatBackground(), theme->panel()}, edge);
        // A sheet over the dimmed window: in the dark designs its edge parts it from
        // the darkened content (both near black); in the light ones the dimming
        // itself does, the content turning plainly darker than the sheet.
        for (const QColor &dim : {theme->sheetDim(), theme->dimLayer()}) {
            // A contrast ratio needs opaque colours, so anything that may be translucent is laid
            // over a solid base first, black for dark designs and white for light ones.
            const QColor sheet = composited(theme->sheetBackground(), theme->dark() ? QColor(Qt::black) : QColor(Qt::white));
            // Built from the bottom up: the content goes over the solid base, then the dimming
            // over that result. Swapping the two would give a colour that is never shown.
            QList<QColor> dimmed;
            for (const QColor &content : {theme->chatBackground(), theme->panel()})
                dimmed << composited(dim, composited(content, theme->dark() ? QColor(Qt::black) : QColor(Qt::white)));
            if (theme->dark())
                check("sheetEdge on the dimmed content", composited(theme->sheetEdge(), sheet), dimmed, 3.0);
            else
                check("sheet on the dimmed content", sheet, dimmed, 1.2);
        }
    }

    void paletteFollowsScheme()
    {
        QQuickItem *root = show("Item { width: 100; height: 100 }");
        QVERIFY(root);
        // The window's palette turns dark with the scheme in force.
        auto *palette = m_window->property("palette").value<QObject *>();
        if (!palette)
            QSKIP("this window type has no palette property");
        // Called once. The design changes below come with no second call, so the window's palette
        // has to follow the theme by itself from here on. Lightness runs from 0 to 255, and 128 is
        // the middle that parts light from dark.
        Theme::instance()->applyPalette(m_window);
        QVERIFY(palette->property("window").value<QColor>().lightness() > 128);
        Theme::instance()->setDesign(QStringLiteral("Grey"));
        QVERIFY(palette->property("window").value<QColor>().lightness() < 128);
        Theme::instance()->setDesign(QStringLiteral("Classic"));
        QVERIFY(palette->property("window").value<QColor>().lightness() > 128);
    }

    void iconDrawsAccentInsideItsBox()
    {
        Theme::instance()->setAccent(QStringLiteral("Mint"));
        QQuickItem *root = show(R"(Item {
            width: 60; height: 60
            Icon { objectName: "known"; x: 10; y: 10; name: "gauge.high"; size: 20; color: Theme.accentColor }
            Icon { objectName: "unknown"; x: 35; y: 10; name: "no.such.symbol"; size: 20 }
        })");
        QVERIFY(root);
        // The width is waited for first and the pause after it leaves time for the picture to be
        // drawn; a grab taken too early would find an empty box.
        QTRY_VERIFY(child(root, "known")->width() == 20);
        QTest::qWait(50);
        const QImage img = grab();
        const QColor accent = accentColor(AppAccent::Mint);
        // Each pixel that is not white lands in at most one count. The known icon's box covers 10
        // to 29 both ways, the unknown one's 35 to 54 across. Blended edge pixels inside the known
        // box that are too far from the accent are not counted at all, since smoothing is expected
        // there.
        int accentPixels = 0, outside = 0, unknownPixels = 0;
        for (int y = 0; y < img.height(); ++y) {
            for (int x = 0; x < img.width(); ++x) {
                const QColor c = img.pixelColor(x, y);
                if (c == QColor(Qt::white))
                    continue;
                const bool inKnown = QRect(10, 10, 20, 20).contains(x, y);
                if (inKnown && near(c, accent))
                    ++accentPixels;
                else if (QRect(35, 10, 20, 20).contains(x, y))
                    ++unknownPixels;
                else if (!inKnown)
                    ++outside;
            }
        }
        // The accent must really be drawn, not just leave nothing wrong elsewhere: a blank icon
        // would pass the two checks that follow.
        QVERIFY2(accentPixels > 10, qPrintable(QString::number(accentPixels)));
        QCOMPARE(outside, 0);
        QCOMPARE(unknownPixels, 0);
        // The provider itself: an unknown name is a transparent box of the asked size.
        const QImage none = IconProvider::render(QStringLiteral("no.such.symbol"), QSize(18, 18), Qt::red);
        QCOMPARE(none.size(), QSize(18, 18));
        QCOMPARE(none.pixelColor(9, 9).alpha(), 0);
        // The logo keeps its own colours.
        const QImage logo = IconProvider::render(QStringLiteral("Logo"), QSize(64, 64), Qt::red);
        // Red was asked for, and pure red has no blue in it, so a strong blue near the left edge
        // shows that the logo was not tinted.
        QVERIFY(logo.pixelColor(4, 32).blue() > 150);
        for (const char *name : {"hand.raised", "exclamationmark.triangle.fill", "gauge.low", "gauge.medium", "gauge.high",
                                 "brain.head.profile", "brain.head.profile.fill", "cpu", "person.2.fill",
                                 "xmark.circle.fill", "uim-arrow-circle-up", "uim-check-circle", "uim-times-circle", "Logo"})
            QVERIFY2(IconProvider::hasIcon(QString::fromLatin1(name)), name);
    }

    void presenceDot()
    {
        QQuickItem *root = show(R"(Item {
            width: 100; height: 100
            Rectangle { objectName: "on"; x: 10; y: 10; width: 40; height: 40; color: "white"
                PresenceDot { objectName: "dot"; online: true; ringColor: "black" } }
            Rectangle { objectName: "off"; x: 55; y: 10; width: 40; height: 40; color: "white"
                PresenceDot { objectName: "offDot"; online: false } }
        })");
        QVERIFY(root);
        QQuickItem *dot = child(root, "dot");
        // The dot is 12 wide in a 40 wide parent, so it starts at 28 and its right and bottom
        // edges meet the parent's at 40.
        QCOMPARE(dot->width(), 12.0);
        QCOMPARE(dot->x() + dot->width(), 40.0);
        QCOMPARE(dot->y() + dot->height(), 40.0);
        QVERIFY(!child(root, "offDot")->isVisible());
        QTest::qWait(50);
        const QImage img = grab();
        // The parent sits at 10, so the dot covers 38 to 49 in the window and this point at 44 is
        // its middle. The ring check below reads the dot's top row at 38, with a wide tolerance
        // because the curve is smoothed there.
        QVERIFY(near(img.pixelColor(10 + 34, 10 + 34), rgb(0.20, 0.78, 0.35)));
        QVERIFY(near(img.pixelColor(10 + 34, 10 + 28), Qt::black, 40)); // the ring, inside the edge
        for (int y = 10; y < 50; ++y)
            for (int x = 55; x < 95; ++x)
                QCOMPARE(img.pixelColor(x, y), QColor(Qt::white));
    }

    // The catcher lies over a MouseArea that fills the same space. A right click must go to the
    // catcher, while left clicks and the wheel must pass through it to what lies beneath.
    void rightClickCatcher()
    {
        QQuickItem *root = show(R"(Item {
            width: 100; height: 100
            property int clicks: 0
            property int actions: 0
            property int wheels: 0
            Rectangle {
                anchors.fill: parent
                MouseArea { anchors.fill: parent; onClicked: parent.parent.clicks++; onWheel: (w) => parent.parent.wheels++ }
            }
            RightClickCatcher { anchors.fill: parent; onRightClicked: parent.actions++ }
        })");
        QVERIFY(root);
        QTest::mouseClick(m_window, Qt::LeftButton, {}, QPoint(50, 50));
        QCOMPARE(root->property("clicks").toInt(), 1);
        QCOMPARE(root->property("actions").toInt(), 0);
        // After the right click the action count rises and the click count stays at 1. The middle
        // button then must not count as a right click.
        QTest::mouseClick(m_window, Qt::RightButton, {}, QPoint(50, 50));
        QCOMPARE(root->property("actions").toInt(), 1);
        QCOMPARE(root->property("clicks").toInt(), 1);
        QTest::mouseClick(m_window, Qt::MiddleButton, {}, QPoint(50, 50));
        QCOMPARE(root->property("actions").toInt(), 1);
        // Built by hand to control its values: an angle delta of 120 is one notch of an ordinary
        // wheel. sendEvent() delivers it before returning, so the count can be read straight away.
        QWheelEvent wheel(QPointF(50, 50), m_window->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, 120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(m_window, &wheel);
        QCOMPARE(root->property("wheels").toInt(), 1);
    }

    void avatarInitialsAndColours_data()
    {
        // One word gives one letter and two give two, in upper case even for accented letters. The
        // emoji takes two UTF-16 units, so cutting by unit would break it in half. The rows with
        // literal colours pin those colours down; the ones that call senderColor() check only that
        // the avatar agrees with it.
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("group");
        QTest::addColumn<QString>("initials");
        QTest::addColumn<QColor>("circle");
        QTest::newRow("grace") << "grace" << false << "G" << rgb(0.45, 0.70, 0.72);
        QTest::newRow("Mia") << "Mia" << false << "M" << rgb(0.65, 0.55, 0.82);
        QTest::newRow("élodie durand") << "élodie durand" << false << "ÉD" << senderColor("élodie durand");
        QTest::newRow("emoji") << "🙂 happy" << false << "🙂H" << senderColor("🙂 happy");
        QTest::newRow("grace as group") << "grace" << true << "" << rgb(0.45, 0.70, 0.72);
    }

    void avatarInitialsAndColours()
    {
        QFETCH(QString, name);
        QFETCH(bool, group);
        QFETCH(QString, initials);
        QFETCH(QColor, circle);
        // The name is pasted into a QML string, so a test name must hold no quotes or backslashes.
        // Both placeholders are filled in one call, so a percent sign in the name is not taken for
        // the second one.
        QQuickItem *root = show(QStringLiteral(R"(Item { width: 60; height: 60
            AvatarView { objectName: "avatar"; x: 8; y: 8; name: "%1"; isGroup: %2 } })")
                                    .arg(name, group ? "true" : "false")
                                    .toUtf8());
        QVERIFY(root);
        QQuickItem *avatar = child(root, "avatar");
        QCOMPARE(avatar->width(), 44.0);
        QQuickItem *text = child(avatar, "initials");
        QQuickItem *symbol = child(avatar, "groupSymbol");
        // Initials and group symbol exclude each other: a group shows the symbol, a person the
        // letters.
        QCOMPARE(text->isVisible(), !group);
        QCOMPARE(symbol->isVisible(), group);
        if (!group) {
            QCOMPARE(text->property("text").toString(), initials);
            QCOMPARE(text->property("font").value<QFont>().pixelSize(), 18); // 0.4 × 44 = 17.6
        }
        QTest::qWait(50);
        const QImage img = grab();
        // The circle's colour near its left edge, the window's white outside the circle.
        QVERIFY2(near(img.pixelColor(8 + 4, 8 + 22), circle), qPrintable(img.pixelColor(12, 30).name()));
        // This point is inside the item's square but outside its circle: it lies 21 across and 21
        // down from the centre, about 29.7 away, while the radius is 22.
        QCOMPARE(img.pixelColor(8 + 1, 8 + 1), QColor(Qt::white));
        if (group) {
            // Counts white pixels in the 20 by 20 square at the centre. More than 40 of the 400
            // means that a white symbol is drawn there; an empty circle would give none.
            int white = 0;
            for (int y = 8 + 12; y < 8 + 32; ++y)
                for (int x = 8 + 12; x < 8 + 32; ++x)
                    white += img.pixelColor(x, y) == QColor(Qt::white);
            QVERIFY2(white > 40, qPrintable(QString::number(white)));
        }
    }

    void avatarPictures_data()
    {
        // The text row arrives with status 200, so its failure has to come from what was sent and
        // not from the HTTP status, unlike the 404 row.
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::newRow("400x200 png") << "/square.png" << int(AvatarImage::Ready);
        QTest::newRow("wide jpeg") << "/wide.jpg" << int(AvatarImage::Ready);
        QTest::newRow("text body") << "/text" << int(AvatarImage::Error);
        QTest::newRow("404") << "/404" << int(AvatarImage::Error);
        QTest::newRow("body over the cap") << "/big" << int(AvatarImage::Error);
    }

    void avatarPictures()
    {
        QFETCH(QString, path);
        QFETCH(int, status);
        // A server per row gets its own port as a rule, so the addresses differ from those of
        // earlier rows, and a picture kept from one of them is not mistaken for a new fetch.
        PictureServer server;
        QVERIFY(server.isListening());
        QQuickItem *root = show(QStringLiteral(R"(Item { width: 60; height: 60
            AvatarView { objectName: "avatar"; x: 8; y: 8; name: "grace"; url: "%1" } })")
                                    .arg(server.url(path).toString())
                                    .toUtf8());
        QVERIFY(root);
        auto *picture = child<AvatarImage>(root, "picture");
        QVERIFY(picture);
        // The load runs through the event loop, so the status is polled until it settles or the
        // time limit of QTRY_COMPARE passes.
        QTRY_COMPARE(int(picture->status()), status);
        QTest::qWait(50);
        const QImage img = grab();
        const QColor teal = rgb(0.45, 0.70, 0.72);
        // The points are the centre and spots near the left, right and top edges. Red or blue
        // there would mean that the picture was squeezed or placed off centre instead of cropped.
        // The tolerance of 40 covers JPEG loss and scaling.
        if (status == AvatarImage::Ready) {
            // Centre-cropped: the green middle fills the circle, left and right edges included.
            for (const QPoint p : {QPoint(30, 30), QPoint(8 + 3, 30), QPoint(8 + 40, 30), QPoint(30, 8 + 3)})
                QVERIFY2(near(img.pixelColor(p), Qt::green, 40), qPrintable(img.pixelColor(p).name()));
            // The corner stays white, so the picture is cut to the circle and not drawn as a
            // square.
            QCOMPARE(img.pixelColor(9, 9), QColor(Qt::white));
        } else {
            // On failure the avatar looks as if it had no address: the colour that belongs to the
            // name "grace", with her initial.
            QVERIFY(near(img.pixelColor(8 + 4, 30), teal));
            QCOMPARE(child(root, "initials")->property("text").toString(), QStringLiteral("G"));
        }
    }

    // A picture shown before at the same size (a list row reused for it) draws at
    // once, with no second fetch; another size is fetched and decoded for itself.
    void avatarPictureKeptForTheSameSize()
    {
        PictureServer server;
        const QString url = server.url(QStringLiteral("/square.png")).toString();
        QQuickItem *root = show(QStringLiteral(R"(Item { width: 120; height: 120
            AvatarView { objectName: "avatar"; x: 8; y: 8; name: "grace"; url: "%1" } })")
                                    .arg(url)
                                    .toUtf8());
        QVERIFY(root);
        auto *avatar = child(root, "avatar");
        auto *picture = child<AvatarImage>(root, "picture");
        QTRY_COMPARE(picture->status(), AvatarImage::Ready);
        QCOMPARE(server.requests, 1);

        // Clearing the address drops the picture at once, as it does when a list row is emptied
        // for reuse.
        avatar->setProperty("url", QUrl());
        QCOMPARE(picture->status(), AvatarImage::Null);
        avatar->setProperty("url", QUrl(url));
        // A plain QCOMPARE, not a waiting one: the event loop has not run since the address came
        // back, so Ready here proves that the picture was at hand. With a fresh fetch the row
        // would flash its initials.
        QCOMPARE(picture->status(), AvatarImage::Ready);
        QTest::qWait(50);
        const QImage img = grab();
        QVERIFY2(near(img.pixelColor(30, 30), Qt::green, 40), qPrintable(img.pixelColor(30, 30).name()));
        QCOMPARE(server.requests, 1);

        // The address is cleared and set again after the size change, with no event loop in
        // between, so the load that counts is one for the new size. The status is Loading straight
        // away and the server sees a second request, not a third.
        avatar->setProperty("size", 88);
        avatar->setProperty("url", QUrl());
        avatar->setProperty("url", QUrl(url));
        QCOMPARE(picture->status(), AvatarImage::Loading);
        QTRY_COMPARE(picture->status(), AvatarImage::Ready);
        QCOMPARE(server.requests, 2);
    }

    // An avatar given another address (a list row reused for another name)
    // never keeps the last picture: while the new one loads, after it failed
    // and when there is none, the initials show.
    void avatarPictureLeavesWithItsAddress_data()
    {
        // Each row ends in a different state of the new address: none at all, failed, or still on
        // its way. In all three the old picture has to be gone.
        QTest::addColumn<QString>("next");
        QTest::addColumn<int>("status");
        QTest::newRow("no picture") << QString() << int(AvatarImage::Null);
        QTest::newRow("a failing picture") << "/404" << int(AvatarImage::Error);
        QTest::newRow("a picture still loading") << "/hang" << int(AvatarImage::Loading);
    }
    void avatarPictureLeavesWithItsAddress()
    {
        QFETCH(QString, next);
        QFETCH(int, status);
        PictureServer server;
        QQuickItem *root = show(QStringLiteral(R"(Item { width: 60; height: 60
            AvatarView { objectName: "avatar"; x: 8; y: 8; name: "grace"; url: "%1" } })")
                                    .arg(server.url(QStringLiteral("/square.png")).toString())
                                    .toUtf8());
        QVERIFY(root);
        auto *avatar = child(root, "avatar");
        auto *picture = child<AvatarImage>(root, "picture");
        QTRY_COMPARE(picture->status(), AvatarImage::Ready);
        QTest::qWait(50);
        // Makes sure that the green picture was really drawn first; otherwise its absence later
        // would prove nothing.
        QVERIFY(near(grab().pixelColor(30, 30), Qt::green, 40));

        // The name and the address change together, as when a list row is given to another person,
        // so both the circle's colour and the letter must follow.
        avatar->setProperty("name", QStringLiteral("bob"));
        avatar->setProperty("url", next.isEmpty() ? QUrl() : server.url(next));
        QTRY_COMPARE(int(picture->status()), status);
        QTest::qWait(50);
        const QImage img = grab();
        const QColor bob = senderColor(QStringLiteral("bob"));
        // None of the three points may still be green. The two near the edge must also have bob's
        // colour; the centre is let off that, because the letter B may cover it.
        for (const QPoint p : {QPoint(30, 30), QPoint(8 + 4, 30), QPoint(30, 8 + 40)})
            QVERIFY2(!near(img.pixelColor(p), Qt::green, 40) && (p == QPoint(30, 30) || near(img.pixelColor(p), bob)),
                     qPrintable(img.pixelColor(p).name()));
        QCOMPARE(child(root, "initials")->property("text").toString(), QStringLiteral("B"));
        delete root;  // a fetch still under way ends while its server is there
        QTest::qWait(50);
    }

    void avatarPictureTimeoutAndTeardown()
    {
        PictureServer server;
        Timing virtualTime;
        virtualTime.setVirtual(true);
        // Installed before the scene is made, so that the picture's timeout is measured on this
        // clock. Network traffic still runs in real time, which is why the request count below is
        // waited for.
        Timing::install(&virtualTime);
        QQuickItem *root = show(QStringLiteral(R"(Item { width: 60; height: 60
            AvatarView { objectName: "avatar"; name: "grace"; url: "%1" } })")
                                    .arg(server.url(QStringLiteral("/hang")).toString())
                                    .toUtf8());
        QVERIFY(root);
        auto *picture = child<AvatarImage>(root, "picture");
        QTRY_COMPARE(server.requests, 1);
        QCOMPARE(picture->status(), AvatarImage::Loading);
        // One millisecond before the limit the load must still be running, and the single
        // millisecond added next must end it. Together they pin the timeout to timeoutMs exactly,
        // without a real wait.
        virtualTime.advance(Timing::ms(AvatarImage::timeoutMs - 1));
        QCOMPARE(picture->status(), AvatarImage::Loading);
        virtualTime.advance(Timing::ms(1));
        QCOMPARE(picture->status(), AvatarImage::Error);

        // A new URL while loading, then the item goes away mid-load: no crash, no warning.
        picture->setProperty("source", server.url(QStringLiteral("/hang?2")));
        QTRY_COMPARE(server.requests, 2);
        picture->setSource(server.url(QStringLiteral("/hang?3")));
        QTRY_COMPARE(server.requests, 3);
        delete root;
        QTest::qWait(100);
        // virtualTime is a local object, so it has to be uninstalled before the function returns
        // and destroys it.
        Timing::install(nullptr);
    }

    void textsInQml()
    {
        TestSupport::TempSettings settings;
        // Set before the scene is created, because its properties are worked out as it is built.
        Loc::setCurrent(AppLanguage::fr);
        // The raw string has its own delimiter because the text holds a closing bracket followed
        // by a quote, which would end a plain raw string too early.
        QQuickItem *root = show(R"QML(Item {
            property string moved: Texts.fill(Texts.l("Move to %@"), ["Work Mac"])
            property string system: Texts.l("System")
            property string unknown: Texts.l("No such key")
            property string note: Texts.sys("Zoé reset the context (kept the recent messages)")
        })QML");
        QVERIFY(root);
        // The sentence is translated with its placeholder still in it and filled afterwards, so
        // that the name can stand wherever the language wants it. A key without a translation
        // comes back unchanged, and sys() keeps the person's name while translating the words
        // around it.
        QCOMPARE(root->property("moved").toString(), QStringLiteral("Déplacer vers Work Mac"));
        QCOMPARE(root->property("system").toString(), QStringLiteral("Système"));
        QCOMPARE(root->property("unknown").toString(), QStringLiteral("No such key"));
        QCOMPARE(root->property("note").toString(), QStringLiteral("Zoé a réinitialisé le contexte (messages récents conservés)"));
        // init() does not reset the language, so it is put back here; later tests would otherwise
        // run in French.
        Loc::setCurrent(AppLanguage::en);
    }

    // The themed text, progress, slider, row and scroll controls: Tab reaches
    // those that take the keyboard and shows their focus ring; a disabled one
    // looks different; each draws differently in the light and the dark design.
    void themedControls_data()
    {
        QTest::addColumn<QByteArray>("control");
        QTest::addColumn<bool>("takesKeyboard");
        QTest::newRow("text field") << QByteArray("ThemedTextField { placeholderText: \"Name\"; width: 150 }") << true;
        QTest::newRow("text field without a frame")
            << QByteArray("ThemedTextField { framed: false; text: \"Ann\"; width: 150 }") << true;
        QTest::newRow("text area") << QByteArray("ThemedTextArea { text: \"two\\nlines\"; width: 150 }") << true;
        QTest::newRow("slider") << QByteArray("ThemedSlider { value: 0.4; width: 150 }") << true;
        // The row asks for a focus policy of its own so that Tab can reach it, and is then held to
        // the same checks as the fields.
        QTest::newRow("row") << QByteArray("ThemedItemDelegate { text: \"Paris\"; width: 150; focusPolicy: Qt.StrongFocus }")
                             << true;
        QTest::newRow("spinner") << QByteArray("ThemedBusyIndicator { running: true; width: 40; height: 40 }") << false;
        // With AlwaysOn and a fixed size and position the bar shows without anything to scroll.
        QTest::newRow("scroll bar")
            << QByteArray("ThemedScrollBar { size: 0.4; position: 0.3; policy: T.ScrollBar.AlwaysOn; width: 10; height: 60 }")
            << false;
        QTest::newRow("tool tip")
            << QByteArray("Item { width: 150; height: 50; ThemedToolTip { y: 15; visible: true; text: \"Refresh\" } }")
            << false;
    }

    void themedControls()
    {
        QFETCH(QByteArray, control);
        QFETCH(bool, takesKeyboard);
        // A fixed grey backdrop, so that only the control's own colours change.
        const QByteArray scene = "Rectangle { width: 200; height: 130; color: \"#808080\"\n"
                                 "  Column { x: 20; y: 10; spacing: 10\n"
                                 "    ThemedButton { objectName: \"before\"; text: \"Before\" }\n"
                                 "    " + control.replace("{", "{ objectName: \"subject\"; ") + "\n"
                                 "  }\n}";
        // The replace above names every opening brace in the row's text, so in the tool tip row
        // both the Item and the tool tip inside it are called "subject". The search meets the
        // outer Item first, so that is the one measured.
        QQuickItem *root = show(scene, QSize(200, 130));
        QVERIFY(root);
        auto *subject = child(root, "subject");
        auto *before = child(root, "before");
        QVERIFY(subject && before);
        // May be null: controls that take no keyboard focus need no ring, and those that do are
        // checked for one after the Tab key.
        auto *ring = qobject_cast<QQuickItem *>(subject->findChild<QObject *>(QStringLiteral("focusRing")));
        // Five pixels are added on every side so that a ring drawn just outside the control is
        // part of the picture.
        const QRect box = subject->mapRectToScene(QRectF(-5, -5, subject->width() + 10, subject->height() + 10))
                              .toAlignedRect();
        // Waits for pending changes to be drawn, then cuts out the control's box, so that the
        // button above it has no say in the comparison.
        auto picture = [&] {
            QTest::qWait(30);
            return grab().copy(box);
        };
        // Each control focused, in both designs, to look at.
        auto keep = [&](const char *design) {
            // The row's name goes into the file name with underscores for spaces, so "text field"
            // gives themed_text_field_light.png. The folder is made first, because saving does not
            // create it.
            const QString path = QStringLiteral(VELLORAN_BINARY_DIR "/screenshots/themed_%1_%2.png")
                                     .arg(QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_'),
                                          QLatin1String(design));
            QDir().mkpath(QFileInfo(path).path());
            return grab().save(path);
        };

        // The button is placed just before the control, so with the focus here a single Tab should
        // land on the control.
        before->forceActiveFocus(Qt::TabFocusReason);
        QTRY_VERIFY(before->hasActiveFocus());
        if (ring)
            QVERIFY(!ring->isVisible());
        // The reference picture: light design, enabled, without focus. The later comparisons
        // change one of these and expect a different image.
        const QImage light = picture();
        QTest::keyClick(m_window, Qt::Key_Tab);
        if (takesKeyboard) {
            QTRY_VERIFY(subject->hasActiveFocus());
            QVERIFY(ring);
            QVERIFY(ring->isVisible());
            QVERIFY(picture() != light);
            QVERIFY(keep("light"));
            Theme::instance()->setDesign(QStringLiteral("Grey"));
            QTest::qWait(30);
            QVERIFY(keep("dark"));
            Theme::instance()->setDesign(QStringLiteral("Classic"));
            // The focus goes back to the button and the ring disappears first, so that the next
            // difference can come only from being disabled.
            before->forceActiveFocus(Qt::TabFocusReason);
            QTRY_VERIFY(!ring->isVisible());

            subject->setEnabled(false);
            QVERIFY(picture() != light);
            subject->setEnabled(true);
        } else {
            // Tab has to pass over a control that only shows something.
            QVERIFY(!subject->hasActiveFocus());
        }

        Theme::instance()->setDesign(QStringLiteral("Grey"));
        if (takesKeyboard) {
            QVERIFY(picture() != light);
        } else if (!subject->property("running").isValid()) {
            QVERIFY(picture() != light);
            QVERIFY(keep("dark"));
        } else {
            // A turning spinner draws differently anyway: its colour tells the designs apart.
            const QColor dark = subject->property("color").value<QColor>();
            Theme::instance()->setDesign(QStringLiteral("Light"));
            // Light is asked for by name here, so the colour compared with Grey's does not depend
            // on the system's scheme.
            QVERIFY(dark != subject->property("color").value<QColor>());
        }
    }

    void gallery()
    {
        // Per design (and system scheme for Classic): a row per accent with
        // icons, avatars and presence dots, saved as one picture to look at.
        const QByteArray scene = R"(Rectangle {
            width: 520; height: 56
            color: Theme.panel
            Rectangle { x: 300; width: 220; height: 56; color: Theme.chatBackground }
            Row {
                x: 8; y: 6; spacing: 10
                Rectangle { width: 44; height: 44; radius: 8; color: Theme.accentColor }
                Icon { y: 12; name: "gauge.high"; color: Theme.accentColor }
                Icon { y: 12; name: "hand.raised" }
                Icon { y: 12; name: "exclamationmark.triangle.fill"; color: "orange" }
                Icon { y: 12; name: "brain.head.profile" }
                Icon { y: 12; name: "cpu" }
                Icon { y: 12; name: "uim-arrow-circle-up"; color: Theme.accentColor }
                Icon { y: 12; name: "xmark.circle.fill" }
                Icon { y: 12; name: "Logo"; size: 28; }
                AvatarView { name: "grace"; PresenceDot { online: true } }
                AvatarView { name: "Mia"; size: 30; y: 7 }
                AvatarView { name: "team"; isGroup: true; PresenceDot { online: true; size: 10 } }
                Text { y: 14; text: "Aa"; color: Theme.text; font.pixelSize: 16 }
                Rectangle { y: 14; width: 34; height: 18; radius: 9; color: Theme.bubbleIn }
            }
        })";
        struct Panel { const char *design; ColorScheme system; };
        const Panel panels[] = {{"Classic", ColorScheme::Light}, {"Classic", ColorScheme::Dark},
                                {"Light", ColorScheme::Dark}, {"Grey", ColorScheme::Light}};
        const QList<AppAccent> accents = AppAccent::allCases();
        // One strip of 56 pixels per design and accent pair. Four panels with n accents make a
        // sheet 4 × n × 56 high. The magenta ground makes a strip that was not painted stand out.
        QImage sheet(520, int(std::size(panels)) * accents.size() * 56, QImage::Format_ARGB32);
        sheet.fill(Qt::magenta);
        QPainter painter(&sheet);
        int row = 0;
        for (const Panel &panel : panels) {
            m_scheme.set(panel.system);
            Theme::instance()->setDesign(QString::fromLatin1(panel.design));
            for (AppAccent accent : accents) {
                // The global accent colour and the theme's name are changed together for each
                // strip, before the scene is built from them.
                setCurrentAccentColor(accentColor(accent));
                Theme::instance()->setAccent(accent.rawValue());
                QQuickItem *root = show(scene, QSize(520, 56));
                QVERIFY(root);
                QTest::qWait(30);
                // Strips are stacked in loop order, so the one with row 5 starts at 280. The
                // accents of one design stay together.
                painter.drawImage(0, row * 56, grab());
                ++row;
            }
        }
        // The painter has to finish before the image it draws on is saved.
        painter.end();
        const QString out = QStringLiteral(VELLORAN_BINARY_DIR "/components-gallery.png");
        // The test checks that the scene loads and that the file can be written; what the picture
        // looks like is left to the eye.
        QVERIFY(sheet.save(out));
        // A second copy is made only where that folder already exists. Its result is not checked,
        // so the test does not depend on it.
        if (QDir(QStringLiteral("/work/notes")).exists())
            sheet.save(QStringLiteral("/work/notes/gallery.png"));
    }
};

// Supplies main() with the application object that windows need. The moc file is included after it
// because the class with Q_OBJECT is defined in a source file and not in a header.
QTEST_MAIN(TstComponents)
#include "tst_components.moc"
