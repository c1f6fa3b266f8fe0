// Shared helpers for every test: a private settings folder, fixtures, and a
// guard that fails a test on any warning.
#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace TestSupport {

// Points Defaults at a settings file in a fresh temporary folder for the lifetime
// of the object, so no test touches the user's own settings. It moves the settings
// file only: a test that needs a private cache, data or runtime folder sets
// XDG_CACHE_HOME, XDG_DATA_HOME or XDG_RUNTIME_DIR itself.
class TempSettings {
public:
    TempSettings();
    ~TempSettings();
    QString dir() const { return m_dir.path(); }
    QString settingsFile() const;

private:
    QTemporaryDir m_dir;
    QString m_previousPath;
};

// Bytes of tests/fixtures/<relative>; fails the test (QFAIL-style abort) when missing.
QByteArray fixture(const QString &relative);
QString fixturePath(const QString &relative);

// Makes every following qWarning/qCritical in this test function fail it.
void failOnAnyWarning();

// Why a system test cannot run here (no display, bus or keyring), or empty.
// Under the harness (VELLORAN_TEST_HARNESS=1) a missing piece is a failure, not a skip.
QString systemEnvironmentMissing();
bool underHarness();

} // namespace TestSupport

// In a system test: skip (or, under the harness, fail) when the environment is missing.
#define VELLORAN_REQUIRE_SYSTEM_ENV()                                                         \
    do {                                                                                      \
        const QString missing_ = TestSupport::systemEnvironmentMissing();                     \
        if (!missing_.isEmpty()) {                                                            \
            if (TestSupport::underHarness())                                                  \
                QFAIL(qPrintable(missing_));                                                  \
            QSKIP(qPrintable(missing_ + QStringLiteral(" (run through scripts/test)")));      \
        }                                                                                     \
    } while (0)
