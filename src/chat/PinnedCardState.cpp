/*
 * Holds one optional message and derives the card's sender and text from it on each read. The
 * changed signal therefore covers every property: it fires when the message differs and, once
 * attach has run, when the own user changes.
 */
#include "chat/PinnedCardState.h"

#include "chat/ChatViewModel.h"
#include "store/Store.h"
#include "util/Links.h"

PinnedCardState::PinnedCardState(ChatViewModel *vm) : QObject(vm), m_vm(vm) {}

void PinnedCardState::attach()
{
    if (Store *s = m_vm->store())
        connect(s, &StoreState::meChanged, this, &PinnedCardState::changed);
}

void PinnedCardState::setMessage(const std::optional<Message> &message)
{
    if (message == m_message)
        return;
    m_message = message;
    Q_EMIT changed();
}

QString PinnedCardState::sender() const
{
    if (!m_message)
        return {};
    const Store *s = m_vm->store();
    if (s && s->me() && s->me()->id == m_message->senderId)
        return QStringLiteral("You");
    return m_message->senderName;
}

QString PinnedCardState::text() const
{
    if (!m_message)
        return {};
    // Media without a caption would leave the card's line blank, so a fixed label takes its place.
    if (m_message->text.isEmpty() && m_message->media)
        return QStringLiteral("📷 Photo");
    return displayNormalizedLinks(m_message->text);
}

void PinnedCardState::tap()
{
    if (m_message)
        m_vm->setScrollTarget(m_message->id);
}

void PinnedCardState::unpin()
{
    // A copy: the store may replace the pin while it works.
    Store *s = m_vm->store();
    if (const std::optional<Message> pinned = m_message; pinned && s)
        s->setPinned(*pinned, false);
}
