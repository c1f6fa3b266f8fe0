/*
 * Holds the untemplated helpers under the stored map and set codecs. parseArray and parseObject
 * turn bytes into the expected JSON container or none, compact writes them back, and
 * parseDecimalKey reads the member names of server maps. isEncodable walks a value to find numbers
 * that JSON cannot hold.
 */
#include "StoredMaps.h"

#include <cmath>
#include <limits>

namespace StoredMaps {

std::optional<qint64> parseDecimalKey(QStringView text)
{
    qsizetype i = 0;
    bool negative = false;
    if (!text.isEmpty() && (text[0] == u'+' || text[0] == u'-')) {
        negative = text[0] == u'-';
        i = 1;
    }
    // Catches both empty text and a lone sign.
    if (i >= text.size())
        return std::nullopt;
    // Accumulate as a negative number so that the lowest value fits.
    qint64 acc = 0;
    constexpr qint64 lowest = std::numeric_limits<qint64>::min();
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c - u'0';
        // Tests before multiplying, since signed overflow is undefined. With acc at
        // -922337203685477580, digit 8 passes and gives exactly the lowest value, while digit 9
        // makes the bound -922337203685477579 and is refused.
        if (acc < (lowest + digit) / 10)
            return std::nullopt;
        acc = acc * 10 - digit;
    }
    if (negative)
        return acc;
    // The lowest value has no positive counterpart: "9223372036854775808" stops here, while the
    // same digits after "-" are accepted above.
    if (acc == lowest)
        return std::nullopt;
    return -acc;
}

QByteArray compact(const QJsonArray &a)
{
    return QJsonDocument(a).toJson(QJsonDocument::Compact);
}

QByteArray compact(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

std::optional<QJsonArray> parseArray(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return std::nullopt;
    try {
        const QJsonDocument doc = Json::parse(bytes);
        if (!doc.isArray())
            return std::nullopt;
        return doc.array();
    } catch (const Json::DecodeError &) {
        return std::nullopt;
    }
}

std::optional<QJsonObject> parseObject(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return std::nullopt;
    try {
        const QJsonDocument doc = Json::parse(bytes);
        if (!doc.isObject())
            return std::nullopt;
        return doc.object();
    } catch (const Json::DecodeError &) {
        return std::nullopt;
    }
}

bool isEncodable(const QJsonValue &v)
{
    switch (v.type()) {
    case QJsonValue::Double:
        return std::isfinite(v.toDouble());
    case QJsonValue::Array:
        // Checks nested values recursively; an empty array passes.
        for (const auto &e : v.toArray())
            if (!isEncodable(e))
                return false;
        return true;
    case QJsonValue::Object: {
        const QJsonObject o = v.toObject();
        for (auto it = o.begin(); it != o.end(); ++it)
            if (!isEncodable(it.value()))
                return false;
        return true;
    }
    default:
        return true;
    }
}

} // namespace StoredMaps
