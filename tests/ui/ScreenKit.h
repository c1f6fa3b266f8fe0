// A light kit for screen tests that load one module's QML over a Store without
// the app shell (and so without linking the app): the module plugins, input,
// lookups and light/dark screenshots into <build>/ui-shots/.
#pragma once

#include "IconProvider.h"
#include "StoreForeign.h"
#include "Theme.h"
#include "store/Store.h"

#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <memory>

// Shows one QML file in a window over a Store the test supplies, then lets the test find items,
// click, type and take screenshots. A Screen installs the store before the QML loads and withdraws
// it after the view is gone; lookups and input act on the shown window in between. The installed
// store and the Theme are shared by the whole process, so two Screens must not overlap: the first
// to go would take the store from the other.
Q_IMPORT_QML_PLUGIN(Velloran_ComponentsPlugin)
Q_IMPORT_QML_PLUGIN(Velloran_SettingsPlugin)
Q_IMPORT_QML_PLUGIN(Velloran_ProfilePlugin)

namespace ScreenKit {

// Rounds to whole pixels: an item 25 wide at scene x 10 has its middle at 22.5 and gives 23.
inline QPoint centre(QQuickItem *item)
{
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

// Sends only the text, with no real key code, to whatever has focus in the window, so a field must
// be focused first.
inline void typeText(QWindow *window, const QString &text)
{
    for (const QChar ch : text)
        for (const auto type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QKeyEvent event(type, Qt::Key_unknown, Qt::NoModifier, QString(ch));
            QCoreApplication::sendEvent(window, &event);
        }
}

inline void click(QWindow *window, QQuickItem *item)
{
    QTest::mouseClick(window, Qt::LeftButton, {}, centre(item));
}

// Searches the QObject tree first, then the visual tree, because items made by views and repeaters
// may have a visual parent without being QObject children of it.
inline QObject *findObject(QObject *root, const QString &name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    if (auto *found = root->findChild<QObject *>(name))
        return found;
    if (auto *item = qobject_cast<QQuickItem *>(root))
        for (QQuickItem *child : item->childItems())
            if (QObject *found = findObject(child, name))
                return found;
    return nullptr;
}

// Parents come before their descendants; the root itself is not tested.
inline QList<QQuickItem *> itemsNamed(QQuickItem *root, const QString &name)
{
    QList<QQuickItem *> out;
    for (QQuickItem *child : root->childItems()) {
        if (child->objectName() == name)
            out << child;
        out << itemsNamed(child, name);
    }
    return out;
}

// A view of one QML file over the store (installed as the QML `Store`).
struct Screen {
    std::unique_ptr<QQuickView> view;
    Store *store = nullptr;

    Screen(Store *s, const QUrl &source, QSize size)
        : store(s)
    {
        // Must come before setSource: bindings read the store while the file loads.
        StoreForeign::setInstance(store);
        view = std::make_unique<QQuickView>();
        view->engine()->addImportPath(QStringLiteral("qrc:/"));
        view->engine()->addImageProvider(QStringLiteral("icon"), new IconProvider);
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        view->resize(size);
        view->setSource(source);
        for (const QQmlError &e : view->errors())
            qInfo("%s", qPrintable(e.toString()));
        QTest::qVerify(view->status() == QQuickView::Ready, "ready", "", __FILE__, __LINE__);
        view->show();
        QTest::qVerify(QTest::qWaitForWindowExposed(view.get()), "exposed", "", __FILE__, __LINE__);
    }
    ~Screen()
    {
        // The view goes first, since its bindings may still read the store.
        view.reset();
        StoreForeign::setInstance(nullptr);
    }
    QQuickItem *find(const QString &name) const
    {
        if (auto *item = qobject_cast<QQuickItem *>(findObject(view->rootObject(), name)))
            return item;
        // Popups' content lives in the window's overlay.
        return qobject_cast<QQuickItem *>(findObject(view->contentItem(), name));
    }
    bool saveShot(const QString &name)
    {
        const QString path = QStringLiteral(VELLORAN_BINARY_DIR "/ui-shots/") + name + QStringLiteral(".png");
        QDir().mkpath(QFileInfo(path).path());
        const bool ok = view->grabWindow().save(path);
        qInfo("screenshot: %s", qPrintable(path));
        return ok;
    }
    bool shots(const QString &name)
    {
        QTest::qWait(40);
        bool ok = saveShot(name + QStringLiteral("_light"));
        // Without the app shell nothing hands the store's design to the theme: set it here.
        Theme::instance()->setDesign(AppDesign(AppDesign::Grey).rawValue());
        // The wait stands before `&& ok` so that it runs even when the light shot failed.
        ok = QTest::qWaitFor([] { return Theme::instance()->dark(); }) && ok;
        QTest::qWait(40);
        ok = saveShot(name + QStringLiteral("_dark")) && ok;
        Theme::instance()->setDesign(store->design().rawValue());
        return QTest::qWaitFor([] { return !Theme::instance()->dark(); }) && ok;
    }
};

} // namespace ScreenKit
