/*
 * Answers version() and build() from the first layer that applies: a test override while one is
 * active, else the values of the running app. Those come from the bundle's two files when the
 * executable's real path lies in a bundle, else from the compiled-in macros. They are kept from
 * the first query on, so a file changed later goes unseen until the next start.
 */
#include "BuildInfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifndef APP_VERSION
#define APP_VERSION ""
#endif
#ifndef VELLORAN_BUILD_NUMBER
#define VELLORAN_BUILD_NUMBER ""
#endif

namespace BuildInfo {

namespace {
struct Override {
    bool active = false;
    std::optional<QString> version;
    std::optional<QString> build;
};
Override &testOverride()
{
    static Override o;
    return o;
}

struct Values {
    std::optional<QString> version;
    std::optional<QString> build;
};

Values readValues()
{
    const QString bundle = runningBundlePath();
    // Inside a bundle an unreadable VERSION gives none; the compiled-in text does not step in for
    // it.
    if (!bundle.isEmpty())
        return {readBundleValue(bundle + QStringLiteral("/VERSION")),
                readBundleValue(bundle + QStringLiteral("/BUILD"))};
    return {QStringLiteral(APP_VERSION), QStringLiteral(VELLORAN_BUILD_NUMBER)};
}

// The bundle does not change while the app runs: read it once.
const Values &runningValues()
{
    static const Values v = readValues();
    return v;
}
} // namespace

QString runningBundlePath()
{
    QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    // applicationFilePath() needs an application object, so this second way is tried only when one
    // exists.
    if (exe.isEmpty() && QCoreApplication::instance())
        exe = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
    const QString suffix = QStringLiteral("/bin/velloran");
    if (!exe.endsWith(suffix))
        return {};
    // "/opt/app/bin/velloran" leaves "/opt/app"; a bare "/bin/velloran" leaves nothing and is
    // refused below.
    const QString bundle = exe.left(exe.size() - suffix.size());
    if (bundle.isEmpty() || !QFileInfo::exists(bundle + QStringLiteral("/BUILD")))
        return {};
    return bundle;
}

std::optional<QString> readBundleValue(const QString &filePath)
{
    QFile f(filePath);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = f.read(4096);
    // A failed read also returns empty bytes, so only the error state tells it from an empty file,
    // which gives an empty text.
    if (f.error() != QFileDevice::NoError)
        return std::nullopt;
    if (bytes.endsWith('\n'))
        bytes.chop(1);
    return QString::fromUtf8(bytes);
}

std::optional<QString> version()
{
    // An active override holding none answers none, without falling through to the running values.
    if (testOverride().active)
        return testOverride().version;
    return runningValues().version;
}

std::optional<QString> build()
{
    if (testOverride().active)
        return testOverride().build;
    return runningValues().build;
}

void setForTesting(std::optional<QString> version, std::optional<QString> build)
{
    testOverride() = Override{true, std::move(version), std::move(build)};
}

void resetForTesting() { testOverride() = Override{}; }

} // namespace BuildInfo
