/*
 * Picks a drawing from a preset and its class, derives the frame's outer size from that drawing,
 * and scales a frame to the area at hand. The functions keep no state. The `FrameGeometry` methods
 * here look up the class with `DeviceClass::of`, so QML passes just the preset.
 */
#include "DeviceFrames.h"

#include <algorithm>

namespace DeviceFrames {

bool isLaptop(const DevicePreset &preset, DeviceClass::Kind cls)
{
    return cls == DeviceClass::Computer && preset.id == QLatin1String("laptop");
}

Drawing drawing(const DevicePreset &preset, DeviceClass::Kind cls)
{
    switch (cls) {
    case DeviceClass::Phone:
        return Drawing::Phone;
    case DeviceClass::Tablet:
        return Drawing::Tablet;
    case DeviceClass::Computer:
        // Leaves the switch, as the class alone does not tell a laptop from a monitor.
        break;
    }
    return isLaptop(preset, cls) ? Drawing::Laptop : Drawing::Monitor;
}

QSizeF frameSize(const DevicePreset &preset, DeviceClass::Kind cls)
{
    const double w = preset.width, h = preset.height;
    switch (drawing(preset, cls)) {
    case Drawing::Phone:
        // The margins are totals of both sides: a 375 × 667 screen gives 403 × 699.
        return {w + 28, h + 32};
    case Drawing::Tablet:
        return {w + 52, h + 52};
    case Drawing::Laptop:
        return {w + 88, h + 48};
    case Drawing::Monitor:
        break;
    }
    return {w + 32, h + 204};
}

double fitScale(QSizeF frame, QSizeF area)
{
    if (frame.width() <= 0 || frame.height() <= 0)
        return 0;
    // A 1472 × 1104 frame in a 736 × 1000 area gives min(1, 0.5, 0.91) = 0.5.
    const double s = std::min({1.0, area.width() / frame.width(), area.height() / frame.height()});
    // An area of negative size gives 0 rather than a mirrored drawing.
    return std::max(0.0, s);
}

QColor alu(double light, double dark, bool darkScheme)
{
    // Out-of-range levels end at black or white.
    const double level = std::clamp(darkScheme ? dark : light, 0.0, 1.0);
    return QColor::fromRgbF(float(level), float(level), float(level), 1.0f);
}

} // namespace DeviceFrames

QString FrameGeometry::drawing(const DevicePreset &preset) const
{
    switch (DeviceFrames::drawing(preset, DeviceClass::of(preset))) {
    case DeviceFrames::Drawing::Phone:
        return QStringLiteral("phone");
    case DeviceFrames::Drawing::Tablet:
        return QStringLiteral("tablet");
    case DeviceFrames::Drawing::Laptop:
        return QStringLiteral("laptop");
    case DeviceFrames::Drawing::Monitor:
        break;
    }
    return QStringLiteral("monitor");
}

QSizeF FrameGeometry::frameSize(const DevicePreset &preset) const
{
    return DeviceFrames::frameSize(preset, DeviceClass::of(preset));
}
