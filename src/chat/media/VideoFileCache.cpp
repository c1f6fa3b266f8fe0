/*
 * Downloads videos into a private cache folder so that they can be played from local files. Each
 * VideoFileCache follows one source, while a process-wide record maps addresses to finished files
 * and running jobs, so several views of the same video share one download. fetch() answers from a
 * finished file, joins a running job or starts a new one. The job streams the reply into a save
 * file under a size limit, enters the result in the shared record and then signals its listeners,
 * which turn that into Ready or Failed.
 */
#include "VideoFileCache.h"

#include "api/NetSession.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

// The state common to all cache objects and jobs. It has no lock, so it must be used from one
// thread only.
struct Shared {
    QHash<QUrl, QString> done;                 // address -> finished cache file
    // The weak pointer reads as null once a job is destroyed, and fetch() then starts a new one.
    QHash<QUrl, QPointer<VideoFetchJob>> running;
    int networkFetches = 0;
    bool emptied = false;
    qint64 maxBytes = VideoFileCache::kMaxBytes;
};

Shared &shared()
{
    static Shared s;
    return s;
}

QNetworkAccessManager *videoNetwork()
{
    // The application owns the manager. The weak pointer notices when it is gone, so that a later
    // call creates a new one instead of using a dangling pointer.
    static QPointer<QNetworkAccessManager> manager;
    if (!manager)
        manager = new QNetworkAccessManager(QCoreApplication::instance());
    return manager;
}

void emptyFolder(const QString &path)
{
    QDir dir(path);
    // Hidden and system entries are named explicitly because a plain listing of files leaves them
    // out. Subfolders are not touched.
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System))
        dir.remove(name);
}

constexpr qint64 kReadBuffer = 1024 * 1024;

QString frameText(const char *text)
{
    // The frame's texts come from a lookup context without translations.
    return QCoreApplication::translate("VideoAttachment", text);
}

} // namespace

VideoFileCache::VideoFileCache(QObject *parent) : QObject(parent) {}

VideoFileCache::~VideoFileCache() = default;

QString VideoFileCache::folder()
{
    const QString path = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
        + QStringLiteral("/Velloran/video");
    QDir().mkpath(path);
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    Shared &s = shared();
    // The folder is emptied on the first call only. Doing it on later calls would delete the
    // videos that this run has already fetched.
    if (!s.emptied) {
        // Files of an earlier run are never reused.
        s.emptied = true;
        emptyFolder(path);
    }
    return path;
}

QString VideoFileCache::fileFor(const QUrl &url)
{
    // The hash turns an address of any length into 64 hex digits, a valid file name that is the
    // same for the same address.
    const QByteArray hash = QCryptographicHash::hash(url.toEncoded(), QCryptographicHash::Sha256).toHex();
    return folder() + u'/' + QString::fromLatin1(hash);
}

void VideoFileCache::reset()
{
    Shared &s = shared();
    s.done.clear();
    s.networkFetches = 0;
    // folder() empties the files only while this flag is false, so it must be cleared before the
    // call below.
    s.emptied = false;
    folder();
}

int VideoFileCache::networkFetches()
{
    return shared().networkFetches;
}

void VideoFileCache::setMaxBytesForTesting(qint64 bytes)
{
    shared().maxBytes = bytes;
}

qint64 VideoFileCache::maxBytes()
{
    return shared().maxBytes;
}

void VideoFileCache::setSource(const QUrl &url)
{
    if (m_source == url)
        return;
    m_source = url;
    // The job is only let go, not aborted: other views may be waiting for it, and its file is
    // still recorded for a later fetch. Without the disconnect, its result would be reported for
    // the new source.
    if (m_job)
        disconnect(m_job, nullptr, this, nullptr);
    m_job = nullptr;
    m_progress = 0;
    setStatus(Idle);
    emit sourceChanged();
}

void VideoFileCache::fetch()
{
    if (m_status == Fetching || !m_source.isValid())
        return;
    Shared &s = shared();
    const auto done = s.done.constFind(m_source);
    // The record alone is not enough, since the file may have been deleted from the cache folder
    // in the meantime; in that case it is downloaded again.
    if (done != s.done.constEnd() && QFile::exists(*done)) {
        setStatus(Ready, QUrl::fromLocalFile(*done));
        return;
    }
    VideoFetchJob *job = s.running.value(m_source);
    const bool fresh = !job;
    if (fresh) {
        job = new VideoFetchJob(m_source, QCoreApplication::instance());
        s.running.insert(m_source, job);
        ++s.networkFetches;
    }
    // Listening and the Fetching status must come before start(), which can fail at once when the
    // file does not open. Attached later, this object would miss the signal and wait forever; with
    // the status set later, Fetching would overwrite Failed.
    attach(job);
    m_progress = 0;
    emit progressChanged();
    setStatus(Fetching);
    if (fresh)
        job->start();
}

void VideoFileCache::attach(VideoFetchJob *job)
{
    m_job = job;
    connect(job, &VideoFetchJob::progress, this, [this](qint64 received, qint64 total) {
        // When the server gives no length, the total is not positive and the progress is -1.
        // Otherwise it is a fraction, such as 0.25 for 25 of 100 bytes.
        m_progress = total > 0 ? double(received) / double(total) : -1;
        emit progressChanged();
    });
    connect(job, &VideoFetchJob::finished, this, [this](const QString &path, const QString &error) {
        // The job deletes itself after this signal, so it is forgotten here. An empty path is how
        // a job reports failure.
        m_job = nullptr;
        if (path.isEmpty())
            setStatus(Failed, {}, error);
        else
            setStatus(Ready, QUrl::fromLocalFile(path));
    });
}

void VideoFileCache::setStatus(Status s, const QUrl &file, const QString &error)
{
    if (m_status == s && m_localFile == file && m_error == error)
        return;
    m_status = s;
    m_localFile = file;
    m_error = error;
    emit statusChanged();
}

VideoFetchJob::VideoFetchJob(const QUrl &url, QObject *parent) : QObject(parent), m_url(url) {}

void VideoFetchJob::start()
{
    m_path = VideoFileCache::fileFor(m_url);
    // QSaveFile writes to a temporary file and gives it the final name only on commit, so a broken
    // download never appears under the cache name. The handlers below share ownership, which keeps
    // the file alive after start() returns.
    auto file = std::make_shared<QSaveFile>(m_path);
    if (!file->open(QIODevice::WriteOnly)) {
        fail(file->errorString());
        return;
    }
    QNetworkRequest request(m_url);
    // No Authorization header: media are served without a token. Redirects
    // only where they stay as safe, and the pins are checked in the handshake.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(VideoFileCache::kIdleTimeoutMs);
    // A fresh connection for every fetch: the key pin is checked on each one,
    // never skipped by reusing a connection opened under an older key.
    request.setRawHeader("Connection", "close");
    NetSession::preparePinned(request);
    QNetworkReply *reply = videoNetwork()->get(request);
    NetSession::guard(reply);
    // Bounded buffering: the network waits for the file instead of the body
    // piling up in memory.
    reply->setReadBufferSize(kReadBuffer);

    // Aborts leave the reply's own signal handlers first (Qt reports an
    // abort from inside them twice). By then the reply may have failed on its
    // own (a 404 sets its error before it finishes): it is left to finish.
    const auto stop = [reply](const QString &why, QString &error) {
        // The first reason wins; later problems are often just consequences of the stop.
        if (!error.isEmpty())
            return;
        error = why;
        QMetaObject::invokeMethod(reply, [reply] {
            if (!reply->isFinished() && reply->error() == QNetworkReply::NoError)
                reply->abort();
        }, Qt::QueuedConnection);
    };
    // Refuses a reply as soon as its headers show a bad status or too great a length, before the
    // body is fetched. A missing length reads as 0 and passes, which is why the bytes are also
    // counted as they arrive.
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply, stop] {
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (status.isValid() && (status.toInt() < 200 || status.toInt() > 299))
            stop(QStringLiteral("HTTP %1").arg(status.toInt()), m_error);
        else if (reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > VideoFileCache::maxBytes())
            stop(frameText("This video is too large to play here (over 1 GB)"), m_error);
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply, file, stop] {
        // The data is taken out before the error check, so that after a stop it is dropped instead
        // of staying in the limited read buffer.
        const QByteArray chunk = reply->readAll();
        if (!m_error.isEmpty())
            return;
        m_received += chunk.size();
        if (m_received > VideoFileCache::maxBytes())
            stop(frameText("This video is too large to play here (over 1 GB)"), m_error);
        else if (file->write(chunk) != chunk.size())
            stop(file->errorString(), m_error);
    });
    connect(reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
        emit progress(received, total);
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, file] {
        reply->deleteLater();
        // A reason set by an earlier stop is kept, since the reply itself would only report that
        // it was cancelled.
        if (m_error.isEmpty() && reply->error() != QNetworkReply::NoError)
            m_error = reply->errorString();
        if (m_error.isEmpty()) {
            // A reply without an HTTP status gives 0 here and counts as a failure.
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            if (status < 200 || status > 299)
                m_error = QStringLiteral("HTTP %1").arg(status);
        }
        if (m_error.isEmpty()) {
            // Whatever is still buffered at the end belongs to the video and counts toward the
            // limit like every other chunk.
            const QByteArray rest = reply->readAll();
            m_received += rest.size();
            if (m_received > VideoFileCache::maxBytes())
                m_error = frameText("This video is too large to play here (over 1 GB)");
            else
                file->write(rest);
        }
        if (m_error.isEmpty()) {
            // The commit can still fail, for example on a full disk, so the error is tested once
            // more afterwards.
            if (!file->commit())
                m_error = file->errorString();
        } else {
            file->cancelWriting();
        }
        if (!m_error.isEmpty()) {
            fail(m_error);
            return;
        }
        // The records are updated before the signal, so a listener that calls fetch() from its
        // handler finds the finished file and not this job.
        Shared &s = shared();
        s.running.remove(m_url);
        s.done.insert(m_url, m_path);
        m_done = true;
        emit finished(m_path, {});
        // Deletion is deferred because this code still runs inside one of the job's own handlers.
        deleteLater();
    });
}

void VideoFetchJob::fail(const QString &error)
{
    // The job leaves the record before it signals, so that a retry from a listener starts a new
    // download instead of joining this dead one.
    shared().running.remove(m_url);
    m_done = true;
    emit finished({}, error);
    deleteLater();
}
