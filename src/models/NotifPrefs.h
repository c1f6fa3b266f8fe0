// The user's notification preferences: per category how far a notification
// goes and whether it sounds, plus a switch that mutes everything. Every key
// is required on reading.
#pragma once

#include "Json.h"

#include <QString>

#include <array>
#include <optional>

// How far a notification goes.
struct NotifLevel {
    enum Value { none, badge, banner };
    Value value = banner;

    constexpr NotifLevel(Value v = banner) : value(v) {}

    static const std::array<NotifLevel, 3> allCases;
    // "None", "Badge", "Banner" exactly; any other text gives no level.
    static std::optional<NotifLevel> fromRawValue(const QString &raw);
    QString rawValue() const;
    QString id() const { return rawValue(); }
    bool operator==(const NotifLevel &) const = default;
};
size_t qHash(NotifLevel v, size_t seed = 0);

// The preference of one category.
struct CatPref {
    NotifLevel level = NotifLevel::banner;
    bool sound = true;

    static CatPref fromJson(const Json::Obj &o);
    QJsonObject toJson() const;
    bool operator==(const CatPref &) const = default;
};
size_t qHash(const CatPref &v, size_t seed = 0);

// The whole preference set; the defaults are every category at banner with
// sound, nothing muted.
struct NotifPrefs {
    CatPref directMessages;
    CatPref groupMessages;
    CatPref mentions;
    CatPref calls;
    CatPref communityPosts;
    bool muteAll = false;

    static NotifPrefs fromJson(const Json::Obj &o);
    QJsonObject toJson() const;
    bool operator==(const NotifPrefs &) const = default;
};
