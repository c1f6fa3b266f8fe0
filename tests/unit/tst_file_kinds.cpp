// The host file browser's symbols and size labels: exact texts in every locale.
#include "FileKinds.h"

#include <QLocale>
#include <QTest>

#include <clocale>

// Pins the icon names, size labels and save label that FileKinds returns, as exact texts. Qt Test
// runs each private slot and calls a test once per row of the slot with the same name plus
// "_data". Every label must come out the same under a comma locale, so the expected decimals have
// a point.
class TstFileKinds : public QObject {
    Q_OBJECT
private slots:
    // Runs once before the tests and only logs; passing a null pointer to setlocale reads the
    // locale without changing it.
    void initTestCase()
    {
        // The run under LC_ALL=de_DE.UTF-8 must see a comma locale in Qt too.
        qInfo("locale: %s / %s", std::setlocale(LC_ALL, nullptr), qPrintable(QLocale().name()));
    }

    void sizeString_data()
    {
        // Each row streams its values in column order with the exact type, so the byte counts need
        // the qint64 cast.
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("label");
        QTest::newRow("zero") << qint64(0) << "0 B";
        QTest::newRow("negative") << qint64(-5) << "-5 B";
        QTest::newRow("below KB") << qint64(1023) << "1023 B";
        QTest::newRow("one KB") << qint64(1024) << "1.0 KB";
        QTest::newRow("1.25 ties to even") << qint64(1280) << "1.2 KB";
        QTest::newRow("1.5") << qint64(1536) << "1.5 KB";
        // 10189 / 1024 is 9.9502, still below ten, so it keeps one decimal even though it rounds
        // to 10.0.
        QTest::newRow("9.95 rounds up") << qint64(10189) << "10.0 KB";
        QTest::newRow("9.999 keeps a decimal") << qint64(10239) << "10.0 KB";
        QTest::newRow("ten") << qint64(10240) << "10 KB";
        QTest::newRow("10.5 ties to even") << qint64(10752) << "10 KB";
        QTest::newRow("11.5 ties to even") << qint64(11776) << "12 KB";
        // The unit is chosen before rounding: 1023.999 prints as 1024 KB, not 1.0 MB.
        QTest::newRow("1023.999 stays KB") << qint64(1048575) << "1024 KB";
        QTest::newRow("one MB") << qint64(1048576) << "1.0 MB";
        QTest::newRow("5 GB") << qint64(5368709120) << "5.0 GB";
        QTest::newRow("no unit above GB") << qint64(2199023255552) << "2048 GB";
    }
    void sizeString()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, label);
        QCOMPARE(FileKinds::sizeString(bytes), label);
    }

    void fileIcon_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("icon");
        const QString code = QStringLiteral("chevron.left.forwardslash.chevron.right");
        QTest::newRow("rust") << "main.rs" << code;
        QTest::newRow("upper-case tsx") << "App.TSX" << code;
        QTest::newRow("lock") << "Cargo.lock" << "doc.text.fill";
        QTest::newRow("json") << "package-lock.json" << "doc.text.fill";
        // A leading dot means a settings file only when no later dot gives an extension.
        QTest::newRow("dot file with extension") << ".eslintrc.json" << "doc.text.fill";
        QTest::newRow("no extension") << "README" << "doc";
        QTest::newRow("trailing dot") << "notes." << "doc";
        QTest::newRow("dot file") << ".env" << "gearshape";
        QTest::newRow("gitignore") << ".gitignore" << "gearshape";
        QTest::newRow("heic") << "photo.HEIC" << "photo";
        QTest::newRow("last extension decides") << "backup.tar.gz" << "archivebox";
        QTest::newRow("scss") << "x.scss" << "globe";
        QTest::newRow("markdown") << "README.md" << "doc.plaintext";
        QTest::newRow("pdf") << "a.pdf" << "doc.richtext";
        QTest::newRow("unknown") << "a.xyz" << "doc";
        // Guards against matching "t" as a part of a longer known extension such as tsx.
        QTest::newRow("whole extension only") << "a.t" << "doc";
    }
    void fileIcon()
    {
        QFETCH(QString, name);
        QFETCH(QString, icon);
        QCOMPARE(FileKinds::fileIcon(name), icon);
    }

    void saveLabel() { QCOMPARE(FileKinds::saveLabel(), QStringLiteral("Save\u2026")); }
};

QTEST_GUILESS_MAIN(TstFileKinds)
#include "tst_file_kinds.moc"
