#include "Defaults.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QStandardPaths>

#include <atomic>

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
    m_settings = std::make_unique<QSettings>(path, typedFormat());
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
    }
    return *instance;
}

void Defaults::closeStandard()
{
    standardInstance().reset();
}

QVariant Defaults::value(const QString &key, const QVariant &fallback) const
{
    return m_settings->value(key, fallback);
}

bool Defaults::contains(const QString &key) const
{
    return m_settings->contains(key);
}

void Defaults::setValue(const QString &key, const QVariant &value)
{
    m_settings->setValue(key, value);
    logWrite(key);
    scheduleSync();
}

void Defaults::remove(const QString &key)
{
    m_settings->remove(key);
    logWrite(key);
    scheduleSync();
}

QStringList Defaults::keys() const
{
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
    m_syncScheduled = false;
    m_settings->sync();
    if (m_settings->status() == QSettings::AccessError) {
        // Said once per run: the values stay in memory, and the next write tries again.
        static std::atomic_bool warned{false};
        if (!warned.exchange(true))
            qWarning("[Velloran] the settings file %s cannot be written; changes are kept for this session only",
                     qPrintable(m_settings->fileName()));
    }
    const QString path = m_settings->fileName();
    if (QFile::exists(path))
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

void Defaults::scheduleSync()
{
    // The standard instance syncs once per event-loop turn, so a burst of writes
    // costs one file write; short-lived instances sync when they go away.
    if (m_syncScheduled || standardInstance().get() != this || !QCoreApplication::instance())
        return;
    m_syncScheduled = true;
    QMetaObject::invokeMethod(QCoreApplication::instance(), [self = this] {
        // The standard instance may have been replaced (and this one deleted) in between.
        if (standardInstance().get() == self && self->m_syncScheduled)
            self->flush();
    }, Qt::QueuedConnection);
}

void Defaults::setWriteLogEnabled(bool on)
{
    QMutexLocker lock(&stateLock());
    logEnabled = on;
}

QStringList Defaults::writeLog()
{
    QMutexLocker lock(&stateLock());
    return writeLogList();
}

void Defaults::clearWriteLog()
{
    QMutexLocker lock(&stateLock());
    writeLogList().clear();
}
