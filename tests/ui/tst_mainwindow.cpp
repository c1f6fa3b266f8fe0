// The main window loads offscreen without any QML warning.
#include "TestSupport.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

// Refers to the QML module's static plugin by name, so the linker keeps it in this binary.
Q_IMPORT_QML_PLUGIN(Velloran_AppPlugin)

class TstMainWindow : public QObject {
    Q_OBJECT
private slots:
    // The style has to be chosen before any QML using Qt Quick Controls is loaded.
    void initTestCase() { QQuickStyle::setStyle(QStringLiteral("Basic")); }
    void loadsWithTitleAndSizes()
    {
        // Comes before the engine, so warnings raised during loading count too.
        TestSupport::failOnAnyWarning();
        QQmlApplicationEngine engine;
        engine.load(QUrl(QStringLiteral("qrc:/Velloran/App/Main.qml")));
        QCOMPARE(engine.rootObjects().size(), 1);
        auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
        QVERIFY(window);
        QCOMPARE(window->title(), QStringLiteral("Velloran"));
        QCOMPARE(window->size(), QSize(1000, 700));
        QCOMPARE(window->minimumSize(), QSize(720, 460));
    }
};

QTEST_MAIN(TstMainWindow)
#include "tst_mainwindow.moc"
