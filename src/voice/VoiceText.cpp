/*
 * Turns numbers into clock and rate texts and samples into a level; nothing is stored, so the
 * smoothed level comes in as an argument and leaves as the result.
 */
#include "VoiceText.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {
QString minutesSeconds(qint64 t)
{
    // 65 gives "1:05"; there are no hours, so 3600 gives "60:00".
    return QStringLiteral("%1:%2").arg(t / 60).arg(t % 60, 2, 10, QLatin1Char('0'));
}
} // namespace

QString VoiceText::formatDuration(double seconds)
{
    // Checked first, because converting NaN or infinity to an integer is undefined.
    if (!std::isfinite(seconds) || seconds < 0)
        return QStringLiteral("0:00");
    return minutesSeconds(qint64(std::round(seconds)));
}

QString VoiceText::overlayClock(double seconds)
{
    if (!std::isfinite(seconds) || seconds < 0)
        return QStringLiteral("0:00");
    return minutesSeconds(qint64(std::floor(seconds)));
}

QString VoiceText::sampleRateText(double rate)
{
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, rate);
    QString text = QString::fromLatin1(buf, int(res.ptr - buf));
    // 48000 becomes "48000.0"; infinity and NaN keep their bare names.
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')) && std::isfinite(rate))
        text += QStringLiteral(".0");
    return text;
}

float VoiceText::bufferLevel(const float *interleaved, int frames, int channels)
{
    if (!interleaved || frames <= 0 || channels <= 0)
        return 0.f;
    float sum = 0.f;
    for (int i = 0; i < frames; ++i) {
        const float s = interleaved[size_t(i) * size_t(channels)];
        sum += s * s;
    }
    const float rms = std::sqrt(sum / float(frames));
    // The floor keeps silence from reaching log10(0). An RMS of 0.1 is -20 dB, so the level is
    // 35/55, about 0.64.
    const float db = 20.f * std::log10(std::max(rms, 0.0000001f));
    return std::min(std::max((db + 55.f) / 55.f, 0.f), 1.f);
}

float VoiceText::smoothLevel(float smoothed, float value)
{
    if (value > smoothed)
        return value;
    // Silence after 1 gives 0.8, 0.64, 0.512.
    return 0.8f * smoothed + 0.2f * value;
}
