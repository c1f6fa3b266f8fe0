/*
 * Gives the notification preferences their JSON forms and hashes. The records nest: NotifPrefs
 * reads and writes five CatPref objects, and each of those holds a NotifLevel and a sound flag.
 * The level's spelling is kept in rawValue alone, because fromRawValue finds a level by comparing
 * the text with each one's rawValue.
 */
#include "NotifPrefs.h"

#include "Hashing.h"

const std::array<NotifLevel, 3> NotifLevel::allCases = {NotifLevel::none, NotifLevel::badge, NotifLevel::banner};

std::optional<NotifLevel> NotifLevel::fromRawValue(const QString &raw)
{
    for (NotifLevel l : allCases) {
        if (raw == l.rawValue())
            return l;
    }
    return std::nullopt;
}

QString NotifLevel::rawValue() const
{
    switch (value) {
    case none:
        return QStringLiteral("None");
    case badge:
        return QStringLiteral("Badge");
    // Banner leaves the switch for the last return, so a value outside the enum also gives
    // "Banner".
    case banner:
        break;
    }
    return QStringLiteral("Banner");
}

size_t qHash(NotifLevel v, size_t seed)
{
    return qHash(int(v.value), seed);
}

CatPref CatPref::fromJson(const Json::Obj &o)
{
    return {o.req<NotifLevel>(u"level"), o.req<bool>(u"sound")};
}

QJsonObject CatPref::toJson() const
{
    return Json::Out().put(u"level", level).put(u"sound", sound);
}

size_t qHash(const CatPref &v, size_t seed)
{
    return Hashing::all(seed, v.level, v.sound);
}

NotifPrefs NotifPrefs::fromJson(const Json::Obj &o)
{
    // Filled by position: the five categories share one type, so two swapped entries would compile
    // and silently exchange their settings.
    return {o.req<CatPref>(u"directMessages"), o.req<CatPref>(u"groupMessages"), o.req<CatPref>(u"mentions"),
            o.req<CatPref>(u"calls"),          o.req<CatPref>(u"communityPosts"), o.req<bool>(u"muteAll")};
}

QJsonObject NotifPrefs::toJson() const
{
    return Json::Out()
        .put(u"directMessages", directMessages)
        .put(u"groupMessages", groupMessages)
        .put(u"mentions", mentions)
        .put(u"calls", calls)
        .put(u"communityPosts", communityPosts)
        .put(u"muteAll", muteAll);
}
