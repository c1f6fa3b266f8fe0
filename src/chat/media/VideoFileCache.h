// A video attachment fetched to a private cache file before it plays, so the
// platform player never opens the network itself: the server's key pins hold,
// no token is sent, and a timeline of many videos opens nothing until play is
// pressed. The file is named by the SHA-256 of the address, never by the
// server; one address is fetched once per run; the folder is emptied when the
// process first uses it.
#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class VideoFetchJob;

class VideoFileCache : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)
    // 0 to 1 while fetching; -1 when the size is not announced.
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(QUrl localFile READ localFile NOTIFY statusChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY statusChanged)

public:
    enum Status { Idle, Fetching, Ready, Failed };
    Q_ENUM(Status)

    // Bodies over 1 GiB are stopped.
    static constexpr qint64 kMaxBytes = 1024LL * 1024 * 1024;
    static constexpr int kIdleTimeoutMs = 20000;

    explicit VideoFileCache(QObject *parent = nullptr);
    ~VideoFileCache() override;

    QUrl source() const { return m_source; }
    void setSource(const QUrl &url);
    Status status() const { return m_status; }
    double progress() const { return m_progress; }
    QUrl localFile() const { return m_localFile; }
    QString errorText() const { return m_error; }

    // Starts the fetch (or takes the file fetched earlier in this run).
    Q_INVOKABLE void fetch();

    // "$XDG_CACHE_HOME/Velloran/video", made with mode 0700.
    static QString folder();
    // The cache file of an address: the folder and the hex SHA-256 of the URL.
    static QString fileFor(const QUrl &url);
    // Forgets what this run fetched and empties the folder.
    static void reset();
    // Test support: how many fetches went to the network, and a lower body limit.
    static int networkFetches();
    static void setMaxBytesForTesting(qint64 bytes);
    static qint64 maxBytes();

signals:
    void sourceChanged();
    void statusChanged();
    void progressChanged();

private:
    void attach(VideoFetchJob *job);
    void setStatus(Status s, const QUrl &file = {}, const QString &error = {});

    QUrl m_source;
    Status m_status = Idle;
    double m_progress = 0;
    QUrl m_localFile;
    QString m_error;
    QPointer<VideoFetchJob> m_job;
};

// One download streamed to its cache file; shared by every view of its address.
class VideoFetchJob : public QObject {
    Q_OBJECT
public:
    VideoFetchJob(const QUrl &url, QObject *parent = nullptr);
    void start();

signals:
    void progress(qint64 received, qint64 total);
    // `path` empty on failure, with the error text.
    void finished(const QString &path, const QString &error);

private:
    void fail(const QString &error);

    QUrl m_url;
    QString m_path;
    qint64 m_received = 0;
    QString m_error;
    bool m_done = false;
};
