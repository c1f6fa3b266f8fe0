/*
 * Fills a server state with numbered users, group conversations of one message each and, when
 * asked, one long direct conversation. It goes through the state's own add methods, so ids and
 * message lists stay consistent.
 */
#include "seed/LargeSeed.h"

#include "state/ServerState.h"

namespace localserver {

qint64 LargeSeed::build(ServerState &st, qint64 now) const
{
    const qint64 firstUser = st.nextUser;
    for (int i = 0; i < users; ++i)
        st.addUser(QStringLiteral("user%1").arg(i + 1), false, now);
    const QString text(textLength, QLatin1Char('x'));
    // Wraps round the users made here: with 1000 of them, index 1005 gives firstUser + 5.
    auto member = [&](int i) { return firstUser + (i % users); };
    for (int i = 0; i < chats; ++i) {
        Chat &c = st.addChat(QStringLiteral("group"), QStringLiteral("Group %1").arg(i),
                             {firstUser, member(i + 1), member(i + 2)}, now);
        c.roles.insert(firstUser, QStringLiteral("Owner"));
        st.addMessage(c.id, member(i + 1), text, {}, now + i);
    }
    if (history <= 0)
        return 0;
    Chat &c = st.addChat(QStringLiteral("direct"), {}, {firstUser, firstUser + 1}, now);
    const qint64 id = c.id;
    for (int i = 0; i < history; ++i) {
        // A text of its own per message (a shared copy would hide the memory cost).
        QString own = text;
        // Number 42 puts 00000042 over the first eight characters, and this write detaches own
        // from the shared text.
        own.replace(0, 8, QStringLiteral("%1").arg(i, 8, 10, QLatin1Char('0')));
        st.addMessage(id, firstUser + (i % 2), own, {}, now + i);
    }
    return id;
}

} // namespace localserver
