/*
 * Gathers a window's owner, screen and frame margins and has ScreenGeometry compute its opening
 * rectangle from them.
 */
#include "ChildWindowPlacement.h"

#include "ScreenGeometry.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

QRect ChildWindowPlacement::place(QWindow *window, QSize wanted) const
{
    if (!window)
        return QRect(QPoint(0, 0), wanted);
    const QWindow *owner = window->transientParent();
    QScreen *screen = owner ? owner->screen() : window->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    // With no screen there is no area to fit into, so the wanted size stays unclamped.
    if (!screen)
        return QRect(window->position(), wanted);
    // Without an owner the empty rectangle is invalid, which makes windowPlacement centre in the
    // screen's room.
    return ScreenGeometry::windowPlacement(wanted, window->minimumSize(), owner ? owner->geometry() : QRect(),
                                           screen->availableGeometry(), owner ? owner->frameMargins() : QMargins());
}
