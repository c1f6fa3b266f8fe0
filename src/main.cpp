#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTimer>

#include "api/SecretStore.h"
#include "platform/DBusNotifier.h"
#include "platform/DesktopOpener.h"
#include "platform/HostFileFolder.h"
#include "platform/SingleInstance.h"
#include "platform/UnityLauncherBadge.h"
#include "platform/XdgAutostart.h"
#include "store/Store.h"
#include "util/Defaults.h"
#include "util/FirstFrameProbe.h"

#include <QCoro/QCoroTask>

#include "AppActivation.h"
#include "AppController.h"
#include "ControlsStyle.h"
#include "api/CloudAccount.h"
#include "models/BuildConfig.h"
#include "platform/DesktopWebAuthSession.h"
#include "IconProvider.h"
#include "QrImageProvider.h"
#include "QmlPlugins.h"
#include "StoreForeign.h"
#include "LinuxPermissionBackend.h"
#include "VoiceRecording.h"
#include "platform/MacPermissions.h"
#include "platform/LinuxUpdatePlatform.h"
#include "platform/OpenMapServices.h"
#include "platform/PortalShareService.h"
#include "SiteThumbnailer.h"
#include "MacUpdater.h"
#include "QmlAlertPresenter.h"
#include "WindowPlacement.h"
#include "WindowProbe.h"

#include <QFile>
#include <QSslCertificate>

#include <cstdio>

int main(int argc, char *argv[])
{
    // The docked website preview's web engine draws with OpenGL and shares its
    // contexts with the window's: both are settled before the application object.
    // The engine's libraries load with the first preview, not at start.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QGuiApplication app(argc, argv);
    QGuiApplication::setOrganizationName(QStringLiteral("Velloran"));
    QGuiApplication::setApplicationName(QStringLiteral("Velloran"));
    // Notifications and the launcher badge name the app by its desktop entry.
    QGuiApplication::setDesktopFileName(QStringLiteral("velloran"));
    ControlsStyle::install();
    Defaults::installSignalFlush();

    // One instance per user: a second start hands its "velloran:" links to the
    // running one and leaves, before touching settings, keyring or network.
    SingleInstance instance;
    const QStringList arguments = QGuiApplication::arguments().mid(1);
    switch (instance.start(arguments)) {
    case SingleInstance::Outcome::Forwarded:
        return 0;
    case SingleInstance::Outcome::NotAnswering:
        std::fprintf(stderr, "velloran: another instance is running but not answering\n");
        return 1;
    case SingleInstance::Outcome::Primary:
        break;
    }
    // Copies of host files an earlier run left behind (a crash, a kill) go now:
    // they may hold secrets.
    HostFileFolder::sweep();

    // The state object, before the window: its secrets are loaded first, so the
    // constructor finds the session token in the secret store's cache.
    Store::setAsideUnreadableSettings(Defaults::filePath());
    std::shared_ptr<SecretStore> secrets = QCoro::waitFor(SecretStore::openSystem());
    SecretStore::setShared(secrets);
    QCoro::waitFor(Store::loadSecrets(secrets));
    auto notifier = std::make_shared<DBusNotifier>();
    auto *store = new Store(secrets, notifier, std::make_shared<UnityLauncherBadge>(), &app);
    // Another account site (a local one, for instance): VELLORAN_CLOUD_BASE, an http(s) origin.
    if (const QUrl cloud(qEnvironmentVariable("VELLORAN_CLOUD_BASE"));
        cloud.isValid() && (cloud.scheme() == QLatin1String("http") || cloud.scheme() == QLatin1String("https")) &&
        !cloud.host().isEmpty())
        Config::setCloudBaseForTesting(cloud.toString());
#ifdef VELLORAN_TEST_HOOKS
    // A development and test build only: another update host ("host:port") and a
    // CA trusted besides the system ones for the feed and the download only:
    // VELLORAN_TEST_UPDATE_HOST, VELLORAN_TEST_UPDATE_CA. The feed's signature key
    // stays the built-in one.
    {
        const QString host = qEnvironmentVariable("VELLORAN_TEST_UPDATE_HOST");
        QList<QSslCertificate> extraCa;
        if (const QString caFile = qEnvironmentVariable("VELLORAN_TEST_UPDATE_CA"); !caFile.isEmpty()) {
            QFile f(caFile);
            if (f.open(QIODevice::ReadOnly))
                extraCa = QSslCertificate::fromData(f.readAll(), QSsl::Pem);
        }
        if (!host.isEmpty() || !extraCa.isEmpty())
            MacUpdater::setSourceForTesting(host, extraCa);
    }
#endif
    static LinuxUpdatePlatform updatePlatform;
    MacUpdater::setPlatform(&updatePlatform);
    auto *alerts = new QmlAlertPresenter(&app);
    QmlAlertPresenter::setInstance(alerts);
    MacUpdater::setAlertPresenter(alerts);
    auto webAuth = std::make_shared<DesktopWebAuthSession>();
    store->setCloudAccount(std::make_shared<CloudAccount>(secrets, webAuth));
    StoreForeign::setInstance(store);
    ExternalOpener::setShared(std::make_shared<DesktopOpener>());

    // The sound server answers the microphone's status a moment after each read.
    MacPermissions::shared().setBackend(std::make_unique<LinuxPermissionBackend>([] { MacPermissions::shared().refresh(); }));
    // The open map services: the address lookup of a saved address (the
    // suggestions' backend is the default of AddressSearchBackend).
    store->setGeocoder(std::make_shared<NominatimGeocoder>());
    // "Share…" through the desktop portal, offered once the portal answers.
    {
        auto share = std::make_shared<PortalShareService>();
        ShareService::setShared(share);
        share->probe();
    }
    auto *voice = new VoiceRecording(&app);
    VoiceRecording::setInstance(voice);
    auto *controller = new AppController(store, voice, &app);
    AppController::setInstance(controller);
    controller->setWebAuth(webAuth);
    auto *activation = new AppActivation(store, &app);

    // The app never starts itself at login.
    XdgAutostart().unregisterSelf();

    QQmlApplicationEngine engine;
    // Qt 6.4 keeps the static modules under qrc:/<uri>.
    engine.addImportPath(QStringLiteral("qrc:/"));
    engine.addImageProvider(QStringLiteral("icon"), new IconProvider);
    engine.addImageProvider(QStringLiteral("qr"), new QrImageProvider);
    bool failed = false;
    QObject::connect(&engine, &QQmlApplicationEngine::warnings, &app, [](const QList<QQmlError> &warnings) {
        for (const auto &w : warnings)
            std::fprintf(stderr, "%s\n", qPrintable(w.toString()));
    });
    QObject::connect(&engine, &QQmlApplicationEngine::objectCreated, &app, [&](QObject *obj, const QUrl &) {
        if (!obj)
            failed = true;
    });
    engine.load(QUrl(QStringLiteral("qrc:/Velloran/App/Main.qml")));
    auto *window = engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    if (failed || !window) {
        std::fprintf(stderr, "velloran: the main window could not be loaded\n");
        return 1;
    }
    controller->setWindow(window);
    // The window opens where it was left, and keeps its place from now on.
    auto *placement = new WindowPlacement(&app);
    placement->restoreAndShow(window);
    // Website thumbnails render in a page of this window, outside its visible area.
    SiteThumbnailer::shared().setHost(&engine, window->contentItem());
    SiteThumbnailRenderer::setShared(&SiteThumbnailer::shared());
    activation->setWindow(window);
    installFirstFrameProbe(window);
    installListFrameProbe(window);
    installWindowProbe(window, store);
    firstframe::opener() = [store](int index) {
        const auto &chats = store->chats();
        if (index >= chats.size())
            return false;
        store->setSelectedChatId(chats.at(index).id);
        return true;
    };

    // The start-up tasks run once the window is first on screen, from the event loop.
    QObject::connect(
        window, &QQuickWindow::frameSwapped, controller,
        [controller] { QTimer::singleShot(0, controller, [controller] { controller->runStartupTasks(); }); },
        Qt::SingleShotConnection);

    // Links from a second instance, and the ones this process was started with.
    QObject::connect(&instance, &SingleInstance::raiseRequested, controller, &AppController::raiseWindow);
    QObject::connect(&instance, &SingleInstance::textReceived, controller, [controller](const QString &text) {
        controller->raiseWindow();
        controller->openUrlFromOutside(text);
    });
    QTimer::singleShot(0, controller, [controller, arguments] {
        for (const QString &a : arguments)
            if (a.startsWith(QLatin1String("velloran:")))
                controller->openUrlFromOutside(a);
    });
    // A click on a desktop notification brings the window forward.
    QObject::connect(notifier.get(), &DBusNotifier::defaultActionInvoked, controller, &AppController::raiseWindow);

    return app.exec();
}
