#include "SheetKeys.h"

#include <QKeyEvent>
#include <QQuickItem>

SheetKeys::SheetKeys(QObject *parent) : QObject(parent) {}

SheetKeys::~SheetKeys()
{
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
    if (item == m_item)
        return;
    if (m_item)
        m_item->removeEventFilter(this);
    m_item = item;
    if (m_item)
        m_item->installEventFilter(this);
}

bool SheetKeys::pressDefault()
{
    QObject *button = m_defaultButton;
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
        if (pressDefault()) {
            event->accept();
            return true;
        }
    } else if (key->key() == Qt::Key_Escape && mods == Qt::NoModifier && m_handlesEscape) {
        emit escapePressed();
        event->accept();
        return true;
    }
    return false;
}
