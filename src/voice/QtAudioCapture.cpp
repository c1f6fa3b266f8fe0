/*
 * Passes the capture calls on to one audio input owned here. Only `inputFormat`, `installTap` and
 * `start` may create it through `input()`; the other calls act on an input that already exists and
 * otherwise do nothing, so stopping an unused capture loads no module.
 */
#include "QtAudioCapture.h"

#include "platform/AudioModule.h"

#include <QPointer>

QtAudioCapture::QtAudioCapture(QObject *parent) : AudioCapture(parent) {}

QtAudioCapture::~QtAudioCapture() = default;

AudioInput *QtAudioCapture::input()
{
    if (!m_tried) {
        // Set before the attempt, so a missing module is looked up once and stays a null input for
        // this object's life.
        m_tried = true;
        if (const AudioModuleApi *audio = AudioModule::api()) {
            QPointer<QtAudioCapture> self = this;
            m_input.reset(audio->newInput([self] {
                // Does nothing if the input reports a change after this object is gone.
                if (self)
                    emit self->configurationChanged();
            }));
        }
    }
    return m_input.get();
}

AudioFormat QtAudioCapture::inputFormat()
{
    AudioInput *in = input();
    return in ? in->inputFormat() : AudioFormat{};
}

void QtAudioCapture::installTap(int frames, AudioFormat format, Tap tap)
{
    if (AudioInput *in = input())
        in->installTap(frames, format, std::move(tap));
}

void QtAudioCapture::removeTap()
{
    if (m_input)
        m_input->removeTap();
}

std::optional<QString> QtAudioCapture::start()
{
    AudioInput *in = input();
    if (!in)
        return QStringLiteral("no input device");
    return in->start();
}

bool QtAudioCapture::isRunning() const
{
    return m_input && m_input->isRunning();
}

void QtAudioCapture::stop()
{
    if (m_input)
        m_input->stop();
}

void QtAudioCapture::drainAndStop()
{
    if (m_input)
        m_input->drainAndStop();
}

void QtAudioCapture::reset()
{
    if (m_input)
        m_input->reset();
}
