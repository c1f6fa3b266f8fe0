// The shared utilities in one include: text lookup and system notes, the
// crash trail and report, and the text, time, image and colour helpers.
#pragma once

#include "util/CrashReporter.h"
#include "util/Localization.h"
#include "util/SystemNotes.h"

#include "util/Colors.h"
#include "util/Format.h"
#include "util/ImageShared.h"
#include "util/InlineMarkdown.h"
#include "util/Links.h"

#include <QColor>
#include <QList>
#include <QString>

// The six sender colours, in their fixed order.
const QList<QColor> &senderPalette();
// A stable colour per sender name (djb2 over the UTF-8 bytes, modulo 6).
QColor senderColor(const QString &name);
// Up to two initials: the first grapheme of the first two space-separated
// words, upper-cased; "?" when there is none.
QString avatarInitials(const QString &name);
// The device name the app reports to its servers: always "Mac" (servers rely on it).
QString clientDeviceName();
// "<version> (<build>)", "?" for an empty part.
QString clientAppVersion();
QString clientAppVersionFrom(const QString &version, const QString &build);
