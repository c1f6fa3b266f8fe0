// Cutting texts into pieces of bounded UTF-8 size without splitting a
// user-perceived character.
#include "util/TextChunks.h"

#include <QTest>

namespace {
// The UTF-8 sizes of the pieces.
QList<qsizetype> sizes(const QStringList &pieces)
{
    // Sizes are counted in UTF-8 bytes, since QString::size would count UTF-16 units: a flag is 4
    // units but 8 bytes.
    QList<qsizetype> out;
    for (const QString &p : pieces)
        out << p.toUtf8().size();
    return out;
}
} // namespace

// Feeds texts and byte limits to chunkUTF8 and checks where the cuts fall. Pieces are filled up to
// the limit, and a cut may fall only between user-perceived characters, so one character larger
// than the limit becomes an oversized piece of its own. Joining the pieces must give back the
// input, which catches lost or repeated text. Fixed rows cover single cases, and mixedText sweeps
// many limits over one text.
class TstTextChunks : public QObject {
    Q_OBJECT
private slots:
    void pieces_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qsizetype>("maxBytes");
        QTest::addColumn<QStringList>("expected");

        // Sizes in bytes: the flag is 2 x 4 = 8, the family 3 x 4 plus two joiners of 3 = 18, the
        // thumb 4 + 4 = 8, and the marked e 1 + 2 + 2 = 5.
        const QString flag = QStringLiteral("🇫🇷");
        const QString family = QStringLiteral("👨‍👩‍👧");
        const QString thumb = QStringLiteral("👍🏽");
        const QString marks = QStringLiteral("e\u0301\u0323"); // e, acute, dot below
        // Empty text gives no pieces at all, not one empty piece.
        QTest::newRow("empty") << QString() << qsizetype(10) << QStringList();
        QTest::newRow("fits") << QStringLiteral("abc") << qsizetype(3) << QStringList{"abc"};
        QTest::newRow("ascii split") << QStringLiteral("abcde") << qsizetype(2) << QStringList{"ab", "cd", "e"};
        QTest::newRow("flag not split") << (QStringLiteral("aaa") + flag) << qsizetype(8)
                                        << QStringList{"aaa", flag};
        // Twelve bytes would reach the middle of the second flag, so the cut moves back to 8.
        QTest::newRow("two flags") << (flag + flag) << qsizetype(12) << QStringList{flag, flag};
        // "ab" plus the family is 20 bytes, one too many, while the family plus "c" is exactly 19
        // and stays together.
        QTest::newRow("zwj family") << (QStringLiteral("ab") + family + QStringLiteral("c")) << qsizetype(19)
                                    << QStringList{"ab", family + "c"};
        // "a" and the bare thumb would fill the 5 bytes exactly, but that would strip the skin
        // tone. The whole thumb, 8 bytes, stands alone above the limit.
        QTest::newRow("skin tone") << (QStringLiteral("a") + thumb) << qsizetype(5) << QStringList{"a", thumb};
        QTest::newRow("combining marks") << (QStringLiteral("ab") + marks) << qsizetype(4)
                                         << QStringList{"ab", marks};
        // "a" and the carriage return would fit in 2 bytes, but CR LF counts as one character and
        // moves on as a whole.
        QTest::newRow("cr lf kept together") << QStringLiteral("a\r\nb") << qsizetype(2)
                                             << QStringList{"a", "\r\n", "b"};
        QTest::newRow("cluster larger than max") << (QStringLiteral("a") + family + QStringLiteral("b"))
                                                 << qsizetype(4) << QStringList{"a", family, "b"};
        QTest::newRow("accented exact fit") << QStringLiteral("éé") << qsizetype(4) << QStringList{"éé"};
        // Each character takes 3 bytes, so two make 6 and a third would make 9, above 7.
        QTest::newRow("cjk") << QStringLiteral("日本語") << qsizetype(7) << QStringList{"日本", "語"};
    }
    void pieces()
    {
        QFETCH(QString, text);
        QFETCH(qsizetype, maxBytes);
        QFETCH(QStringList, expected);
        const QStringList got = chunkUTF8(text, maxBytes);
        QCOMPARE(got, expected);
        QCOMPARE(got.join(QString()), text);
    }

    // The sizes the host write relies on, at its 28000-byte bound.
    void hostBound_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<qsizetype>>("expected");
        // 27999 + 8 would be 28007, so the flag moves on whole and the first piece stays one byte
        // short of the bound.
        QTest::newRow("27999 a + flag") << (QString(27999, u'a') + QStringLiteral("🇫🇷"))
                                        << QList<qsizetype>{27999, 8};
        QTest::newRow("28001 a") << QString(28001, u'a') << QList<qsizetype>{28000, 1};
        QTest::newRow("27990 a + family") << (QString(27990, u'a') + QStringLiteral("👨‍👩‍👧"))
                                          << QList<qsizetype>{27990, 18};
        QTest::newRow("60000 a") << QString(60000, u'a') << QList<qsizetype>{28000, 28000, 4000};
        QTest::newRow("28000 a") << QString(28000, u'a') << QList<qsizetype>{28000};
    }
    void hostBound()
    {
        QFETCH(QString, text);
        QFETCH(QList<qsizetype>, expected);
        const QStringList got = chunkUTF8(text, 28000);
        QCOMPARE(sizes(got), expected);
        QCOMPARE(got.join(QString()), text);
    }

    // Mixed text at many bounds: no piece past the bound unless it is one
    // character, every piece valid UTF-8 on its own, the text back when joined.
    void mixedText()
    {
        const QString text = QStringLiteral("Zoë 日本 👨‍👩‍👧 🇫🇷\r\nabc e\u0301 👍🏽!").repeated(7);
        // The limits run from below the size of one character to well above the largest, the
        // 18-byte family, so both oversized and packed pieces occur.
        for (qsizetype max = 1; max <= 40; ++max) {
            const QStringList got = chunkUTF8(text, max);
            QCOMPARE(got.join(QString()), text);
            for (const QString &piece : got) {
                // Joining cannot reveal an empty piece, so it is checked separately.
                QVERIFY(!piece.isEmpty());
                // A cut inside a surrogate pair would leave half a pair, which does not survive
                // conversion to UTF-8 and back.
                QCOMPARE(QString::fromUtf8(piece.toUtf8()), piece);
                // At a limit of 1 the text is cut at each permitted place, so getting a single
                // piece back proves that it cannot be divided further.
                if (piece.toUtf8().size() > max)
                    QCOMPARE(chunkUTF8(piece, 1).size(), 1); // a single character
            }
        }
    }

    void utf8Sizes()
    {
        QCOMPARE(utf8Size(u"a"), 1);
        QCOMPARE(utf8Size(u"é"), 2);
        QCOMPARE(utf8Size(u"日"), 3);
        QCOMPARE(utf8Size(u"🇫🇷"), 8);
        // Half a surrogate pair has no valid UTF-8 form; it counts as 3 bytes, the size of the
        // replacement character U+FFFD.
        const QString lone(QChar(0xD800));
        QCOMPARE(utf8Size(lone), 3);
    }
};

QTEST_GUILESS_MAIN(TstTextChunks)
#include "tst_text_chunks.moc"
