/*
 * Drives `failed` from two inputs: each setter ignores an equal value, otherwise stores it,
 * notifies and calls `restart`, which clears the failure and starts a new wait.
 */
#include "TranscriptWait.h"

#include "util/Timing.h"

TranscriptWait::TranscriptWait(QObject *parent) : QObject(parent) {}

void TranscriptWait::setTranscript(const QString &text)
{
    if (m_transcript == text)
        return;
    m_transcript = text;
    emit transcriptChanged();
    restart();
}

void TranscriptWait::setCreatedAt(const QDateTime &at)
{
    if (m_createdAt == at)
        return;
    m_createdAt = at;
    emit createdAtChanged();
    restart();
}

void TranscriptWait::setFailed(bool failed)
{
    if (m_failed == failed)
        return;
    m_failed = failed;
    emit failedChanged();
}

void TranscriptWait::restart()
{
    // Earlier timers are not cancelled; they find a newer run number and do nothing.
    const quint64 run = ++m_run;
    setFailed(false);
    if (!m_transcript.isEmpty() || !m_createdAt.isValid())
        return;
    Timing &timing = Timing::instance();
    // A message 12 s old waits 18000 ms more; one 40 s old gives -10000 and fails at once.
    const qint64 remaining = kWaitMs - (timing.nowMs() - m_createdAt.toMSecsSinceEpoch());
    auto done = [this, run] {
        if (run == m_run && m_transcript.isEmpty())
            setFailed(true);
    };
    if (remaining > 0)
        timing.singleShot(std::chrono::milliseconds(remaining), this, done);
    else
        done();
}
