// The wait of a voice message for its transcript: `failed` turns true once the
// message is 30 s old with no transcript. Restarts whenever the transcript or
// the creation time changes; an empty transcript counts as none.
#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class TranscriptWait : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString transcript READ transcript WRITE setTranscript NOTIFY transcriptChanged)
    Q_PROPERTY(QDateTime createdAt READ createdAt WRITE setCreatedAt NOTIFY createdAtChanged)
    Q_PROPERTY(bool failed READ failed NOTIFY failedChanged)

public:
    static constexpr qint64 kWaitMs = 30'000;

    explicit TranscriptWait(QObject *parent = nullptr);

    QString transcript() const { return m_transcript; }
    void setTranscript(const QString &text);
    QDateTime createdAt() const { return m_createdAt; }
    void setCreatedAt(const QDateTime &at);
    bool failed() const { return m_failed; }

signals:
    void transcriptChanged();
    void createdAtChanged();
    void failedChanged();

private:
    void restart();
    void setFailed(bool failed);

    QString m_transcript;
    QDateTime m_createdAt;
    bool m_failed = false;
    quint64 m_run = 0;
};
