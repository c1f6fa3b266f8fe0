/*
 * Splits text into pieces by adding up the UTF-8 size of whole grapheme clusters, with sizes
 * computed straight from the UTF-16 units and no conversion.
 */
#include "util/TextChunks.h"

#include <QTextBoundaryFinder>

qsizetype utf8Size(QStringView text)
{
    qsizetype bytes = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x80)
            bytes += 1;
        else if (c < 0x800)
            bytes += 2;
        else if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(text[i + 1].unicode())) {
            // A surrogate pair is one code point of four bytes, so its low half is skipped here.
            bytes += 4;
            ++i;
        } else
            bytes += 3;
    }
    return bytes;
}

QStringList chunkUTF8(const QString &text, qsizetype maxBytes)
{
    QStringList pieces;
    if (text.isEmpty())
        return pieces;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype pieceStart = 0, pieceBytes = 0, clusterStart = 0;
    for (qsizetype end = finder.toNextBoundary(); end != -1; end = finder.toNextBoundary()) {
        if (end <= clusterStart)
            continue;
        const qsizetype size = utf8Size(QStringView(text).sliced(clusterStart, end - clusterStart));
        // The first test prevents an empty piece when one cluster alone exceeds the limit. With
        // maxBytes 5, "aé€b" holds 1 + 2 bytes, the 3 of "€" would make 6, so the pieces are "aé"
        // and "€b".
        if (pieceBytes > 0 && pieceBytes + size > maxBytes) {
            pieces << text.sliced(pieceStart, clusterStart - pieceStart);
            pieceStart = clusterStart;
            pieceBytes = 0;
        }
        pieceBytes += size;
        clusterStart = end;
    }
    if (clusterStart > pieceStart)
        pieces << text.sliced(pieceStart, clusterStart - pieceStart);
    return pieces;
}
