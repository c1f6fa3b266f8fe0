// The attachment views offscreen over a real Store and the local chat server:
// picture frames, video frames, file chips and their opening, albums, and the
// picture's placeholder and failure look, with screenshots in light and dark.
#include "UiTestKit.h"

#include "QmlPlugins.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QQuickView>

namespace {

QVariantMap media(const QString &kind, const QString &url, QVariant w = {}, QVariant h = {}, QVariant name = {})
{
    return {{"kind", kind}, {"url", url}, {"width", w}, {"height", h}, {"name", name}};
}

QByteArray png(int w, int h, QColor colour = QColor(200, 120, 60))
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    QPainter p(&image);
    p.fillRect(QRect(w / 3, h / 3, w / 3, h / 3), Qt::white);
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A QML snippet of the chat module in a window of its own.
struct Scene {
    std::unique_ptr<QQuickView> view = std::make_unique<QQuickView>();
    Scene(const QByteArray &qml, const QVariantMap &properties, QSize size)
    {
        view->engine()->addImportPath(QStringLiteral("qrc:/"));
        view->engine()->addImageProvider(QStringLiteral("icon"), new IconProvider);
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        view->resize(size);
        view->setInitialProperties(properties);
        QQmlComponent component(view->engine());
        component.setData(qml, QUrl(QStringLiteral("qrc:/scene.qml")));
        view->setContent(QUrl(), &component, component.createWithInitialProperties(properties, view->rootContext()));
        for (const QQmlError &e : component.errors())
            qInfo("%s", qPrintable(e.toString()));
        QTest::qVerify(view->rootObject() != nullptr, "root", "", __FILE__, __LINE__);
        view->show();
        QTest::qVerify(QTest::qWaitForWindowExposed(view.get()), "exposed", "", __FILE__, __LINE__);
    }
    QQuickItem *find(const QString &name) const
    {
        return qobject_cast<QQuickItem *>(UiTest::findObject(view->rootObject(), name));
    }
    QList<QQuickItem *> all(const QString &name) const
    {
        return view->rootObject()->findChildren<QQuickItem *>(name);
    }
    void shots(const QString &name)
    {
        QVERIFY(UiTest::saveShot(*view, name + QStringLiteral("_light")));
        Theme::instance()->setDesign(QStringLiteral("Grey"));
        QTest::qWait(50);
        QVERIFY(UiTest::saveShot(*view, name + QStringLiteral("_dark")));
        Theme::instance()->setDesign(QString());
        QTest::qWait(20);
    }
};

QSizeF size(QQuickItem *item) { return item ? QSizeF(item->width(), item->height()) : QSizeF(-1, -1); }

} // namespace

class TstMediaViews : public QObject {
    Q_OBJECT
private slots:
    void framesByKindAndSize()
    {
        UiTest::Shell shell;
        shell.signIn(QStringLiteral("ann"));
        const QString wide = shell.server->addMedia(png(400, 300), QStringLiteral("png"));
        const QVariantList items{
            media("image", u'/' + wide, 4000, 3000), media("image", u'/' + wide, 1000, 3000),
            media("image", u'/' + wide, 3000, 300), media("image", u'/' + wide),
            media("video", QStringLiteral("/media/none.mp4"), 1080, 1920),
            media("Image", QStringLiteral("/media/shot.png")),
            // No primary client would resolve a relative path; a text that forms no URL never does.
            media("image", QStringLiteral("http://[bad"))};
        Scene s(R"(
            import QtQuick
            import Velloran.Chat
            Flow {
                required property var items
                spacing: 8
                Repeater {
                    model: parent.items
                    MediaView { required property var modelData; media: modelData; objectName: "media" }
                }
            })",
                {{"items", items}}, QSize(900, 900));
        const auto views = s.all(QStringLiteral("media"));
        QCOMPARE(views.size(), items.size());
        const QList<QSizeF> expected{{260, 195}, {200, 340}, {260, 90}, {220, 160}};
        for (int i = 0; i < 4; ++i)
            QCOMPARE(size(views.at(i)), expected.at(i));
        QCOMPARE(size(UiTest::findObject(views.at(4), "videoFrame") ? qobject_cast<QQuickItem *>(
                          UiTest::findObject(views.at(4), "videoFrame")) : nullptr),
                 QSizeF(260, 200));
        QVERIFY(UiTest::findObject(views.at(5), "mediaFileChip"));
        QCOMPARE(views.at(6)->isVisible(), false);
        QCOMPARE(size(views.at(6)), QSizeF(0, 0));
        // Until play is pressed nothing of the video is requested.
        for (const auto &e : shell.server->requestLog())
            QVERIFY(!e.path.endsWith(QLatin1String(".mp4")));
    }

    void chipsOpenOnlyWebAddresses()
    {
        UiTest::Shell shell;
        shell.signIn(QStringLiteral("ann"));
        const QString pdf = shell.server->addMedia("%PDF-1.4 test", QStringLiteral("pdf"));
        Scene s(R"(
            import QtQuick
            import Velloran.Components
            import Velloran.Chat
            Column {
                required property string pdf
                spacing: 8
                FileChip { objectName: "pdf"; url: MediaRules.resolveUrl("/" + parent.pdf); name: "Report.PDF"; foreground: "white" }
                FileChip { objectName: "gz"; url: "https://example.invalid/b.tar.gz"; name: "backup.tar.gz" }
                FileChip { objectName: "png"; url: "https://example.invalid/p.png"; name: "photo.png" }
                FileChip { objectName: "make"; url: "ftp://example.invalid/Makefile"; name: "Makefile" }
                FileChip { objectName: "long"; url: "https://example.invalid/x"
                           name: "a-very-long-file-name-that-wraps-onto-more-than-two-lines-of-the-chip-and-is-cut.txt" }
            })",
                {{"pdf", pdf}}, QSize(300, 420));
        struct Row { const char *name, *icon, *subtitle; };
        for (const Row &r : {Row{"pdf", "doc.richtext", "PDF file"}, Row{"gz", "doc.zipper", "GZ file"},
                             Row{"png", "doc", "PNG file"}, Row{"make", "doc", "File"}}) {
            QQuickItem *chip = s.find(QString::fromLatin1(r.name));
            QVERIFY(chip);
            QCOMPARE(chip->width(), 250.0);
            auto *tile = qobject_cast<QQuickItem *>(UiTest::findObject(chip, "fileTile"));
            QCOMPARE(size(tile), QSizeF(42, 42));
            QCOMPARE(tile->property("color").value<QColor>(), Theme::instance()->accentColor());
            QCOMPARE(UiTest::findObject(chip, "fileTileIcon")->property("name").toString(), QString::fromLatin1(r.icon));
            QCOMPARE(UiTest::findObject(chip, "fileSubtitle")->property("text").toString(), QString::fromLatin1(r.subtitle));
        }
        // Own side: the name is white; the other side: the theme's text colour.
        QCOMPARE(UiTest::findObject(s.find("pdf"), "fileName")->property("color").value<QColor>(), QColor(Qt::white));
        QCOMPARE(UiTest::findObject(s.find("gz"), "fileName")->property("color").value<QColor>(), Theme::instance()->text());
        auto *longName = qobject_cast<QQuickItem *>(UiTest::findObject(s.find("long"), "fileName"));
        QCOMPARE(longName->property("lineCount").toInt(), 2);
        QCOMPARE(s.find("long")->width(), 250.0);
        s.shots(QStringLiteral("file_chips"));

        shell.server->clearLogs();
        UiTest::click(s.view.get(), s.find("pdf"));
        UiTest::click(s.view.get(), s.find("make"));  // not http(s): nothing
        QCOMPARE(shell.opener->opened, (QList<QUrl>{QUrl(shell.base() + u'/' + pdf)}));
        QTest::qWait(50);
        for (const auto &e : shell.server->requestLog())
            QVERIFY(!e.path.endsWith(QLatin1String(".pdf")));
    }

    void albums()
    {
        UiTest::Shell shell;
        shell.signIn(QStringLiteral("ann"));
        QVariantList seven, three;
        QList<QUrl> urls;
        for (int i = 0; i < 7; ++i) {
            const QString p = shell.server->addMedia(png(300, 300, QColor::fromHsv(i * 50, 160, 200)), QStringLiteral("png"));
            seven << media(i == 5 ? "video" : "image", u'/' + p);
            urls << QUrl(shell.base() + u'/' + p);
        }
        three = seven.mid(0, 3);
        const QVariantList files{media("file", "/media/a.pdf", {}, {}, "a.pdf"), media("file", "http://[bad"),
                                 media("file", "/media/c.zip", {}, {}, "")};
        Scene s(R"(
            import QtQuick
            import Velloran.Chat
            Row {
                required property var seven
                required property var three
                required property var files
                spacing: 12
                AlbumView { objectName: "seven"; items: parent.seven }
                AlbumView { objectName: "three"; items: parent.three }
                FileAlbumView { objectName: "files"; items: parent.files }
            })",
                {{"seven", seven}, {"three", three}, {"files", files}}, QSize(840, 320));
        QQuickItem *big = s.find("seven");
        QCOMPARE(size(big), QSizeF(260, 260));
        QCOMPARE(size(s.find("three")), QSizeF(260, 281.5));
        auto *fourth = qobject_cast<QQuickItem *>(UiTest::findObject(big, "albumCell3"));
        QCOMPARE(size(fourth), QSizeF(128.5, 128.5));
        QCOMPARE(fourth->position(), QPointF(131.5, 131.5));
        auto *overflow = qobject_cast<QQuickItem *>(UiTest::findObject(fourth, "albumOverflow"));
        QVERIFY(overflow->isVisible());
        QCOMPARE(overflow->property("color").value<QColor>(), QColor::fromRgbF(0, 0, 0, 0.45f));
        QVERIFY(!UiTest::findObject(big, "albumCell4"));
        auto *wideCell = qobject_cast<QQuickItem *>(UiTest::findObject(s.find("three"), "albumCell0"));
        QCOMPARE(size(wideCell), QSizeF(260, 150));
        // Two chips 6 apart; the unresolvable one takes no room.
        QList<QQuickItem *> chips;
        for (QQuickItem *c : s.find("files")->childItems())
            if (c->isVisible() && c->width() > 0)
                chips << c;
        QCOMPARE(chips.size(), 2);
        QCOMPARE(chips.at(1)->y() - chips.at(0)->y() - chips.at(0)->height(), 6.0);
        QTest::qWait(300);
        s.shots(QStringLiteral("albums"));

        UiTest::click(s.view.get(), fourth);
        QCOMPARE(shell.store->modalKind(), QStringLiteral("image"));
        QCOMPARE(shell.store->modalImageUrl(), urls.at(3));
    }
};

QTEST_MAIN(TstMediaViews)
#include "tst_media_views.moc"
