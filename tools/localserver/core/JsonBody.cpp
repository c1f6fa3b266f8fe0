/*
 * Turns a request body into one JSON object and reads typed fields from it, throwing HttpError 400
 * at the first thing that does not fit. The required readers for single values check has() first,
 * then dereference their optional twin, which by then holds a value or has thrown. The optional
 * readers treat an absent key and a JSON null alike, as nullopt, but still refuse a value of the
 * wrong type.
 */
#include "core/JsonBody.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <cmath>
#include <limits>

namespace localserver {

JsonBody::JsonBody(const QByteArray &body, bool allowEmpty)
{
    // A body of only spaces or line breaks counts as empty too; m_obj then stays an empty object,
    // so a required key still fails as missing.
    if (allowEmpty && body.trimmed().isEmpty())
        return;
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &err);
    if (err.error != QJsonParseError::NoError)
        throw HttpError(400, QStringLiteral("body is not a JSON object: ") + err.errorString());
    if (!doc.isObject())
        throw HttpError(400, QStringLiteral("body is not a JSON object: ")
                                 + (doc.isArray() ? QStringLiteral("an array") : QStringLiteral("a plain value")));
    m_obj = doc.object();
}

void JsonBody::missing(const QString &key) const
{
    throw HttpError(400, QStringLiteral("missing \"%1\"").arg(key));
}

void JsonBody::wrong(const QString &key, const char *what) const
{
    throw HttpError(400, QStringLiteral("\"%1\" must be %2").arg(key, QLatin1String(what)));
}

std::optional<qint64> JsonBody::wholeNumber(const QJsonValue &v)
{
    if (!v.isDouble())
        return std::nullopt;
    // Qt keeps JSON integers as 64-bit integers, so 2^53 + 1 arrives exactly; 42.0 counts as 42.
    constexpr qint64 none = std::numeric_limits<qint64>::min();
    // toInteger() gives back its default when the number has no exact 64-bit integer value, so 1.5
    // yields none and then nullopt. The lowest qint64 serves as that marker and is therefore
    // itself refused.
    const qint64 i = v.toInteger(none);
    if (i == none)
        return std::nullopt;
    return i;
}

QString JsonBody::str(const QString &key) const
{
    if (!has(key))
        missing(key);
    return *optStr(key);
}

std::optional<QString> JsonBody::optStr(const QString &key) const
{
    if (!has(key))
        return std::nullopt;
    const QJsonValue v = m_obj.value(key);
    if (!v.isString())
        wrong(key, "a string");
    return v.toString();
}

qint64 JsonBody::integer(const QString &key) const
{
    if (!has(key))
        missing(key);
    return *optInt(key);
}

std::optional<qint64> JsonBody::optInt(const QString &key) const
{
    if (!has(key))
        return std::nullopt;
    const auto n = wholeNumber(m_obj.value(key));
    if (!n)
        wrong(key, "an integer");
    return n;
}

double JsonBody::number(const QString &key) const
{
    if (!has(key))
        missing(key);
    return *optNumber(key);
}

std::optional<double> JsonBody::optNumber(const QString &key) const
{
    if (!has(key))
        return std::nullopt;
    const QJsonValue v = m_obj.value(key);
    if (!v.isDouble())
        wrong(key, "a number");
    return v.toDouble();
}

bool JsonBody::boolean(const QString &key) const
{
    if (!has(key))
        missing(key);
    return *optBool(key);
}

std::optional<bool> JsonBody::optBool(const QString &key) const
{
    if (!has(key))
        return std::nullopt;
    const QJsonValue v = m_obj.value(key);
    if (!v.isBool())
        wrong(key, "a boolean");
    return v.toBool();
}

QList<qint64> JsonBody::intList(const QString &key) const
{
    if (!has(key))
        missing(key);
    const QJsonValue v = m_obj.value(key);
    if (!v.isArray())
        wrong(key, "an array of integers");
    QList<qint64> out;
    for (const QJsonValue &e : v.toArray()) {
        // One bad element refuses the whole list: [1, 2.5] throws at 2.5, while [] gives an empty
        // list.
        const auto n = wholeNumber(e);
        if (!n)
            wrong(key, "an array of integers");
        out << *n;
    }
    return out;
}

QJsonObject JsonBody::obj(const QString &key) const
{
    if (!has(key))
        missing(key);
    const QJsonValue v = m_obj.value(key);
    if (!v.isObject())
        wrong(key, "an object");
    return v.toObject();
}

} // namespace localserver
