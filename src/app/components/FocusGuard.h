// Where a late focus request may take the keyboard. A late request is one made
// some time after the action that asked for it: the conversation's opening, the
// checks after a send. It never takes the keyboard from a popup (a sheet, a menu,
// an alert), nor from an area that keeps it once the user has put it there: a
// docked panel, a list moved through with the arrow keys. Sheets and panels with
// SheetKeys count as such areas by themselves; another area says so with keep().
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;
class QQuickItem;

class FocusGuard : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    static FocusGuard *instance();
    static FocusGuard *create(QQmlEngine *, QJSEngine *);

    // `area` keeps the keyboard while it is shown (until it is destroyed).
    Q_INVOKABLE void keep(QQuickItem *area);
    // Whether a late request of `requester` may take the keyboard from where it is now.
    Q_INVOKABLE bool lateRequestAllowed(QQuickItem *requester) const;
    // Whether `item` lies in a popup (a sheet, menu or alert over the window).
    Q_INVOKABLE static bool inPopup(const QQuickItem *item);

private:
    FocusGuard() = default;

    QList<QPointer<QQuickItem>> m_areas;
};
