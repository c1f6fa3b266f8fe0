/*
 * Turns the raw bytes of an HTTP request into its parts and builds the common JSON replies.
 * parseRequestHead() comes first: it fills the request and decides whether the body has a fixed
 * length or is chunked. For a chunked body, decodeChunkedBody() then works on the bytes after the
 * head. Both report a refusal as a status and a text in their result and do not throw.
 */
#include "net/Http.h"

#include <QUrl>

#include <optional>

namespace localserver {

// Names match in any case and the first match wins; a missing header gives an empty value.
QByteArray HttpRequest::header(const QByteArray &name) const
{
    for (const auto &[k, v] : headers)
        if (k.compare(name, Qt::CaseInsensitive) == 0)
            return v;
    return {};
}

static QString decodeQueryPart(QByteArray part)
{
    // Plus signs must turn into spaces before the percent decoding, or an encoded plus would be
    // lost too: "a+b%2Bc" gives "a b+c".
    part.replace('+', ' ');
    return QString::fromUtf8(QByteArray::fromPercentEncoding(part));
}

// The first item with this key wins. The raw query is split before decoding, so an encoded "&" or
// "=" stays part of its value.
QString HttpRequest::query(const QString &key) const
{
    for (const QByteArray &item : rawQuery.split('&')) {
        const int eq = item.indexOf('=');
        const QByteArray k = eq < 0 ? item : item.left(eq);
        // A key without "=" gives an empty but not null string, which is how hasQuery() tells it
        // from a missing key.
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

// The body is sent unchecked, so the caller must pass complete JSON; this spares building a
// QJsonObject for long replies.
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

// `head` must come without the blank line that ends it, and without a final line break: an empty
// line has no colon and is refused. After a refusal `req` may be half filled and should not be
// used.
HeadReading parseRequestHead(const QByteArray &head, HttpRequest &req, qint64 maxBody)
{
    HeadReading out;
    auto refuse = [&](int status, const QString &text) {
        out.status = status;
        out.error = text;
        return out;
    };
    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> parts = lines.value(0).trimmed().split(' ');
    // Two spaces in a row make an empty fourth part and fail here, and so does a target that is
    // not a path, such as "*".
    bool ok = parts.size() == 3 && !parts[0].isEmpty() && parts[1].startsWith('/')
              && (parts[2] == "HTTP/1.1" || parts[2] == "HTTP/1.0");
    for (char c : parts.value(0))
        ok = ok && c >= 'A' && c <= 'Z';
    if (ok) {
        req.method = parts[0];
        req.target = parts[1];
        req.http10 = parts[2] == "HTTP/1.0";
        // The query is cut off before decoding, so an encoded "?" stays in the path: "/a%3Fb?x=1"
        // gives path "a?b" and raw query "x=1". The leading slash is dropped, as in the route
        // names.
        const qsizetype q = req.target.indexOf('?');
        const QByteArray rawPath = q < 0 ? req.target : req.target.left(q);
        req.rawQuery = q < 0 ? QByteArray() : req.target.mid(q + 1);
        req.path = QString::fromUtf8(QByteArray::fromPercentEncoding(rawPath.mid(1)));
    }
    for (qsizetype i = 1; ok && i < lines.size(); ++i) {
        QByteArray line = lines[i];
        if (line.endsWith('\r'))
            line.chop(1);
        const qsizetype colon = line.indexOf(':');
        // A blank in the name also catches "Host : x" and lines that continue the header above.
        if (colon <= 0 || line.left(colon).contains(' ') || line.left(colon).contains('\t')) {
            ok = false;
            break;
        }
        req.headers.append(qMakePair(QByteArray(line.left(colon)), QByteArray(line.mid(colon + 1).trimmed())));
    }
    if (!ok)
        return refuse(400, QStringLiteral("bad request"));
    const QByteArray te = req.header("Transfer-Encoding").trimmed().toLower();
    // Every Content-Length value, in every such header and comma list: they must
    // agree, or the body's end is ambiguous (a request smuggled behind it, or a wait
    // for bytes that never come).
    std::optional<qint64> length;
    for (const auto &[k, v] : req.headers) {
        if (k.compare("Content-Length", Qt::CaseInsensitive) != 0)
            continue;
        for (const QByteArray &item : v.split(',')) {
            bool num = false;
            const QByteArray digits = item.trimmed();
            const qint64 n = digits.toLongLong(&num);
            // "5, 5" passes as 5, while "5, 6", an empty item or a number too big for 64 bits is
            // refused. The plus sign needs its own test because toLongLong() accepts it.
            if (!num || n < 0 || digits.startsWith('+') || (length && *length != n))
                return refuse(400, QStringLiteral("bad request"));
            length = n;
        }
    }
    if (!te.isEmpty()) {
        // A length beside a transfer coding: two readers of this request could
        // take its end from different headers, so it is refused outright.
        if (length)
            return refuse(400, QStringLiteral("bad request"));
        if (te != "chunked")
            return refuse(501, QStringLiteral("unsupported transfer encoding"));
        out.chunked = true;
    } else if (length) {
        out.contentLength = *length;
        // Only a declared length can be checked this early; a chunked body meets the same limit
        // while it is decoded.
        if (out.contentLength > maxBody)
            return refuse(413, QStringLiteral("request body too large"));
    }
    return out;
}

// Starts from the beginning of `buf` at each call, so the caller passes everything received so
// far. If bytes are still missing it returns with neither Done nor Error set. For
// "5\r\nhello\r\n0\r\n\r\n" the body is "hello" and `consumed` is 15; bytes after that are left to
// the caller.
ChunkedReading decodeChunkedBody(const QByteArray &buf, qint64 maxBody)
{
    ChunkedReading out;
    auto refuse = [&](int status, const QString &text) {
        out.result = ChunkedReading::Error;
        out.status = status;
        out.error = text;
        return out;
    };
    qsizetype pos = 0;
    while (true) {
        const qsizetype eol = buf.indexOf("\r\n", pos);
        if (eol < 0)
            return out;
        QByteArray sizeLine = buf.mid(pos, eol - pos);
        const qsizetype semi = sizeLine.indexOf(';');
        // Anything after ";" is a chunk extension and is ignored.
        if (semi >= 0)
            sizeLine.truncate(semi);
        bool ok = false;
        // Sizes are hexadecimal, so "1a" means 26 bytes.
        const qint64 size = sizeLine.trimmed().toLongLong(&ok, 16);
        if (!ok || size < 0)
            return refuse(400, QStringLiteral("bad request"));
        // Compared without adding, so a huge size cannot overflow.
        if (size > maxBody - out.body.size())
            return refuse(413, QStringLiteral("request body too large"));
        pos = eol + 2;
        if (size == 0) {
            // Trailers end with an empty line.
            const qsizetype end = buf.indexOf("\r\n", pos);
            if (end < 0)
                return out;
            // An empty line right after the last chunk means there are no trailers. Otherwise they
            // are skipped unread up to the blank line, which counts as consumed.
            if (end == pos) {
                out.consumed = pos + 2;
                out.result = ChunkedReading::Done;
                return out;
            }
            const qsizetype trailerEnd = buf.indexOf("\r\n\r\n", pos);
            if (trailerEnd < 0)
                return out;
            out.consumed = trailerEnd + 4;
            out.result = ChunkedReading::Done;
            return out;
        }
        // Waits for the chunk together with its closing line break, hence the 2. The limit was
        // checked above, so an oversized chunk is refused without waiting for its data.
        if (buf.size() - pos < size + 2)
            return out;
        out.body += buf.mid(pos, size);
        pos += size + 2;
    }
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
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 426: return "Upgrade Required";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    case 507: return "Insufficient Storage";
    // A code missing from the list still gets a phrase, though a meaningless one; add new codes
    // above.
    default: return "Status";
    }
}

} // namespace localserver
