// The attachment views offscreen over a real Store and the local chat server:
// picture frames, video frames, file chips and their opening, albums, and the
// picture's placeholder and failure look, with screenshots in light and dark.
#include "UiTestKit.h"

#include "QmlPlugins.h"

#include "chat/bubble/ChatBubbleShape.h"
#include "util/MediaSizing.h"
#include "util/Timing.h"

#include <QJsonArray>
#include <QJsonObject>

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QQuickView>

namespace {

// An attachment as the bubble's rows give it: resolved, at its display size.
QVariantMap media(const Store &store, const QString &kind, const QString &url, std::optional<qint64> w = {},
                  std::optional<qint64> h = {}, std::optional<QString> name = {})
{
    // The optional values stay empty when a test gives none, so a picture without a declared size
    // can be told from one with a size.
    const MediaInfo m{kind, url, w, h, name};
    const QSizeF shown = MediaSizing::displaySize(m);
    // An address the Store cannot resolve becomes an empty QUrl while the size is kept. The
    // seventh item of framesByKindAndSize relies on this: its view has to hide by the missing
    // address, not by a missing size.
    const auto resolved = store.mediaURL(m);
    return {{"kind", kind}, {"url", resolved ? *resolved : QUrl()}, {"width", shown.width()},
            {"height", shown.height()}, {"name", name.value_or(QString())}};
}

// Encodes a picture in memory: a plain ground with a white block in the middle third, which makes
// cropping or stretching visible in the screenshots. For 400 by 300 the block starts at (133, 100)
// and is 133 by 100.
QByteArray png(int w, int h, QColor colour = QColor(200, 120, 60))
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    QPainter p(&image);
    p.fillRect(QRect(w / 3, h / 3, w / 3, h / 3), Qt::white);
    // Painting ends before the image is encoded, so that no painter is still active on it when
    // save() reads it.
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A QML snippet of the chat module in a window of its own.
struct Scene {
    // The view owns its engine and the root object, so items returned by find() and all() are
    // valid only while this Scene lives.
    std::unique_ptr<QQuickView> view = std::make_unique<QQuickView>();
    // Import path, image provider and initial properties must be in place before setSource(),
    // because a local file is loaded and its bindings run during that call. Load errors are
    // printed first, so the log tells why a missing root failed the test.
    Scene(const char *file, const QVariantMap &properties, QSize size)
    {
        view->engine()->addImportPath(QStringLiteral("qrc:/"));
        // The engine takes ownership of the provider; it must not be deleted here or shared with
        // another engine.
        view->engine()->addImageProvider(QStringLiteral("icon"), new IconProvider);
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        view->resize(size);
        view->setInitialProperties(properties);
        view->setSource(QUrl::fromLocalFile(QStringLiteral(MEDIA_SCENES_DIR "/") + QString::fromLatin1(file)));
        for (const QQmlError &e : view->errors())
            qInfo("%s", qPrintable(e.toString()));
        // Calling qVerify directly records a failure without the early return that the QVERIFY
        // macro contains.
        QTest::qVerify(view->rootObject() != nullptr, "root", "", __FILE__, __LINE__);
        view->show();
        QTest::qVerify(QTest::qWaitForWindowExposed(view.get()), "exposed", "", __FILE__, __LINE__);
    }
    QQuickItem *find(const QString &name) const
    {
        return qobject_cast<QQuickItem *>(UiTest::findObject(view->rootObject(), name));
    }
    // Every item below the root named `name`, in item order.
    QList<QQuickItem *> all(const QString &name) const
    {
        QList<QQuickItem *> out;
        // Walks depth first, parent before children, and goes on below a match. Hidden items are
        // included, which framesByKindAndSize needs to find its collapsed seventh view. It is a
        // std::function because the lambda calls itself.
        std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
            for (QQuickItem *child : item->childItems()) {
                if (child->objectName() == name)
                    out << child;
                walk(child);
            }
        };
        walk(view->rootObject());
        return out;
    }
    // A failing QVERIFY in here returns from this method alone; the calling test is marked as
    // failed but runs on.
    void shots(const QString &name)
    {
        QVERIFY(UiTest::saveShot(*view, name + QStringLiteral("_light")));
        Theme::instance()->setDesign(QStringLiteral("Grey"));
        QTest::qWait(50);
        QVERIFY(UiTest::saveShot(*view, name + QStringLiteral("_dark")));
        // Theme is one shared instance, so the design is set back for the checks that follow the
        // screenshots.
        Theme::instance()->setDesign(QString());
        QTest::qWait(20);
    }
};

// A missing item gives -1 by -1, so the comparison fails with readable numbers instead of
// crashing, and it cannot be mistaken for a hidden item of 0 by 0.
QSizeF size(QQuickItem *item) { return item ? QSizeF(item->width(), item->height()) : QSizeF(-1, -1); }

} // namespace

// Each test starts its own Shell with its own server and signs in as ann first, since addresses
// are resolved through that Shell's Store.
class TstMediaViews : public QObject {
    Q_OBJECT
private slots:
    void framesByKindAndSize()
    {
        UiTest::Shell shell;
        shell.signIn(QStringLiteral("ann"));
        const QString wide = shell.server->addMedia(png(400, 300), QStringLiteral("png"));
        const Store &st = *shell.store;
        const QString at = QStringLiteral("/") + wide;
        // One 400 by 300 file appears under four declared sizes, so the frames must follow the
        // declared numbers and not the decoded picture. The capital in "Image" is deliberate
        // input: kinds are matched by case, and this one has to end up as a file chip.
        const QVariantList items{
            media(st, "image", at, 4000, 3000), media(st, "image", at, 1000, 3000),
            media(st, "image", at, 3000, 300), media(st, "image", at),
            media(st, "video", QStringLiteral("/media/none.mp4"), 1080, 1920),
            media(st, "Image", QStringLiteral("/media/shot.png")),
            // A text that forms no URL never resolves.
            media(st, "image", QStringLiteral("http://[bad"))};
        Scene s("Frames.qml",
                {{"items", items}}, QSize(900, 900));
        const auto views = s.all(QStringLiteral("media"));
        QCOMPARE(views.size(), items.size());
        // 4000 by 3000 scaled to 260 wide gives 195. 1000 by 3000 at 340 high would be about 113
        // wide, yet 200 is expected, and 3000 by 300 at 260 wide would be 26 high, yet 90 is
        // expected, so narrow and flat pictures are held at a lower bound. Without a declared size
        // the frame is 220 by 160.
        const QList<QSizeF> expected{{260, 195}, {200, 340}, {260, 90}, {220, 160}};
        for (int i = 0; i < 4; ++i)
            QCOMPARE(size(views.at(i)), expected.at(i));
        // The video declares an upright 1080 by 1920, but its frame is expected at 260 by 200 all
        // the same. The nested lookup keeps a missing frame null, which size() turns into a plain
        // mismatch.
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
        Scene s("Chips.qml",
                {{"pdf", QUrl(shell.base() + QStringLiteral("/") + pdf)}}, QSize(300, 460));
        struct Row { const char *name, *icon, *subtitle; };
        // The subtitle is the extension in capitals followed by "file", or "File" alone for the
        // row without one. The png row shows that a picture sent as a file gets the general
        // document icon.
        for (const Row &r : {Row{"pdf", "doc.richtext", "PDF file"}, Row{"gz", "doc.zipper", "GZ file"},
                             Row{"png", "doc", "PNG file"}, Row{"make", "doc", "File"}}) {
            QQuickItem *chip = s.find(QString::fromLatin1(r.name));
            QVERIFY(chip);
            QCOMPARE(chip->width(), 250.0);
            auto *tile = qobject_cast<QQuickItem *>(UiTest::findObject(chip, "fileTile"));
            QCOMPARE(size(tile), QSizeF(42, 42));
            // rgba() brings both colours to 8 bits per channel; comparing QColor objects directly
            // would also compare their colour model and finer precision.
            QCOMPARE(tile->property("color").value<QColor>().rgba(), Theme::instance()->accentColor().rgba());
            QCOMPARE(UiTest::findObject(chip, "fileTileIcon")->property("name").toString(), QString::fromLatin1(r.icon));
            QCOMPARE(UiTest::findObject(chip, "fileSubtitle")->property("text").toString(), QString::fromLatin1(r.subtitle));
        }
        // Own side: the name is white; the other side: the theme's text colour.
        QCOMPARE(UiTest::findObject(s.find("pdf"), "fileName")->property("color").value<QColor>().rgba(), QColor(Qt::white).rgba());
        QCOMPARE(UiTest::findObject(s.find("gz"), "fileName")->property("color").value<QColor>().rgba(),
                 Theme::instance()->text().rgba());
        auto *longName = qobject_cast<QQuickItem *>(UiTest::findObject(s.find("long"), "fileName"));
        // A long name wraps onto a second line, and the chip must keep its 250 width rather than
        // grow with the text.
        QCOMPARE(longName->property("lineCount").toInt(), 2);
        QCOMPARE(s.find("long")->width(), 250.0);
        s.shots(QStringLiteral("file_chips"));

        // Emptied before the clicks, so the search for a .pdf request below sees only what the
        // clicks caused.
        shell.server->clearLogs();
        UiTest::click(s.view.get(), s.find("pdf"));
        UiTest::click(s.view.get(), s.find("make"));  // not http(s): nothing
        // The whole list is compared, so this proves both that the pdf was handed over once and
        // that "make" added nothing.
        QCOMPARE(shell.opener->opened, (QList<QUrl>{QUrl(shell.base() + QStringLiteral("/") + pdf)}));
        // Leaves time for an unwanted download to reach the server's log; without the wait the
        // loop could pass too early.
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
            // Each picture gets its own hue (0, 50, up to 300) and its own address, so the opened
            // picture can be told from its neighbours.
            const QString p = shell.server->addMedia(png(300, 300, QColor::fromHsv(i * 50, 160, 200)), QStringLiteral("png"));
            seven << media(*shell.store, i == 5 ? "video" : "image", QStringLiteral("/") + p);
            urls << QUrl(shell.base() + QStringLiteral("/") + p);
        }
        three = seven.mid(0, 3);
        const Store &st = *shell.store;
        // The middle address cannot be resolved, and the last entry has an empty name instead of
        // none.
        const QVariantList files{media(st, "file", "/media/a.pdf", {}, {}, QStringLiteral("a.pdf")),
                                 media(st, "file", "http://[bad"), media(st, "file", "/media/c.zip", {}, {}, QString())};
        Scene s("Albums.qml",
                {{"seven", seven}, {"three", three}, {"files", files}}, QSize(840, 320));
        QQuickItem *big = s.find("seven");
        // The grid is 260 wide with a gap of 3, so a cell is (260 - 3) / 2 = 128.5. Seven pictures
        // fill two rows: 128.5 + 3 + 128.5 = 260. Three pictures have one wide cell of 150 above a
        // row of two: 150 + 3 + 128.5 = 281.5.
        QCOMPARE(size(big), QSizeF(260, 260));
        QCOMPARE(size(s.find("three")), QSizeF(260, 281.5));
        auto *fourth = qobject_cast<QQuickItem *>(UiTest::findObject(big, "albumCell3"));
        QCOMPARE(size(fourth), QSizeF(128.5, 128.5));
        // The fourth cell is in the second row and column, at 128.5 + 3 = 131.5 both ways.
        QCOMPARE(fourth->position(), QPointF(131.5, 131.5));
        auto *overflow = qobject_cast<QQuickItem *>(UiTest::findObject(fourth, "albumOverflow"));
        QVERIFY(overflow->isVisible());
        QCOMPARE(overflow->property("color").value<QColor>().rgba(), QColor::fromRgbF(0, 0, 0, 0.45f).rgba());
        // Four cells stand for all seven pictures; the rest, including the video at index 5, are
        // covered by the overlay on the fourth.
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

        // The overlay must not swallow the click: the fourth cell opens its own picture, index 3.
        UiTest::click(s.view.get(), fourth);
        QCOMPARE(shell.store->modalKind(), QStringLiteral("image"));
        QCOMPARE(shell.store->modalImageUrl(), urls.at(3));
    }

    void inBubbles();
};

// The attachments inside real bubbles of the conversation screen: bob's on the
// left with their tails at the bottom left, ann's in the accent colour.
void TstMediaViews::inBubbles()
{
    using namespace std::chrono_literals;
    // Virtual time is switched on before the Shell and the view are built. From here the Timing
    // clock moves by the advance() calls, and the end of the test switches it off again because
    // the instance is shared.
    Timing::instance().setVirtual(true, QDateTime::currentDateTimeUtc());
    LocalServer::Options o = UiTest::Shell::virtualOptions();
    o.firstChatId = 10;
    UiTest::Shell shell{o};
    auto &s = *shell.server;
    const qint64 ann = s.addUser(QStringLiteral("ann"));
    const qint64 bob = s.addUser(QStringLiteral("bob"));
    const qint64 chat = s.createDirect(ann, bob);
    const QString wide = s.addMedia(png(800, 600), QStringLiteral("png"));
    const QString tall = s.addMedia(png(300, 900, QColor(60, 140, 90)), QStringLiteral("png"));
    const QString pdf = s.addMedia("%PDF-1.4", QStringLiteral("pdf"));
    // Builds the JSON of an attachment as the server stores it, hiding the function of the same
    // name above. Sizes and names left at their defaults are omitted from the object rather than
    // sent as zero or empty text.
    const auto media = [](const QString &kind, const QString &url, int w = 0, int h = 0, const QString &name = {}) {
        QJsonObject m{{"kind", kind}, {"url", QStringLiteral("/") + url}};
        if (w > 0)
            m.insert("width", w), m.insert("height", h);
        if (!name.isEmpty())
            m.insert("name", name);
        return m;
    };
    s.postMessage(chat, bob, QString(), {{"media", media("image", wide, 4000, 3000)}});
    s.postMessage(chat, bob, QString(), {{"media", media("image", tall, 1000, 3000)}});
    s.postMessage(chat, bob, QStringLiteral("Report.PDF"), {{"media", media("file", pdf)}});
    s.postMessage(chat, ann, QStringLiteral("Report.PDF"), {{"media", media("file", pdf)}});
    s.postMessage(chat, bob, QString(), {{"media", media("video", QStringLiteral("media/none.mp4"), 1080, 1920)}});
    s.postMessage(chat, bob, QString(), {{"media", media("Image", QStringLiteral("media/shot.png"))}});
    QJsonArray seven;
    for (int i = 0; i < 7; ++i)
        seven.append(media("image", wide, 800, 600));
    // An album message repeats its first entry under "media" beside the full list under "album".
    s.postMessage(chat, bob, QString(), {{"media", seven.first()}, {"album", seven}});
    s.postMessage(chat, ann, QStringLiteral("Three pictures"),
                  {{"media", seven.first()}, {"album", QJsonArray{seven[0], seven[1], seven[2]}}});
    s.postMessage(chat, bob, QString(),
                  {{"media", media("file", pdf, 0, 0, "a.pdf")},
                   {"album", QJsonArray{media("file", pdf, 0, 0, "a.pdf"), QJsonObject{{"kind", "file"}, {"url", "http://[bad"}},
                                        media("file", pdf, 0, 0, "c.pdf")}}});
    s.postMessage(chat, ann, QStringLiteral("hello bob"));
    s.postMessage(chat, bob, QStringLiteral("hi ann"));
    // Signing in comes after the posting, so the conversation already holds its messages when it
    // is opened.
    shell.signIn(QStringLiteral("ann"));
    shell.store->setSelectedChatId(chat);

    QQuickView view;
    view.engine()->addImportPath(QStringLiteral("qrc:/"));
    view.engine()->addImageProvider(QStringLiteral("icon"), new IconProvider);
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    // The window is very tall to give the conversation room, since the checks below count the
    // items that exist.
    view.resize(700, 2600);
    view.setInitialProperties({{QStringLiteral("chatId"), chat}, {QStringLiteral("title"), QStringLiteral("bob")}});
    view.setSource(QUrl(QStringLiteral("qrc:/Velloran/Chat/ChatView.qml")));
    QCOMPARE(view.status(), QQuickView::Ready);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    auto *vm = view.rootObject()->property("vm").value<QObject *>();
    QVERIFY(vm);
    // Each round gives the event loop 20 real milliseconds for network replies and then moves the
    // virtual clock by 40. It stops as soon as the view model reports "appeared", after 40 rounds
    // at the latest.
    for (int i = 0; i < 40 && !vm->property("appeared").toBool(); ++i) {
        QTest::qWait(20);
        Timing::instance().advance(40ms);
    }
    for (int i = 0; i < 8; ++i)
        Timing::instance().advance(80ms);
    // Nine messages carry attachments: two pictures, two single files, the video, the "Image"
    // file, two picture albums and the file list.
    QTRY_COMPARE(UiTest::itemsNamed(view.rootObject(), QStringLiteral("attachmentSlot")).size() >= 9, true);
    QTRY_VERIFY(UiTest::itemsNamed(view.rootObject(), QStringLiteral("mediaPicture")).size() >= 2);
    QList<QSizeF> pictures;
    for (QQuickItem *p : UiTest::itemsNamed(view.rootObject(), QStringLiteral("mediaPicture")))
        pictures << size(p);
    QVERIFY(pictures.contains(QSizeF(260, 195)));
    QVERIFY(pictures.contains(QSizeF(200, 340)));
    QCOMPARE(UiTest::itemsNamed(view.rootObject(), QStringLiteral("albumView")).size(), 2);
    QCOMPARE(UiTest::itemsNamed(view.rootObject(), QStringLiteral("fileAlbumView")).size(), 1);
    QVERIFY(!UiTest::itemsNamed(view.rootObject(), QStringLiteral("videoFrame")).isEmpty());
    // Outline fills: tails on each side.
    for (QQuickItem *fill : UiTest::itemsNamed(view.rootObject(), QStringLiteral("bubbleFill")))
        QVERIFY(qobject_cast<ChatBubbleShapeItem *>(fill));
    QTest::qWait(400);
    // Every attachment has its room in its bubble (a file chip is 250 wide).
    for (QQuickItem *slot : UiTest::itemsNamed(view.rootObject(), QStringLiteral("attachmentSlot"))) {
        if (!slot->isVisible())
            continue;
        // This counts on the slot lying exactly two levels below its bubble; a wrapper item added
        // in the QML would make it measure the wrong parent.
        QQuickItem *bubble = slot->parentItem()->parentItem();
        QVERIFY(slot->implicitWidth() > 0);
        QVERIFY(bubble->height() >= slot->height());
    }
    // A file chip lies whole inside its bubble: 3 points from its sides alone,
    // inside the bubble's padding in a list.
    int chips = 0;
    for (const QString &name : {QStringLiteral("mediaFileChip"), QStringLiteral("albumFileChip")})
        for (QQuickItem *chip : UiTest::itemsNamed(view.rootObject(), name)) {
            if (!chip->isVisible())
                continue;
            ++chips;
            QQuickItem *bubble = chip;
            while (bubble && bubble->objectName() != u"bubble")
                bubble = bubble->parentItem();
            QVERIFY(bubble);
            const QRectF r = chip->mapRectToItem(bubble, QRectF(0, 0, chip->width(), chip->height()));
            // The rim is checked on both sides, so it fixes the bubble's width too: 3 + 250 + 3 =
            // 256 for a single chip, 12 + 250 + 12 = 274 in a list.
            const double rim = name == u"mediaFileChip" ? 3 : 12;
            QCOMPARE(r.width(), 250.0);
            QCOMPARE(r.left(), rim);
            QCOMPARE(bubble->width() - r.right(), rim);
        }
    // Three single chips (two pdf files and the "Image" one) and two in the list, whose broken
    // entry is hidden. The count also keeps the loop from passing when it finds no chips at all.
    QCOMPARE(chips, 5);
    QVERIFY(UiTest::saveShot(view, QStringLiteral("bubbles_with_attachments_light")));
    Theme::instance()->setDesign(QStringLiteral("Grey"));
    QTest::qWait(100);
    QVERIFY(UiTest::saveShot(view, QStringLiteral("bubbles_with_attachments_dark")));
    Theme::instance()->setDesign(QString());
    Timing::instance().setVirtual(false);
}

QTEST_MAIN(TstMediaViews)
#include "tst_media_views.moc"
