// The QR code views: the card, saving, and the input button reading the
// clipboard and image files, over the real offscreen clipboard.
#include "QmlPlugins.h"
#include "QrImageProvider.h"
#include "UiTestKit.h"

#include "QrTools.h"
#include "Theme.h"
#include "util/QrCode.h"

#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QMimeData>
#include <QQmlEngine>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

// Mixes ASCII with ü and ✓, so the decode checks against it also fail if the encoding loses
// characters outside ASCII.
const QString kInvite = QStringLiteral("inv-ü✓@https://srv.example:8391");

QByteArray png(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The format is named because a buffer has no file suffix to derive it from.
    image.save(&buffer, "PNG");
    return bytes;
}

QImage blank()
{
    QImage image(300, 200, QImage::Format_RGB32);
    // A new QImage holds uninitialised pixels, so the fill is what makes the content predictable.
    image.fill(Qt::white);
    return image;
}


// The texts of the buttons shown under `item`, popups of its window included.
QStringList buttonTexts(QQuickItem *item)
{
    QStringList out;
    for (QQuickItem *child : item->childItems()) {
        // Matched by class name, which needs no private Qt Quick header. The walk is depth first
        // and lists a button before those nested in it; `item` must not be null.
        if (child->isVisible() && child->inherits("QQuickAbstractButton"))
            out << child->property("text").toString();
        out << buttonTexts(child);
    }
    return out;
}

// Loads the page into a window of its own for one test. Warnings are turned into failures first,
// and the import path and both image providers are in place before setSource, because loading the
// page already resolves imports and may request images.
struct Page {
    QQuickView view;

    Page()
    {
        TestSupport::failOnAnyWarning();
        view.engine()->addImportPath(QStringLiteral("qrc:/"));
        // The engine takes ownership of the providers, so nothing here deletes them.
        view.engine()->addImageProvider(QStringLiteral("icon"), new IconProvider);
        view.engine()->addImageProvider(QStringLiteral("qr"), new QrImageProvider);
        view.setSource(QUrl::fromLocalFile(QStringLiteral(VELLORAN_UI_PAGES "/QrViewsPage.qml")));
        view.show();
        // Called as a function, this records a failure without the early return that QVERIFY has,
        // so the constructor carries on.
        QTest::qVerify(QTest::qWaitForWindowExposed(&view), "exposed", "", __FILE__, __LINE__);
    }
    QObject *find(const QString &name) { return UiTest::findObject(view.rootObject(), name); }
    // Null both when nothing has that name and when the object found is not a visual item.
    QQuickItem *item(const QString &name) { return qobject_cast<QQuickItem *>(find(name)); }
    QString field() { return view.rootObject()->property("field").toString(); }
    // A popup counts as opened only once its enter transition is over, so a caller expecting the
    // alert has to poll. The page must contain qrAlert, as the result of find is not checked.
    bool alertOpen() { return find(QStringLiteral("qrAlert"))->property("opened").toBool(); }
    void closeAlert()
    {
        QMetaObject::invokeMethod(find(QStringLiteral("qrAlert")), "close");
        // `visible` turns false only after the exit transition, so the alert no longer covers the
        // page when this returns. A timeout returns from this helper alone, not from the calling
        // test.
        QTRY_VERIFY(!find(QStringLiteral("qrAlert"))->property("visible").toBool());
    }
    // "Paste QR code" through the button's menu.
    void paste()
    {
        UiTest::click(&view, item(QStringLiteral("qrButton")));
        QQuickItem *entry = nullptr;
        // The lookup is repeated on every poll, so an entry that appears only after the menu opens
        // is still found. The wait for `opened` that follows lets the menu come to rest before the
        // click.
        QTRY_VERIFY((entry = item(QStringLiteral("qrPaste"))) && entry->isVisible());
        QTRY_VERIFY(find(QStringLiteral("qrInputMenu"))->property("opened").toBool());
        UiTest::click(&view, entry);
    }
};

} // namespace

// QtTest runs the private slots in declaration order. Each builds its own Page, but the clipboard
// and the Theme instance belong to the whole process, so a test sets the clipboard content it
// depends on and cannot assume what was left there.
class TstQrViews : public QObject {
    Q_OBJECT
private slots:
    void cardSizesAndTooLongText()
    {
        Page page;
        QQuickItem *def = page.item(QStringLiteral("defaultView"));
        QQuickItem *small = page.item(QStringLiteral("smallView"));
        QCOMPARE(def->width(), 176.0);
        QCOMPARE(def->height(), 176.0);
        QCOMPARE(small->width(), 166.0);
        QQuickItem *card = UiTest::findObject(def, QStringLiteral("qrCard")) ? qobject_cast<QQuickItem *>(
                               UiTest::findObject(def, QStringLiteral("qrCard"))) : nullptr;
        QVERIFY(card && card->isVisible());
        QCOMPARE(card->property("radius").toReal(), 8.0);
        QCOMPARE(card->property("color").value<QColor>(), QColor(Qt::white));
        // Without smoothing, scaling keeps the edges between dark and light modules sharp.
        QCOMPARE(UiTest::findObject(def, QStringLiteral("qrImage"))->property("smooth").toBool(), false);

        // What the window shows decodes back to the text.
        QTRY_COMPARE(UiTest::findObject(def, QStringLiteral("qrImage"))->property("status").toInt(), 1);
        const QImage shot = page.view.grabWindow();
        // The view's rectangle is mapped to window coordinates to cut it out of the shot. The copy
        // counts device pixels, so the two agree at a device pixel ratio of 1.
        const QRect r = def->mapRectToScene(QRectF(0, 0, def->width(), def->height())).toRect();
        QCOMPARE(decodeQR(shot.copy(r)), std::optional<QString>(kInvite));
        QVERIFY(UiTest::saveShot(page.view, QStringLiteral("qr-views")));
        Theme::instance()->setDesign(QStringLiteral("Grey"));
        QVERIFY(UiTest::saveShot(page.view, QStringLiteral("qr-views-dark")));
        // The design is shared by the process and would otherwise stay Grey for the tests that
        // follow.
        Theme::instance()->setDesign(QStringLiteral("Classic"));

        // A text too long for a code: an empty view; copying leaves the clipboard alone.
        const QString tooLong(3000, QLatin1Char('x'));
        // A known marker: finding it again after the refused copy shows that nothing was written.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        page.view.rootObject()->setProperty("longText", tooLong);
        QQuickItem *longView = page.item(QStringLiteral("longView"));
        QVERIFY(!qobject_cast<QQuickItem *>(UiTest::findObject(longView, QStringLiteral("qrCard")))->isVisible());
        QVERIFY(!QrTools::copy(tooLong));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));

        // Copy puts the PNG bytes and the image there.
        QVERIFY(QrTools::copy(kInvite));
        // The clipboard keeps ownership of this object, so it is only read here and before the
        // next change of content.
        const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
        QVERIFY(mime->hasFormat(QStringLiteral("image/png")));
        QCOMPARE(decodeQR(mime->data(QStringLiteral("image/png"))), std::optional<QString>(kInvite));
    }

    void saveDialog()
    {
        Page page;
        QObject *dialog = page.find(QStringLiteral("saveDialog"));
        // The page's window, as a sheet in the app's window has it.
        dialog->setProperty("parentWindow", QVariant::fromValue<QWindow *>(&page.view));
        // Has to come before the checks below, which look at the dialog as saveCode leaves it,
        // including the suggested file name.
        QMetaObject::invokeMethod(dialog, "saveCode");
        QCOMPARE(dialog->property("fileMode").toInt(), 2);  // FileDialog.SaveFile
        QCOMPARE(dialog->property("nameFilters").toStringList(), QStringList{QStringLiteral("PNG image (*.png)")});
        QCOMPARE(dialog->property("defaultSuffix").toString(), QStringLiteral("png"));
        QCOMPARE(dialog->property("selectedFile").toUrl().fileName(), QStringLiteral("invite-qr.png"));
        // Qt's own dialog, drawn in the window where the system has none: its
        // button says what it does.
        const auto dialogButtons = [&] {
            // Searched afresh on each call, since the fallback dialog may not exist yet. An empty
            // list means that none is visible, which lets the caller poll.
            for (QObject *o : page.view.findChildren<QObject *>())
                if (o->inherits("QQuickFileDialogImpl") && o->property("visible").toBool())
                    if (auto *footer = o->property("footer").value<QQuickItem *>())
                        return buttonTexts(footer);
            return QStringList();
        };
        QStringList buttons;
        // `buttons` is reassigned on every poll, so the failure message lists the labels seen
        // last.
        QTRY_VERIFY2((buttons = dialogButtons()).contains(QStringLiteral("Save")), qPrintable(buttons.join(u',')));
        QVERIFY2(!buttons.contains(QStringLiteral("Open")), qPrintable(buttons.join(u',')));
        QVERIFY(UiTest::saveShot(page.view, QStringLiteral("qr-save-dialog")));

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("invite-qr.png"));
        // Redirects the save into the temporary folder, which is removed with `dir`. It must
        // precede the signal, whose handler writes the file.
        dialog->setProperty("selectedFile", QUrl::fromLocalFile(path));
        QMetaObject::invokeMethod(dialog, "accepted");  // the user confirms
        QTRY_VERIFY(QFile::exists(path));
        QImage saved(path);
        // An image that failed to load has width 0 and passes this too, since 0 % 12 is 0; the
        // decoding below is what proves the content.
        QCOMPARE(saved.width() % 12, 0);
        QCOMPARE(saved.height() % 12, 0);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(decodeQR(file.readAll()), std::optional<QString>(kInvite));

        // No code, no dialog.
        const QUrl untouched = QUrl::fromLocalFile(dir.filePath(QStringLiteral("untouched.png")));
        // A marker again: saveCode sets a suggested name when it goes ahead, as seen above, so an
        // unchanged URL shows that it stopped early.
        dialog->setProperty("selectedFile", untouched);
        dialog->setProperty("text", QString(3000, QLatin1Char('x')));
        QMetaObject::invokeMethod(dialog, "saveCode");
        QCOMPARE(dialog->property("selectedFile").toUrl(), untouched);
    }

    // Puts one kind of clipboard content after another through the real menu and checks either the
    // resulting field text or the alert. The image cases carry different texts, such as q@x, h@x
    // and t@x, so a wrong result tells which source was read.
    void pasteTable()
    {
        UiTest::Shell shell;  // a chat server that must see no request
        Page page;
        QTemporaryDir dir;
        const QString codeFile = dir.filePath(QStringLiteral("code.png"));
        QVERIFY(pairingQRImage(QStringLiteral("q@x")).save(codeFile));
        const QString fifo = dir.filePath(QStringLiteral("fifo"));
        // Opening a FIFO for reading blocks until a writer appears, and none ever does here, so
        // code that simply opened it would hang the test.
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        const QString huge = dir.filePath(QStringLiteral("huge.png"));
        {
            QFile f(huge);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(png(pairingQRImage(QStringLiteral("h@x"))));
            // The file starts with a valid PNG holding a code and is then extended to 31,457,280
            // bytes, so its size, not a missing code, is the ground for refusal. The enclosing
            // block closes the file before it is used.
            QVERIFY(f.resize(30LL * 1024 * 1024));
        }
        // Points at the local server, so an attempt to fetch it would show up in the request log.
        const QString remote = shell.base() + QStringLiteral("/x.png");

        struct Case {
            const char *name;
            // A factory rather than an object, because the clipboard takes ownership of the data
            // it is given; each is created just before use.
            std::function<QMimeData *()> make;
            QString expected;  // empty: the alert, field unchanged
        };
        const QList<Case> cases = {
            {"png without a code, then text", [] {
                 // Two rules at once: an image without a code gives way to the text, and the text
                 // is trimmed, "  abc@host \n" becoming "abc@host".
                 auto *m = new QMimeData;
                 m->setData(QStringLiteral("image/png"), png(blank()));
                 m->setText(QStringLiteral("  abc@host \n"));
                 return m;
             }, QStringLiteral("abc@host")},
            {"only white space", [] {
                 // Trimming leaves nothing, which counts as no code rather than as an empty
                 // result.
                 auto *m = new QMimeData;
                 m->setText(QStringLiteral("   \n"));
                 return m;
             }, QString()},
            {"a copied image file", [&] {
                 auto *m = new QMimeData;
                 m->setUrls({QUrl::fromLocalFile(codeFile)});
                 return m;
             }, QStringLiteral("q@x")},
            {"a remote URL alone", [&] {
                 // The address itself ends up in the field; it is not downloaded to look for a
                 // code.
                 auto *m = new QMimeData;
                 m->setUrls({QUrl(remote)});
                 return m;
             }, remote},
            {"spaces inside the code kept", [] {
                 // Trimming applies to plain text only: what a code contains arrives unchanged,
                 // spaces included.
                 auto *m = new QMimeData;
                 m->setData(QStringLiteral("image/png"), png(pairingQRImage(QStringLiteral(" pad "))));
                 return m;
             }, QStringLiteral(" pad ")},
            {"a PNG without a code never falls back to TIFF", [] {
                 // The TIFF does hold a readable code, t@x, so the alert proves that it was not
                 // consulted once a PNG was present.
                 auto *m = new QMimeData;
                 m->setData(QStringLiteral("image/png"), png(blank()));
                 QByteArray tiff;
                 QBuffer b(&tiff);
                 b.open(QIODevice::WriteOnly);
                 pairingQRImage(QStringLiteral("t@x")).save(&b, "TIFF");
                 m->setData(QStringLiteral("image/tiff"), tiff);
                 return m;
             }, QString()},
            {"another clipboard image", [] {
                 // Offered as image data, without encoded bytes under a format name set here.
                 auto *m = new QMimeData;
                 m->setImageData(pairingQRImage(QStringLiteral("i@x")));
                 return m;
             }, QStringLiteral("i@x")},
            {"a FIFO", [&] {
                 auto *m = new QMimeData;
                 m->setUrls({QUrl::fromLocalFile(fifo)});
                 return m;
             }, QString()},
            {"a file over 25 MB", [&] {
                 auto *m = new QMimeData;
                 m->setUrls({QUrl::fromLocalFile(huge)});
                 return m;
             }, QString()},
        };
        for (const Case &c : cases) {
            // The reset differs from every expected text, so a result left by the previous case
            // cannot pass for a new one.
            page.view.rootObject()->setProperty("field", QStringLiteral("before"));
            QGuiApplication::clipboard()->setMimeData(c.make());
            page.paste();
            if (c.expected.isEmpty()) {
                // The alert is awaited first; only then does an unchanged field mean that the
                // paste has been dealt with.
                QTRY_VERIFY2(page.alertOpen(), c.name);
                QCOMPARE(page.field(), QStringLiteral("before"));
                // Wrapping the name compares characters; two plain C strings would compare by
                // address.
                if (QByteArray(c.name) == "only white space") {
                    QCOMPARE(page.find(QStringLiteral("qrAlert"))->property("title").toString(),
                             QStringLiteral("No QR code found"));
                    QCOMPARE(page.find(QStringLiteral("qrAlertMessage"))->property("text").toString(),
                             QStringLiteral("Couldn't read a QR code there — copy or pick an image that shows "
                                            "the full code."));
                    QVERIFY(UiTest::saveShot(page.view, QStringLiteral("qr-no-code-alert")));
                }
                // An alert left open would satisfy the next failing case at once and could block
                // the click on the button.
                page.closeAlert();
            } else {
                QTRY_VERIFY2(page.field() == c.expected, qPrintable(QString::fromLatin1(c.name) + ": " + page.field()));
                QVERIFY2(!page.alertOpen(), c.name);
            }
        }
        // Checked after the loop, so it covers all cases, the remote URL among them.
        QVERIFY(shell.server->requestLog().isEmpty());
    }

    void chosenFiles()
    {
        Page page;
        QTemporaryDir dir;
        QObject *chooser = page.find(QStringLiteral("qrFileChooser"));
        // A picture is looked for among pictures, never in the working folder.
        QCOMPARE(chooser->property("currentFolder").toUrl(), QrTools::startFolder(true));
        // The line above compares with the helper's own answer, so the working folder is ruled out
        // separately.
        QVERIFY(chooser->property("currentFolder").toUrl() != QUrl::fromLocalFile(QDir::currentPath()));
        QQuickItem *button = page.item(QStringLiteral("qrButton"));
        page.view.rootObject()->setProperty("field", QStringLiteral("before"));

        // Cancelled: silent.
        UiTest::click(&page.view, button);
        QQuickItem *entry = nullptr;
        QTRY_VERIFY((entry = page.item(QStringLiteral("qrChooseFile"))) && entry->height() > 0);
        UiTest::click(&page.view, entry);
        QMetaObject::invokeMethod(chooser, "reject");
        // Nothing signals that an alert stays away, so there is no condition to poll; a short
        // fixed wait gives a wrong one time to open.
        QTest::qWait(50);
        QVERIFY(!page.alertOpen());

        // A text file: the alert; an image with a code: its text.
        const QString text = dir.filePath(QStringLiteral("notes.txt"));
        QFile f(text);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("k@h");
        // Closing flushes the buffered text to disk before the file is read through its path.
        f.close();
        // Bypasses the chooser and hands the URL straight to the button. The argument is passed as
        // QVariant because that is the type of untyped QML parameters, and invokeMethod matches on
        // the type name. The content k@h must not be taken as pasted text.
        QMetaObject::invokeMethod(button, "fileChosen", Q_ARG(QVariant, QUrl::fromLocalFile(text)));
        QTRY_VERIFY(page.alertOpen());
        QCOMPARE(page.field(), QStringLiteral("before"));
        page.closeAlert();
        const QString image = dir.filePath(QStringLiteral("code.jpg"));
        // JPEG is lossy, so this also covers a code whose pixels are no longer exactly black and
        // white.
        QVERIFY(pairingQRImage(QStringLiteral("j@x")).save(image, "JPG", 95));
        QMetaObject::invokeMethod(button, "fileChosen", Q_ARG(QVariant, QUrl::fromLocalFile(image)));
        QTRY_COMPARE(page.field(), QStringLiteral("j@x"));
    }
};

// Supplies main with the application object that the clipboard and windows need. The moc output is
// included after it because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_MAIN(TstQrViews)
#include "tst_qr_views.moc"
