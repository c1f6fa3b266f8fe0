// The strict reading of one host reply: a key is used only when its value has the
// kind the command expects; a value of any other kind counts as absent.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

class ReplyReader {
public:
    explicit ReplyReader(QJsonObject reply) : m_reply(std::move(reply)) {}

    // A JSON string.
    std::optional<QString> text(const QString &key) const;
    // A JSON boolean.
    std::optional<bool> flag(const QString &key) const;
    // Any JSON number as a 64-bit integer: the fraction dropped, clamped to the
    // int64 range.
    std::optional<qint64> number(const QString &key) const;
    // An id: any JSON number, read as number() does.
    std::optional<qint64> id(const QString &key) const { return number(key); }
    // An array whose every element is an object.
    std::optional<QJsonArray> objects(const QString &key) const;
    // An array whose every element is a string.
    std::optional<QStringList> texts(const QString &key) const;
    // The key is there, with any value (null included).
    bool hasKey(const QString &key) const { return m_reply.contains(key); }
    // The host's error text ("err" as a string).
    std::optional<QString> errText() const { return text(QStringLiteral("err")); }

    // The conversions above for a bare value.
    static std::optional<qint64> toNumber(const QJsonValue &v);
    static std::optional<QJsonArray> toObjects(const QJsonValue &v);

    const QJsonObject &object() const { return m_reply; }

private:
    QJsonObject m_reply;
};
