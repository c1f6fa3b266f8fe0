// The one settings layer (the platform's "user defaults").
//
// Values keep their types (bool, qint64, double, QString, QStringList, integer
// lists, QByteArray, maps) because the file is written with QDataStream. A write
// lands in memory at once; the file is synced at the end of the current
// event-loop turn, at once by flush(), or when the instance goes away. Many
// instances may exist, on any thread: they share one in-memory copy of the file.
#pragma once

#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

class Defaults {
public:
    Defaults();
    ~Defaults();
    Defaults(const Defaults &) = delete;
    Defaults &operator=(const Defaults &) = delete;

    // The long-lived main-thread instance.
    static Defaults &standard();
    // Writes and drops the standard instance; the next standard() opens the
    // current file. Tests call it before removing a settings file's folder.
    static void closeStandard();

    // The settings file; tests point it elsewhere before first use.
    static QString filePath();
    static void setFilePath(const QString &path);

    QVariant value(const QString &key, const QVariant &fallback = {}) const;
    bool contains(const QString &key) const;
    void setValue(const QString &key, const QVariant &value);
    void remove(const QString &key);
    QStringList keys() const;

    // Typed reads: the fallback when absent or of another type.
    QString string(const QString &key, const QString &fallback = {}) const;
    bool boolean(const QString &key, bool fallback = false) const;
    qint64 integer(const QString &key, qint64 fallback = 0) const;
    double number(const QString &key, double fallback = 0) const;
    QByteArray data(const QString &key) const;

    // Writes the file now.
    void flush();

    // Test support: the keys written (set or removed) since the log was last cleared.
    static void setWriteLogEnabled(bool on);
    static QStringList writeLog();
    static void clearWriteLog();

private:
    void scheduleSync();

    std::unique_ptr<QSettings> m_settings;
    bool m_syncScheduled = false;
};
