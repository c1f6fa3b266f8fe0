/*
 * Maps the agent's permission, effort and model settings between their raw texts and small value
 * classes, and supplies the labels and icons to show for them. Effort and model look their texts
 * up in tables indexed by the enum value, while permission chooses between two. Reading a raw text
 * never fails: one that is not recognised becomes ask, the default effort or inherit. The list of
 * fallback models is separate from the model table and is made of plain id and name records.
 */
#include "Config.h"

#include "Hashing.h"

namespace Config {

// --- CCPermission ----------------------------------------------------------------

CCPermission CCPermission::fromRawValue(QStringView raw)
{
    if (raw == u"ask")
        return ask;
    // "full" is a second spelling that is only read: rawValue() writes such a setting back as
    // "dangerous".
    if (raw == u"dangerous" || raw == u"full")
        return dangerous;
    // Unknown text, including another letter case such as "Dangerous", ends in the mode that asks,
    // so a misspelt setting never lifts the questions.
    return ask;
}

const QList<CCPermission> &CCPermission::allCases()
{
    static const QList<CCPermission> all{ask, dangerous};
    return all;
}

QString CCPermission::rawValue() const
{
    return m_value == dangerous ? QStringLiteral("dangerous") : QStringLiteral("ask");
}

QString CCPermission::label() const
{
    return m_value == dangerous ? QStringLiteral("Dangerous") : QStringLiteral("Ask permission");
}

QString CCPermission::detail() const
{
    return m_value == dangerous
        ? QStringLiteral("Claude does anything \u2014 runs shell, edits files \u2014 without asking. \u26A0\uFE0F")
        : QStringLiteral("Claude asks you here before running commands or changing files.");
}

QString CCPermission::icon() const
{
    return m_value == dangerous ? QStringLiteral("exclamationmark.triangle.fill") : QStringLiteral("hand.raised");
}

// --- CCEffort --------------------------------------------------------------------

namespace {
struct EffortRow {
    const char16_t *raw;
    const char16_t *label;
    const char16_t *shortLabel;
    const char16_t *icon;
    // Has to differ between rows: forHotkey returns the first match, so a repeated letter would
    // leave the later level without a key.
    char16_t hotkey;
    const char16_t *detail;
};

// The rows must stand in the numeric order of CCEffort::Value, because row() uses the value as the
// index. A level added to the enum needs its row at the same position, or the texts shift or the
// lookup runs past the end.
const EffortRow effortRows[] = {
    {u"low", u"Low", u"low", u"gauge.low", u'l', u"Fastest, lightest thinking \u2014 quick answers, least quota."},
    {u"medium", u"Medium", u"med", u"gauge.medium", u'm', u"Light reasoning for straightforward tasks."},
    {u"high", u"High", u"high", u"gauge.high", u'h', u"Balanced default \u2014 solid reasoning for most work."},
    {u"xhigh", u"Extra high", u"xhi", u"brain.head.profile", u'e', u"Deeper reasoning for harder problems (slower)."},
    {u"max", u"Max", u"max", u"brain.head.profile.fill", u'x', u"Maximum reasoning \u2014 slowest, heaviest on quota."},
};

const EffortRow &row(CCEffort e)
{
    return effortRows[int(CCEffort::Value(e))];
}
} // namespace

CCEffort CCEffort::fromRawValue(QStringView raw)
{
    // Only the raw column counts: "xhigh" is found, but its short label "xhi" is not and gives the
    // default.
    for (CCEffort e : allCases())
        if (raw == QStringView(row(e).raw))
            return e;
    return defaultValue();
}

const QList<CCEffort> &CCEffort::allCases()
{
    static const QList<CCEffort> all{low, medium, high, xhigh, max};
    return all;
}

std::optional<CCEffort> CCEffort::forHotkey(QStringView text)
{
    // The size is tested first because front() needs a text that is not empty. "h" gives high,
    // while "H" and "hi" give nothing.
    for (CCEffort e : allCases())
        if (text.size() == 1 && text.front() == e.hotkey())
            return e;
    return std::nullopt;
}

// Without a length, fromUtf16 reads up to the terminating zero, which the table's literals have.
QString CCEffort::rawValue() const { return QString::fromUtf16(row(*this).raw); }
QString CCEffort::label() const { return QString::fromUtf16(row(*this).label); }
QString CCEffort::shortLabel() const { return QString::fromUtf16(row(*this).shortLabel); }
QString CCEffort::icon() const { return QString::fromUtf16(row(*this).icon); }
QChar CCEffort::hotkey() const { return QChar(row(*this).hotkey); }
QString CCEffort::detail() const { return QString::fromUtf16(row(*this).detail); }

// --- CCModel ---------------------------------------------------------------------

namespace {
struct ModelRow {
    const char16_t *raw;
    const char16_t *label;
    const char16_t *shortLabel;
};

// Indexed by CCModel::Value in the same way, so the order of the rows is bound to the enum and not
// to allCases().
const ModelRow modelRows[] = {
    {u"", u"Default (inherit)", u"auto"},
    {u"claude-opus-4-8", u"Opus 4.8", u"4.8"},
    {u"claude-sonnet-4-6", u"Sonnet 4.6", u"4.6"},
    {u"claude-haiku-4-5-20251001", u"Haiku 4.5", u"4.5"},
    {u"claude-fable-5", u"Fable 5", u"5"},
};

const ModelRow &row(CCModel m)
{
    return modelRows[int(CCModel::Value(m))];
}
} // namespace

// A new model must also join the list in the loop; otherwise its own id would read back as
// inherit.
CCModel CCModel::fromRawValue(QStringView raw)
{
    // The empty text is the inherit case's own id and also the fallback.
    for (CCModel m : {opus, sonnet, haiku, fable})
        if (raw == QStringView(row(m).raw))
            return m;
    return inherit;
}

const QList<CCModel> &CCModel::allCases()
{
    static const QList<CCModel> all{inherit, opus, sonnet, haiku, fable};
    return all;
}

QString CCModel::rawValue() const { return QString::fromUtf16(row(*this).raw); }
QString CCModel::label() const { return QString::fromUtf16(row(*this).label); }
QString CCModel::shortLabel() const { return QString::fromUtf16(row(*this).shortLabel); }
QString CCModel::icon() const { return QStringLiteral("cpu"); }

// --- CCModelInfo -----------------------------------------------------------------

CCModelInfo CCModelInfo::fromJson(const Json::Obj &o)
{
    return CCModelInfo{.id = o.req<QString>(u"id"), .name = o.req<QString>(u"name")};
}

QJsonObject CCModelInfo::toJson() const
{
    return Json::Out().put(u"id", id).put(u"name", name);
}

size_t qHash(const CCModelInfo &v, size_t seed)
{
    return Hashing::all(seed, v.id, v.name);
}

// These ids need not have a CCModel case. "claude-sonnet-5" is not in the model table, for
// example, so CCModel::fromRawValue turns it into inherit; keep the id text itself where the
// choice must survive.
const QList<CCModelInfo> &fallbackModels()
{
    // The Sonnet id here differs from the model catalog's on purpose: both are
    // kept as the agent hosts know them.
    static const QList<CCModelInfo> models{
        {QString(), QStringLiteral("Default (inherit)")},
        {QStringLiteral("claude-sonnet-5"), QStringLiteral("Claude Sonnet 5")},
        {QStringLiteral("claude-fable-5"), QStringLiteral("Claude Fable 5")},
        {QStringLiteral("claude-opus-4-8"), QStringLiteral("Claude Opus 4.8")},
        {QStringLiteral("claude-haiku-4-5-20251001"), QStringLiteral("Claude Haiku 4.5")},
    };
    return models;
}

} // namespace Config
