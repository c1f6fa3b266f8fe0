/*
 * Looks a key up in the held reply and checks the value's JSON kind before converting, since Qt's
 * own conversions would turn a mismatch into an empty string, false or zero. A missing key gives
 * an undefined value, which fails the same check.
 */
#include "store/ReplyReader.h"

#include <QVariant>

#include <cmath>
#include <limits>

std::optional<QString> ReplyReader::text(const QString &key) const
{
    const QJsonValue v = m_reply.value(key);
    if (!v.isString())
        return std::nullopt;
    return v.toString();
}

std::optional<bool> ReplyReader::flag(const QString &key) const
{
    const QJsonValue v = m_reply.value(key);
    if (!v.isBool())
        return std::nullopt;
    return v.toBool();
}

std::optional<qint64> ReplyReader::toNumber(const QJsonValue &v)
{
    if (!v.isDouble())
        return std::nullopt;
    // Whole numbers the parser kept exact are taken as they are.
    const QVariant exact = v.toVariant();
    // Going through a double would round integers beyond 2^53: 9007199254740993 would come out as
    // 9007199254740992.
    if (exact.typeId() == QMetaType::LongLong)
        return exact.toLongLong();
    const double d = v.toDouble();
    if (std::isnan(d))
        return std::nullopt;
    // 2^63 is exactly representable; every double below it in magnitude converts safely.
    constexpr double limit = 9223372036854775808.0;
    // Casting an out-of-range double is undefined, so both ends are clamped first; 1e19 gives the
    // int64 maximum.
    if (d >= limit)
        return std::numeric_limits<qint64>::max();
    if (d <= -limit)
        return std::numeric_limits<qint64>::min();
    return qint64(std::trunc(d));
}

std::optional<qint64> ReplyReader::number(const QString &key) const
{
    return toNumber(m_reply.value(key));
}

std::optional<QJsonArray> ReplyReader::toObjects(const QJsonValue &v)
{
    if (!v.isArray())
        return std::nullopt;
    const QJsonArray list = v.toArray();
    // One element of another kind rejects the whole array, while an empty array passes and stays
    // distinct from an absent one.
    for (const QJsonValue &e : list)
        if (!e.isObject())
            return std::nullopt;
    return list;
}

std::optional<QJsonArray> ReplyReader::objects(const QString &key) const
{
    return toObjects(m_reply.value(key));
}

std::optional<QStringList> ReplyReader::texts(const QString &key) const
{
    const QJsonValue v = m_reply.value(key);
    if (!v.isArray())
        return std::nullopt;
    QStringList out;
    for (const QJsonValue &e : v.toArray()) {
        // Texts already collected are dropped too, so callers never get a partial list.
        if (!e.isString())
            return std::nullopt;
        out << e.toString();
    }
    return out;
}
