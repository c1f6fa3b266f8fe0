#include "ControlsStyle.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>

namespace {

// Looks at each key press as it reaches the window's focused item, before the
// item and the sheets around it: a button's own key handling knows Space only.
class ButtonReturn : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
            || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        auto *item = qobject_cast<QQuickItem *>(watched);
        if (!item || !item->window() || item->window()->activeFocusItem() != item)
            return false;
        // Plain buttons only: a menu chooses on Return itself, and a switch or check
        // box changes its state on Space alone.
        if (!item->inherits("QQuickAbstractButton") || item->inherits("QQuickMenuItem")
            || item->inherits("QQuickMenuBarItem") || item->property("checkable").toBool())
            return false;
        if (!item->property("visualFocus").toBool() || !item->isEnabled())
            return false;
        event->accept();
        if (!key->isAutoRepeat())
            QMetaObject::invokeMethod(item, "clicked");
        return true;
    }
};

} // namespace

void ControlsStyle::install()
{
    // The plain style under our own themed components; its fields, scroll bars
    // and popups take their colours from the palette the theme sets.
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    static QPointer<ButtonReturn> returnKeys;
    if (!returnKeys && QCoreApplication::instance()) {
        returnKeys = new ButtonReturn(QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(returnKeys);
    }
}
