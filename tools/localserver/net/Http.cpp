#include "net/Http.h"

#include <QUrl>

namespace localserver {

QByteArray HttpRequest::header(const QByteArray &name) const
{
    for (const auto &[k, v] : headers)
        if (k.compare(name, Qt::CaseInsensitive) == 0)
            return v;
    return {};
}

static QString decodeQueryPart(QByteArray part)
{
    part.replace('+', ' ');
    return QString::fromUtf8(QByteArray::fromPercentEncoding(part));
}

QString HttpRequest::query(const QString &key) const
{
    for (const QByteArray &item : rawQuery.split('&')) {
        const int eq = item.indexOf('=');
        const QByteArray k = eq < 0 ? item : item.left(eq);
        if (decodeQueryPart(k) == key)
            return eq < 0 ? QStringLiteral("") : decodeQueryPart(item.mid(eq + 1));
    }
    return {};
}

bool HttpRequest::hasQuery(const QString &key) const { return !query(key).isNull(); }

QByteArray compactJson(const QJsonObject &o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }

HttpResponse HttpResponse::json(const QJsonObject &o, int status)
{
    HttpResponse r;
    r.status = status;
    r.body = compactJson(o);
    r.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json; charset=utf-8")));
    return r;
}

HttpResponse HttpResponse::rawJson(QByteArray body, int status)
{
    HttpResponse r;
    r.status = status;
    r.body = std::move(body);
    r.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json; charset=utf-8")));
    return r;
}

HttpResponse HttpResponse::error(int status, const QString &text)
{
    return json(QJsonObject{{QStringLiteral("error"), text}}, status);
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 409: return "Conflict";
    case 413: return "Payload Too Large";
    case 416: return "Range Not Satisfiable";
    case 426: return "Upgrade Required";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    case 507: return "Insufficient Storage";
    default: return "Status";
    }
}

} // namespace localserver
