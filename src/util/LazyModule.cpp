#include "util/LazyModule.h"

#include "util/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

namespace LazyModule {

QStringList candidates(const QString &fileName)
{
    QStringList out;
    // Installed: the module directory relative to the executable's.
    if (QCoreApplication::instance())
        out << QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/" VELLORAN_MODULES_RELDIR "/")
                               + fileName);
    // The build tree: tests, benchmarks and the app run from it.
    out << QStringLiteral(VELLORAN_MODULES_BUILD_DIR "/") + fileName;
    out.removeDuplicates();
    return out;
}

const void *load(const QString &fileName, const char *entry, int abi, const char *what)
{
    QStringList tried;
    for (const QString &path : candidates(fileName)) {
        if (!QFileInfo::exists(path))
            continue;
        auto *library = new QLibrary(path);
        // A library of the module missing: the loader's text names it.
        if (!library->load()) {
            tried << library->errorString();
            delete library;
            continue;
        }
        using Entry = const void *(*)();
        const auto resolved = reinterpret_cast<Entry>(library->resolve(entry));
        if (!resolved) {
            tried << QStringLiteral("%1: no %2").arg(path, QString::fromLatin1(entry));
            library->unload();
            delete library;
            continue;
        }
        // Every table starts with its ABI number.
        const void *table = resolved();
        if (table && *static_cast<const int *>(table) == abi)
            return table;
        tried << QStringLiteral("%1: another version").arg(path);
        library->unload();
        delete library;
    }
    if (tried.isEmpty())
        tried << QStringLiteral("%1 not found").arg(fileName);
    qCWarning(lcVelloran).noquote() << "[Velloran]" << what << "module unavailable:" << tried.join(QStringLiteral("; "));
    return nullptr;
}

} // namespace LazyModule
