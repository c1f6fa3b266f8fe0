// The agent host's status: whether its runner answers, what machine it is,
// the Claude accounts it holds and how much of each account's quota is used.
#pragma once

#include "Json.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

// One quota window. The reset time travels under the key "resets_at".
struct ClaudeUsageWindow {
    std::optional<double> utilization;  // per cent used, nominally 0 to 100
    std::optional<QString> resetsAt;    // RFC 3339 date-time

    // The reset time, or none when absent or not a strict RFC 3339 date-time
    // (with or without fractional seconds).
    std::optional<QDateTime> resetDate() const;

    static ClaudeUsageWindow fromJson(const Json::Obj &o);
    QJsonObject toJson() const;
};

// One account's quota usage.
struct ClaudeUsage {
    std::optional<ClaudeUsageWindow> fiveHour;
    std::optional<ClaudeUsageWindow> sevenDay;
    std::optional<QString> email;

    static ClaudeUsage fromJson(const Json::Obj &o);
    QJsonObject toJson() const;
};

// One Claude account held on a host.
struct ClaudeNamedAccount {
    QString email;
    std::optional<ClaudeUsage> usage;

    static ClaudeNamedAccount fromJson(const Json::Obj &o);
    QJsonObject toJson() const;
};

// The agent host's status.
struct ClaudeHost {
    bool online = false;
    std::optional<QString> mac;       // the machine's name
    std::optional<QString> platform;  // "macos", "linux"
    std::optional<ClaudeUsage> usage;
    std::optional<bool> rescueOnline;
    std::optional<bool> inputHelperOnline;
    std::optional<QList<ClaudeNamedAccount>> accounts;
    // Conversation id (decimal text, the server's raw id) -> account e-mail.
    std::optional<QMap<QString, QString>> chatAccounts;

    static ClaudeHost fromJson(const Json::Obj &o);
    QJsonObject toJson() const;
};
