/*
 * Handles Return and Escape for sheets, which may be items or popups. Each SheetKeys joins one
 * list and filters the key presses that reach its listened item: Return presses the default
 * button, and Escape emits escapePressed() if the owner asked for it. An Escape left over reaches
 * the router on the window's root item, which has closeTopmost() pick the sheet shown last in that
 * window. attach() moves the filter whenever the listened item changes.
 */
#include "SheetKeys.h"

#include "FocusGuard.h"

#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>

namespace {

QList<SheetKeys *> &allSheets()
{
    static QList<SheetKeys *> sheets;
    return sheets;
}

// Numbers rise from 1, so of two shown sheets the one with the larger number appeared later.
quint64 nextShownOrder()
{
    static quint64 order = 0;
    return ++order;
}

bool isEscape(const QKeyEvent *key)
{
    // The keypad flag does not count as a modifier; Shift+Escape and the like are not taken.
    return key->key() == Qt::Key_Escape && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

// One per window, on the window's root item: an Escape that bubbled up from
// the focused item untaken, or that reached the root because nothing has the
// focus, closes the topmost sheet. A popup's own keys are its own business.
class EscapeRouter : public QObject {
public:
    // The window is also the parent, so the router goes with it.
    explicit EscapeRouter(QQuickWindow *window) : QObject(window), m_window(window)
    {
        setObjectName(name());
        window->contentItem()->installEventFilter(this);
    }
    static void ensure(QQuickWindow *window)
    {
        // The object name marks a window that has its router, so repeated calls add no second one.
        if (window && !window->findChild<QObject *>(name(), Qt::FindDirectChildrenOnly))
            new EscapeRouter(window);
    }
    static QString name() { return QStringLiteral("sheetEscapeRouter"); }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress || !isEscape(static_cast<QKeyEvent *>(event)))
            return false;
        // The popup test comes first because closeTopmost() already acts on the sheet it finds.
        if (FocusGuard::inPopup(m_window->activeFocusItem()) || !SheetKeys::closeTopmost(m_window))
            return false;
        event->accept();
        return true;
    }

private:
    QQuickWindow *m_window;
};

} // namespace

SheetKeys::SheetKeys(QObject *parent) : QObject(parent)
{
    allSheets().append(this);
}

// The list holds plain pointers that closeTopmost() follows, so the object must leave it here.
SheetKeys::~SheetKeys()
{
    allSheets().removeAll(this);
    if (m_item)
        m_item->removeEventFilter(this);
}

void SheetKeys::setTarget(QObject *target)
{
    if (m_target == target)
        return;
    if (m_target)
        disconnect(m_target, nullptr, this, nullptr);
    m_target = target;
    // A popup's content item may be set, or parented, after the popup itself.
    if (m_target) {
        // The target is a plain QObject, so its signals are looked up by name; connecting to one
        // that is absent would log a warning.
        const QMetaObject *meta = m_target->metaObject();
        if (meta->indexOfSignal("contentItemChanged()") >= 0)
            connect(m_target, SIGNAL(contentItemChanged()), this, SLOT(attach()));
        if (meta->indexOfSignal("aboutToShow()") >= 0)
            connect(m_target, SIGNAL(aboutToShow()), this, SLOT(attach()));
    }
    attach();
    emit targetChanged();
}

void SheetKeys::setDefaultButton(QObject *button)
{
    if (m_defaultButton == button)
        return;
    m_defaultButton = button;
    emit defaultButtonChanged();
}

void SheetKeys::setHandlesEscape(bool on)
{
    if (m_handlesEscape == on)
        return;
    m_handlesEscape = on;
    emit handlesEscapeChanged();
}

QQuickItem *SheetKeys::listenedItem() const
{
    if (!m_target)
        return nullptr;
    if (auto *item = qobject_cast<QQuickItem *>(m_target))
        return item;
    // A popup: the item above its content item holds the content, header and footer.
    if (auto *content = m_target->property("contentItem").value<QQuickItem *>())
        return content->parentItem() ? content->parentItem() : content;
    return nullptr;
}

void SheetKeys::attach()
{
    QQuickItem *item = listenedItem();
    // Runs at each aboutToShow too; stopping here for the same item keeps its connections from
    // doubling.
    if (item == m_item)
        return;
    if (m_item) {
        m_item->removeEventFilter(this);
        disconnect(m_item, nullptr, this, nullptr);
    }
    m_item = item;
    if (!m_item)
        return;
    m_item->installEventFilter(this);
    FocusGuard::instance()->keep(m_item);
    connect(m_item, &QQuickItem::visibleChanged, this, &SheetKeys::noteShown);
    connect(m_item, &QQuickItem::windowChanged, this, &SheetKeys::watchWindow);
    // The item may already be in a window and visible, in which case neither signal would come, so
    // both steps are run once by hand.
    watchWindow();
    noteShown();
}

void SheetKeys::watchWindow()
{
    if (m_item)
        EscapeRouter::ensure(m_item->window());
}

void SheetKeys::noteShown()
{
    // A sheet shown again gets a new number and so moves above the others; hiding changes nothing.
    if (shown())
        m_shownOrder = nextShownOrder();
}

bool SheetKeys::shown() const { return m_item && m_item->window() && m_item->isVisible(); }

bool SheetKeys::closesOnEscape() const
{
    if (m_handlesEscape)
        return true;
    // A popup that closes itself on Escape (Popup.CloseOnEscape).
    constexpr int closeOnEscape = 0x10;
    // A policy of 0x11 has the bit set and closes; a target without the property reads as 0 and
    // does not.
    return m_target && !qobject_cast<QQuickItem *>(m_target)
        && (m_target->property("closePolicy").toInt() & closeOnEscape);
}

bool SheetKeys::closeTopmost(QQuickWindow *window)
{
    SheetKeys *top = nullptr;
    // With orders 3 and 5 in this window and 7 in another, the sheet with 5 is chosen.
    for (SheetKeys *sheet : allSheets())
        if (sheet->shown() && sheet->m_item->window() == window && (!top || sheet->m_shownOrder > top->m_shownOrder))
            top = sheet;
    // The topmost one decides: a sheet that keeps Escape from closing it leaves those below open.
    if (!top || !top->closesOnEscape())
        return false;
    // An owner that handles Escape is only told and closes the sheet itself; otherwise the popup's
    // close() is called by name.
    if (top->m_handlesEscape)
        emit top->escapePressed();
    else
        QMetaObject::invokeMethod(top->m_target, "close");
    return true;
}

bool SheetKeys::pressDefault()
{
    QObject *button = m_defaultButton;
    // A property the button lacks reads as false, so such a button is not pressed.
    if (!button || !button->property("enabled").toBool() || !button->property("visible").toBool())
        return false;
    QMetaObject::invokeMethod(button, "clicked");
    return true;
}

bool SheetKeys::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_item || event->type() != QEvent::KeyPress)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && mods == Qt::NoModifier) {
        // With no button to press, the key is left untaken and goes on to the parent items.
        if (pressDefault()) {
            event->accept();
            return true;
        }
    } else if (isEscape(key) && m_handlesEscape) {
        // The sheet around the focused item gets the key here, whatever its shown order; without
        // m_handlesEscape it travels on to the router.
        emit escapePressed();
        event->accept();
        return true;
    }
    return false;
}
