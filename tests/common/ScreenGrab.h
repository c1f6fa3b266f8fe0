// System tests: a picture of the harness's X screen (the real app window as the
// user sees it), written by the velloran_screen_grab program to
// <build>/system-shots/<name>.png. velloran_add_test(KIND system) provides the
// program's path.
#pragma once

#include <QDir>
#include <QProcess>
#include <QRect>
#include <QString>

#ifndef VELLORAN_SCREEN_GRAB
#error "ScreenGrab.h is for system tests (velloran_add_test KIND system)"
#endif

namespace TestSupport {

// The file written, or empty when grabbing failed. An empty rect grabs the whole screen.
inline QString grabScreen(const QString &name, const QRect &area = {})
{
    const QString dir = QStringLiteral(VELLORAN_BINARY_DIR "/system-shots");
    QDir().mkpath(dir);
    const QString file = dir + QLatin1Char('/') + name + QStringLiteral(".png");
    QStringList args{file};
    if (!area.isNull())
        args << QString::number(area.x()) << QString::number(area.y()) << QString::number(area.width())
             << QString::number(area.height());
    QProcess grab;
    grab.start(QStringLiteral(VELLORAN_SCREEN_GRAB), args);
    if (!grab.waitForFinished(30000) || grab.exitStatus() != QProcess::NormalExit || grab.exitCode() != 0)
        return {};
    return file;
}

} // namespace TestSupport
