/*
 * Records what the app was doing and turns it into a report after a crash. Steps and the activity
 * mark go to the settings while the app runs; an uncaught exception passes through onTerminate()
 * to persist(), which writes the report file. At the next launch pendingReport() prefers that file
 * and falls back to the mark and the stored steps. It has to run before the new run's first
 * breadcrumb() or setActivity(), since these overwrite what the last run stored.
 */
#include "util/CrashReporter.h"

#include "util/Defaults.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QPointer>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTime>

#include <atomic>
#include <cstdlib>
#include <cxxabi.h>
#include <exception>
#include <execinfo.h>
#include <mutex>
#include <typeinfo>
#include <unistd.h>

namespace {
Q_LOGGING_CATEGORY(lcCrash, "velloran.crash")
} // namespace

namespace {

constexpr int kTrailLimit = 24;     // breadcrumbs kept
constexpr int kReportSteps = 14;    // breadcrumbs shown in a report
constexpr int kStackFrames = 22;    // stack lines in a report
const char kReportName[] = "velloran-lastcrash.txt";
const QString kTrailKey = QStringLiteral("crashTrail");
const QString kActivityKey = QStringLiteral("crashActivity");

std::mutex &trailLock()
{
    static std::mutex m;
    return m;
}

// Callers hold trailLock() for as long as they touch the list.
QStringList &trailEntries()
{
    static QStringList entries;
    return entries;
}

QString stamp()
{
    return QTime::currentTime().toString(QStringLiteral("HH:mm:ss"));
}

QString demangle(const char *mangled)
{
    if (!mangled)
        return {};
    int status = 0;
    // The result is allocated with malloc and is ours to free; on failure it is null, which free()
    // accepts, and the mangled name is used as it stands.
    char *readable = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    QString name = QString::fromUtf8(status == 0 && readable ? readable : mangled);
    std::free(readable);
    return name;
}

QStringList lastSteps(const QStringList &trail)
{
    // With 24 entries this skips 10 and keeps 14; with 5 the start is held at 0 and all 5 stay.
    return trail.mid(qMax<qsizetype>(0, trail.size() - kReportSteps));
}

// "crashTrail" as a list of texts; anything else (absent, another type, a
// list with a non-text element) is an empty list.
QStringList storedTrail(const Defaults &settings)
{
    const QVariant v = settings.value(kTrailKey);
    if (v.typeId() == QMetaType::QStringList)
        return v.toStringList();
    if (v.typeId() != QMetaType::QVariantList)
        return {};
    QStringList out;
    for (const QVariant &item : v.toList()) {
        if (item.typeId() != QMetaType::QString)
            return {};
        out.append(item.toString());
    }
    return out;
}

std::optional<QString> storedActivity(const Defaults &settings)
{
    const QVariant v = settings.value(kActivityKey);
    // A missing key gives an invalid variant, whose type is not text either, so both cases end
    // here.
    if (v.typeId() != QMetaType::QString)
        return std::nullopt;
    return v.toString();
}

std::atomic<bool> handlingTermination{false};

[[noreturn]] void onTerminate()
{
    // A fault while writing the report must not bring us back here.
    if (handlingTermination.exchange(true))
        std::abort();
    // std::terminate can also come without an exception, as when a joinable std::thread is
    // destroyed. No file is written then, and a mark in the settings is what the next launch has
    // to go on.
    if (std::exception_ptr current = std::current_exception()) {
        try {
            // The type name is taken apart from the message because anything can be thrown: `throw
            // 42` has no what(), and its reason reads "int: ".
            const QString name = demangle(abi::__cxa_current_exception_type()
                                              ? abi::__cxa_current_exception_type()->name()
                                              : nullptr);
            QString what;
            try {
                // An exception_ptr gives no direct access to its object; throwing it again and
                // catching it does.
                std::rethrow_exception(current);
            } catch (const std::exception &e) {
                what = QString::fromUtf8(e.what());
            } catch (...) {
            }
            void *frames[kStackFrames];
            const int count = backtrace(frames, kStackFrames);
            QStringList stack;
            // One malloc block holds the pointers and the texts, so a single free() releases them
            // all.
            if (char **symbols = backtrace_symbols(frames, count)) {
                for (int i = 0; i < count; ++i)
                    stack.append(QString::fromLocal8Bit(symbols[i]));
                std::free(symbols);
            }
            CrashLog::persist(QStringLiteral("uncaught C++ exception"), name + QStringLiteral(": ") + what,
                              stack);
        } catch (...) {
        }
    }
    // A terminate handler must not return. Failures while reporting are swallowed above so that
    // control still gets here.
    std::abort();
}

} // namespace

void CrashLog::breadcrumb(const QString &text)
{
    const QString entry = stamp() + QLatin1Char(' ') + text;
    QStringList copy;
    {
        std::lock_guard lock(trailLock());
        QStringList &entries = trailEntries();
        entries.append(entry);
        if (entries.size() > kTrailLimit)
            entries.remove(0, entries.size() - kTrailLimit);
        // The settings are written from this copy, so other threads wait only for the change in
        // memory.
        copy = entries;
    }
    {
        // The destructor of this short-lived instance syncs the file at the end of the block. The
        // step is thus handed to the disk before the caller goes on, and can outlive a process
        // that dies right after.
        Defaults settings;
        settings.setValue(kTrailKey, copy);
    }
    qCInfo(lcCrash).noquote() << QStringLiteral("🍞 ") + text;
}

QStringList CrashLog::trail()
{
    // The returned copy is made before the lock is released.
    std::lock_guard lock(trailLock());
    return trailEntries();
}

void CrashLog::setActivity(const QString &name, bool active)
{
    Defaults settings;
    if (active)
        settings.setValue(kActivityKey, name);
    else
        settings.remove(kActivityKey);
}

void CrashLog::install()
{
    std::set_terminate(onTerminate);
    // A normal quit during a marked activity is not a crash.
    static QPointer<QCoreApplication> connectedTo;
    QCoreApplication *app = QCoreApplication::instance();
    // One connection per application object: QPointer turns null when that object is destroyed, so
    // a later one is connected even at the same address. Without an application only the terminate
    // handler is set, and the clean-up at quit needs another call.
    if (app && connectedTo != app) {
        connectedTo = app;
        QObject::connect(app, &QCoreApplication::aboutToQuit, app, [] {
            Defaults settings;
            settings.remove(kActivityKey);
        });
    }
}

// Creates the folder as it goes. persist() and pendingReport() both ask here, so a report is found
// again as long as the environment yields the same folder.
QString CrashLog::reportPath()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (!data.isEmpty() && QDir().mkpath(data))
        return data + QLatin1Char('/') + QLatin1String(kReportName);
    // Never the shared temporary folder: another user could plant or read a report there.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty()) {
        const QString dir = runtime + QStringLiteral("/velloran");
        if (QDir().mkpath(dir)) {
            QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            return dir + QLatin1Char('/') + QLatin1String(kReportName);
        }
    }
    return {};
}

void CrashLog::persist(const QString &kind, const QString &reason, const QStringList &stack)
{
    // Settings still waiting for their calm-paced write reach the disk first.
    Defaults::flushPending();
    const QStringList steps = lastSteps(trail());
    QString activity;
    {
        Defaults settings;
        activity = storedActivity(settings).value_or(QStringLiteral("—"));
    }
    QStringList lines{
        QStringLiteral("⚠️ Velloran s'est arrêté — ") + stamp(),
        QStringLiteral("pendant : ") + activity,
        QStringLiteral("type : ") + kind,
        QStringLiteral("raison : ") + reason,
        QStringLiteral("dernières étapes :"),
    };
    // An empty line holds the place when there are no steps.
    if (steps.isEmpty())
        lines.append(QString());
    else
        lines.append(steps);
    lines.append(QStringLiteral("pile :"));
    lines.append(stack.mid(0, kStackFrames));

    const QString path = reportPath();
    if (path.isEmpty())
        return;
    // QSaveFile writes beside the target and replaces it only at commit(), so a write that fails
    // midway leaves an earlier report whole.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(lines.join(QLatin1Char('\n')).toUtf8());
    file.commit();
}

std::optional<QString> CrashLog::pendingReport()
{
    Defaults settings;
    const QString path = reportPath();
    const QFileInfo info(path);
    // Only a regular file owned by the effective user is taken as a report; otherwise the activity
    // mark decides.
    if (!path.isEmpty() && info.isFile() && info.ownerId() == ::geteuid()) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = file.readAll();
            file.close();
            QStringDecoder decoder(QStringDecoder::Utf8,
                                   QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
            const QString text = decoder(bytes);
            // A file that is not valid UTF-8 is left where it is, and the mark is tried instead.
            if (!decoder.hasError()) {
                QFile::remove(path);
                // The same crash may have left a mark as well; if it stayed, the next launch would
                // report that crash a second time.
                settings.remove(kActivityKey);
                return text;
            }
        }
    }
    if (const auto activity = storedActivity(settings)) {
        settings.remove(kActivityKey);
        QStringList lines{
            QStringLiteral("⚠️ Velloran s'est arrêté pendant : ") + *activity,
            QStringLiteral("(aucune exception capturée — probablement un crash bas-niveau)"),
            QStringLiteral("dernières étapes :"),
        };
        // Read from the settings because trail() holds this run's steps, not those that led to the
        // crash.
        lines.append(lastSteps(storedTrail(settings)));
        return lines.join(QLatin1Char('\n'));
    }
    return std::nullopt;
}

void Clipboard::copy(const QString &text)
{
    // The clipboard needs a GUI application; without one there is nothing to copy to.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return;
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text);
}

// `error` is written only on failure, so the return value must be checked before it is read. An
// empty what() is replaced by the type's name; typeid looks at the object thrown, so a derived
// exception is named by its own class.
bool ExceptionCatcher::tryBlock(const std::function<void()> &block, Error *error)
{
    try {
        block();
        return true;
    } catch (const std::exception &e) {
        if (error) {
            QString description = QString::fromUtf8(e.what());
            if (description.isEmpty())
                description = demangle(typeid(e).name());
            if (description.isEmpty())
                description = QStringLiteral("unknown C++ exception");
            *error = Error{domain(), 0, description};
        }
        return false;
    }
}
