// What the self-updater needs of the system: where the app is installed and
// runs from, a private folder for its files, starting the swap script so that
// it outlives the app, and ending the app.
#pragma once

#include <QString>
#include <QStringList>

class UpdatePlatform {
public:
    virtual ~UpdatePlatform() = default;

    // The bundle the app runs from ("<B>" of "<B>/bin/velloran" with "<B>/BUILD"),
    // or "" when it does not run from one.
    virtual QString bundlePath() const = 0;
    // The folder installed apps live in, with a trailing "/".
    virtual QString applicationsRoot() const = 0;
    // The updater's private folder (created, mode 0700), or "" when none can be made.
    virtual QString privateFolder() = 0;
    // The real path of the running executable.
    virtual QString runningExecutable() const = 0;
    // Starts a process that is not a child the app waits for. False when it cannot start.
    virtual bool startDetached(const QString &program, const QStringList &arguments) = 0;
    // Ends the app (soon, from the event loop).
    virtual void terminate() = 0;
};
