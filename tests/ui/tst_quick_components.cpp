// Qt Quick Test runner for the shared progress bar, model badge and working
// indicator (the QML test files in quick_components/).
#include "IconProvider.h"

#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest>

Q_IMPORT_QML_PLUGIN(Velloran_ComponentsPlugin)

class Setup : public QObject {
    Q_OBJECT
public slots:
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        engine->addImportPath(QStringLiteral("qrc:/"));
        engine->addImageProvider(QStringLiteral("icon"), new IconProvider);
    }
};

QUICK_TEST_MAIN_WITH_SETUP(quick_components, Setup)
#include "tst_quick_components.moc"
