/*
 * Reads and writes the agent host's status as JSON, from the host down through its accounts to
 * their quota windows. Each level reads its nested records as typed values and writes them under
 * the same keys. Reset times stay text and are parsed only when resetDate is called.
 */
#include "Host.h"

std::optional<QDateTime> ClaudeUsageWindow::resetDate() const
{
    // No reset time and one that does not parse look the same to the caller: both give none.
    if (!resetsAt)
        return std::nullopt;
    return Json::parseRfc3339(*resetsAt);
}

ClaudeUsageWindow ClaudeUsageWindow::fromJson(const Json::Obj &o)
{
    return {o.opt<double>(u"utilization"), o.opt<QString>(u"resets_at")};
}

QJsonObject ClaudeUsageWindow::toJson() const
{
    return Json::Out().opt(u"utilization", utilization).opt(u"resets_at", resetsAt);
}

ClaudeUsage ClaudeUsage::fromJson(const Json::Obj &o)
{
    // Values fill the members by position. Both windows have one type, so swapping them would
    // compile and exchange the two quotas.
    return {o.opt<ClaudeUsageWindow>(u"fiveHour"), o.opt<ClaudeUsageWindow>(u"sevenDay"),
            o.opt<QString>(u"email")};
}

QJsonObject ClaudeUsage::toJson() const
{
    return Json::Out().opt(u"fiveHour", fiveHour).opt(u"sevenDay", sevenDay).opt(u"email", email);
}

ClaudeNamedAccount ClaudeNamedAccount::fromJson(const Json::Obj &o)
{
    return {o.req<QString>(u"email"), o.opt<ClaudeUsage>(u"usage")};
}

QJsonObject ClaudeNamedAccount::toJson() const
{
    return Json::Out().put(u"email", email).opt(u"usage", usage);
}

ClaudeHost ClaudeHost::fromJson(const Json::Obj &o)
{
    ClaudeHost h;
    // The only field read as required; the others are optional, so absent can be told from false
    // or an empty list.
    h.online = o.req<bool>(u"online");
    h.mac = o.opt<QString>(u"mac");
    h.platform = o.opt<QString>(u"platform");
    h.usage = o.opt<ClaudeUsage>(u"usage");
    h.rescueOnline = o.opt<bool>(u"rescueOnline");
    h.inputHelperOnline = o.opt<bool>(u"inputHelperOnline");
    h.accounts = o.opt<QList<ClaudeNamedAccount>>(u"accounts");
    h.chatAccounts = o.opt<QMap<QString, QString>>(u"chatAccounts");
    return h;
}

QJsonObject ClaudeHost::toJson() const
{
    return Json::Out()
        .put(u"online", online)
        .opt(u"mac", mac)
        .opt(u"platform", platform)
        .opt(u"usage", usage)
        .opt(u"rescueOnline", rescueOnline)
        .opt(u"inputHelperOnline", inputHelperOnline)
        .opt(u"accounts", accounts)
        .opt(u"chatAccounts", chatAccounts);
}
