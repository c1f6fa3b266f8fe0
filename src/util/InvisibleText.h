// Characters that change how a text reads without being seen themselves: the
// bidirectional controls (embeddings, overrides, isolates and marks), the
// zero-width characters and the tag characters. "evil\u202Etxt.exe" shows as
// "evilexe.txt"; a page can hide words for an agent between tag characters.
// Text that a page or a host hands on (to an agent, into a file name) goes
// without them, so it says what it shows.
#pragma once

#include <QString>

namespace InvisibleText {

// One of those characters (a zero-width joiner counts; `withoutHidden` keeps the
// ones that join emoji).
bool isHidden(char32_t c);

// `text` without them. A zero-width joiner between two pictographs stays: it
// only makes one emoji of a sequence (a family, a flag), shown as such.
QString withoutHidden(const QString &text);

} // namespace InvisibleText
