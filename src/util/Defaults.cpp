#include "Defaults.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QPointer>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

#include "util/Timing.h"

#include <atomic>
#include <csignal>
#include <optional>
#include <fcntl.h>
#include <unistd.h>

namespace {

QMutex &stateLock()
{
    static QMutex m;
    return m;
}
QString &customPath()
{
    static QString p;
    return p;
}
bool logEnabled = false;
QStringList &writeLogList()
{
    static QStringList l;
    return l;
}

void logWrite(const QString &key)
{
    QMutexLocker lock(&stateLock());
    if (logEnabled)
        writeLogList().append(key);
}

bool readDataStream(QIODevice &device, QSettings::SettingsMap &map)
{
    QDataStream in(&device);
    in.setVersion(QDataStream::Qt_6_4);
    in >> map;
    return in.status() == QDataStream::Ok;
}

bool writeDataStream(QIODevice &device, const QSettings::SettingsMap &map)
{
    QDataStream out(&device);
    out.setVersion(QDataStream::Qt_6_4);
    out << map;
    return out.status() == QDataStream::Ok;
}

// QSettings syncs itself at the end of every turn that changed it; here the
// owner decides when the file is written, so that request is dropped.
class QuietSettings : public QSettings {
public:
    using QSettings::QSettings;

protected:
    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::UpdateRequest)
            return true;
        return QSettings::event(e);
    }
};

// Writes not yet on disk (any instance), and the count of file replacements.
std::atomic_bool unsynced{false};
std::atomic<quint64> replacements{0};
// When the standard instance last replaced the file (Timing's clock), or none.
std::optional<qint64> lastReplacementMs;
constexpr qint64 kSyncPeriodMs = 1000;

QSettings::Format typedFormat()
{
    static const QSettings::Format format =
        QSettings::registerFormat(QStringLiteral("vdat"), readDataStream, writeDataStream, Qt::CaseSensitive);
    return format;
}

} // namespace

QString Defaults::filePath()
{
    QMutexLocker lock(&stateLock());
    if (!customPath().isEmpty())
        return customPath();
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QStringLiteral("/Velloran/settings.vdat");
}

void Defaults::setFilePath(const QString &path)
{
    QMutexLocker lock(&stateLock());
    customPath() = path;
}

Defaults::Defaults()
{
    const QString path = filePath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    m_settings = std::make_unique<QuietSettings>(path, typedFormat());
}

Defaults::~Defaults()
{
    flush();
}

namespace {
std::unique_ptr<Defaults> &standardInstance()
{
    static std::unique_ptr<Defaults> instance;
    return instance;
}
} // namespace

Defaults &Defaults::standard()
{
    // Main thread only. One per settings file: tests that move the file get a fresh instance.
    auto &instance = standardInstance();
    if (!instance || instance->m_settings->fileName() != filePath()) {
        instance.reset();
        instance = std::make_unique<Defaults>();
        // A clean quit writes what the last second left pending.
        static QPointer<QCoreApplication> connectedTo;
        QCoreApplication *app = QCoreApplication::instance();
        if (app && connectedTo != app) {
            connectedTo = app;
            QObject::connect(app, &QCoreApplication::aboutToQuit, app, [] {
                if (auto &standard = standardInstance())
                    standard->flush();
            });
        }
    }
    return *instance;
}

void Defaults::closeStandard()
{
    standardInstance().reset();
}

QVariant Defaults::value(const QString &key, const QVariant &fallback) const
{
    writeDeferredKey(key);
    return m_settings->value(key, fallback);
}

bool Defaults::contains(const QString &key) const
{
    writeDeferredKey(key);
    return m_settings->contains(key);
}

void Defaults::writeDeferredKey(const QString &key) const
{
    if (m_deferred.isEmpty())
        return;
    const auto it = m_deferred.find(key);
    if (it == m_deferred.end())
        return;
    const Deferred d = it.value();
    m_deferred.erase(it);
    if (d.owner && d.writer)
        d.writer();
}

void Defaults::deferValue(const QString &key, const QObject *owner, std::function<void()> writer)
{
    m_deferred.insert(key, Deferred{owner, std::move(writer), {}, 0});
    scheduleSync();
}

void Defaults::deferEncoding(const QString &key, const QObject *owner, std::function<Encoding()> snapshot)
{
    // Here and now (a read, a flush): the encoding runs on this thread.
    auto writer = [this, key, snapshot] { storeEncoded(key, snapshot()()); };
    m_deferred.insert(key, Deferred{owner, std::move(writer), std::move(snapshot), 0});
    scheduleSync();
}

void Defaults::storeEncoded(const QString &key, const std::optional<QByteArray> &bytes)
{
    if (!bytes)
        return;
    const QVariant stored = m_settings->value(key);
    if (stored.typeId() == QMetaType::QByteArray && stored.toByteArray() == *bytes)
        return;
    setValue(key, *bytes);
}

void Defaults::writeDeferred(const QObject *owner)
{
    // A writer may defer again or read other deferred keys: take them one at a time.
    for (;;) {
        auto it = m_deferred.begin();
        while (it != m_deferred.end() && owner && it->owner != owner)
            ++it;
        if (it == m_deferred.end())
            return;
        const Deferred d = it.value();
        m_deferred.erase(it);
        if (d.owner && d.writer)
            d.writer();
    }
}

void Defaults::setValue(const QString &key, const QVariant &value)
{
    m_deferred.remove(key);
    m_settings->setValue(key, value);
    unsynced = true;
    logWrite(key);
    scheduleSync();
}

void Defaults::remove(const QString &key)
{
    m_deferred.remove(key);
    m_settings->remove(key);
    unsynced = true;
    logWrite(key);
    scheduleSync();
}

QStringList Defaults::keys() const
{
    const_cast<Defaults *>(this)->writeDeferred();
    return m_settings->allKeys();
}

QString Defaults::string(const QString &key, const QString &fallback) const
{
    const QVariant v = value(key);
    return v.typeId() == QMetaType::QString ? v.toString() : fallback;
}

bool Defaults::boolean(const QString &key, bool fallback) const
{
    const QVariant v = value(key);
    return v.typeId() == QMetaType::Bool ? v.toBool() : fallback;
}

qint64 Defaults::integer(const QString &key, qint64 fallback) const
{
    const QVariant v = value(key);
    switch (v.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
        return v.toLongLong();
    default:
        return fallback;
    }
}

double Defaults::number(const QString &key, double fallback) const
{
    const QVariant v = value(key);
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::LongLong:
    case QMetaType::Int:
        return v.toDouble();
    default:
        return fallback;
    }
}

QByteArray Defaults::data(const QString &key) const
{
    const QVariant v = value(key);
    return v.typeId() == QMetaType::QByteArray ? v.toByteArray() : QByteArray();
}

void Defaults::flush()
{
    writeDeferred();
    m_syncScheduled = false;
    m_timerArmed = false;
    if (m_nextEncode)
        m_nextEncode->stop();
    const bool pending = unsynced.exchange(false);
    m_settings->sync();
    if (m_settings->status() == QSettings::AccessError) {
        // Said once per run: the values stay in memory, and the next sync tries again.
        if (pending)
            unsynced = true;
        static std::atomic_bool warned{false};
        if (!warned.exchange(true))
            qWarning("[Velloran] the settings file %s cannot be written; changes are kept for this session only",
                     qPrintable(m_settings->fileName()));
    } else if (pending) {
        ++replacements;
    }
    QCoreApplication *app = QCoreApplication::instance();
    if (standardInstance().get() == this && app && QThread::currentThread() == app->thread())
        lastReplacementMs = Timing::instance().nowMs();
    const QString path = m_settings->fileName();
    if (QFile::exists(path))
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

void Defaults::flushPending()
{
    QCoreApplication *app = QCoreApplication::instance();
    auto &standard = standardInstance();
    if (standard && app && QThread::currentThread() == app->thread()) {
        standard->flush();
        return;
    }
    // Every instance on one file shares its pending changes: a fresh one writes them all.
    Defaults d;
    d.flush();
}

quint64 Defaults::fileReplacements()
{
    return replacements.load();
}

void Defaults::syncIfScheduled()
{
    if (!m_syncScheduled)
        return;
    if (m_deferred.isEmpty()) {
        flush();
        return;
    }
    // Values waiting to be encoded (large maps, after a resynchronisation) are encoded one
    // per turn of the event loop, each from a zero-delay timer: the loop runs due timers in
    // the order they fell due, so a frame's timer goes in between. The file is replaced
    // when the last is in; flush() on the way ends this.
    if (!m_nextEncode) {
        m_nextEncode = std::make_unique<QTimer>();
        m_nextEncode->setSingleShot(true);
        m_nextEncode->setInterval(0);
        QObject::connect(m_nextEncode.get(), &QTimer::timeout, m_nextEncode.get(), [this] { encodeNextDeferred(); });
    }
    if (!m_encodeWatch)
        m_nextEncode->start();
}

void Defaults::encodeNextDeferred()
{
    if (!m_syncScheduled || m_encodeWatch)
        return;
    const auto it = m_deferred.begin();
    if (it == m_deferred.end()) {
        syncIfScheduled();
        return;
    }
    if (!it->snapshot || !it->owner) {
        const Deferred d = it.value();
        m_deferred.erase(it);
        if (d.owner && d.writer)
            d.writer();
        syncIfScheduled();
        return;
    }
    // Encoded on a worker; the entry stays, so a read meanwhile still encodes it at once
    // (and a newer value, or that read, makes the worker's result one to drop).
    const QString key = it.key();
    const quint64 number = ++m_encodings;
    it->encoding = number;
    auto *watch = new QFutureWatcher<std::optional<QByteArray>>;
    m_encodeWatch.reset(watch);
    QObject::connect(watch, &QFutureWatcherBase::finished, watch, [this, watch, key, number] {
        const std::optional<QByteArray> bytes = watch->result();
        // Freed once this signal is over.
        m_encodeWatch.release()->deleteLater();
        const auto at = m_deferred.find(key);
        if (at != m_deferred.end() && at->encoding == number) {
            m_deferred.erase(at);
            storeEncoded(key, bytes);
        }
        syncIfScheduled();
    });
    watch->setFuture(QtConcurrent::run(it->snapshot()));
}

void Defaults::scheduleSync()
{
    // The standard instance writes at a calm pace; short-lived instances sync
    // when they go away.
    QCoreApplication *app = QCoreApplication::instance();
    if (standardInstance().get() != this || !app || QThread::currentThread() != app->thread())
        return;
    Timing &timing = Timing::instance();
    // A timer armed on a clock that has since been replaced may never fire: arm again.
    if (m_syncScheduled && (!m_timerArmed || m_armedOn == &timing))
        return;
    m_syncScheduled = true;
    const qint64 since = lastReplacementMs ? timing.nowMs() - *lastReplacementMs : kSyncPeriodMs;
    if (since >= kSyncPeriodMs || since < 0) {
        // The first write after a calm second reaches the disk at the end of this turn.
        m_timerArmed = false;
        QMetaObject::invokeMethod(app, [self = this] {
            // The standard instance may have been replaced (and this one deleted) in between.
            if (standardInstance().get() == self)
                self->syncIfScheduled();
        }, Qt::QueuedConnection);
        return;
    }
    m_timerArmed = true;
    m_armedOn = &timing;
    timing.singleShot(Timing::ms(kSyncPeriodMs - since), app, [self = this] {
        if (standardInstance().get() == self)
            self->syncIfScheduled();
    });
}

namespace {
int signalPipe[2] = {-1, -1};

void onTerminatingSignal(int sig)
{
    const char byte = char(sig);
    [[maybe_unused]] const auto n = ::write(signalPipe[1], &byte, 1);
}
} // namespace

void Defaults::installSignalFlush()
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || signalPipe[0] >= 0 || ::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, app);
    QObject::connect(notifier, &QSocketNotifier::activated, app, [] {
        char byte = 0;
        if (::read(signalPipe[0], &byte, 1) != 1)
            return;
        flushPending();
        // Then the process ends the way the signal would have ended it.
        const int sig = int(byte);
        std::signal(sig, SIG_DFL);
        std::raise(sig);
    });
    struct sigaction action = {};
    action.sa_handler = onTerminatingSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

void Defaults::setWriteLogEnabled(bool on)
{
    QMutexLocker lock(&stateLock());
    logEnabled = on;
}

QStringList Defaults::writeLog()
{
    // Values waiting to be encoded count as written.
    QCoreApplication *app = QCoreApplication::instance();
    if (auto &standard = standardInstance(); standard && app && QThread::currentThread() == app->thread())
        standard->writeDeferred();
    QMutexLocker lock(&stateLock());
    return writeLogList();
}

void Defaults::clearWriteLog()
{
    QMutexLocker lock(&stateLock());
    writeLogList().clear();
}
