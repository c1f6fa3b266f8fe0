/*
 * Decides when a long-idle conversation is offered a context reset, and writes the French text
 * that carries its newest messages over. The digest drops what the chatter test recognises, then
 * names the sender of each remaining message. No state is kept here: the current time, the ids and
 * the messages come from the caller.
 */
#include "chat/ChatDigest.h"

namespace ChatDigest {

bool showIdleReset(bool dismissed, qint64 ctx, qint64 lastActivityMs, qint64 nowMs)
{
    // Without the check on lastActivityMs, a time of 0 would look like decades of idleness and
    // show the bar.
    if (dismissed || ctx < 1 || lastActivityMs < 1)
        return false;
    return nowMs - lastActivityMs >= 3600000;
}

bool isScreenControlChatter(const QString &text)
{
    const QString t = text.trimmed();
    return t == QStringLiteral("📸 Capture écran") || t.startsWith(QStringLiteral("👆 Cliquer ici"))
        || t.startsWith(QStringLiteral("\u2328\uFE0F Taper ici")) || t.startsWith(QStringLiteral("🎬 Séquence"));
}

QString recentDigest(const QList<Message> &msgs, std::optional<qint64> me, std::optional<qint64> agentId, int limit)
{
    // The window is cut before filtering: 60 messages with a limit of 50 start at index 10, and
    // skipped ones are not replaced by older ones. A negative limit counts as 0.
    const qsizetype from = std::max<qsizetype>(0, msgs.size() - std::max(0, limit));
    QStringList entries;
    for (qsizetype i = from; i < msgs.size(); ++i) {
        const Message &m = msgs.at(i);
        if (isScreenControlChatter(m.text))
            continue;
        QString who = m.senderName;
        if (me && m.senderId == *me)
            who = QStringLiteral("Moi");
        else if (agentId && m.senderId == *agentId)
            who = QStringLiteral("Claude");
        QString body = m.text.trimmed();
        if (body.isEmpty() && m.media)
            body = QStringLiteral("[média]");
        const QString entry = who + QStringLiteral(": ") + body;
        // The body is trimmed, so only an empty one leaves the entry ending in a colon and a
        // space.
        if (entry.endsWith(QStringLiteral(": ")))
            continue;
        entries.append(entry);
    }
    return QStringLiteral("[Contexte réinitialisé pour économiser le quota. Voici un résumé des ")
        + QString::number(entries.size())
        + QStringLiteral(" derniers messages de notre conversation, pour garder la continuité — le contexte de "
                         "travail détaillé (fichiers lus, sorties d'outils) a été effacé. Reprends le fil à partir "
                         "de là.]")
        + QStringLiteral("\n\n") + entries.join(u'\n') + QStringLiteral("\n\n")
        + QStringLiteral("[Fin du résumé. Mon message suivant ci-dessous.]");
}

} // namespace ChatDigest
