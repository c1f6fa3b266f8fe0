// The Machines and Monitor screens and the site detail loaded offscreen over a
// real Store (no server): they load without QML warnings, show their rows, and
// are saved as light and dark pictures.
#include "StoreTestKit.h"
#include "TestSupport.h"

#include "IconProvider.h"
#include "MachinesModel.h"
#include "MonitorModel.h"
#include "StoreForeign.h"
#include "Theme.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QQuickItem>
#include <QQuickView>
#include <QQmlEngine>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

// A QML module linked in statically is registered only when something refers to its plugin class,
// so both imports are needed for the qrc:/Velloran files loaded below to find their types.
Q_IMPORT_QML_PLUGIN(Velloran_ComponentsPlugin)
Q_IMPORT_QML_PLUGIN(Velloran_FleetPlugin)

namespace {

// Goes through the JSON decoder, so the test states a reply as a server would send it. Inserting a
// key that is already there replaces its value, so service and time end up fixed whatever the
// caller passed.
FleetHealth health(const QJsonObject &o)
{
    QJsonObject r = o;
    r.insert("service", "s");
    r.insert("time", "2026-01-01T00:00:00Z");
    return Json::decode<FleetHealth>(QJsonDocument(r).toJson());
}

// A failed QVERIFY returns from this helper only: the failure is recorded, but the caller goes on.
void shot(QQuickView &view, const QString &name)
{
    const QString path = QStringLiteral(VELLORAN_BINARY_DIR "/ui-shots/") + name + QStringLiteral(".png");
    // Saving an image does not create folders, so the parent folder is made first.
    QDir().mkpath(QFileInfo(path).path());
    QVERIFY(view.grabWindow().save(path));
    qInfo("screenshot: %s", qPrintable(path));
}

} // namespace

class TstFleetScreensUi : public QObject {
    Q_OBJECT
private slots:
    void screens()
    {
        // Comes before anything is loaded, so that warnings given while the QML is being created
        // count too.
        TestSupport::failOnAnyWarning();
        StoreFixture fx;
        auto store = fx.start();
        StoreForeign::setInstance(store.get());
        FleetProject api{.name = "Api", .healthURL = "http://127.0.0.2:9/health/api", .server = QStringLiteral("Scaleway · 51.15.9.9")};
        api.repo = QStringLiteral("example.org/acme/api.git");
        const FleetProject cron{.name = "Cron", .healthURL = "https://127.0.0.5:1/health/cron"};
        store->setFleetProjects({api, cron});
        store->setClaudeHostName(QStringLiteral("studio-mac"));
        store->setClaudeHostOnline(true);
        // The states are written straight into the store under each site's id, so no health check
        // has to answer for the screens to have content.
        store->mutateFleetStatus([&](auto &m) {
            m.insert(api.id, FleetStatus::online(health(
                                 {{"ok", true}, {"uptimeSeconds", 7200}, {"visitors", QJsonObject{{"today", 7}}},
                                  {"version", QJsonObject{{"commit", "abc123"}}}, {"env", "production"},
                                  {"custom", QJsonArray{QJsonObject{{"label", "SSL"}, {"kind", "check"}, {"ok", true}, {"value", "expires in 60d"}},
                                                        QJsonObject{{"label", "<b>x</b>"}, {"value", "y"}},
                                                        QJsonObject{{"label", "Dashboard"}, {"kind", "link"}, {"url", "http://127.0.0.1:8391/demo-site/"}}}}})));
            m.insert(cron.id, FleetStatus::offline("Serveur injoignable"));
        });
        // Chosen before the loop, so the detail pane has a site to show as soon as it loads.
        store->setSelectedMachine(MachineSelection::site(api.id));

        // Each screen gets a view and an engine of its own, while the store and the theme are
        // shared by all three passes.
        for (const auto &[file, name, size] : {std::tuple{"FleetModule.qml", "fleet_machines", QSize(320, 560)},
                                               std::tuple{"MonitorModule.qml", "fleet_monitor", QSize(320, 560)},
                                               std::tuple{"FleetDetailPane.qml", "fleet_detail", QSize(640, 560)}}) {
            QQuickView view;
            view.engine()->addImportPath(QStringLiteral("qrc:/"));
            // The engine takes ownership of the provider, so it is not deleted here.
            view.engine()->addImageProvider(QStringLiteral("icon"), new IconProvider);
            view.setResizeMode(QQuickView::SizeRootObjectToView);
            view.resize(size);
            view.setSource(QUrl(QStringLiteral("qrc:/Velloran/Fleet/") + QString::fromLatin1(file)));
            QCOMPARE(view.status(), QQuickView::Ready);
            Theme::instance()->applyPalette(&view);
            view.show();
            QVERIFY(QTest::qWaitForWindowExposed(&view));
            QTest::qWait(300);
            shot(view, QString::fromLatin1(name) + "_light");
            Theme::instance()->setDesign(QStringLiteral("Grey"));
            QTest::qWait(100);
            shot(view, QString::fromLatin1(name) + "_dark");
            // The theme outlives the view, so the design is put back here; otherwise the next
            // screen's light picture would be taken in Grey.
            Theme::instance()->setDesign(QString());
        }
        // The store is a local of this function, so the pointer the QML side uses is cleared
        // before the store goes away.
        StoreForeign::setInstance(nullptr);
    }
};

QTEST_MAIN(TstFleetScreensUi)
#include "tst_fleet_screens_ui.moc"
