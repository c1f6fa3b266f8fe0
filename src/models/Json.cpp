#include "Json.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QVarLengthArray>

#include <cmath>

#include <simdjson.h>

namespace Json {

DecodeError::DecodeError(QString path, QString expected)
    : m_path(std::move(path)), m_expected(std::move(expected))
{
    m_what = message().toUtf8();
}

void DecodeError::prependPath(const QString &prefix)
{
    if (prefix.isEmpty())
        return;
    if (m_path.isEmpty())
        m_path = prefix;
    else if (m_path.startsWith(QLatin1Char('[')))
        m_path = prefix + m_path;
    else
        m_path = prefix + QLatin1Char('.') + m_path;
    m_what = message().toUtf8();
}

QString DecodeError::message() const
{
    if (m_path.isEmpty())
        return m_expected;
    return m_path + QStringLiteral(": ") + m_expected;
}

QString joinPath(const QString &path, QStringView key)
{
    if (path.isEmpty())
        return key.toString();
    return path + QLatin1Char('.') + key.toString();
}

QString indexPath(const QString &path, qsizetype index)
{
    return path + QLatin1Char('[') + QString::number(index) + QLatin1Char(']');
}

QJsonDocument parse(const QByteArray &bytes)
{
    // Qt's parser is lenient about some malformed UTF-8: check it first, with
    // simdjson's validator (SIMD, no copy of the text).
    const bool valid = simdjson::validate_utf8(bytes.constData(), size_t(bytes.size()));
    if (!valid)
        throw DecodeError(QString(), QStringLiteral("valid UTF-8"));
    QJsonParseError err{};
    QJsonDocument doc = QJsonDocument::fromJson(bytes, &err);
    if (err.error != QJsonParseError::NoError || doc.isNull())
        throw DecodeError(QString(), QStringLiteral("valid JSON"));
    return doc;
}

qint64 readInt(const QJsonValue &v, const QString &path)
{
    if (!v.isDouble())
        throw DecodeError(path, QStringLiteral("integer"));
    // Integer literals are kept exact by Qt; everything else arrives as a double.
    const QVariant var = v.toVariant();
    if (var.typeId() == QMetaType::LongLong)
        return var.toLongLong();
    const double d = v.toDouble();
    // qint64 covers [-2^63, 2^63).
    if (!std::isfinite(d) || std::trunc(d) != d || d < -9223372036854775808.0 || d >= 9223372036854775808.0)
        throw DecodeError(path, QStringLiteral("integer"));
    return static_cast<qint64>(d);
}

double readDouble(const QJsonValue &v, const QString &path)
{
    if (!v.isDouble())
        throw DecodeError(path, QStringLiteral("number"));
    return v.toDouble();
}

bool readBool(const QJsonValue &v, const QString &path)
{
    if (!v.isBool())
        throw DecodeError(path, QStringLiteral("true or false"));
    return v.toBool();
}

QString readString(const QJsonValue &v, const QString &path)
{
    if (!v.isString())
        throw DecodeError(path, QStringLiteral("text"));
    return v.toString();
}

QUuid readUuid(const QJsonValue &v, const QString &path)
{
    const QString s = readString(v, path);
    static const QRegularExpression form(QStringLiteral(
        "\\A[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\\z"));
    if (!form.match(s).hasMatch())
        throw DecodeError(path, QStringLiteral("UUID"));
    return QUuid::fromString(s);
}

QString uuidText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QDateTime> parseRfc3339(const QString &text)
{
    static const QRegularExpression form(QStringLiteral(
        "\\A([0-9]{4})-([0-9]{2})-([0-9]{2})T([0-9]{2}):([0-9]{2}):([0-9]{2})(?:\\.([0-9]{1,9}))?(Z|([+-])([0-9]{2}):([0-9]{2}))\\z"),
        QRegularExpression::NoPatternOption);
    const auto m = form.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    auto num = [&](int i) { return m.captured(i).toInt(); };
    const QDate date(num(1), num(2), num(3));
    if (!date.isValid())
        return std::nullopt;
    int ms = 0;
    if (m.hasCaptured(7)) {
        QString frac = m.captured(7).left(3);
        while (frac.size() < 3)
            frac += QLatin1Char('0');
        ms = frac.toInt();
    }
    const QTime time(num(4), num(5), num(6), ms);
    if (!time.isValid())
        return std::nullopt;
    int offset = 0;
    if (m.captured(8) != QLatin1String("Z")) {
        const int hh = num(10), mm = num(11);
        if (hh > 23 || mm > 59)
            return std::nullopt;
        offset = (hh * 3600 + mm * 60) * (m.captured(9) == QLatin1String("-") ? -1 : 1);
    }
    QDateTime dt(date, time, Qt::OffsetFromUTC, offset);
    if (!dt.isValid())
        return std::nullopt;
    return dt.toUTC();
}

Obj::Obj(const QJsonValue &v, QString path) : m_path(std::move(path))
{
    if (!v.isObject())
        throw DecodeError(m_path, QStringLiteral("object"));
    m_obj = v.toObject();
}

bool Obj::has(QStringView key) const
{
    const QJsonValue v = m_obj.value(key);
    return !(v.isUndefined() || v.isNull());
}

} // namespace Json
