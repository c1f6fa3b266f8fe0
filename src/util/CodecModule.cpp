#include "util/CodecModule.h"

#include "util/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

namespace CodecModule {

namespace {

const QString kFileName = QStringLiteral("libvelloran_codecs.so");

const CodecModuleApi *load()
{
    QStringList tried;
    for (const QString &path : candidates()) {
        if (!QFileInfo::exists(path))
            continue;
        // Kept loaded for the process: writers and images made by it may live to the end.
        auto *library = new QLibrary(path);
        using Entry = const CodecModuleApi *(*)();
        const auto entry = reinterpret_cast<Entry>(library->resolve(VELLORAN_CODEC_MODULE_ENTRY));
        if (!entry) {
            tried << library->errorString();
            delete library;
            continue;
        }
        const CodecModuleApi *table = entry();
        if (table && table->abi == kCodecModuleAbi)
            return table;
        tried << QStringLiteral("%1: another version").arg(path);
        library->unload();
        delete library;
    }
    if (tried.isEmpty())
        tried << QStringLiteral("%1 not found").arg(kFileName);
    qCWarning(lcVelloran).noquote() << "[Velloran] codec module unavailable:" << tried.join(QStringLiteral("; "));
    return nullptr;
}

} // namespace

QStringList candidates()
{
    QStringList out;
    // Installed: the module directory relative to the executable's.
    if (QCoreApplication::instance())
        out << QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/" VELLORAN_CODECS_RELDIR "/")
                               + kFileName);
    // The build tree: tests, benchmarks and the app run from it.
    out << QStringLiteral(VELLORAN_CODECS_BUILD_DIR "/") + kFileName;
    out.removeDuplicates();
    return out;
}

const CodecModuleApi *api()
{
    static const CodecModuleApi *const table = load();
    return table;
}

} // namespace CodecModule
