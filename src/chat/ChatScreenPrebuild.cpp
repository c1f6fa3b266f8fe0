#include "ChatScreenPrebuild.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

namespace ChatScreenPrebuild {

namespace {

// The first item named `name` under `item` in the visual tree (the list is made by
// loaders, not always a QObject child of the window).
QQuickItem *findItem(QQuickItem *item, const QString &name)
{
    if (!item)
        return nullptr;
    if (item->objectName() == name)
        return item;
    const QList<QQuickItem *> children = item->childItems();
    for (QQuickItem *child : children)
        if (QQuickItem *found = findItem(child, name))
            return found;
    return nullptr;
}

} // namespace

QQmlComponent *start(QQmlEngine *engine)
{
    if (!engine)
        return nullptr;
    if (auto *existing = engine->findChild<QQmlComponent *>(QStringLiteral("chatScreenPrebuild"),
                                                            Qt::FindDirectChildrenOnly))
        return existing;
    auto *component = new QQmlComponent(engine, QUrl(QString::fromLatin1(kChatViewUrl)),
                                        QQmlComponent::Asynchronous, engine);
    component->setObjectName(QStringLiteral("chatScreenPrebuild"));
    // A screen that does not load is a fault the first opening shows as well; say it here too.
    QObject::connect(component, &QQmlComponent::statusChanged, component, [component](QQmlComponent::Status status) {
        if (status == QQmlComponent::Error)
            qWarning("[Velloran] The conversation screen did not load: %s", qPrintable(component->errorString()));
    });
    return component;
}

void afterListShown(QQmlEngine *engine, QQuickWindow *window, int delayMs)
{
    if (!engine || !window)
        return;
    QPointer<QQmlEngine> guarded(engine);
    auto *poll = new QTimer(window);
    poll->setInterval(250);
    QObject::connect(poll, &QTimer::timeout, window, [guarded, window, poll, delayMs] {
        const auto *list = findItem(window->contentItem(), QStringLiteral("chatList"));
        if (!list || !list->isVisible() || list->property("count").toInt() <= 0)
            return;
        poll->deleteLater();
        QTimer::singleShot(delayMs, window, [guarded] { start(guarded.data()); });
    });
    // frameSwapped comes from the render thread; the window as context queues the
    // call to the GUI thread.
    QObject::connect(window, &QQuickWindow::frameSwapped, poll, qOverload<>(&QTimer::start),
                     Qt::SingleShotConnection);
}

} // namespace ChatScreenPrebuild
