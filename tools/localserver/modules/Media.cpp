#include "modules/Media.h"
#include "modules/MapStandIns.h"
#include "modules/PreviewSite.h"

#include "core/Service.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QUuid>

namespace localserver {

namespace {

// An extension that passes holds no dot or slash, so it can go into a file path and the finished
// name still fits kName.
const QRegularExpression kExt(QStringLiteral("^[A-Za-z0-9]{1,10}$"));
// The shape store() produces. A name with path parts, such as "../x", does not fit, so read()
// tests this before it builds a path.
const QRegularExpression kName(QStringLiteral("^[0-9a-f]{32}\\.[A-Za-z0-9]{1,10}$"));

// Goes by the text after the last dot, in lower case, so "JPG" and "jpg" give the same type. An
// extension outside the table is sent as plain bytes.
QByteArray contentType(const QString &name)
{
    const QString ext = name.section(QLatin1Char('.'), -1).toLower();
    static const QHash<QString, QByteArray> types{
        {QStringLiteral("jpg"), "image/jpeg"}, {QStringLiteral("jpeg"), "image/jpeg"},
        {QStringLiteral("png"), "image/png"},  {QStringLiteral("gif"), "image/gif"},
        {QStringLiteral("mp4"), "video/mp4"},  {QStringLiteral("mov"), "video/quicktime"},
        {QStringLiteral("m4a"), "audio/mp4"},  {QStringLiteral("mp3"), "audio/mpeg"},
        {QStringLiteral("pdf"), "application/pdf"}, {QStringLiteral("txt"), "text/plain; charset=utf-8"}};
    return types.value(ext, "application/octet-stream");
}

// Looks at the leading bytes, as the avatar uploads carry no extension. An empty result means
// neither JPEG nor PNG, and the callers answer 400.
QString imageExt(const QByteArray &bytes)
{
    if (bytes.startsWith("\xFF\xD8\xFF"))
        return QStringLiteral("jpg");
    if (bytes.startsWith("\x89PNG\r\n\x1A\n"))
        return QStringLiteral("png");
    return {};
}

// Depends on the size alone, so the text can be predicted: 1200 bytes give "Transcript of a
// 1200-byte voice message".
QString transcriptText(qint64 size) { return QStringLiteral("Transcript of a %1-byte voice message").arg(size); }

} // namespace

// Adds up the directory on each call instead of keeping a counter, so there is no total to keep in
// step with the files. The price is a directory listing for each upload.
qint64 Media::used() const
{
    qint64 total = 0;
    for (const QFileInfo &fi : QDir(s.mediaDir).entryInfoList(QDir::Files))
        total += fi.size();
    return total;
}

// Puts ext into the path as it is, so callers must have checked it first, with kExt or by taking
// it from imageExt().
QString Media::store(const QByteArray &bytes, const QString &ext)
{
    // An upload may fill the quota exactly: with 900 of 1000 bytes used, 100 more fit and 101 give
    // 507. Nothing has been written at this point.
    if (used() + bytes.size() > s.opt.mediaQuotaBytes)
        throw HttpError(507, QStringLiteral("media storage is full"));
    const QString name = QUuid::createUuid().toString(QUuid::Id128) + QLatin1Char('.') + ext;
    QFile f(s.mediaDir + QLatin1Char('/') + name);
    // Comparing the written count with the size makes a short write fail as well as an open that
    // fails.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        throw HttpError(500, QStringLiteral("internal error: cannot store media"));
    return name;
}

// A name of the wrong shape and a file that cannot be opened both give a null array, which callers
// detect with isNull().
QByteArray Media::read(const QString &name) const
{
    if (!kName.match(name).hasMatch())
        return {};
    QFile f(s.mediaDir + QLatin1Char('/') + name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void Media::transcribeLater(qint64 messageId, qint64 size)
{
    const LocalServer::Transcription t = s.transcription;
    if (t.mode == QLatin1String("never"))
        return;
    // The text is settled now and not when the task runs, so a later change of the settings does
    // not touch it. A mode other than "never", "text" and "empty" gets the text made from the
    // size.
    const QString text = t.mode == QLatin1String("text")    ? t.text
                         : t.mode == QLatin1String("empty") ? QString()
                                                            : transcriptText(size);
    // The task holds the id and not a pointer, because the message may be gone when it runs; it
    // then does nothing. It also holds this, so the module must outlive the task.
    s.later(t.delayMs, [this, messageId, text] {
        Message *m = s.state.message(messageId);
        if (!m)
            return;
        // In "empty" mode this stores an empty transcript, which differs from "never", where no
        // transcript is added. It is set before the change is announced.
        m->extra.insert(QStringLiteral("transcript"), text);
        s.messageChanged(*m, "messageUpdated");
    });
}

void Media::install()
{
    Router &r = s.router;
    // Shared by the media and blob uploads. It throws 400 at the first bad value, so the code
    // after it can rely on a known kind, a checked extension and a body that is not empty.
    auto readKindExt = [](Ctx &c, QString *kind, QString *ext) {
        *kind = c.req.query(QStringLiteral("kind"));
        *ext = c.req.query(QStringLiteral("ext"));
        static const QStringList kinds{QStringLiteral("image"), QStringLiteral("video"), QStringLiteral("audio"),
                                       QStringLiteral("file")};
        if (!kinds.contains(*kind))
            throw HttpError(400, QStringLiteral("kind must be image, video, audio or file"));
        if (!kExt.match(*ext).hasMatch())
            throw HttpError(400, QStringLiteral("ext must be 1 to 10 letters or digits"));
        if (c.req.body.isEmpty())
            throw HttpError(400, QStringLiteral("empty body"));
    };

    r.add("POST", QStringLiteral("api/chats/*/media"), [this, readKindExt](Ctx &c) {
        const qint64 me = c.userId();
        const qint64 chatId = c.id();
        // Comes before store(), so a request refused here leaves no file behind.
        s.memberChat(chatId, me);
        QString kind, ext;
        readKindExt(c, &kind, &ext);
        const QString name = store(c.req.body, ext);
        QJsonObject media{{QStringLiteral("kind"), kind}, {QStringLiteral("url"), QStringLiteral("/media/") + name}};
        // Each size stands alone and is left out when it does not parse: "w=640" without "h" gives
        // a width and no height, not a height of 0.
        for (const auto &[q, key] : {std::pair{"w", "width"}, std::pair{"h", "height"}}) {
            bool ok = false;
            const qint64 v = c.req.query(QLatin1String(q)).toLongLong(&ok);
            if (ok)
                media.insert(QLatin1String(key), v);
        }
        // The caption is the message's text, for every kind: a single file's
        // sender puts the file's own name there, as this upload has no name field.
        const QString caption = c.req.query(QStringLiteral("caption"));
        const Message &m = s.storeMessage(chatId, me, caption, {{QStringLiteral("media"), media}});
        const qint64 id = m.id;
        // Only the exact text "true" counts. The server transcribes when an engine is named and
        // the client has not said that it does so itself; such a client can send its text to the
        // transcript route.
        const bool clientTranscribe = c.req.query(QStringLiteral("client_transcribe")) == QLatin1String("true");
        if (!c.req.query(QStringLiteral("engine")).isEmpty() && !clientTranscribe)
            transcribeLater(id, c.req.body.size());
        // Looks the message up again by id, so the answer does not rely on the earlier reference
        // after transcribeLater().
        return HttpResponse::json(s.state.messageJson(*s.state.message(id)));
    });

    // Stores a file without making a message. The returned name is what the album route expects as
    // an item's "file".
    r.add("POST", QStringLiteral("api/chats/*/blob"), [this, readKindExt](Ctx &c) {
        const qint64 me = c.userId();
        s.memberChat(c.id(), me);
        QString kind, ext;
        readKindExt(c, &kind, &ext);
        return HttpResponse::json({{QStringLiteral("file"), store(c.req.body, ext)}});
    });

    r.add("POST", QStringLiteral("api/chats/*/album"), [this](Ctx &c) {
        const qint64 me = c.userId();
        const qint64 chatId = c.id();
        s.memberChat(chatId, me);
        const JsonBody b = c.body();
        const QString caption = b.optStr(QStringLiteral("caption")).value_or(QString());
        // The type is tested because toArray() turns any other value into an empty array, which
        // would pass as an album without items.
        if (!b.has(QStringLiteral("items")) || !b.object().value(QStringLiteral("items")).isArray())
            throw HttpError(400, QStringLiteral("\"items\" must be an array"));
        QJsonArray album;
        for (const QJsonValue &v : b.object().value(QStringLiteral("items")).toArray()) {
            // Wrapping the item gives it the same typed readers as the request body. A value that
            // is not an object becomes an empty object here.
            const JsonBody item(QJsonDocument(v.toObject()).toJson());
            const QString file = item.str(QStringLiteral("file"));
            // The shape is tested first, then the file is read to see that it exists. One bad item
            // ends the request before storeMessage(), so no partial album is made.
            if (!kName.match(file).hasMatch() || read(file).isNull())
                throw HttpError(400, QStringLiteral("unknown file \"%1\"").arg(file));
            QJsonObject media{{QStringLiteral("kind"), item.str(QStringLiteral("kind"))},
                              {QStringLiteral("url"), QStringLiteral("/media/") + file}};
            if (const auto w = item.optInt(QStringLiteral("w")))
                media.insert(QStringLiteral("width"), *w);
            if (const auto h = item.optInt(QStringLiteral("h")))
                media.insert(QStringLiteral("height"), *h);
            // Tested for presence before it is dereferenced; an empty name counts as none.
            if (const auto n = item.optStr(QStringLiteral("name")); n && !n->isEmpty())
                media.insert(QStringLiteral("name"), *n);
            album.append(media);
        }
        const Message &m = s.storeMessage(chatId, me, caption, {{QStringLiteral("album"), album}});
        return HttpResponse::json(s.state.messageJson(m));
    });

    r.add("POST", QStringLiteral("api/messages/*/transcript"), [this](Ctx &c) {
        const qint64 me = c.userId();
        // The path has only the message id, so the message must be found before its chat can be
        // checked.
        Message *m = s.state.message(c.id());
        if (!m)
            throw HttpError(404, QStringLiteral("no such message"));
        s.memberChat(m->chatId, me);
        const JsonBody b = c.body();
        const QString text = b.str(QStringLiteral("transcript"));
        const bool fallback = b.optBool(QStringLiteral("fallback")).value_or(false);
        if (m->senderId != me)
            throw HttpError(403, QStringLiteral("only the sender can set the transcript"));
        // An empty text with "fallback" hands the work to the delayed task. An empty text without
        // it is stored as the transcript.
        if (text.isEmpty() && fallback) {
            // Takes the file name after the last slash. A message without media gives an empty
            // name, for which read() returns nothing and the size is 0.
            const QString url = m->extra.value(QStringLiteral("media")).toObject().value(QStringLiteral("url")).toString();
            transcribeLater(m->id, read(url.section(QLatin1Char('/'), -1)).size());
        } else {
            m->extra.insert(QStringLiteral("transcript"), text);
            s.messageChanged(*m, "messageUpdated");
        }
        return HttpResponse::json(s.state.messageJson(*m));
    });

    r.add("POST", QStringLiteral("api/transcribe"), [](Ctx &c) {
        c.userId();
        // The body is measured and not stored; the wording is the one transcribeLater() uses by
        // default for the same size.
        return HttpResponse::json({{QStringLiteral("text"), transcriptText(c.req.body.size())}});
    });

    r.add("POST", QStringLiteral("api/me/avatar"), [this](Ctx &c) {
        User &me = c.me();
        const QString ext = imageExt(c.req.body);
        // The leading bytes pick the extension; the full decode then catches data that only starts
        // like a picture.
        if (ext.isEmpty() || QImage::fromData(c.req.body).isNull())
            throw HttpError(400, QStringLiteral("not an image"));
        me.avatarFile = store(c.req.body, ext);
        // The stamp has to grow with each change, even when the clock has not moved or has gone
        // back: with 5000 stored and 5000 now, it becomes 5001.
        me.avatarAt = std::max(s.now(), me.avatarAt + 1);
        s.userChanged(me, "userUpdated");
        return HttpResponse::json(s.state.userJson(me));
    });

    r.add("POST", QStringLiteral("api/chats/*/avatar"), [this](Ctx &c) {
        const qint64 me = c.userId();
        Chat &chat = s.memberChat(c.id(), me);
        // Roles count in groups only. A member without a role entry gives an empty value, which is
        // neither of the two, and is refused.
        if (chat.isGroup() && chat.roles.value(me) != QLatin1String("Owner") && chat.roles.value(me) != QLatin1String("Admin"))
            throw HttpError(403, QStringLiteral("only the owner or an admin can do this"));
        const QString ext = imageExt(c.req.body);
        if (ext.isEmpty() || QImage::fromData(c.req.body).isNull())
            throw HttpError(400, QStringLiteral("not an image"));
        chat.avatarFile = store(c.req.body, ext);
        chat.avatarAt = std::max(s.now(), chat.avatarAt + 1);
        s.chatChanged(chat, "chatUpdated");
        return HttpResponse::json(s.state.chatJson(chat, me));
    });

    // Behind the media route and both avatar routes. The whole file is read into memory, and a
    // requested range is cut from it.
    auto serveFile = [this](const QString &name, const HttpRequest &req) {
        const QByteArray bytes = read(name);
        if (bytes.isNull())
            throw HttpError(404, QStringLiteral("not found"));
        HttpResponse resp;
        resp.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray(contentType(name))));
        resp.headers.append(qMakePair(QByteArray("Accept-Ranges"), QByteArray("bytes")));
        const QByteArray range = req.header("Range");
        // Only a single byte range is handled. A list of ranges or another unit falls through to
        // the full 200 answer, which HTTP permits.
        if (range.startsWith("bytes=") && !range.contains(',')) {
            const QByteArray spec = range.mid(6);
            const qsizetype dash = spec.indexOf('-');
            bool okA = false, okB = false;
            // For a file of 1000 bytes, "0-99" gives 0 to 99, "900-" gives 900 to 999, and "-200"
            // means the last 200 bytes, 800 to 999.
            qint64 a = spec.left(dash).toLongLong(&okA);
            qint64 b = spec.mid(dash + 1).toLongLong(&okB);
            const qint64 n = bytes.size();
            if (dash >= 0 && !okA && okB) { // suffix
                // A suffix longer than the file starts at 0 instead of going negative.
                a = std::max<qint64>(0, n - b);
                b = n - 1;
                okA = true;
            } else if (!okB) {
                b = n - 1;
            }
            // Tested before the end is clamped: a start at or past the end is refused, so "1000-"
            // on 1000 bytes gives 416 along with the real size.
            if (dash < 0 || !okA || a >= n || b < a) {
                HttpResponse bad = HttpResponse::error(416, QStringLiteral("range not satisfiable"));
                bad.headers.append(qMakePair(QByteArray("Content-Range"), QByteArray("bytes */" + QByteArray::number(n))));
                return bad;
            }
            // An end past the file is allowed and cut back: "900-5000" on 1000 bytes is served as
            // 900 to 999. Both ends are included, hence the + 1 in the length below.
            b = std::min(b, n - 1);
            resp.status = 206;
            resp.body = bytes.mid(a, b - a + 1);
            resp.headers.append(qMakePair(QByteArray("Content-Range"), QByteArray("bytes " + QByteArray::number(a) + '-' + QByteArray::number(b) + '/'
                                                      + QByteArray::number(n))));
            return resp;
        }
        resp.body = bytes;
        return resp;
    };
    r.add("GET", QStringLiteral("media/*"), [serveFile](Ctx &c) { return serveFile(c.params.value(0), c.req); });
    r.add("GET", QStringLiteral("api/users/*/avatar"), [this, serveFile](Ctx &c) {
        const User *u = s.state.user(c.id());
        // An unknown user and a user without a picture get the same 404.
        if (!u || u->avatarFile.isEmpty())
            throw HttpError(404, QStringLiteral("no such user"));
        return serveFile(u->avatarFile, c.req);
    });
    r.add("GET", QStringLiteral("api/chats/*/avatar"), [this, serveFile](Ctx &c) {
        const Chat *chat = s.state.chat(c.id());
        if (!chat || chat->avatarFile.isEmpty())
            throw HttpError(404, QStringLiteral("no such conversation"));
        return serveFile(chat->avatarFile, c.req);
    });

    // The handler does not look at the path, so each address under this pattern gets the same
    // page.
    r.add("GET", QStringLiteral("demo-site/**"), [](Ctx &) {
        HttpResponse resp;
        resp.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("text/html; charset=utf-8")));
        resp.body = "<!doctype html><html><head><meta charset=\"utf-8\"><title>Demo shop</title></head>"
                    "<body><h1>Demo shop</h1><p>Staging build of the webshop.</p>"
                    "<p><a href=\"/preview-site/p1.html\">Preview test site</a></p>"
                    "<button id=\"buy\">Buy</button>"
                    // A large field: the preview draws the page scaled down in a device frame.
                    "<input id=\"note\" style=\"position:absolute;left:20px;top:60px;width:90%;height:700px;"
                    "font-size:40px\"></body></html>";
        return resp;
    });
    installPreviewSite(r);
    installCaptureStandIn(r);
    installMapStandIns(r);
}

} // namespace localserver
