// Where a window of its own opens: over its owner, at its wanted size unless the
// screen has less room, and always inside the screen's available area (its frame
// included), so no part of it opens under a panel or off the screen.
#pragma once

#include <QObject>
#include <QRect>
#include <QSize>
#include <QWindow>
#include <QtQml/qqmlregistration.h>

class ChildWindowPlacement : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    explicit ChildWindowPlacement(QObject *parent = nullptr) : QObject(parent) {}

    // The client rectangle for `window`, whose owner is its transient parent: the
    // owner's frame stands in for the one the window manager will give it.
    Q_INVOKABLE QRect place(QWindow *window, QSize wanted) const;
};
