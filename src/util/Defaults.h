// The one settings layer (the platform's "user defaults").
//
// Values keep their types (bool, qint64, double, QString, QStringList, integer
// lists, QByteArray, maps) because the file is written with QDataStream. A write
// lands in memory at once, and every later read sees it. The standard instance
// replaces the file at most once per second: at the end of the turn of the first
// write after a calm second, then one second after the previous replacement (values
// whose encoding was deferred are encoded first, one per turn); and
// at once on flush(), on quit, on SIGTERM/SIGINT (installSignalFlush), before a
// crash report, and when the instance goes away. Other instances sync when they
// go away. Many instances may exist, on any thread: they share one in-memory
// copy of the file, which is always replaced whole.
#pragma once

#include <QHash>
#include <QPointer>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

class QTimer;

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

    // A value its owner encodes later (standard instance, main thread): the
    // writer runs once, when the key is read, before the file is synced, or on
    // flush(); a direct write or removal of the key replaces it. Writers of an
    // owner that is gone are dropped: an owner writes its own before it goes.
    void deferValue(const QString &key, const QObject *owner, std::function<void()> writer);
    // The same for a value whose encoding may run on a worker: `snapshot` runs on this
    // thread and returns the encoding, which touches nothing of this thread and gives the
    // bytes to store (none: nothing is stored). A scheduled sync runs it on a worker; a
    // read of the key and flush() run it here at once. The same bytes again are no write.
    using Encoding = std::function<std::optional<QByteArray>()>;
    void deferEncoding(const QString &key, const QObject *owner, std::function<Encoding()> snapshot);
    // Runs the deferred writers of one owner, or of every owner.
    void writeDeferred(const QObject *owner = nullptr);

    // Writes the file now.
    void flush();
    // Writes what any instance has pending for the current settings file; any thread.
    static void flushPending();
    // SIGTERM and SIGINT write the pending settings before the process ends as it
    // would have (main thread, once an application object exists).
    static void installSignalFlush();

    // Tests and benchmarks: how many times the settings file was replaced in this process.
    static quint64 fileReplacements();

    // Test support: the keys written (set or removed) since the log was last cleared.
    static void setWriteLogEnabled(bool on);
    static QStringList writeLog();
    static void clearWriteLog();

private:
    void scheduleSync();
    void syncIfScheduled();
    void writeDeferredKey(const QString &key) const;

    void storeEncoded(const QString &key, const std::optional<QByteArray> &bytes);
    void encodeNextDeferred();

    struct Deferred {
        QPointer<const QObject> owner;
        std::function<void()> writer;
        std::function<Encoding()> snapshot;  // set for a value that may be encoded on a worker
        quint64 encoding = 0;                // the worker encoding it, if any
    };
    // Mutable: a const read of a deferred key has it written first.
    mutable QHash<QString, Deferred> m_deferred;

    std::unique_ptr<QSettings> m_settings;
    // Encodes the next deferred value of a scheduled sync, a turn later.
    std::unique_ptr<QTimer> m_nextEncode;
    // The worker encoding one of them, and its number.
    std::unique_ptr<QObject> m_encodeWatch;
    quint64 m_encodings = 0;
    bool m_syncScheduled = false;
    bool m_timerArmed = false;
    QPointer<QObject> m_armedOn;
};
