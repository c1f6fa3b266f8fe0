/*
 * Serves an update manifest, its signature and the archive it points to. A control request sets
 * `feed` and the updates folder; each "mac.json" request then builds the manifest anew, hashing
 * the archive on disk and signing the result. Digest and signature therefore follow a file that is
 * replaced between requests. The signature can be made good, wrong or absent to try out a client's
 * checks.
 */
#include "modules/UpdateFeed.h"

#include "core/JsonBody.h"
#include "core/Service.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

namespace localserver {

// A client must rebuild these exact bytes to verify: five lines joined by a line feed, with none
// after the digest. Changing the order or the first line breaks every check.
QByteArray UpdateFeed::signedText(qint64 build, const QString &version, const QString &url, const QString &sha256)
{
    return QByteArrayLiteral("velloran-update-v1\n") + QByteArray::number(build) + '\n' + version.toUtf8() + '\n'
        + url.toUtf8() + '\n' + sha256.toUtf8();
}

// Returns an empty array when the key cannot be read or signing fails; manifest() then writes an
// empty "signature".
QByteArray UpdateFeed::sign(const QByteArray &text)
{
    QFile f(QStringLiteral(":/localserver/update-signing.pem"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray pem = f.readAll();
    // The BIO reads from `pem` without copying it, so `pem` has to stay alive until the key is
    // parsed.
    BIO *bio = BIO_new_mem_buf(pem.constData(), int(pem.size()));
    EVP_PKEY *key = bio ? PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(bio);
    if (!key)
        return {};
    QByteArray out;
    if (EVP_MD_CTX *ctx = EVP_MD_CTX_new()) {
        size_t len = 0;
        const auto *data = reinterpret_cast<const unsigned char *>(text.constData());
        // The first EVP_DigestSign call, without a buffer, only asks for the largest possible
        // size.
        if (EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, key) == 1
            && EVP_DigestSign(ctx, nullptr, &len, data, size_t(text.size())) == 1) {
            out.resize(qsizetype(len));
            // A DER signature is often shorter than that maximum, so the buffer is cut to the
            // length really written; leftover bytes would spoil it.
            if (EVP_DigestSign(ctx, reinterpret_cast<unsigned char *>(out.data()), &len, data, size_t(text.size()))
                == 1)
                out.resize(qsizetype(len));
            else
                out.clear();
        }
        EVP_MD_CTX_free(ctx);
    }
    EVP_PKEY_free(key);
    return out;
}

QString UpdateFeed::fileDigest(const QString &path)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QFile f(path);
    // An empty path skips the open; the result is then the digest of empty input, never an empty
    // string.
    if (!path.isEmpty() && f.open(QIODevice::ReadOnly))
        hash.addData(&f);
    return QString::fromLatin1(hash.result().toHex());
}

// `feed` must be set, since it is dereferenced unchecked; the "mac.json" handler answers 404
// before it gets here without one.
QJsonObject UpdateFeed::manifest(const QString &host) const
{
    const LocalServer::UpdateFeed &u = *feed;
    // A configured address is used as it is, even an empty one. Otherwise one is made from host
    // and build, so build 12 names a file ending in "-12.zip".
    const QString url = u.url ? *u.url
                              : QStringLiteral("https://%1/updates/Velloran-%2.zip").arg(host).arg(u.build);
    // The digest of the file the address names in the updates folder.
    const QString fileName = QUrl(url).fileName();
    const QString sha256 = fileDigest(fileName.isEmpty() || updatesFolder.isEmpty()
                                          ? QString()
                                          : updatesFolder + QLatin1Char('/') + fileName);
    // Extra keys go in first so that the real values replace extras of the same name. An extra
    // "signature" survives only with the mode "none", which inserts nothing.
    QJsonObject o = u.extraKeys;
    o.insert(QStringLiteral("build"), u.build);
    o.insert(QStringLiteral("version"), u.version);
    o.insert(QStringLiteral("url"), url);
    if (!u.publishedAt.isEmpty())
        o.insert(QStringLiteral("publishedAt"), u.publishedAt);
    o.insert(QStringLiteral("sha256"), sha256);
    if (u.signature == QLatin1String("good"))
        o.insert(QStringLiteral("signature"),
                 QString::fromLatin1(sign(signedText(u.build, u.version, url, sha256)).toBase64()));
    else if (u.signature == QLatin1String("bad"))  // a valid signature of another build's text
        o.insert(QStringLiteral("signature"),
                 QString::fromLatin1(sign(signedText(u.build + 1, u.version, url, sha256)).toBase64()));
    return o;
}

LocalServer::UpdateFeed updateFeedFromBody(const JsonBody &b)
{
    LocalServer::UpdateFeed u;
    u.build = b.integer(QStringLiteral("build"));
    u.version = b.optStr(QStringLiteral("version")).value_or(QString());
    u.publishedAt = b.optStr(QStringLiteral("publishedAt")).value_or(QString());
    // Tells a missing "url" from an empty one: missing leaves it unset, so manifest() makes the
    // address itself.
    if (b.object().contains(QStringLiteral("url")))
        u.url = b.optStr(QStringLiteral("url")).value_or(QString());
    u.signature = b.optStr(QStringLiteral("signature")).value_or(QStringLiteral("good"));
    // Throws before anything is stored, so a refused control request leaves the earlier feed in
    // place.
    if (u.signature != QLatin1String("good") && u.signature != QLatin1String("bad")
        && u.signature != QLatin1String("none"))
        throw HttpError(400, QStringLiteral("signature: good, bad or none"));
    u.cacheControl = b.optStr(QStringLiteral("cacheControl")).value_or(QString());
    if (b.has(QStringLiteral("extraKeys")))
        u.extraKeys = b.obj(QStringLiteral("extraKeys"));
    return u;
}

void UpdateFeed::install()
{
    s.router.add("GET", QStringLiteral("mac.json"), [this](Ctx &) {
        if (!feed)
            throw HttpError(404, QStringLiteral("no update feed"));
        // The archive's address names the address this server listens on, never the
        // request's Host header: the manifest is signed, and a Host is the client's say.
        HttpResponse r = HttpResponse::json(manifest(QStringLiteral("%1:%2").arg(s.host()).arg(s.port())));
        if (!feed->cacheControl.isEmpty())
            r.with("Cache-Control", feed->cacheControl.toLatin1());
        return r;
    });
    s.router.add("GET", QStringLiteral("updates/*"), [this](Ctx &c) {
        const QString name = c.params.value(0);
        // Only a plain name directly in the folder is served: both kinds of slash and a leading
        // dot, as in "..", get the same 404 as a missing file.
        if (updatesFolder.isEmpty() || name.isEmpty() || name.startsWith(QLatin1Char('.'))
            || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
            throw HttpError(404, QStringLiteral("not found"));
        QFile f(updatesFolder + QLatin1Char('/') + name);
        // isFile() turns away directories.
        if (!QFileInfo(f.fileName()).isFile() || !f.open(QIODevice::ReadOnly))
            throw HttpError(404, QStringLiteral("not found"));
        HttpResponse r;
        r.body = f.readAll();
        r.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/zip")));
        return r;
    });
    s.controlRouter.add("POST", QStringLiteral("update"), [this](Ctx &c) {
        const JsonBody b = c.body();
        // The feed is replaced as a whole, so keys left out fall back to defaults and not to
        // earlier values. The folder, in contrast, stays until a new one is sent.
        feed = updateFeedFromBody(b);
        if (b.has(QStringLiteral("updates")))
            updatesFolder = b.str(QStringLiteral("updates"));
        return HttpResponse::ok();
    });
}

} // namespace localserver
