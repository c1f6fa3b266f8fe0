// The yardstick of bench/first_window.sh: a bare Qt Quick window that loads the
// same Qt modules as the app (QtQuick, Controls in the Basic style, Dialogs, and
// an SVG image), with nothing of the app's own. Under VELLORAN_BENCH=1 it prints
// its first frame's time and memory, then quits.
#include "util/FirstFrameProbe.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>

#include <cstdio>

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    QQmlApplicationEngine engine;
    engine.loadData(R"(
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Dialogs

ApplicationWindow {
    width: 1000
    height: 700
    visible: true
    title: "Bare window"
    Column {
        anchors.centerIn: parent
        spacing: 8
        Image { source: "qrc:/bench/Logo.svg"; sourceSize.width: 64; sourceSize.height: 64 }
        Label { text: "Bare window" }
        Button { text: "Continue" }
    }
    MessageDialog { text: "Never shown" }
}
)");
    auto *window = engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    if (!window) {
        std::fprintf(stderr, "bare_window: the window could not be loaded\n");
        return 1;
    }
    installFirstFrameProbe(window);
    return app.exec();
}
