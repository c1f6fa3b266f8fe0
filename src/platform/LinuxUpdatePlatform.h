// The self-updater's system services on Linux: the bundle is a folder
// "Velloran" holding "bin/velloran", "VERSION" and "BUILD"; installed apps live
// in "$HOME/Applications/"; the private folder is under $XDG_RUNTIME_DIR.
#pragma once

#include "platform/UpdatePlatform.h"

class LinuxUpdatePlatform : public UpdatePlatform {
public:
    QString bundlePath() const override;
    QString applicationsRoot() const override;
    QString privateFolder() override;
    QString runningExecutable() const override;
    bool startDetached(const QString &program, const QStringList &arguments) override;
    void terminate() override;

    // The private folder's rule, apart for tests: "<runtimeDir>/velloran/update"
    // (0700) when runtimeDir is a usable folder, else a fresh mkdtemp folder
    // (0700) under tempDir. "" when neither can be made.
    static QString makePrivateFolder(const QString &runtimeDir, const QString &tempDir);

private:
    QString m_private;
};
