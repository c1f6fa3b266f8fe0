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

// What a request head says about the body that follows, or why it is refused.
struct HeadReading {
    int status = 0;  // 0: well formed; else the status to answer with
    QString error;   // the answer's text when status is not 0
    bool chunked = false;
    qint64 contentLength = 0;
};

// Reads a request head (the request line and the header lines, without the blank
// line that ends it) into `req`; `maxBody` refuses a longer announced body.
HeadReading parseRequestHead(const QByteArray &head, HttpRequest &req, qint64 maxBody);

// Decodes a chunked body from the start of `buf`. NeedMore: the body is not complete
// yet; Done: `body` holds it and `consumed` bytes of `buf` (trailers included) made it
// up; Error: `status` and `error` say why it is refused.
struct ChunkedReading {
    enum Result { NeedMore, Done, Error } result = NeedMore;
    QByteArray body;
    qsizetype consumed = 0;
    int status = 0;
    QString error;
};
ChunkedReading decodeChunkedBody(const QByteArray &buf, qint64 maxBody);

QByteArray reasonPhrase(int status);
QByteArray compactJson(const QJsonObject &o);

} // namespace localserver
