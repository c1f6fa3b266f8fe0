// The colours of the look: accents, the designs' fixed colours and the two
// background rules, the panel colour, and the layout constants of the
// conversation screen.
#pragma once

#include "models/AppLook.h"
#include "models/Config.h"

#include <QColor>
#include <QList>

#include <optional>

enum class ColorScheme { Light, Dark };

// The accent's own colour.
QColor accentColor(AppAccent accent);

// The accent colour in force (blue's until the store sets it). Main thread.
QColor currentAccentColor();
void setCurrentAccentColor(const QColor &color);

namespace Color {
// The colour of mentions: the current accent colour at the moment of reading.
QColor korBlue();
// Our palette's primary label colour for a scheme.
QColor primaryLabel(ColorScheme scheme);
// The primary label colour at opacity 0.08.
QColor bubbleIn(ColorScheme scheme);
QColor greyBg();
QColor greyChat();
QColor lightChat();
// The platform's standard green of presence dots.
QColor green();
} // namespace Color

// The model badge's tint for an effort, pale yellow (low) to red (max).
QColor effortTint(Config::CCEffort effort);

// The scheme a design forces; none for classic (the window follows the system).
std::optional<ColorScheme> colorScheme(AppDesign design);
// The scheme in force for a design, given the system's.
ColorScheme effectiveScheme(AppDesign design, ColorScheme system);

// Panel colour of the conversation list column and the tab bar.
QColor panelColor(AppDesign design, ColorScheme scheme);
// The app background and the conversation-area background (transparent = clear).
QColor appBackground(AppDesign design, ColorScheme scheme);
QColor chatBackground(AppDesign design, ColorScheme scheme);

// Legibility, as the web's accessibility guidelines measure it: the relative
// luminance of an opaque colour, `over` laid on an opaque `base`, and the contrast
// ratio of a text colour (laid on the background when translucent) and an opaque
// background, from 1 to 21.
double relativeLuminance(const QColor &color);
QColor composited(const QColor &over, const QColor &base);
double contrastRatio(const QColor &text, const QColor &background);
// The least contrast `text` has against any of `backgrounds`.
double leastContrast(const QColor &text, const QList<QColor> &backgrounds);
// `color` (opaque) moved toward black on light backgrounds, toward white on dark
// ones, just far enough to reach `ratio` against every one of `backgrounds`; itself
// when it reaches it already. Status and accent colours keep their hue as text.
QColor legibleOn(const QColor &color, const QList<QColor> &backgrounds, double ratio = 4.5);

// Paddings of the timeline and the compose bar, and list row insets, in points.
namespace Layout {
inline constexpr double chatHPad = 18;
inline constexpr double chatVPad = 8;
inline constexpr double composePad = 8;
inline constexpr double composeIconGap = 10;
inline constexpr double rowInsetTop = 4;
inline constexpr double rowInsetLeading = 16;
inline constexpr double rowInsetBottom = 4;
inline constexpr double rowInsetTrailing = 16;
} // namespace Layout
