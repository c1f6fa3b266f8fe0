// Small pure helpers of voice messages: clock texts, the sample-rate text of
// the breadcrumbs and the input level scale. Also a QML singleton.
#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class VoiceText : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    // "m:ss", rounded half away from zero; "0:00" for a negative or undefined value.
    Q_INVOKABLE static QString formatDuration(double seconds);
    // The overlay's clock: "m:ss" of the whole seconds (the fraction dropped).
    Q_INVOKABLE static QString overlayClock(double seconds);
    // The shortest round-trip text, with ".0" when it has no "." or "e".
    static QString sampleRateText(double rate);
    // A buffer's level in 0...1: the first channel's RMS in dBFS, -55 dB → 0, 0 dB → 1.
    static float bufferLevel(const float *interleaved, int frames, int channels);
    // The smoothing of the level hand-over: instant rise, gradual fall.
    static float smoothLevel(float smoothed, float value);
};
