#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQml/qqml.h>

#include "api/SecretStore.h"
#include "platform/DBusNotifier.h"
#include "platform/UnityLauncherBadge.h"
#include "store/Store.h"
#include "util/Defaults.h"

#include <QCoro/QCoroTask>

#include "IconProvider.h"

#include <cstdio>

Q_IMPORT_QML_PLUGIN(Velloran_AppPlugin)
Q_IMPORT_QML_PLUGIN(Velloran_ComponentsPlugin)

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QGuiApplication::setOrganizationName(QStringLiteral("Velloran"));
    QGuiApplication::setApplicationName(QStringLiteral("Velloran"));
    // Notifications and the launcher badge name the app by its desktop entry.
    QGuiApplication::setDesktopFileName(QStringLiteral("velloran"));
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    Defaults::installSignalFlush();

    // The state object, before the window: its secrets are loaded first, so the
    // constructor finds the session token in the secret store's cache.
    Store::setAsideUnreadableSettings(Defaults::filePath());
    std::shared_ptr<SecretStore> secrets = QCoro::waitFor(SecretStore::openSystem());
    SecretStore::setShared(secrets);
    QCoro::waitFor(Store::loadSecrets(secrets));
    auto *store = new Store(secrets, std::make_shared<DBusNotifier>(), std::make_shared<UnityLauncherBadge>(), &app);
    qmlRegisterSingletonInstance("Velloran.Store", 1, 0, "Store", store);

    QQmlApplicationEngine engine;
    engine.addImageProvider(QStringLiteral("icon"), new IconProvider);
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
