// The device drawn around the previewed page: outer sizes, the fit into the
// preview area and the greys of the computer frames.
#pragma once

#include "DevicePresets.h"

#include <QColor>
#include <QObject>
#include <QSizeF>
#include <QtQml/qqmlregistration.h>

namespace DeviceFrames {

enum class Drawing { Phone, Tablet, Laptop, Monitor };

// A computer preset whose id is "laptop".
bool isLaptop(const DevicePreset &preset, DeviceClass::Kind cls);
Drawing drawing(const DevicePreset &preset, DeviceClass::Kind cls);
// The outer size of the drawn device around a w × h screen.
QSizeF frameSize(const DevicePreset &preset, DeviceClass::Kind cls);
// min(1, A/F, B/G): shrinks to fit both ways, never enlarges; 0 for an empty area.
double fitScale(QSizeF frame, QSizeF area);
// An opaque grey of white level `light` in the light scheme, `dark` in the dark one.
QColor alu(double light, double dark, bool darkScheme);

} // namespace DeviceFrames

// The same for QML; classes by raw value.
class FrameGeometry : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    // "phone", "tablet", "laptop" or "monitor".
    Q_INVOKABLE QString drawing(const DevicePreset &preset) const;
    Q_INVOKABLE QSizeF frameSize(const DevicePreset &preset) const;
    Q_INVOKABLE double fitScale(QSizeF frame, QSizeF area) const { return DeviceFrames::fitScale(frame, area); }
    Q_INVOKABLE QColor alu(double light, double dark, bool darkScheme) const
    {
        return DeviceFrames::alu(light, dark, darkScheme);
    }
};
