// Request and response values of the server's own HTTP/1.1 layer.
#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <stdexcept>

namespace localserver {

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

struct HttpRequest {
    QByteArray method;
    QByteArray target;      // raw, query included
    QString path;           // percent-decoded, without the leading "/"
    QByteArray rawQuery;    // after "?", undecoded
    HeaderList headers;
    QByteArray body;
    bool tls = false;
    int connection = 0;
    bool http10 = false;

    QByteArray header(const QByteArray &name) const;
    // Query value, "+" read as a space and percent-escapes decoded; null when absent.
    QString query(const QString &key) const;
    bool hasQuery(const QString &key) const;
};

struct HttpResponse {
    int status = 200;
    HeaderList headers;
    QByteArray body;

    static HttpResponse json(const QJsonObject &o, int status = 200);
    // A body already written as JSON.
    static HttpResponse rawJson(QByteArray body, int status = 200);
    static HttpResponse error(int status, const QString &text);
    static HttpResponse ok() { return json(QJsonObject{{QStringLiteral("ok"), true}}); }
    HttpResponse &with(const QByteArray &name, const QByteArray &value)
    {
        headers.append({name, value});
        return *this;
    }
};

// Thrown by handlers; becomes {"error": text} with the status.
struct HttpError : std::runtime_error {
    HttpError(int s, const QString &t) : std::runtime_error(t.toStdString()), status(s), text(t) {}
    int status;
    QString text;
    HeaderList headers;
};

QByteArray reasonPhrase(int status);
QByteArray compactJson(const QJsonObject &o);

} // namespace localserver
