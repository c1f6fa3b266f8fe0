// The compose area's pure and threaded parts: the image codec (orientation,
// HEIC, transparency, bounds), the send icon's tap and long press, reading
// picked files, the review sheets' rows and selection, and the prompts.
#include "TestSupport.h"

#include "ImageFixtures.h"
#include "chat/compose/FileReading.h"
#include "chat/compose/HealthPrompts.h"
#include "chat/compose/LongPress.h"
#include "chat/compose/ReviewModels.h"
#include "util/ImageCodec.h"
#include "util/ImageShared.h"
#include "util/Timing.h"

#include <QAbstractItemModelTester>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <zlib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {
// Runs the compose area's helpers on generated images, temporary files and a virtual clock, and
// checks the bytes, signals and rows that come out. Image tests build or load encoded bytes, pass
// them through the codec and decode the result again to look at size and pixels. The review models
// are driven through their own calls, in two tests with a model tester watching. Clock mode and
// clipboard are shared by the whole program, so tests reset them. An unopened fixture comes back
// as empty bytes, which a caller has to check for.
QByteArray fixture(const QString &name)
{
    QFile f(QStringLiteral(VELLORAN_FIXTURES_DIR "/images/") + name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
QImage decodeBytes(const QByteArray &bytes) { return QImage::fromData(bytes); }
}  // namespace

class TstComposeParts : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this after each test and each table row, failed ones too, so the virtual clock
    // of the long-press rows cannot stall timers in a later test.
    void cleanup() { Timing::instance().setVirtual(false); }

    void orientationIsAppliedAndNotWritten_data()
    {
        QTest::addColumn<int>("orientation");
        QTest::addColumn<QSize>("upright");
        QTest::newRow("1 as stored") << 1 << QSize(400, 300);
        QTest::newRow("3 upside down") << 3 << QSize(400, 300);
        // Quarter turns swap the sides: 400 × 300 as stored is 300 × 400 upright.
        QTest::newRow("6 turned right") << 6 << QSize(300, 400);
        QTest::newRow("8 turned left") << 8 << QSize(300, 400);
    }
    void orientationIsAppliedAndNotWritten()
    {
        QFETCH(int, orientation);
        QFETCH(QSize, upright);
        const QByteArray src = ImageFixtures::jpegWithOrientation(400, 300, orientation);
        QCOMPARE(ImageCodec::probe(src), upright);
        const auto jpeg = ImageCodec::encodeJPEG(src, 4096, 0.95);
        QVERIFY(jpeg);
        // With the pixels already turned, an orientation left in the file would make viewers turn
        // it a second time.
        QVERIFY(!jpeg->contains("Exif"));
        // The size read from the written file is the upright one.
        QCOMPARE(imagePixelSize(*jpeg), upright);
        // Never upscaled; scaled down to the bound on the longer side.
        const auto small = ImageCodec::encodeJPEG(src, 200, 0.6);
        // 400 × 300 becomes 200 × 150, and 300 × 400 becomes 150 × 200.
        QCOMPARE(imagePixelSize(*small), upright.scaled(200, 200, Qt::KeepAspectRatio));
    }

    void orientationSixPutsTheRedCornerTopRight()
    {
        // The red quarter is stored top-left; a quarter turn right moves it to the top right.
        const auto jpeg = ImageCodec::encodeJPEG(ImageFixtures::jpegWithOrientation(400, 300, 6), 4096, 0.95);
        const QImage img = decodeBytes(*jpeg);
        // Samples lie 20 pixels inside the corners and have wide margins, because JPEG blurs edges
        // and shifts colours a little.
        QVERIFY(qRed(img.pixel(img.width() - 20, 20)) > 200);
        QVERIFY(qRed(img.pixel(20, 20)) < 60);
    }

    void heicDecodesUprightAndIsKnownByBrand()
    {
        const QByteArray heic = fixture(QStringLiteral("IMG_1.HEIC"));
        // Catches a missing fixture here, where empty bytes would otherwise look like a codec
        // failure.
        QVERIFY(!heic.isEmpty());
        QVERIFY(ImageCodec::isHeif(heic));
        QCOMPARE(ImageCodec::probe(heic), QSize(96, 64));
        const auto jpeg = ImageCodec::encodeJPEG(heic, 1280, 0.6);
        QVERIFY(jpeg);
        QCOMPARE(imagePixelSize(*jpeg), QSize(96, 64));  // not upscaled
        const QImage img = decodeBytes(*jpeg);
        // The yellow block of the source sits top-left.
        QVERIFY(qRed(img.pixel(5, 5)) > 180 && qGreen(img.pixel(5, 5)) > 180 && qBlue(img.pixel(5, 5)) < 100);
        // Other brands, and text that mentions ftyp, are not HEIF.
        QByteArray avif = heic;
        // Bytes 0 to 3 hold the box size, 4 to 7 the word ftyp and 8 to 11 the brand, so this
        // replaces the brand alone.
        avif.replace(8, 4, "avif");
        QVERIFY(!ImageCodec::isHeif(avif));
        QVERIFY(!ImageCodec::isHeif("ftypheic0000"));
        // A plausible header with no picture behind it. The length is given because of the zero
        // bytes and equals the announced box size, 0x18 or 24. The literal is split because f is a
        // hex digit and would otherwise be read as part of the \x18 escape.
        QVERIFY(!ImageCodec::encodeJPEG(QByteArray("\0\0\0\x18" "ftypheic" "garbage!garbage!", 24), 1280, 0.6));
    }

    void transparencyLandsOnWhiteAndJunkIsUnreadable()
    {
        QImage clear(40, 30, QImage::Format_ARGB32);
        clear.fill(Qt::transparent);
        // JPEG has no alpha and Qt::transparent is black with alpha 0, so dropping the alpha
        // without a white ground would give black.
        const auto jpeg = ImageCodec::encodeJPEG(ImageFixtures::encoded(clear, "PNG"), 1280, 0.95);
        QVERIFY(jpeg);
        const QRgb px = decodeBytes(*jpeg).pixel(10, 10);
        QVERIFY(qRed(px) > 245 && qGreen(px) > 245 && qBlue(px) > 245);
        for (const QByteArray &junk : {QByteArray("not an image"), QByteArray(), QByteArray(10, 'x')}) {
            QVERIFY(!ImageCodec::probe(junk));
            QVERIFY(!ImageCodec::encodeJPEG(junk, 1280, 0.6));
            QVERIFY(!makeAvatarJPEG(junk));
        }
    }

    void beyondTheAllocationBoundIsUnreadable()
    {
        // A PNG header announcing 40000 × 40000 pixels (6.4 GB decoded).
        QByteArray png = ImageFixtures::encoded(QImage(4, 4, QImage::Format_RGB32), "PNG");
        // Width and height sit at offsets 16 and 20 of a PNG, four bytes each with the highest
        // first; 0x9c40 is 40000.
        png.replace(16, 8, QByteArray("\0\0\x9c\x40\0\0\x9c\x40", 8));
        // The checksum covers the four-byte chunk type at offset 12 and the 13 bytes of header
        // data, 17 in total, and is stored right after them at 29. Left stale, it could get the
        // file refused as damaged before the size bound mattered.
        const quint32 crc = quint32(crc32(0, reinterpret_cast<const Bytef *>(png.constData() + 12), 17));
        qToBigEndian(crc, png.data() + 29);
        QVERIFY(!ImageCodec::probe(png));
        QVERIFY(!ImageCodec::encodeJPEG(png, 1280, 0.6));
    }

    // Movement up to 10 is tolerated and 11 cancels the press, giving neither signal. A long press
    // also uses up the release, so its row expects no tap.
    void longPress_data()
    {
        QTest::addColumn<int>("holdMs");
        QTest::addColumn<double>("moveBy");
        QTest::addColumn<int>("taps");
        QTest::addColumn<int>("longs");
        QTest::newRow("quick release is a tap") << 100 << 0.0 << 1 << 0;
        QTest::newRow("just under 0.4 s") << 399 << 0.0 << 1 << 0;
        QTest::newRow("held 0.5 s still") << 500 << 0.0 << 0 << 1;
        QTest::newRow("held, moved 10") << 500 << 10.0 << 0 << 1;
        QTest::newRow("held, moved 11") << 500 << 11.0 << 0 << 0;
        QTest::newRow("quick, moved far") << 100 << 30.0 << 0 << 0;
    }
    void longPress()
    {
        QFETCH(int, holdMs);
        QFETCH(double, moveBy);
        QFETCH(int, taps);
        QFETCH(int, longs);
        // Virtual time moves when advance is called, so a hold of 399 ms is exact and takes no
        // real waiting.
        Timing::instance().setVirtual(true);
        LongPress press;
        QSignalSpy tapped(&press, &LongPress::tapped), held(&press, &LongPress::longPressed);
        press.press(5, 5);
        press.move(5 + moveBy, 5);
        Timing::instance().advance(std::chrono::milliseconds(holdMs));
        press.release();
        QCOMPARE(tapped.size(), taps);
        QCOMPARE(held.size(), longs);
    }

    void readingPickedFiles()
    {
        QTemporaryDir dir;
        const auto write = [&](const QString &name, const QByteArray &bytes) {
            QFile f(dir.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        };
        write(QStringLiteral("notes.txt"), "0123456789");
        write(QStringLiteral("b.bin"), "bb");
        {
            QFile huge(dir.filePath(QStringLiteral("huge.bin")));
            QVERIFY(huge.open(QIODevice::WriteOnly));
            QVERIFY(huge.resize(qint64(1'200'000'000)));  // sparse
        }
        write(QStringLiteral("gone.txt"), "x");
        QFile::remove(dir.filePath(QStringLiteral("gone.txt")));
        const QList<QUrl> urls{QUrl::fromLocalFile(dir.filePath("notes.txt")), QUrl::fromLocalFile(dir.filePath("huge.bin")),
                               QUrl::fromLocalFile(dir.filePath("gone.txt")), QUrl::fromLocalFile(dir.filePath("b.bin"))};
        QFuture<FileReading::Result> reading = FileReading::read(urls);
        reading.waitForFinished();
        const FileReading::Result r = reading.result();
        // Results keep the picked order and problem files do not end the run: b.bin still arrives
        // after a huge and a missing one.
        QCOMPARE(r.files.size(), 2);
        QCOMPARE(r.files[0].name, QStringLiteral("notes.txt"));
        QCOMPARE(r.files[0].data, QByteArray("0123456789"));
        QCOMPARE(r.files[1].name, QStringLiteral("b.bin"));
        QCOMPARE(r.tooLarge, QStringList{"huge.bin"});
        QCOMPARE(r.unreadable, QStringList{"gone.txt"});
        QCOMPARE(r.report(), QStringLiteral("huge.bin is too large to attach (over 1 GB)\ngone.txt could not be read"));
        // The bound holds for a small one too; two names join with ", ".
        const auto small = FileReading::readNow(urls, 5);
        // With a bound of 5, the 10 bytes of notes.txt are too many, while b.bin with 2 is not
        // listed.
        QCOMPARE(small.tooLarge, (QStringList{"notes.txt", "huge.bin"}));
        QVERIFY(small.report().startsWith(QStringLiteral("notes.txt, huge.bin is too large")));
    }

    // Only plain files are read: a named pipe nobody writes to, a device that never
    // ends and a folder are reported at once, and the files around them still come.
    void readingSomethingThatIsNoFile()
    {
        QTemporaryDir dir;
        const QString pipe = dir.filePath(QStringLiteral("pipe"));
        // Opening a named pipe for reading normally blocks until a writer appears, which is the
        // hang this test guards against.
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
        {
            QFile f(dir.filePath(QStringLiteral("notes.txt")));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("0123456789");
        }
        QFuture<FileReading::Result> reading =
            FileReading::read({QUrl::fromLocalFile(pipe), QUrl::fromLocalFile(QStringLiteral("/dev/zero")),
                               QUrl::fromLocalFile(dir.filePath(QStringLiteral("folder"))),
                               QUrl::fromLocalFile(dir.filePath(QStringLiteral("notes.txt")))},
                              1 << 20);
        // A time limit instead of waitForFinished, so a stuck read becomes a failure and not a
        // test that hangs.
        if (!QTest::qWaitFor([&] { return reading.isFinished(); }, 10000)) {
            // Let a read stuck on the pipe go before failing.
            const int fd = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
            // The reader must be gone before the temporary folder is removed at return.
            reading.waitForFinished();
            QFAIL("the read did not end");
        }
        const FileReading::Result r = reading.result();
        QCOMPARE(r.unreadable, (QStringList{"pipe", "zero", "folder"}));
        QVERIFY(r.tooLarge.isEmpty());
        QCOMPARE(r.files.size(), 1);
        QCOMPARE(r.files[0].data, QByteArray("0123456789"));
    }

    void imageRowsAndSelection()
    {
        ImageReviewModel model;
        // Checks the model's signals and indexes as rows change and reports breaks as test
        // failures. Declared after the model so that it is destroyed first.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const QByteArray png = ImageFixtures::encoded(ImageFixtures::marked(20, 10), "PNG");
        model.append({PendingImage::make(png), PendingImage::make("junk"), PendingImage::make(png)});
        QCOMPARE(model.count(), 3);
        QVERIFY(model.data(model.index(0), ImageReviewModel::SourceRole).toString().startsWith("image://staged/"));
        // Bytes that are no image: no picture and no selection.
        QCOMPARE(model.data(model.index(1), ImageReviewModel::SourceRole).toString(), QString());
        model.select(1);
        QCOMPARE(model.selected(), 0);
        // Third selected, third removed: the second index is shown.
        model.select(2);
        // Two rows remain, so index 2 is past the end and the selection steps back to 1.
        model.remove(2);
        QCOMPARE(model.selected(), 1);
        // Second selected, first removed: the index stays and shows what was the third.
        model.append({PendingImage::make(png)});
        const QString third = model.data(model.index(2), ImageReviewModel::IdRole).toString();
        model.remove(0);
        QCOMPARE(model.selected(), 1);
        QCOMPARE(model.data(model.index(1), ImageReviewModel::IdRole).toString(), third);
        // Out-of-range removals are ignored; the last removal asks to cancel once.
        QSignalSpy cancel(&model, &ImageReviewModel::cancelRequested);
        model.remove(7);
        model.remove(-1);
        QCOMPARE(model.count(), 2);
        // Two rows are left: the first removal leaves one and stays silent, the second empties the
        // model and emits the signal.
        model.remove(0);
        model.remove(0);
        QCOMPARE(cancel.size(), 1);
        QCOMPARE(model.selected(), 0);
    }

    void pasteAddAppendsAndShowsTheNewImage()
    {
        ImageReviewModel model;
        // Starts from an empty clipboard, which is shared with the rest of the program and may
        // hold earlier data.
        QGuiApplication::clipboard()->clear();
        model.shown();
        QVERIFY(!model.canPaste());
        model.pasteAdd();
        QCOMPARE(model.count(), 0);
        auto *mime = new QMimeData;
        mime->setData(QStringLiteral("image/png"), ImageFixtures::encoded(ImageFixtures::marked(8, 8), "PNG"));
        // The clipboard takes ownership of mime, so it must not be deleted here.
        QGuiApplication::clipboard()->setMimeData(mime);
        model.shown();
        QVERIFY(model.canPaste());
        model.setOriginal(true);
        model.pasteAdd();
        model.pasteAdd();
        QCOMPARE(model.count(), 2);
        // The selection follows the latest paste: two images in, index 1 is shown.
        QCOMPARE(model.selected(), 1);
        model.shown();  // a fresh review
        QVERIFY(!model.original());
        QCOMPARE(model.selected(), 0);
        QGuiApplication::clipboard()->clear();
    }

    void fileRows()
    {
        FileReviewModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const PendingFile a = PendingFile::make(QByteArray(2000, 'a'), QStringLiteral("design.svg"));
        const PendingFile b = PendingFile::make(QByteArray(1'200'000, 'b'), QStringLiteral("clip.mov"));
        model.append({a, b, a});  // the same file twice gives two rows
        QCOMPARE(model.data(model.index(0), FileReviewModel::IconRole).toString(), QStringLiteral("photo"));
        // Units are decimal: 2000 bytes are 2 KB and 1,200,000 are 1.2 MB. The icon comes from the
        // name, since the bytes are just repeated letters.
        QCOMPARE(model.data(model.index(0), FileReviewModel::SizeRole).toString(), QStringLiteral("2 KB"));
        QCOMPARE(model.data(model.index(1), FileReviewModel::IconRole).toString(), QStringLiteral("film"));
        QCOMPARE(model.data(model.index(1), FileReviewModel::SizeRole).toString(), QStringLiteral("1.2 MB"));
        QSignalSpy cancel(&model, &FileReviewModel::cancelRequested);
        model.remove(a.id);  // ids are the same for the duplicate record: the first goes
        QCOMPARE(model.count(), 2);
        model.remove(QStringLiteral("nope"));
        QCOMPARE(model.count(), 2);
        model.remove(b.id);
        model.remove(a.id);
        QCOMPARE(cancel.size(), 1);
    }

    void promptsAreExact()
    {
        QCOMPARE(HealthPrompts::screenshotRequest().toUtf8().size(), 19);
        const QString server = HealthPrompts::serverHealth();
        // A QString holds UTF-16 units, so at(0) is just the first half of the pair; toUcs4 joins
        // both halves into one code point.
        QCOMPARE(server.at(0).unicode(), 0xD83D);  // U+1F5A5 as a surrogate pair
        QCOMPARE(server.toUcs4().at(0), 0x1F5A5u);
        // U+FE0F asks for the emoji form of the character before it; it is invisible and easily
        // lost in an edit.
        QCOMPARE(server.toUcs4().at(1), 0xFE0Fu);
        QVERIFY(server.endsWith(QStringLiteral("Report only — don't change anything yet.")));
        QCOMPARE(HealthPrompts::securityCheck().count(u'\n'), 3);
        QVERIFY(!HealthPrompts::securityCheck().endsWith(u'\n'));
        for (const QString &p : {HealthPrompts::securityCheck(), HealthPrompts::codeHealth(), server})
            QVERIFY(!p.contains(QChar(0x2019)));  // ASCII apostrophes only
    }
};

// The clipboard needs a GUI application, which the guiless main would not provide.
QTEST_MAIN(TstComposeParts)
#include "tst_compose_parts.moc"
