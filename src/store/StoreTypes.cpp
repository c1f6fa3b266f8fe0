/*
 * Converts context numbers and deploy records to and from JSON, each toJson writing the keys that
 * the matching fromJson reads.
 */
#include "store/StoreTypes.h"

CCContextStat CCContextStat::fromJson(const Json::Obj &o)
{
    // Earlier versions stored "cold" in place of "fresh" and had no "create".
    std::optional<qint64> fresh = o.opt<qint64>(u"fresh");
    if (!fresh)
        fresh = o.opt<qint64>(u"cold");
    // With cold 500 and neither fresh nor create, the result has fresh 500 and create 0; ctx and
    // warm are read as required.
    return CCContextStat{
        .ctx = o.req<qint64>(u"ctx"),
        .warm = o.req<qint64>(u"warm"),
        .fresh = fresh.value_or(0),
        .create = o.opt<qint64>(u"create").value_or(0),
    };
}

QJsonObject CCContextStat::toJson() const
{
    return Json::Out().put(u"ctx", ctx).put(u"warm", warm).put(u"fresh", fresh).put(u"create", create);
}

CCDeployRecord CCDeployRecord::fromJson(const Json::Obj &o)
{
    return CCDeployRecord{.msgId = o.req<qint64>(u"msgId"), .target = o.req<DeployTarget>(u"target")};
}

QJsonObject CCDeployRecord::toJson() const
{
    return Json::Out().put(u"msgId", msgId).put(u"target", target);
}
