// The part of the ui test kit that needs no app shell (and so no link to the
// app): input, lookups and screenshots, and `Screen`, one module's QML over a
// Store. UiTestKit.h adds the whole window.
//
//   UiTest::Screen screen(store, QUrl("qrc:/Velloran/Profile/WorkModule.qml"), {900, 600});
//   UiTest::click(screen.view.get(), screen.find("newDocButton"));
//   screen.shots("work");                      // light and dark screenshots
#pragma once

#include "IconProvider.h"
#include "StoreForeign.h"
#include "Theme.h"
#include "store/Store.h"

#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QTest>

#include <memory>

namespace UiTest {

inline QPoint centre(QQuickItem *item)
{
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

// Qt 6.4's QTest::keyClicks takes only a QWidget.
inline void typeText(QWindow *window, const QString &text)
{
    for (const QChar ch : text)
        for (const auto type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QKeyEvent event(type, Qt::Key_unknown, Qt::NoModifier, QString(ch));
            QCoreApplication::sendEvent(window, &event);
        }
}

inline void click(QQuickWindow *window, QQuickItem *item)
{
    QTest::mouseClick(window, Qt::LeftButton, {}, centre(item));
}

// Saves the window to <build>/ui-shots/<name>.png and says where.
inline bool saveShot(QQuickWindow &window, const QString &name)
{
    const QString path = QStringLiteral(VELLORAN_BINARY_DIR "/ui-shots/") + name + QStringLiteral(".png");
    QDir().mkpath(QFileInfo(path).path());
    const bool ok = window.grabWindow().save(path);
    qInfo("screenshot: %s", qPrintable(path));
    return ok;
}

inline QVariant accessibleName(QQuickItem *item)
{
    return QQmlProperty::read(item, QStringLiteral("Accessible.name"), qmlContext(item));
}

// Every object below `root` (items and popups' content) named `name`.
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

// Every item below `root` named `name`, in item order.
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

// A view of one QML file over the store (installed as the QML `Store`), without
// the app shell; the test imports the QML modules the file uses.
struct Screen {
    std::unique_ptr<QQuickView> view;
    Store *store = nullptr;

    Screen(Store *s, const QUrl &source, QSize size)
        : store(s)
    {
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
    // Light and dark screenshots, <name>_light and <name>_dark.
    bool shots(const QString &name)
    {
        QTest::qWait(40);
        bool ok = saveShot(*view, name + QStringLiteral("_light"));
        // Without the app shell nothing hands the store's design to the theme: set it here.
        Theme::instance()->setDesign(AppDesign(AppDesign::Grey).rawValue());
        ok = QTest::qWaitFor([] { return Theme::instance()->dark(); }) && ok;
        QTest::qWait(40);
        ok = saveShot(*view, name + QStringLiteral("_dark")) && ok;
        Theme::instance()->setDesign(store->design().rawValue());
        return QTest::qWaitFor([] { return !Theme::instance()->dark(); }) && ok;
    }
};

} // namespace UiTest
