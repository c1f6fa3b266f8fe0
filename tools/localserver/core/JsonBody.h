// Typed reading of a JSON request body with the server's fixed 400 texts.
#pragma once

#include "net/Http.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <optional>

namespace localserver {

class JsonBody {
public:
    // Bodies are read as JSON whatever their Content-Type; an empty body is an empty object
    // only when allowEmpty is set.
    explicit JsonBody(const QByteArray &body, bool allowEmpty = false);

    const QJsonObject &object() const { return m_obj; }
    bool has(const QString &key) const { return m_obj.contains(key) && !m_obj.value(key).isNull(); }

    QString str(const QString &key) const;
    std::optional<QString> optStr(const QString &key) const;
    qint64 integer(const QString &key) const;
    std::optional<qint64> optInt(const QString &key) const;
    double number(const QString &key) const;
    std::optional<double> optNumber(const QString &key) const;
    bool boolean(const QString &key) const;
    std::optional<bool> optBool(const QString &key) const;
    QList<qint64> intList(const QString &key) const;
    QJsonObject obj(const QString &key) const;

    static std::optional<qint64> wholeNumber(const QJsonValue &v);

private:
    [[noreturn]] void missing(const QString &key) const;
    [[noreturn]] void wrong(const QString &key, const char *what) const;
    QJsonObject m_obj;
};

} // namespace localserver
