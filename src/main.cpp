#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>

Q_IMPORT_QML_PLUGIN(Velloran_AppPlugin)

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QGuiApplication::setOrganizationName(QStringLiteral("Velloran"));
    QGuiApplication::setApplicationName(QStringLiteral("Velloran"));
    QQuickStyle::setStyle(QStringLiteral("Basic"));

    QQmlApplicationEngine engine;
    bool failed = false;
    QObject::connect(&engine, &QQmlApplicationEngine::warnings, &app, [&](const QList<QQmlError> &warnings) {
        for (const auto &w : warnings)
            std::fprintf(stderr, "%s\n", qPrintable(w.toString()));
    });
    QObject::connect(&engine, &QQmlApplicationEngine::objectCreated, &app, [&](QObject *obj, const QUrl &) {
        if (!obj)
            failed = true;
    });
    engine.load(QUrl(QStringLiteral("qrc:/Velloran/App/Main.qml")));
    if (failed || engine.rootObjects().isEmpty()) {
        std::fprintf(stderr, "velloran: the main window could not be loaded\n");
        return 1;
    }
    return app.exec();
}
