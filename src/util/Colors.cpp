/*
 * Maps accents, efforts and designs to fixed colours and measures how well a text colour reads on
 * a background. The accent in force is one process-wide value, packed into 64 bits and unpacked at
 * each read, so a colour fetched earlier does not follow a later change. The legibility functions
 * build on each other: legibleOn() tries mixes, leastContrast() finds the worst background for
 * each, and contrastRatio() flattens the text onto that background and compares luminances.
 */
#include "util/Colors.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace {

QColor rgb(double r, double g, double b) { return QColor::fromRgbF(float(r), float(g), float(b)); }

// Written by the store on the main thread, read by views; kept atomic so a
// read from elsewhere never sees a torn value.
std::atomic<quint64> &accentStore()
{
    // Set up on first use, so a caller that runs before the store has set an accent gets blue.
    static std::atomic<quint64> value{quint64(accentColor(AppAccent::Blue).rgba64())};
    return value;
}

} // namespace

QColor accentColor(AppAccent accent)
{
    switch (accent.value) {
    case AppAccent::Blue: return rgb(0.20, 0.56, 0.93);
    case AppAccent::Pink: return rgb(0.91, 0.46, 0.62);
    case AppAccent::Mint: return rgb(0.30, 0.72, 0.60);
    case AppAccent::Lavender: return rgb(0.60, 0.53, 0.90);
    case AppAccent::Peach: return rgb(0.95, 0.58, 0.40);
    }
    return rgb(0.20, 0.56, 0.93);
}

QColor currentAccentColor() { return QColor::fromRgba64(QRgba64::fromRgba64(accentStore().load())); }

void setCurrentAccentColor(const QColor &color) { accentStore().store(quint64(color.rgba64())); }

namespace Color {
QColor korBlue() { return currentAccentColor(); }
QColor primaryLabel(ColorScheme scheme)
{
    return scheme == ColorScheme::Dark ? QColor::fromRgbF(1, 1, 1, 0.85f) : QColor::fromRgbF(0, 0, 0, 0.85f);
}
QColor bubbleIn(ColorScheme scheme)
{
    QColor c = primaryLabel(scheme);
    // Replaces the label's alpha and does not multiply it: 0.85 becomes 0.08, not 0.068.
    c.setAlphaF(0.08f);
    return c;
}
QColor greyBg() { return rgb(0.13, 0.13, 0.145); }
QColor greyChat() { return rgb(0.10, 0.10, 0.115); }
QColor lightChat() { return rgb(0.93, 0.94, 0.96); }
QColor green() { return rgb(0.20, 0.78, 0.35); }
} // namespace Color

QColor effortTint(Config::CCEffort effort)
{
    switch (effort) {
    case Config::CCEffort::low: return rgb(1.0, 0.95, 0.65);
    case Config::CCEffort::medium: return rgb(0.98, 0.8, 0.22);
    case Config::CCEffort::high: return rgb(1.0, 0.58, 0.18);
    case Config::CCEffort::xhigh: return rgb(1.0, 0.48, 0.44);
    case Config::CCEffort::max: return rgb(0.88, 0.18, 0.18);
    }
    // A value outside the enumeration gets the tint of medium.
    return rgb(0.98, 0.8, 0.22);
}

std::optional<ColorScheme> colorScheme(AppDesign design)
{
    switch (design.value) {
    case AppDesign::Classic: return std::nullopt;
    case AppDesign::Light: return ColorScheme::Light;
    case AppDesign::Grey: return ColorScheme::Dark;
    }
    return std::nullopt;
}

ColorScheme effectiveScheme(AppDesign design, ColorScheme system)
{
    // Only classic lets the system's scheme through; light on a dark system stays light.
    return colorScheme(design).value_or(system);
}

QColor panelColor(AppDesign design, ColorScheme scheme)
{
    switch (design.value) {
    case AppDesign::Classic: return scheme == ColorScheme::Dark ? QColor(Qt::black) : QColor(Qt::white);
    case AppDesign::Light: return QColor(Qt::white);
    case AppDesign::Grey: return Color::greyBg();
    }
    return QColor(Qt::white);
}

QColor appBackground(AppDesign design, ColorScheme scheme)
{
    switch (design.value) {
    case AppDesign::Classic: return scheme == ColorScheme::Dark ? QColor(Qt::black) : QColor(Qt::transparent);
    case AppDesign::Light: return QColor(Qt::transparent);
    case AppDesign::Grey: return Color::greyBg();
    }
    return QColor(Qt::transparent);
}

QColor chatBackground(AppDesign design, ColorScheme scheme)
{
    switch (design.value) {
    case AppDesign::Classic: return scheme == ColorScheme::Dark ? QColor(Qt::black) : Color::lightChat();
    case AppDesign::Light: return Color::lightChat();
    case AppDesign::Grey: return Color::greyChat();
    }
    return Color::lightChat();
}

double relativeLuminance(const QColor &color)
{
    const auto channel = [](float c) {
        // Undoes the gamma curve, since luminance adds up only in linear light: a channel of 0.5
        // counts as about 0.214. The weights below sum to 1, so white comes to 1 and black to 0.
        return c <= 0.03928f ? double(c) / 12.92 : std::pow((double(c) + 0.055) / 1.055, 2.4);
    };
    const QColor c = color.toRgb();
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

QColor composited(const QColor &over, const QColor &base)
{
    const QColor o = over.toRgb(), b = base.toRgb();
    // The base's own alpha is ignored and the result is opaque. Black at alpha 0.85 on white gives
    // 0 * 0.85 + 1 * 0.15 = 0.15 in each channel.
    const float a = o.alphaF();
    return QColor::fromRgbF(o.redF() * a + b.redF() * (1 - a), o.greenF() * a + b.greenF() * (1 - a),
                            o.blueF() * a + b.blueF() * (1 - a));
}

double contrastRatio(const QColor &text, const QColor &background)
{
    const double a = relativeLuminance(composited(text, background));
    const double b = relativeLuminance(background);
    // The lighter one goes on top, so swapping two opaque colours changes nothing. The 0.05 keeps
    // the divisor above zero and sets the upper end: white on black is 1.05 / 0.05 = 21.
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

double leastContrast(const QColor &text, const QList<QColor> &backgrounds)
{
    // The highest ratio there can be, so the first background replaces it or equals it; an empty
    // list returns 21.
    double least = 21;
    for (const QColor &bg : backgrounds)
        least = std::min(least, contrastRatio(text, bg));
    return least;
}

QColor legibleOn(const QColor &color, const QList<QColor> &backgrounds, double ratio)
{
    // In 8-bit channels, as QML holds colours (a binding reads back the same colour),
    // and measured so.
    const QColor start(color.rgb());
    // The empty list must leave here, as the average below divides by its size.
    if (backgrounds.isEmpty() || leastContrast(start, backgrounds) >= ratio)
        return start;
    double light = 0;
    for (const QColor &bg : backgrounds)
        light += relativeLuminance(bg);
    // Around this luminance black and white contrast about equally: at 0.18 black gives 0.23 /
    // 0.05 = 4.6 and white 1.05 / 0.23 = 4.57. Above it black has more room, below it white.
    const QColor toward = light / double(backgrounds.size()) > 0.18 ? QColor(Qt::black) : QColor(Qt::white);
    // Mixed in small steps, so the colour changes no more than it must.
    QColor mixed = start;
    // Each step mixes from the start colour, not from the last mix, so step 30 is 30 per cent of
    // the way. Step 100 is pure black or white and is returned even when it misses the ratio, as
    // with a ratio of 7 asked against black and white at once.
    for (int step = 1; step <= 100; ++step) {
        const QColor over = QColor::fromRgbF(toward.redF(), toward.greenF(), toward.blueF(), float(step) / 100);
        mixed = QColor(composited(over, start).rgb());
        if (leastContrast(mixed, backgrounds) >= ratio)
            break;
    }
    return mixed;
}
