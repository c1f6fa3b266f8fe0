/*
 * Forwards one message to a chosen conversation or user and feeds the sheet that offers them. The
 * id setters and the store's signals refresh the lists, which are computed on each read. A forward
 * checks its destination, takes the busy flag through beginForward, then runs as a coroutine that
 * awaits the store and ends in finish, which frees the flag and asks to close. The flag is what
 * limits the controller to one forward at a time.
 */
#include "ForwardController.h"

#include "ForwardLists.h"
#include "store/Store.h"

#include <QVariantMap>

namespace {

// Invalid and null variants and text that is no number all give no id, while "42" gives 42.
// Callers can thus tell a missing id from a real 0.
std::optional<qint64> idOf(const QVariant &v)
{
    bool ok = false;
    const qint64 id = v.toLongLong(&ok);
    return v.isValid() && !v.isNull() && ok ? std::optional<qint64>(id) : std::nullopt;
}

QVariant urlOrEmpty(const std::optional<QUrl> &url)
{
    return url ? QVariant(*url) : QVariant(QUrl());
}

} // namespace

ForwardController::ForwardController(QObject *parent) : QObject(parent) {}

void ForwardController::setStore(Store *store)
{
    if (m_store == store)
        return;
    // The old store's connections go first; otherwise it would keep refreshing lists that are now
    // read from another store.
    if (m_store)
        disconnect(m_store, nullptr, this, nullptr);
    m_store = store;
    if (m_store)
        for (auto signal : {&Store::chatsChanged, &Store::usersChanged, &Store::meChanged, &Store::agentIdChanged})
            connect(m_store, signal, this, &ForwardController::listsChanged);
    emit storeChanged();
    emit listsChanged();
}

void ForwardController::setMessageIdVariant(const QVariant &id)
{
    if (m_messageId == id)
        return;
    m_messageId = id;
    emit messageChanged();
}

void ForwardController::setChatIdVariant(const QVariant &id)
{
    if (m_chatId == id)
        return;
    m_chatId = id;
    // The lists leave out the message's own conversation, so a new chat id changes them as well as
    // the message.
    emit messageChanged();
    emit listsChanged();
}

QVariantList ForwardController::chats() const
{
    QVariantList out;
    if (!m_store)
        return out;
    const std::optional<qint64> me = m_store->me() ? std::optional<qint64>(m_store->me()->id) : std::nullopt;
    for (const ChatSummary &c : ForwardLists::eligibleChats(*m_store, idOf(m_chatId).value_or(0)))
        out.append(QVariantMap{{QStringLiteral("id"), c.id},
                               {QStringLiteral("title"), c.displayTitle(me)},
                               {QStringLiteral("isGroup"), c.isGroup()},
                               {QStringLiteral("avatarUrl"), urlOrEmpty(m_store->chatAvatarURL(c))}});
    return out;
}

QVariantList ForwardController::contacts() const
{
    QVariantList out;
    if (!m_store)
        return out;
    for (const User &u : ForwardLists::eligibleContacts(*m_store))
        out.append(QVariantMap{{QStringLiteral("id"), u.id},
                               {QStringLiteral("title"), u.username},
                               {QStringLiteral("avatarUrl"), urlOrEmpty(m_store->avatarURL(u.id))}});
    return out;
}

bool ForwardController::isEmpty() const
{
    return !m_store || ForwardLists::isEmpty(*m_store, idOf(m_chatId).value_or(0));
}

Message ForwardController::message() const
{
    Message m;
    // The lookup below needs these ids, and the record built here is what gets forwarded when no
    // loaded message matches.
    m.id = idOf(m_messageId).value_or(0);
    m.chatId = idOf(m_chatId).value_or(0);
    if (m_store) {
        // The loaded record when there is one; the id and conversation suffice otherwise.
        for (const Message &loaded : m_store->messages().value(m.chatId))
            if (loaded.id == m.id)
                return loaded;
    }
    return m;
}

// Claims the busy flag before any coroutine starts, so a second tap during the wait gets false.
// When it refuses, it changes nothing.
bool ForwardController::beginForward()
{
    if (m_busy || !m_store || !idOf(m_messageId))
        return false;
    setBusy(true);
    return true;
}

bool ForwardController::forwardToChat(const QVariant &chatId)
{
    const auto id = idOf(chatId);
    // The id is tested before the flag is taken. The other way round, a bad id would leave the
    // controller busy with no coroutine to free it.
    if (!id || !beginForward())
        return false;
    runToChat(message(), *id);
    return true;
}

bool ForwardController::forwardToUser(const QVariant &userId)
{
    const auto id = idOf(userId);
    if (!id || !m_store)
        return false;
    const QList<User> &users = m_store->users();
    const auto it = std::find_if(users.begin(), users.end(), [&](const User &u) { return u.id == *id; });
    User user;
    if (it != users.end())
        user = *it;
    else if (m_store->me() && m_store->me()->id == *id)
        user = *m_store->me();
    else
        return false;
    // This comes after the user is found, so that an unknown id returns without leaving the busy
    // flag set.
    if (!beginForward())
        return false;
    runToUser(message(), user);
    return true;
}

bool ForwardController::forwardToSaved()
{
    if (!m_store)
        return false;
    if (const auto saved = ForwardLists::savedChat(*m_store))
        return forwardToChat(saved->id);
    if (m_store->me())
        return forwardToUser(m_store->me()->id);
    return false;
}

QCoro::Task<> ForwardController::runToChat(Message message, qint64 chatId)
{
    // The controller may be destroyed while the store works, for example when the sheet closes.
    // The weak pointer shows that after the wait, and no member may be touched before it is
    // checked. The message is a by-value parameter so that it lives in the coroutine's frame.
    QPointer self = this;
    QPointer<Store> store = m_store;
    const bool ok = co_await store->forward(std::move(message), chatId);
    if (!self)
        co_return;
    finish(ok ? std::optional<qint64>(chatId) : std::nullopt);
}

QCoro::Task<> ForwardController::runToUser(Message message, User user)
{
    QPointer self = this;
    QPointer<Store> store = m_store;
    const auto chatId = co_await store->forward(std::move(message), std::move(user));
    if (!self)
        co_return;
    finish(chatId);
}

// Without a destination the forward has failed: the store's selection stays as it was, but the
// flag is still freed and the sheet still asked to close.
void ForwardController::finish(std::optional<qint64> selected)
{
    setBusy(false);
    if (selected && m_store)
        m_store->setSelectedChatId(selected);
    emit dismissRequested();
}

void ForwardController::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    emit busyChanged();
}
