// The stored JSON forms of maps and sets that the settings hold.
//
// - A map keyed by a 64-bit id (a conversation or message id) is one JSON array
//   that alternates key and value: [k1, v1, k2, v2, ...], keys as JSON numbers,
//   pairs in no particular order. An object, an odd length or a bad element
//   fails the whole map.
// - A map keyed by a server number is a JSON object whose member names are the
//   decimal numbers ("0" for the primary server).
// - A set is a JSON array.
// Decoding never throws: it gives none for anything that does not decode.
#pragma once

#include "models/Config.h"
#include "models/Json.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QSet>

#include <optional>

namespace StoredMaps {

// How one stored value is read and written. By default through the strict JSON
// layer; the agent's word catalogs read any text (unknown effort words give
// medium, permission words other than "dangerous" and "full" give ask), but a
// value that is not text still fails.
template <class V> struct Value {
    static V read(const QJsonValue &v, const QString &path) { return Json::Reader<V>::read(v, path); }
    static QJsonValue write(const V &v) { return Json::toValue(v); }
};
template <> struct Value<Config::CCPermission> {
    static Config::CCPermission read(const QJsonValue &v, const QString &path)
    {
        return Config::CCPermission::fromRawValue(Json::readString(v, path));
    }
    static QJsonValue write(const Config::CCPermission &v) { return v.rawValue(); }
};
template <> struct Value<Config::CCEffort> {
    static Config::CCEffort read(const QJsonValue &v, const QString &path)
    {
        return Config::CCEffort::fromRawValue(Json::readString(v, path));
    }
    static QJsonValue write(const Config::CCEffort &v) { return v.rawValue(); }
};
template <class T> struct Value<QSet<T>> {
    static QSet<T> read(const QJsonValue &v, const QString &path)
    {
        if (!v.isArray())
            throw Json::DecodeError(path, QStringLiteral("array"));
        const QJsonArray a = v.toArray();
        QSet<T> out;
        out.reserve(a.size());
        for (qsizetype i = 0; i < a.size(); ++i)
            out.insert(Value<T>::read(a.at(i), Json::indexPath(path, i)));
        return out;
    }
    static QJsonValue write(const QSet<T> &set)
    {
        QJsonArray a;
        for (const auto &e : set)
            a.append(Value<T>::write(e));
        return a;
    }
};

// A whole decimal number: an optional "+" or "-", then one or more digits 0-9
// (leading zeros allowed), within the signed 64-bit range; nothing else.
std::optional<qint64> parseDecimalKey(QStringView text);

QByteArray compact(const QJsonArray &a);
QByteArray compact(const QJsonObject &o);
// The parsed document, or none when the bytes are no JSON array / object.
std::optional<QJsonArray> parseArray(const QByteArray &bytes);
std::optional<QJsonObject> parseObject(const QByteArray &bytes);

// --- maps keyed by a 64-bit id --------------------------------------------------

template <class V> QJsonArray idMapJson(const QHash<qint64, V> &map)
{
    QJsonArray a;
    for (auto it = map.begin(); it != map.end(); ++it) {
        a.append(QJsonValue(it.key()));
        a.append(Value<V>::write(it.value()));
    }
    return a;
}

template <class V> QByteArray encodeIdMap(const QHash<qint64, V> &map)
{
    return compact(idMapJson(map));
}

template <class V> std::optional<QHash<qint64, V>> decodeIdMap(const QByteArray &bytes)
{
    const auto a = parseArray(bytes);
    if (!a || a->size() % 2 != 0)
        return std::nullopt;
    try {
        QHash<qint64, V> out;
        out.reserve(a->size() / 2);
        for (qsizetype i = 0; i < a->size(); i += 2) {
            const qint64 key = Json::readInt(a->at(i), Json::indexPath(QString(), i));
            out.insert(key, Value<V>::read(a->at(i + 1), Json::indexPath(QString(), i + 1)));
        }
        return out;
    } catch (const Json::DecodeError &) {
        return std::nullopt;
    }
}

// --- maps keyed by a server number -----------------------------------------------

template <class V> QByteArray encodeServerMap(const QMap<qint64, V> &map)
{
    QJsonObject o;
    for (auto it = map.begin(); it != map.end(); ++it)
        o.insert(QString::number(it.key()), Value<V>::write(it.value()));
    return compact(o);
}

// A member name that is not a whole decimal number fails the map.
template <class V> std::optional<QMap<qint64, V>> decodeServerMap(const QByteArray &bytes)
{
    const auto o = parseObject(bytes);
    if (!o)
        return std::nullopt;
    try {
        QMap<qint64, V> out;
        for (auto it = o->begin(); it != o->end(); ++it) {
            const auto key = parseDecimalKey(it.key());
            if (!key)
                return std::nullopt;
            out.insert(*key, Value<V>::read(it.value(), it.key()));
        }
        return out;
    } catch (const Json::DecodeError &) {
        return std::nullopt;
    }
}

// --- sets and lists ---------------------------------------------------------------

template <class T> QByteArray encodeSet(const QSet<T> &set)
{
    return compact(Value<QSet<T>>::write(set).toArray());
}

template <class T> std::optional<QSet<T>> decodeSet(const QByteArray &bytes)
{
    const auto a = parseArray(bytes);
    if (!a)
        return std::nullopt;
    try {
        return Value<QSet<T>>::read(QJsonValue(*a), QString());
    } catch (const Json::DecodeError &) {
        return std::nullopt;
    }
}

// One record or list through the strict layer; none when it does not decode.
template <class T> std::optional<T> decodeOr(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return std::nullopt;
    try {
        return Json::decode<T>(bytes);
    } catch (const Json::DecodeError &) {
        return std::nullopt;
    }
}

// True when the value holds no NaN or infinite number (which JSON cannot carry).
bool isEncodable(const QJsonValue &v);

} // namespace StoredMaps
