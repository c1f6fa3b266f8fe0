// Every type the Store's stored properties hold, and the store's own small
// records (context numbers, deploy record, optimistic choices, task handles).
#pragma once

#include "models/ChatList.h"
#include "models/Models.h"
#include "store/AppTypes.h"
#include "store/ServerProfile.h"
#include "util/Localization.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

// The WebSocket link of the REST client; held by the store, compared by identity.
class WsLink;

// The cancel token of a background loop. A handle compares by identity: two
// handles are equal only when they are the same loop's.
struct CancelToken {
    bool cancelled = false;
    void cancel() { cancelled = true; }
};
using TaskHandle = std::shared_ptr<CancelToken>;

// A conversation's context-window numbers.
struct CCContextStat {
    qint64 ctx = 0;
    qint64 warm = 0;
    qint64 fresh = 0;
    qint64 create = 0;

    static CCContextStat fromJson(const Json::Obj &o);
    QJsonObject toJson() const;
    bool operator==(const CCContextStat &) const = default;
};

// The newest deploy of a conversation: the announcing message and its target.
struct CCDeployRecord {
    qint64 msgId = 0;
    DeployTarget target;

    static CCDeployRecord fromJson(const Json::Obj &o);
    QJsonObject toJson() const;
    bool operator==(const CCDeployRecord &) const = default;
};

// A model or effort the user just chose, shown until a message newer than
// sinceMsgId reports one. Never stored.
struct CCOptimisticModel {
    QString value;
    qint64 sinceMsgId = 0;
    bool operator==(const CCOptimisticModel &) const = default;
};
struct CCOptimisticEffort {
    Config::CCEffort value;
    qint64 sinceMsgId = 0;
    bool operator==(const CCOptimisticEffort &) const = default;
};
