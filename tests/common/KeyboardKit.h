// Keyboard checks shared by the ui and system tests: the focused control's
// name, a focus ring around it, and a walk once round a sheet's focus chain
// with Tab and back with Shift+Tab.
#pragma once

#include "UiTestBasics.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

namespace KeyboardKit {

// The name of the focused control: the focus item or its nearest named ancestor.
inline QString focusedName(QQuickWindow *window)
{
    for (QQuickItem *item = window->activeFocusItem(); item; item = item->parentItem())
        if (!item->objectName().isEmpty())
            return item->objectName();
    return QString();
}


inline bool opened(QObject *popup) { return popup && popup->property("opened").toBool(); }
inline bool visible(QObject *popup) { return popup && popup->property("visible").toBool(); }

// The item that holds a popup's content, header and footer; an item stays itself.
inline QQuickItem *sheetItem(QObject *sheet)
{
    if (auto *item = qobject_cast<QQuickItem *>(sheet))
        return item;
    auto *content = sheet ? sheet->property("contentItem").value<QQuickItem *>() : nullptr;
    return content ? content->parentItem() : nullptr;
}

// A text field or a web page: it shows its own focus (a caret, the page's own).
inline bool showsOwnFocus(QQuickItem *item)
{
    if (item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit"))
        return true;
    for (QQuickItem *up = item; up; up = up->parentItem())
        if (up->inherits("QQuickWebEngineView"))
            return true;
    return false;
}

// How strongly `item` is drawn: its opacity times that of every item it lies in.
inline qreal drawnOpacity(const QQuickItem *item)
{
    qreal o = 1;
    for (; item; item = item->parentItem())
        o *= item->opacity();
    return o;
}

// A focus ring on screen around `item`: a visible ring at full strength (not
// dimmed by a faint fill it lies in) whose outline holds its centre.
inline bool ringAround(QQuickWindow *window, QQuickItem *item)
{
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    for (QQuickItem *ring : UiTest::itemsNamed(window->contentItem(), QStringLiteral("focusRing")))
        if (ring->isVisible() && drawnOpacity(ring) > 0.9
            && ring->mapRectToScene(QRectF(0, 0, ring->width(), ring->height())).contains(centre))
            return true;
    return false;
}

// Tabs once round the focus chain from where the focus is, then back round with
// Shift+Tab. Every stop lies in `sheet` and shows a focus ring (a text field or
// a web page shows its own focus), `expected` are stops in that order round the chain, and
// Shift+Tab visits the stops in reverse. Returns what went wrong, or nothing.
inline QString tabRound(QQuickWindow *window, QObject *sheet, const QStringList &expected)
{
    QQuickItem *holder = sheetItem(sheet);
    if (!holder)
        return QStringLiteral("no sheet");
    QList<QQuickItem *> stops;
    QStringList names;
    for (int i = 0; i < 40; ++i) {
        QTest::keyClick(window, Qt::Key_Tab);
        QQuickItem *at = window->activeFocusItem();
        if (!at)
            return QStringLiteral("no focus after ") + names.join(u' ');
        if (!stops.isEmpty() && at == stops.first())
            break;
        if (stops.contains(at))
            return QStringLiteral("Tab circles without coming back: ") + names.join(u' ') + u' ' + focusedName(window)
                   + QStringLiteral(" (a ") + QString::fromLatin1(at->metaObject()->className()) + u')';
        stops << at;
        names << focusedName(window);
        if (at != holder && !holder->isAncestorOf(at))
            return QStringLiteral("Tab left the sheet: ") + names.join(u' ');
        if (!showsOwnFocus(at) && !ringAround(window, at))
            return QStringLiteral("no focus ring on ") + names.last() + QStringLiteral(" in ") + names.join(u' ');
    }
    if (window->activeFocusItem() != stops.value(0))
        return QStringLiteral("Tab did not come round: ") + names.join(u' ');
    const qsizetype start = names.indexOf(expected.value(0));
    if (start < 0)
        return expected.value(0) + QStringLiteral(" not reached: ") + names.join(u' ');
    const QStringList round = names.mid(start) + names.mid(0, start);
    qsizetype last = -1;
    for (const QString &name : expected) {
        const qsizetype at = round.indexOf(name);
        if (at <= last)
            return QStringLiteral("not in the order ") + expected.join(u' ') + QStringLiteral(": ") + round.join(u' ');
        last = at;
    }
    for (qsizetype i = stops.size() - 1; i >= 0; --i) {
        QTest::keyClick(window, Qt::Key_Backtab);
        if (window->activeFocusItem() != stops[i])
            return QStringLiteral("Shift+Tab went to ") + focusedName(window) + QStringLiteral(" instead of ") + names[i];
    }
    return QString();
}

// Moves the focus with Tab to the stop named `name`.
inline bool tabTo(QQuickWindow *window, const QString &name)
{
    for (int i = 0; i < 40 && focusedName(window) != name; ++i)
        QTest::keyClick(window, Qt::Key_Tab);
    return focusedName(window) == name;
}

} // namespace KeyboardKit
