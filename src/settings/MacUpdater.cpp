/*
 * Checks a signed update feed, downloads the archive it names and hands over to a shell script
 * that swaps the installed app. From the menu, menuCheck runs fetchManifest, compares builds, asks
 * through the alert presenter and then runs downloadAndInstall. Failures travel as exceptions, and
 * failureText turns them into the user's message. The platform, presenter and extra certificates
 * sit in one shared static, so they have to be set first: without a presenter the menu check does
 * nothing, and without a platform an installation throws.
 */
#include "MacUpdater.h"

#include "UpdateArchive.h"
#include "UpdateSignature.h"
#include "models/BuildConfig.h"
#include "models/Json.h"
#include "platform/UpdatePlatform.h"
#include "util/BuildInfo.h"
#include "util/Localization.h"
#include "util/Timing.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSaveFile>
#include <QSslConfiguration>
#include <QTemporaryFile>
#include <QUrl>

#include <QCoro/QCoroNetworkReply>

#include <limits>
#include <memory>

namespace MacUpdater {

namespace {

struct Source {
    UpdatePlatform *platform = nullptr;
    AlertPresenter *presenter = nullptr;
    QList<QSslCertificate> extraCa;
};
Source &source()
{
    static Source s;
    return s;
}

// Created on first use and never deleted, so no static destructor runs on it after the application
// object is gone.
QNetworkAccessManager &network()
{
    // The updater's own manager: no key pins, no shared cache or cookies.
    static QNetworkAccessManager *nam = new QNetworkAccessManager;
    return *nam;
}

QNetworkRequest makeRequest(const QUrl &url)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    // This limits the time without any bytes moving, not the whole transfer, so a slow but steady
    // download can run longer.
    request.setTransferTimeout(int(Timing::instance().updateFetchTimeout.count()));
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    if (!source().extraCa.isEmpty())
        ssl.addCaCertificates(source().extraCa);
    request.setSslConfiguration(ssl);
    return request;
}

// The feed answers a small record; anything far bigger is not one.
constexpr qint64 kMaxFeedBytes = 1 << 20;

QString l(const char *key) { return L(QString::fromUtf8(key)); }

// A value between the script's double quotes.
QString quoted(const QString &value)
{
    // Escaping would not keep these: a backslash before a line feed joins the lines inside double
    // quotes, and a shell string cannot hold a NUL.
    if (value.contains(QLatin1Char('\n')) || value.contains(QLatin1Char('\r')) || value.contains(QChar(0)))
        throw UpdateError(UpdateError::Script);
    QString out;
    out.reserve(value.size() + 8);
    for (const QChar c : value) {
        // These four keep a special meaning inside double quotes, so a$b is written as a\$b and
        // the shell reads it back as a$b.
        if (c == QLatin1Char('\\') || c == QLatin1Char('"') || c == QLatin1Char('$') || c == QLatin1Char('`'))
            out += QLatin1Char('\\');
        out += c;
    }
    return out;
}

// A path in single quotes for /bin/bash -c.
QString singleQuoted(const QString &value)
{
    QString v = value;
    // Nothing can be escaped within single quotes, so each quote closes the string, adds an
    // escaped quote and opens it again: it's becomes 'it'\''s'.
    v.replace(QLatin1String("'"), QLatin1String("'\\''"));
    return QLatin1Char('\'') + v + QLatin1Char('\'');
}

QString scriptTemplate()
{
    QFile f(QStringLiteral(":/Velloran/Settings/swap-script.sh.in"));
    // composeSwapScript takes an empty text as a failure and throws.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QString text = QString::fromUtf8(f.readAll());
    while (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text;
}

QCoro::Task<> menuCheck()
{
    AlertPresenter *presenter = source().presenter;
    if (!presenter)
        co_return;
    // Texts are made before each co_await: GCC 12 miscompiles string literals
    // inside a co_await expression.
    const QStringList none;
    Manifest manifest;
    // A coroutine cannot co_await inside a catch block, so the exception is kept here and its
    // alert is shown after the handler has ended.
    std::exception_ptr failure;
    try {
        manifest = co_await fetchManifest();
    } catch (...) {
        failure = std::current_exception();  // never logged
    }
    if (failure) {
        // A feed that answered with a record whose signature fails was reached:
        // saying so keeps a forged or damaged feed apart from a network fault.
        const QString text = failureText(failure, false);
        co_await presenter->show(AlertPresenter::Style::Warning, text, QString(), none);
        co_return;
    }
    const qint64 current = currentBuild();
    if (detail::isUpToDate(current, manifest.build)) {
        const QString text =
            fillPlaceholders(l("You're up to date (build %@)."), QStringList{QString::number(current)});
        co_await presenter->show(AlertPresenter::Style::Informational, text, QString(), none);
        co_return;
    }
    const QString offer = fillPlaceholders(l("Version %@ (build %@) is available."),
                                           QStringList{manifest.version, QString::number(manifest.build)});
    const QString informative = l("The app quits, updates itself and reopens — takes a few seconds.");
    const QStringList buttons{l("Install and relaunch"), l("Later")};
    const int answer = co_await presenter->show(AlertPresenter::Style::Informational, offer, informative, buttons);
    // Only index 0 installs; Later answers 1 and Escape answers -1, and both end here.
    if (answer != 0)
        co_return;
    try {
        co_await downloadAndInstall(manifest);
    } catch (...) {
        failure = std::current_exception();
    }
    // A failed fetch has already returned, so failure is set here only by the installation. On
    // success no alert follows, as the app has been told to quit.
    if (failure) {
        const QString text = failureText(failure, true);
        co_await presenter->show(AlertPresenter::Style::Warning, text, QString(), none);
    }
}

} // namespace

QString failureText(std::exception_ptr error, bool installing)
{
    // Stays empty for a null pointer or an exception other than UpdateError. Those read as an
    // unreachable server during a check and as a failed installation otherwise.
    std::optional<UpdateError::Kind> kind;
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const UpdateError &e) {
        kind = e.kind();
    } catch (...) {
    }
    // Tested before `installing`, so a bad signature gets the same message in both phases. A
    // Decode error found while checking falls through to the next test and reads as an unreachable
    // server.
    if (kind == UpdateError::Signature || kind == UpdateError::Digest)
        return l("The update could not be verified.");
    if (!installing)
        return l("Could not reach the update server.");
    switch (kind.value_or(UpdateError::Script)) {
    case UpdateError::Network:
    case UpdateError::BadStatus:
    case UpdateError::BadURL:
    case UpdateError::Download:
    case UpdateError::TooLarge:
        return l("The update could not be downloaded.");
    default:
        return l("The update could not be installed.");
    }
}

// A missing or unreadable build number becomes 0, so any positive build in the feed is then
// offered as an update.
qint64 currentBuild() { return detail::parseBuild(BuildInfo::build()); }

void setPlatform(UpdatePlatform *platform) { source().platform = platform; }
UpdatePlatform *platform() { return source().platform; }
void setAlertPresenter(AlertPresenter *presenter) { source().presenter = presenter; }

void setSourceForTesting(const QString &host, const QList<QSslCertificate> &extraCaCertificates)
{
    Config::setUpdateHostForTesting(host);
    source().extraCa = extraCaCertificates;
}

void checkFromMenu()
{
    // Runs on by itself; the returned task is not awaited.
    menuCheck();
}

QCoro::Task<Manifest> fetchManifest()
{
    // The query changes every second, so a cache along the way has no stored answer for this
    // address.
    const qint64 seconds = Timing::instance().nowMs() / 1000;
    const QUrl url(QStringLiteral("https://") + Config::updateHost() + QStringLiteral("/mac.json?t=")
                   + QString::number(seconds));
    std::unique_ptr<QNetworkReply> reply(network().get(makeRequest(url)));
    // The body is taken as it arrives and the transfer ends as soon as more than
    // the limit has come (or is announced): a feed that never stops sending holds
    // no more than that, and no longer than it takes to send it.
    reply->setReadBufferSize(64 * 1024);
    // The body and the flag are shared between the reply's slots and this coroutine, which reads
    // them after it resumes.
    auto body = std::make_shared<QByteArray>();
    auto tooLarge = std::make_shared<bool>(false);
    QNetworkReply *r = reply.get();
    auto take = [r, body, tooLarge] {
        if (*tooLarge)
            return;
        const qint64 announced = r->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        // Asks for one byte beyond the limit, since that byte is what proves the excess. With
        // 1,000,000 bytes held, at most 48,577 more are read, which can bring the body to
        // 1,048,577. A reply without a Content-Length header gives 0 for `announced` and is caught
        // by this count alone.
        if (announced <= kMaxFeedBytes)
            body->append(r->read(kMaxFeedBytes + 1 - body->size()));
        if (announced > kMaxFeedBytes || body->size() > kMaxFeedBytes) {
            *tooLarge = true;
            body->clear();
            // The flag is set before the abort, so if the abort signals within this call, take
            // returns at once.
            r->abort();
        }
    };
    QObject::connect(r, &QNetworkReply::metaDataChanged, r, take);
    QObject::connect(r, &QNetworkReply::readyRead, r, take);
    co_await qCoro(r).waitForFinished();
    // Has to come before the error tests: the abort in take leaves a cancelled reply, which would
    // otherwise be reported as Network.
    if (*tooLarge)
        throw UpdateError(UpdateError::TooLarge);
    // Qt maps HTTP failures into this range, for example 404 to ContentNotFoundError and 500 to
    // InternalServerError. The server answered in those cases, so they are kept apart from
    // transport errors.
    if (reply->error() != QNetworkReply::NoError && reply->error() >= QNetworkReply::ContentAccessDenied
        && reply->error() <= QNetworkReply::UnknownServerError)
        throw UpdateError(UpdateError::BadStatus);
    if (reply->error() != QNetworkReply::NoError)
        throw UpdateError(UpdateError::Network);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status < 200 || status > 299)
        throw UpdateError(UpdateError::BadStatus);
    // Collects what is still in the reply's buffer after the last signal; this may pass the limit
    // too, so the flag is tested again.
    take();
    if (*tooLarge)
        throw UpdateError(UpdateError::TooLarge);
    co_return detail::decodeManifest(*body, UpdateSignature::builtInPublicKey());
}

// The manifest is taken by value because the coroutine outlives the call, and a reference could
// dangle after the first suspension. Its signature is not checked here: fetchManifest does that,
// so the manifest has to come from there.
QCoro::Task<> downloadAndInstall(Manifest manifest)
{
    // Strict mode makes a malformed address invalid instead of repairing it, so the address
    // fetched is the one the manifest states.
    const QUrl url(manifest.url, QUrl::StrictMode);
    if (manifest.url.isEmpty() || !url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty())
        throw UpdateError(UpdateError::BadURL);
    UpdatePlatform *platform = source().platform;
    if (!platform)
        throw UpdateError(UpdateError::Stage);
    const QString folder = platform->privateFolder();
    if (folder.isEmpty())
        throw UpdateError(UpdateError::Stage);

    // Streamed to a new file and hashed as it arrives: the body is never held whole.
    auto part = std::make_unique<QTemporaryFile>(folder + QStringLiteral("/download-XXXXXX.part"));
    // Opening creates the file under a unique name. Until auto-removal is switched off below, any
    // throw deletes it along with `part`.
    if (!part->open())
        throw UpdateError(UpdateError::Stage);
    std::unique_ptr<QNetworkReply> reply(network().get(makeRequest(url)));
    // Back-pressure: the transfer waits while a megabyte is unread, so the body is never held whole.
    reply->setReadBufferSize(1 << 20);
    auto hash = std::make_shared<UpdateSignature::Sha256>();
    auto written = std::make_shared<qint64>(0);
    auto writeFailed = std::make_shared<bool>(false);
    QTemporaryFile *file = part.get();
    QNetworkReply *r = reply.get();
    QObject::connect(r, &QNetworkReply::readyRead, file, [r, file, hash, written, writeFailed] {
        const int status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // Read even when the bytes are going to be dropped: left in place they would fill the read
        // buffer and stall the transfer, and the wait below would not end normally.
        const QByteArray chunk = r->readAll();
        if (status != 200 || *writeFailed)
            return;  // an error body is never written
        hash->add(chunk);
        if (file->write(chunk) != chunk.size())
            *writeFailed = true;
        *written += chunk.size();
    });
    co_await qCoro(r).waitForFinished();
    const int status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Bytes that no readyRead delivered still belong to the archive; without them the digest and
    // the file would both be short.
    if (status == 200 && r->bytesAvailable() > 0) {
        const QByteArray rest = r->readAll();
        hash->add(rest);
        if (file->write(rest) != rest.size())
            *writeFailed = true;
        *written += rest.size();
    }
    // The transfer's outcome is judged before the file's, so a broken connection is reported as
    // Network and not as a digest mismatch on a partial file.
    if (r->error() != QNetworkReply::NoError)
        throw UpdateError(UpdateError::Network);
    // A status such as 404 already sets error() and leaves above as Network. What arrives here is
    // a reply without an error but with another status, such as 204.
    if (status != 200)
        throw UpdateError(UpdateError::BadStatus);
    if (*written == 0)
        throw UpdateError(UpdateError::Download);
    // Writes are buffered, so a full disk may only show when they are flushed.
    if (*writeFailed || !file->flush())
        throw UpdateError(UpdateError::Stage);
    if (hash->hexDigest() != manifest.sha256)
        throw UpdateError(UpdateError::Digest);

    const QString staged = folder + QStringLiteral("/Velloran-mac-") + QString::number(manifest.build)
        + QStringLiteral(".zip");
    file->close();
    // QFile::rename does not overwrite, so an archive left by an earlier attempt at the same build
    // has to go first.
    QFile::remove(staged);
    if (!QFile::rename(file->fileName(), staged))
        throw UpdateError(UpdateError::Stage);
    // The file now lives under its staged name and has to outlast this object, because the script
    // reads it after the app has quit.
    part->setAutoRemove(false);
    part.reset();

    if (!co_await UpdateArchive::check(staged)) {
        // The temporary file no longer cleans up, so a refused archive is deleted by hand.
        QFile::remove(staged);
        throw UpdateError(UpdateError::Archive);
    }
    // The script is started before the app ends, as nothing could start it afterwards. If this
    // throws, the quit below is not reached and the app keeps running.
    detail::launchSwapScript(staged);
    co_await Timing::instance().sleep(Timing::instance().updateQuitDelay);
    // Read again because the platform may have been replaced or cleared during the sleep.
    if (UpdatePlatform *p = source().platform)
        p->terminate();
}

namespace detail {

qint64 parseBuild(const std::optional<QString> &text)
{
    if (!text || text->isEmpty())
        return 0;
    const QString &t = *text;
    qsizetype i = 0;
    bool negative = false;
    if (t[0] == QLatin1Char('+') || t[0] == QLatin1Char('-')) {
        negative = t[0] == QLatin1Char('-');
        i = 1;
    }
    // A sign without digits is not a number.
    if (i >= t.size())
        return 0;
    // Accumulated as a negative number so that the lowest value fits as well.
    qint64 value = 0;
    for (; i < t.size(); ++i) {
        const char16_t c = t[i].unicode();
        if (c < u'0' || c > u'9')
            return 0;
        const int digit = c - u'0';
        // Tests whether the next step would pass the lowest value, before it can overflow. With
        // value at -922337203685477580, digit 8 gives a bound of -922337203685477580 and is
        // accepted, reaching the minimum exactly. Digit 9 gives -922337203685477579, which is
        // above value, so the text is refused.
        if (value < (std::numeric_limits<qint64>::min() + digit) / 10)
            return 0;
        value = value * 10 - digit;
    }
    if (!negative) {
        // The minimum has no positive counterpart: 9223372036854775808 gives 0, while the same
        // digits with a minus sign are accepted.
        if (value == std::numeric_limits<qint64>::min())
            return 0;
        return -value;
    }
    return value;
}

// A running build newer than the feed's counts as up to date too, so 120 against 118 offers
// nothing and the app is never moved to a lower build.
bool isUpToDate(qint64 current, qint64 feedBuild) { return current >= feedBuild; }

Manifest decodeManifest(const QByteArray &body, const QByteArray &publicKeyPem)
{
    Manifest m;
    try {
        const QJsonDocument doc = Json::parse(body);
        if (!doc.isObject())
            throw UpdateError(UpdateError::Decode);
        const QJsonObject o = doc.object();
        // An absent key and an explicit null are treated alike, as a feed body that is not a
        // manifest.
        auto required = [&o](const char *key) {
            const QJsonValue v = o.value(QLatin1String(key));
            if (v.isUndefined() || v.isNull())
                throw UpdateError(UpdateError::Decode);
            return v;
        };
        m.build = Json::readInt(required("build"), QStringLiteral("build"));
        m.version = Json::readString(required("version"), QStringLiteral("version"));
        m.url = Json::readString(required("url"), QStringLiteral("url"));
        const QJsonValue published = o.value(QLatin1String("publishedAt"));
        // Optional, and not among the values passed to signedText below, so the signature says
        // nothing about it.
        if (!published.isUndefined() && !published.isNull())
            m.publishedAt = Json::readString(published, QStringLiteral("publishedAt"));
        m.sha256 = Json::readString(required("sha256"), QStringLiteral("sha256"));
        m.signature = Json::readString(required("signature"), QStringLiteral("signature"));
    } catch (const Json::DecodeError &) {
        // Translates only the JSON helpers' error; an UpdateError thrown inside the try block
        // passes by this handler.
        throw UpdateError(UpdateError::Decode);
    }
    if (!UpdateSignature::isSha256Hex(m.sha256))
        throw UpdateError(UpdateError::Decode);
    // By default Qt skips characters outside the base64 alphabet; this option refuses them. A
    // signature that cannot be decoded counts as Decode, and only one that decodes but does not
    // match counts as Signature.
    const auto decoded = QByteArray::fromBase64Encoding(m.signature.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty())
        throw UpdateError(UpdateError::Decode);
    // The signed text is rebuilt from the decoded fields, so a change to the build, version,
    // address or digest makes the check fail.
    if (!UpdateSignature::verify(UpdateSignature::signedText(m.build, m.version, m.url, m.sha256), decoded.decoded,
                                 publicKeyPem))
        throw UpdateError(UpdateError::Signature);
    return m;
}

QString composeSwapScript(const QString &dest, const QString &self, const QString &zip, const QString &versionsDir,
                          const QString &relaunchLog)
{
    // Same order as `names` below, since the two arrays are matched by index. Quoting comes first,
    // so an unusable value throws before the template is read.
    const QString values[] = {quoted(dest), quoted(self), quoted(zip), quoted(versionsDir), quoted(relaunchLog)};
    QString text = scriptTemplate();
    if (text.isEmpty())
        throw UpdateError(UpdateError::Script);
    // One pass over the template, so inserted text is never read as a placeholder.
    const QString names[] = {QStringLiteral("@DEST@"), QStringLiteral("@SELF@"), QStringLiteral("@ZIP@"),
                             QStringLiteral("@VDIR@"), QStringLiteral("@LOG@")};
    QString out;
    out.reserve(text.size() + 512);
    qsizetype i = 0;
    while (i < text.size()) {
        bool replaced = false;
        if (text[i] == QLatin1Char('@')) {
            for (int k = 0; k < 5; ++k) {
                if (QStringView(text).mid(i).startsWith(names[k])) {
                    out += values[k];
                    i += names[k].size();
                    replaced = true;
                    break;
                }
            }
        }
        // An @ that starts none of the five names is copied like any other character.
        if (!replaced)
            out += text[i++];
    }
    return out;
}

QString destination(UpdatePlatform &platform)
{
    const QString root = platform.applicationsRoot();
    const QString bundle = platform.bundlePath();
    // A bundle in a subfolder of the root is replaced where it stands.
    if (!bundle.isEmpty() && bundle.startsWith(root))
        return bundle;
    // Joined without a separator, so the root has to end with one: /Applications/ gives
    // /Applications/Velloran.
    return root + QStringLiteral("Velloran");
}

void launchSwapScript(const QString &zip)
{
    UpdatePlatform *platform = source().platform;
    if (!platform)
        throw UpdateError(UpdateError::Script);
    const QString folder = platform->privateFolder();
    if (folder.isEmpty())
        throw UpdateError(UpdateError::Script);
    const QString dest = destination(*platform);
    const QString script = folder + QStringLiteral("/velloran-self-update.sh");
    const QString scriptLog = folder + QStringLiteral("/velloran-self-update.log");
    const QString text = composeSwapScript(dest, platform->runningExecutable(), zip,
                                           platform->applicationsRoot() + QStringLiteral("Velloran Versions"),
                                           folder + QStringLiteral("/velloran.log"));
    // QSaveFile writes to a temporary file and renames it on commit, so a failed write leaves no
    // half-written script under the final name.
    QSaveFile out(script);
    if (!out.open(QIODevice::WriteOnly))
        throw UpdateError(UpdateError::Script);
    const QByteArray bytes = text.toUtf8();
    if (out.write(bytes) != bytes.size() || !out.commit())
        throw UpdateError(UpdateError::Script);
    // The command below runs the script by its path, which needs the execute permission.
    if (!QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                           | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                           | QFileDevice::ExeOther))
        throw UpdateError(UpdateError::Script);
    // nohup and the trailing & let the script outlive both this bash and the app. The paths are
    // quoted for bash, so spaces in the folder do no harm, and the single > starts the log afresh
    // on each run.
    const QString command = QStringLiteral("nohup ") + singleQuoted(script) + QStringLiteral(" >")
        + singleQuoted(scriptLog) + QStringLiteral(" 2>&1 &");
    if (!platform->startDetached(QStringLiteral("/bin/bash"), {QStringLiteral("-c"), command}))
        throw UpdateError(UpdateError::Script);
}

} // namespace detail

} // namespace MacUpdater
