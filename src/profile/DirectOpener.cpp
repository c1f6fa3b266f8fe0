/*
 * Coroutine that asks the store for a chat, then shows it.
 */
#include "DirectOpener.h"

namespace DirectOpener {

QCoro::Task<> openDirect(QPointer<Store> store, User user)
{
    if (!store)
        co_return;
    const std::optional<ChatSummary> chat = co_await store->startDirect(user);
    // The store may have been destroyed during the wait.
    if (!store || !chat)
        co_return;
    store->setSelectedChatId(chat->id);
    store->setSection(AppSection::people);
}

} // namespace DirectOpener
