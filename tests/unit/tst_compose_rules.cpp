// File-name rules of the compose area: path extensions, the picker's sorting,
// upload extensions, the file sheet's symbols and size texts.
#include "TestSupport.h"

#include "chat/compose/AttachmentRules.h"
#include "util/PathText.h"

#include <QTest>

using namespace AttachmentRules;

// Checks the name and size rules with Qt Test tables: a slot ending in _data fills rows, and the
// slot without that ending runs once per row, reading the columns back with QFETCH. The expected
// texts are written for the C locale, which initTestCase sets for the whole process. The locale is
// the one state the tests share, so a test that changes it has to put it back.
class TstComposeRules : public QObject {
    Q_OBJECT
private slots:
    // Runs once before the other slots. Without it "1.2 MB" would become "1,2 MB" on a machine
    // whose default locale uses a decimal comma.
    void initTestCase() { QLocale::setDefault(QLocale::c()); }

    // The extension is what follows the last dot of the last path component, with its case kept. A
    // dot that starts or ends that component gives no extension.
    void extension_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("ext");
        QTest::newRow("plain") << "notes.txt" << "txt";
        QTest::newRow("case kept") << "Report.PDF" << "PDF";
        QTest::newRow("last dot wins") << "archive.tar.gz" << "gz";
        QTest::newRow("none") << "Makefile" << "";
        QTest::newRow("trailing dot") << "name." << "";
        QTest::newRow("only a leading dot") << ".bashrc" << "";
        QTest::newRow("leading dot and another") << ".config.json" << "json";
        // Cutting at the last dot of the whole string would give "d/Makefile" here, so the folders
        // have to be split off first.
        QTest::newRow("dot in a folder only") << "/tmp/dir.d/Makefile" << "";
        QTest::newRow("full path") << "/home/ann/IMG_1.HEIC" << "HEIC";
        // The closing slash is ignored, which makes b.txt the last component instead of an empty
        // one.
        QTest::newRow("trailing slash") << "a/b.txt/" << "txt";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("only a dot") << "." << "";
        QTest::newRow("non-ascii") << "résumé.docx" << "docx";
    }
    void extension()
    {
        QFETCH(QString, name);
        QFETCH(QString, ext);
        QCOMPARE(pathExtension(name), ext);
    }

    // ext is filled for videos only. The kind travels as an int, which Qt Test can store and print
    // without registering the enum.
    void sorting_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("ext");
        const int video = int(PickKind::Video), image = int(PickKind::Image), file = int(PickKind::File);
        QTest::newRow("mp4") << "a.mp4" << video << "mp4";
        QTest::newRow("MOV upper") << "clip.MOV" << video << "mov";
        // The upload extension is not always the lower-cased one: M4V becomes mp4, while MOV stays
        // mov.
        QTest::newRow("m4v sent as mp4") << "clip.M4V" << video << "mp4";
        QTest::newRow("jpg upper") << "PHOTO.JPG" << image << "";
        for (const char *e : {"jpeg", "png", "heic", "gif"})
            QTest::newRow(e) << QStringLiteral("x.%1").arg(e) << image << "";
        QTest::newRow("avi is a file") << "movie.avi" << file << "";
        QTest::newRow("webp is a file") << "image.webp" << file << "";
        QTest::newRow("no extension") << "README" << file << "";
        // The name has only a leading dot, so it has no extension and does not count as an image.
        QTest::newRow("hidden png name") << ".png" << file << "";
    }
    void sorting()
    {
        QFETCH(QString, name);
        QFETCH(int, kind);
        QFETCH(QString, ext);
        const PickSort s = sortPicked(name);
        QCOMPARE(int(s.kind), kind);
        QCOMPARE(s.uploadExt, ext);
    }

    // Upload extensions are lower-cased, and an empty one becomes "bin", also when the name ends
    // in a dot.
    void uploadExtensions()
    {
        QCOMPARE(uploadExtension("Report.PDF"), "pdf");
        QCOMPARE(uploadExtension("Makefile"), "bin");
        QCOMPARE(uploadExtension("trailing."), "bin");
        QCOMPARE(uploadExtension("clip.mov"), "mov");
    }

    // Letter case does not matter for the symbol. A missing extension and an unlisted one both
    // give "doc".
    void icons_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("icon");
        QTest::newRow("pdf") << "Report.PDF" << "doc.richtext";
        QTest::newRow("gz archive") << "archive.tar.gz" << "doc.zipper";
        QTest::newRow("no extension") << "Makefile" << "doc";
        QTest::newRow("jpeg") << "photo.JPEG" << "photo";
        QTest::newRow("svg") << "design.svg" << "photo";
        QTest::newRow("mov is film here") << "clip.mov" << "film";
        QTest::newRow("code") << "main.rs" << "chevron.left.forwardslash.chevron.right";
        QTest::newRow("sound") << "a.m4a" << "waveform";
        QTest::newRow("text is plain doc") << "notes.txt" << "doc";
        QTest::newRow("rar is not listed here") << "a.rar" << "doc";
    }
    void icons()
    {
        QFETCH(QString, name);
        QFETCH(QString, icon);
        QCOMPARE(fileIcon(name), icon);
    }

    // Units are powers of 1000. KB is shown without decimals, MB with one and GB with two.
    void sizes_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << "0 bytes";
        QTest::newRow("one") << qint64(1) << "1 byte";
        QTest::newRow("ten") << qint64(10) << "10 bytes";
        QTest::newRow("999") << qint64(999) << "999 bytes";
        QTest::newRow("1000") << qint64(1000) << "1 KB";
        QTest::newRow("2000") << qint64(2000) << "2 KB";
        QTest::newRow("half rounds up") << qint64(1500) << "2 KB";
        // 999,600 bytes are 999.6 KB, which would round to "1000 KB", so the text moves up to MB:
        // 0.9996 gives "1.0 MB".
        QTest::newRow("just under a MB") << qint64(999'600) << "1.0 MB";
        QTest::newRow("1.2 MB") << qint64(1'200'000) << "1.2 MB";
        QTest::newRow("512 MB") << qint64(512'000'000) << "512.0 MB";
        QTest::newRow("1.2 GB") << qint64(1'200'000'000) << "1.20 GB";
        // 1,073,741,824 bytes divided by 1,000,000,000 is 1.0737, shown as 1.07.
        QTest::newRow("1 GiB") << qint64(1) * 1024 * 1024 * 1024 << "1.07 GB";
    }
    void sizes()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(sizeString(bytes), text);
    }

    // sizeString has to use the default locale in force when it is called, not one fixed at
    // start-up.
    void sizesFollowTheLocale()
    {
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        QCOMPARE(sizeString(1'200'000), "1,2 MB");
        QLocale::setDefault(QLocale::c());
    }
};

QTEST_GUILESS_MAIN(TstComposeRules)
#include "tst_compose_rules.moc"
