/*
 * Decides whether a delayed focus request may move the keyboard, judging by the item that has the
 * focus in the requester's window. keep() collects areas as weak pointers, and
 * lateRequestAllowed() consults them after its popup check.
 */
#include "FocusGuard.h"

#include <QJSEngine>
#include <QQuickItem>
#include <QQuickWindow>

FocusGuard *FocusGuard::instance()
{
    static FocusGuard *guard = [] {
        auto *g = new FocusGuard;
        // Without this a QML engine could take the shared instance as its own and delete it.
        QJSEngine::setObjectOwnership(g, QJSEngine::CppOwnership);
        return g;
    }();
    return guard;
}

FocusGuard *FocusGuard::create(QQmlEngine *, QJSEngine *)
{
    FocusGuard *g = instance();
    QJSEngine::setObjectOwnership(g, QJSEngine::CppOwnership);
    return g;
}

void FocusGuard::keep(QQuickItem *area)
{
    // Destroyed areas leave null pointers behind, which are dropped at each registration.
    m_areas.removeAll(nullptr);
    if (area && !m_areas.contains(area))
        m_areas.append(area);
}

bool FocusGuard::lateRequestAllowed(QQuickItem *requester) const
{
    QQuickWindow *window = requester ? requester->window() : nullptr;
    if (!window)
        return false;
    QQuickItem *focus = window->activeFocusItem();
    if (!focus || focus == requester)
        return true;
    if (inPopup(focus))
        return false;
    // An area counts only while visible and in the same window.
    for (const QPointer<QQuickItem> &area : m_areas)
        if (area && area->window() == window && area->isVisible() && (area == focus || area->isAncestorOf(focus)))
            return false;
    return true;
}

bool FocusGuard::inPopup(const QQuickItem *item)
{
    // A popup's content lies in the window's overlay, under the popup's own item.
    for (const QQuickItem *up = item; up; up = up->parentItem())
        if (up->inherits("QQuickPopupItem"))
            return true;
    return false;
}
