/*
 * Points the settings at a temporary folder for an object's lifetime, loads fixture files and
 * checks the test environment. TempSettings saves the previous path and restores it at the end, so
 * nested objects must be destroyed in reverse order. The environment checks read variables only
 * and start nothing.
 */
#include "TestSupport.h"

#include "util/Defaults.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>

namespace TestSupport {

TempSettings::TempSettings()
{
    m_previousPath = Defaults::filePath();
    Defaults::setFilePath(settingsFile());
}

TempSettings::~TempSettings()
{
    // The standard instance would otherwise write into the folder after it is removed.
    Defaults::closeStandard();
    Defaults::setFilePath(m_previousPath);
}

QString TempSettings::settingsFile() const
{
    return m_dir.path() + QStringLiteral("/Velloran/settings.vdat");
}

QString fixturePath(const QString &relative)
{
    return QStringLiteral(VELLORAN_FIXTURES_DIR "/") + relative;
}

QByteArray fixture(const QString &relative)
{
    QFile f(fixturePath(relative));
    // A fixture that cannot be opened aborts the whole test program, so an empty result means an
    // empty file.
    if (!f.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(relative));
    return f.readAll();
}

void failOnAnyWarning()
{
    // The pattern matches every message; Qt forgets it when the current test function ends, so
    // each function needs its own call.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
}

bool underHarness()
{
    return qEnvironmentVariable("VELLORAN_TEST_HARNESS") == QLatin1String("1");
}

QString systemEnvironmentMissing()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return QStringLiteral("no X display (DISPLAY is not set)");
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return QStringLiteral("no D-Bus session bus");
    if (qEnvironmentVariable("VELLORAN_TEST_KEYRING") != QLatin1String("1"))
        return QStringLiteral("no unlocked test keyring");
    return {};
}

} // namespace TestSupport
