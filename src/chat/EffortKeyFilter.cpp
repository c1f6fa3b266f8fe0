/*
 * Turns a bare letter key press into a change of one conversation's effort, using an event filter
 * on the application object. Such a filter sees the events of the whole application, so
 * eventFilter first narrows them to key presses delivered to a window. It then asks in turn
 * whether the conversation is a session, whether the key is a hotkey pressed outside a text input,
 * and whether a popup is open. A press that passes reaches the store and is consumed; the rest
 * travel on as usual.
 */
#include "chat/EffortKeyFilter.h"

#include "models/Config.h"
#include "store/Store.h"

#include <QGuiApplication>
#include <QInputMethodQueryEvent>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QWindow>

EffortKeyFilter::EffortKeyFilter(Store *store, qint64 chatId, std::function<bool()> isSession, QObject *parent)
    : QObject(parent), m_store(store), m_chatId(chatId), m_isSession(std::move(isSession))
{
}

EffortKeyFilter::~EffortKeyFilter() { remove(); }

void EffortKeyFilter::install()
{
    if (m_installed || !qApp)
        return;
    qApp->installEventFilter(this);
    m_installed = true;
}

void EffortKeyFilter::remove()
{
    if (!m_installed)
        return;
    // qApp is null once the application object is gone, which can come before this call at
    // shutdown. The flag is cleared either way.
    if (qApp)
        qApp->removeEventFilter(this);
    m_installed = false;
}

std::optional<QString> EffortKeyFilter::effortFor(const QKeyEvent &event, bool session, bool textFocused)
{
    if (!session)
        return std::nullopt;
    // Keypad presses are outside this mask and still count. Shift is inside it, so lowering the
    // text below matters for Caps Lock.
    const auto held = event.modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (held)
        return std::nullopt;
    const QString text = event.text().toLower();
    if (text.size() != 1)
        return std::nullopt;
    const auto effort = Config::CCEffort::forHotkey(text);
    if (!effort || textFocused)
        return std::nullopt;
    return effort->rawValue();
}

bool EffortKeyFilter::textInputFocused(QObject *focus)
{
    if (!focus)
        return false;
    // Matches by class name up the parent chain, because the focus may sit on a child deep inside
    // a web view.
    for (QObject *o = focus; o; o = o->parent()) {
        const QByteArray cls = o->metaObject()->className();
        if (cls.contains("WebEngineView"))
            return true;
    }
    // Walks the base classes too, so controls derived from the two text items match.
    for (const QMetaObject *mo = focus->metaObject(); mo; mo = mo->superClass()) {
        const QByteArray cls = mo->className();
        if (cls == "QQuickTextInput" || cls == "QQuickTextEdit")
            return true;
    }
    // Other objects are asked directly. If the query goes unanswered, its value is invalid and
    // reads as false.
    QInputMethodQueryEvent query(Qt::ImEnabled);
    QCoreApplication::sendEvent(focus, &query);
    return query.value(Qt::ImEnabled).toBool();
}

bool EffortKeyFilter::popupOpen(QWindow *window)
{
    auto *quick = qobject_cast<QQuickWindow *>(window);
    if (!quick)
        return false;
    // The focus inside a popup's own item.
    for (QQuickItem *item = quick->activeFocusItem(); item; item = item->parentItem())
        if (item->inherits("QQuickPopupItem"))
            return true;
    // A popup shown in the window's overlay, focus or not (a modal editor opened
    // before its text area took the keyboard).
    const QQuickItem *content = quick->contentItem();
    if (!content)
        return false;
    for (const QQuickItem *layer : content->childItems()) {
        if (!layer->inherits("QQuickOverlay") || !layer->isVisible())
            continue;
        for (const QQuickItem *popup : layer->childItems())
            if (popup->inherits("QQuickPopupItem") && popup->isVisible())
                return true;
    }
    return false;
}

bool EffortKeyFilter::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress || !qobject_cast<QWindow *>(watched))
        return false;
    // Judge each press once, as it is delivered to its window.
    auto *key = static_cast<QKeyEvent *>(event);
    const bool session = m_isSession && m_isSession();
    if (!session)
        return false;
    const auto effort = effortFor(*key, session, textInputFocused(QGuiApplication::focusObject()));
    if (!effort || !m_store || popupOpen(static_cast<QWindow *>(watched)))
        return false;
    m_store->updateCCEffort(m_chatId, Config::CCEffort::fromRawValue(*effort));
    return true;
}
