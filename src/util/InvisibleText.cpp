#include "util/InvisibleText.h"

#include <QList>

#include <unicode/uchar.h>

namespace InvisibleText {

namespace {

constexpr char32_t kZeroWidthJoiner = 0x200D;

bool pictograph(char32_t c)
{
    return u_hasBinaryProperty(UChar32(c), UCHAR_EXTENDED_PICTOGRAPHIC);
}

// What may stand before a joiner inside an emoji: a pictograph, a skin tone or
// the emoji presentation selector.
bool emojiPart(char32_t c)
{
    return pictograph(c) || u_hasBinaryProperty(UChar32(c), UCHAR_EMOJI_MODIFIER) || c == 0xFE0F;
}

} // namespace

bool isHidden(char32_t c)
{
    return u_hasBinaryProperty(UChar32(c), UCHAR_BIDI_CONTROL)  // U+061C, U+200E-200F, U+202A-202E, U+2066-2069
        || (c >= 0x200B && c <= 0x200D)                          // zero-width space, non-joiner, joiner
        || (c >= 0x2060 && c <= 0x2064)                          // word joiner, invisible operators
        || c == 0xFEFF                                           // zero-width no-break space
        || (c >= 0xE0000 && c <= 0xE007F);                       // tags
}

QString withoutHidden(const QString &text)
{
    const QList<uint> points = text.toUcs4();
    QString out;
    out.reserve(text.size());
    char32_t previous = 0;  // the last character kept
    for (qsizetype i = 0; i < points.size(); ++i) {
        const char32_t c = points.at(i);
        if (isHidden(c)) {
            const bool joinsEmoji = c == kZeroWidthJoiner && emojiPart(previous) && i + 1 < points.size()
                && pictograph(points.at(i + 1));
            if (!joinsEmoji)
                continue;
        }
        if (QChar::requiresSurrogates(c)) {
            out += QChar(QChar::highSurrogate(c));
            out += QChar(QChar::lowSurrogate(c));
        } else {
            out += QChar(char16_t(c));
        }
        previous = c;
    }
    return out;
}

} // namespace InvisibleText
