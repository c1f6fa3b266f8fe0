// A take writer for tests: creates the file (empty, 0600), can fail its
// creation, and records what it was given in a log the test keeps.
#pragma once

#include "VoiceFolder.h"
#include "platform/AacFileWriter.h"

#include <QStringList>

#include <memory>
#include <mutex>

// Shared by the test and every writer of one factory, so the counts are totals over those writers.
// Writers change it under the mutex; a test reading it while a writer may run on another thread
// needs the lock too.
struct FakeWriterLog {
    std::mutex mutex;
    std::optional<QString> createError;
    QStringList created;
    int buffers = 0;
    int convertedBuffers = 0;
    int finished = 0;
};

class FakeAacWriter : public AacFileWriter {
public:
    explicit FakeAacWriter(std::shared_ptr<FakeWriterLog> log) : m_log(std::move(log)) {}

    static AacWriterFactory factory(const std::shared_ptr<FakeWriterLog> &log)
    {
        // The lambda holds its own reference, so the log lives as long as the factory or any
        // writer.
        return [log] { return std::make_unique<FakeAacWriter>(log); };
    }

    std::optional<QString> create(const QString &path, AudioFormat format) override
    {
        std::lock_guard lock(m_log->mutex);
        // Checked before the disk is touched, so a scripted failure leaves no file and no entry in
        // created. Even an empty text counts as a failure once set.
        if (m_log->createError)
            return m_log->createError;
        if (!VoiceFolder::createPrivateFile(path))
            return QStringLiteral("cannot create");
        m_format = format;
        m_log->created << path;
        return std::nullopt;
    }
    AudioFormat format() const override { return m_format; }
    bool write(const AudioBuffer &buffer) override
    {
        std::lock_guard lock(m_log->mutex);
        ++m_log->buffers;
        // Nothing is converted: with a 48000 Hz mono format, a 44100 Hz buffer raises both
        // counters.
        if (!(buffer.format() == m_format))
            ++m_log->convertedBuffers;
        return true;
    }
    void finish() override
    {
        std::lock_guard lock(m_log->mutex);
        ++m_log->finished;
    }

private:
    std::shared_ptr<FakeWriterLog> m_log;
    AudioFormat m_format;
};
