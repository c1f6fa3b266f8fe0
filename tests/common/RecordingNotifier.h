// An in-process Notifier and BadgeSink that records what the store posts, for
// store tests that do not need a bus. Delivered notifications stay listed
// until removed, as on a desktop.
#pragma once

#include "platform/BadgeSink.h"
#include "platform/Notifier.h"

#include <QList>
#include <QMap>

class RecordingNotifier : public Notifier, public BadgeSink {
public:
    QList<NotificationRequest> posted;       // every post, in order
    QMap<QString, NotificationRequest> shown; // identifier -> the one still delivered
    QStringList removed;                     // identifiers taken away, in order
    int removeAllCalls = 0;
    int authorizationRequests = 0;
    QList<qint64> badgeCounts;               // every setCount

    void requestAuthorization() override { ++authorizationRequests; }
    void post(const NotificationRequest &request) override
    {
        posted.append(request);
        shown.insert(request.identifier, request);
    }
    QStringList delivered(qint64 chatId) const override
    {
        QStringList out;
        for (const auto &r : shown)
            if (r.chatId == chatId)
                out.append(r.identifier);
        return out;
    }
    void remove(const QStringList &identifiers) override
    {
        for (const auto &id : identifiers) {
            removed.append(id);
            shown.remove(id);
        }
    }
    void removeAll() override
    {
        ++removeAllCalls;
        shown.clear();
    }
    void setCount(qint64 count) override { badgeCounts.append(count); }

    std::optional<qint64> lastBadge() const
    {
        return badgeCounts.isEmpty() ? std::nullopt : std::optional<qint64>(badgeCounts.last());
    }
};
