// The second yardstick of bench/first_window.sh: a plain Qt Quick window that
// links and loads only QtQuick (no Controls, Dialogs or SVG). Under
// VELLORAN_BENCH=1 it prints its first frame's time, memory and mapped shared
// libraries, then quits.
#include "util/FirstFrameProbe.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

#include <cstdio>

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QQmlApplicationEngine engine;
    engine.loadData(R"(
import QtQuick

Window {
    width: 1000
    height: 700
    visible: true
    title: "Plain window"
    Rectangle { anchors.fill: parent; color: "#f2f2f7" }
    Text { anchors.centerIn: parent; text: "Plain window" }
}
)");
    auto *window = engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    if (!window) {
        std::fprintf(stderr, "plain_window: the window could not be loaded\n");
        return 1;
    }
    installFirstFrameProbe(window);
    return app.exec();
}
