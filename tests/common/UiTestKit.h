// Screen tests: the app's QML over a real Store against the in-process local
// chat server, offscreen with the software backend, failing on any QML warning.
// The input, lookup and screenshot helpers and the one-module `Screen` are in
// UiTestBasics.h, for tests that do not link the app.
//
//   UiTest::Shell shell;                       // server on port 0, user "ann"
//   shell.signIn("ann");                       // a real login through the Store
//   shell.load();                              // the whole window (Main.qml)
//   QQuickItem *bar = shell.find("errorBar");
//   UiTest::saveShot(*shell.window, "errorbar");
#pragma once

#include "RecordingNotifier.h"
#include "RecordingOpener.h"
#include "SignInTestKit.h"
#include "TestSupport.h"
#include "UiTestBasics.h"

#include "LocalServer.h"

#include "AppController.h"
#include "MacUpdater.h"
#include "QmlAlertPresenter.h"
#include "QrImageProvider.h"
#include "VoiceRecording.h"

#include "util/Timing.h"

#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QSignalSpy>

#include <memory>

namespace UiTest {

// The window of the app over a real Store and the local chat server.
template <class StoreType = Store> struct ShellT {
    SignInTest::Installation inst;
    std::unique_ptr<LocalServer> server;
    std::unique_ptr<StoreType> store;
    std::shared_ptr<RecordingNotifier> notifier = std::make_shared<RecordingNotifier>();
    std::shared_ptr<RecordingOpener> opener = std::make_shared<RecordingOpener>();
    std::unique_ptr<VoiceRecording> voice;
    std::unique_ptr<AppController> controller;
    // The update check's alerts (the test installs an update platform when it needs one).
    std::unique_ptr<QmlAlertPresenter> alerts;
    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow *window = nullptr;

    explicit ShellT(LocalServer::Options options = virtualOptions(), bool startServer = true)
    {
        TestSupport::failOnAnyWarning();
        server = std::make_unique<LocalServer>(options);
        if (startServer)
            QTest::qVerify(server->start(QStringLiteral("127.0.0.1"), 0).isEmpty(), "server", "", __FILE__, __LINE__);
        ExternalOpener::setShared(opener);
    }
    ~ShellT()
    {
        engine.reset();
        controller.reset();
        MacUpdater::setAlertPresenter(nullptr);
        QmlAlertPresenter::setInstance(nullptr);
        alerts.reset();
        StoreForeign::setInstance(nullptr);
        VoiceRecording::setInstance(nullptr);
        AppController::setInstance(nullptr);
        ExternalOpener::setShared(nullptr);
        store.reset();
    }

    static LocalServer::Options virtualOptions()
    {
        LocalServer::Options o;
        o.timeScale = 0;
        return o;
    }

    QString base() const { return server->baseUrl().toString().chopped(1); }

    // The store, started over the installation and pointed at the server.
    StoreType &startStore(std::unique_ptr<VoiceRecording> recording = nullptr)
    {
        if (!store) {
            QCoro::waitFor(Store::loadSecrets(inst.secrets));
            store = std::make_unique<StoreType>(inst.secrets, notifier, notifier);
            SignInTest::settle();
            if (store->serverURLString().isEmpty())
                store->setServerURLString(base());
        }
        voice = recording ? std::move(recording) : std::make_unique<VoiceRecording>(static_cast<QObject *>(nullptr));
        StoreForeign::setInstance(store.get());
        VoiceRecording::setInstance(voice.get());
        controller = std::make_unique<AppController>(store.get(), voice.get());
        AppController::setInstance(controller.get());
        alerts = std::make_unique<QmlAlertPresenter>(nullptr);
        QmlAlertPresenter::setInstance(alerts.get());
        MacUpdater::setAlertPresenter(alerts.get());
        return *store;
    }

    // Signs `name` in through the Store (the user is made on first login).
    void signIn(const QString &name)
    {
        if (!store)
            startStore();
        QCoro::waitFor(store->login(name));
        QTRY_VERIFY_WITH_TIMEOUT(store->didBootstrap(), 10000);
        // The realtime link connects next and resyncs once. Its resync must not land in
        // the middle of a test (it clears the last error and re-reads the lists), so one
        // more resync is awaited here: its reply comes after the link's.
        QTRY_VERIFY_WITH_TIMEOUT(store->wsConnected(), 10000);
        QCoro::waitFor(store->resync());
    }

    // Loads the whole window.
    QQuickWindow *load()
    {
        if (!store)
            startStore();
        engine = std::make_unique<QQmlApplicationEngine>();
        engine->addImportPath(QStringLiteral("qrc:/"));
        engine->addImageProvider(QStringLiteral("icon"), new IconProvider);
        engine->addImageProvider(QStringLiteral("qr"), new QrImageProvider);
        engine->load(QUrl(QStringLiteral("qrc:/Velloran/App/Main.qml")));
        window = engine->rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(engine->rootObjects().first());
        if (window) {
            controller->setWindow(window);
            window->show();
            QTest::qWaitForWindowExposed(window);
        }
        return window;
    }

    QQuickItem *find(const QString &name) const
    {
        return qobject_cast<QQuickItem *>(findObject(window ? window->contentItem() : nullptr, name));
    }
    QObject *findAny(const QString &name) const
    {
        if (QObject *o = findObject(window ? window->contentItem() : nullptr, name))
            return o;
        return window ? findObject(window, name) : nullptr;
    }
};

using Shell = ShellT<>;

} // namespace UiTest
