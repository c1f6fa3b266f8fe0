// Host files: chunks of a text file read over the control channel, and copies
// downloaded into the private host-file folder. The download URL the host gives
// is only ever fetched from the conversation's own server, without the token,
// streamed to disk, and never past the file's size or the disk's reserve.
#include "store/Store.h"

#include "api/Deferred.h"
#include "api/NetSession.h"
#include "models/IDCodec.h"
#include "platform/HostFileFolder.h"
#include "store/ReplyReader.h"
#include "util/Log.h"
#include "util/Timing.h"

#include <QDir>
#include <QFileInfo>
#include <QNetworkReply>
#include <QSaveFile>
#include <QStorageInfo>
#include <QScopeGuard>

namespace {

// The same scheme, host and port.
bool sameOrigin(const QUrl &a, const QUrl &b)
{
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
        && a.host().compare(b.host(), Qt::CaseInsensitive) == 0
        && a.port(a.scheme() == QLatin1String("https") ? 443 : 80) == b.port(b.scheme() == QLatin1String("https") ? 443 : 80);
}

// The URL for a log line: no query, no fragment (a token may sit there).
QString loggable(const QUrl &url)
{
    // A user name and password in the URL are dropped as well, which leaves the scheme, host, port
    // and path.
    return url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo).toString();
}

} // namespace

// No reply gives nullopt, while an error the host reports comes back as a chunk that carries its
// text, so the caller can tell the two apart.
QCoro::Task<std::optional<Store::FileChunk>> Store::ccReadFileChunk(QString path, qint64 offset,
                                                                     std::optional<qint64> chatId)
{
    QJsonObject extra{{QStringLiteral("offset"), offset}};
    // A conversation of an extra server reads from that server's host; otherwise
    // the request goes to the Mac.
    if (chatId && IDCodec::serverId(*chatId) != 0)
        extra.insert(QStringLiteral("chatId"), *chatId);
    const auto reply = co_await ccRequest(QStringLiteral("readfile"), path, extra);
    if (!reply)
        co_return std::nullopt;
    const ReplyReader r(*reply);
    // The error chunk keeps the requested offset and sets the end flag, so a loop that reads until
    // the end stops here too.
    if (const auto err = r.errText())
        co_return FileChunk{QString(), offset, true, 0, *err};
    // A reply without "eof" counts as the end and one without "next" stays at the requested
    // offset: a sparse reply then ends the reading instead of asking for the same offset again.
    co_return FileChunk{r.text(QStringLiteral("text")).value_or(QString()),
                        r.number(QStringLiteral("next")).value_or(offset),
                        r.flag(QStringLiteral("eof")).value_or(true), r.number(QStringLiteral("size")).value_or(0),
                        std::nullopt};
}

// The reference is to one changeable object for the whole process; ccCopyHostFile copies it once
// per download, so a change leaves running transfers as they are.
Store::HostFileLimits &Store::hostFileLimits()
{
    static HostFileLimits limits;
    return limits;
}

// Passes a listed size of 0, so the limit for unlisted files applies, and drops the refusal
// reason: a caller that must tell "too large" from "no space" needs ccCopyHostFile.
QCoro::Task<std::optional<QUrl>> Store::ccDownloadFile(qint64 chatId, QString path, QString name)
{
    co_return (co_await ccCopyHostFile(chatId, std::move(path), std::move(name), 0)).file;
}

// Asks the host for a URL, checks it, then streams the body into a QSaveFile that takes its final
// name at commit. An empty result without a refusal stands for ordinary failures and for a session
// that changed meanwhile; a refusal is set just for size and disk space.
QCoro::Task<Store::HostFileCopy> Store::ccCopyHostFile(qint64 chatId, QString path, QString name, qint64 listedSize)
{
    QPointer<Store> self = this;
    const quint64 session = sessionCounter;
    const qint64 server = IDCodec::serverId(chatId);
    const quint64 generation = serverGeneration.value(server);
    // Must be asked after a co_await before the store is touched again. The QPointer comes first
    // because the other two tests read members of a store that may be gone.
    auto current = [&] {
        return self && sessionCounter == session && serverGeneration.value(server) == generation;
    };
    using Refusal = HostFileCopy::Refusal;

    QJsonObject extra;
    extra.insert(QStringLiteral("chatId"), chatId);
    const auto reply = co_await ccRequest(QStringLiteral("getfile"), path, extra);
    if (!current() || !reply)
        co_return HostFileCopy{};
    const ReplyReader r(*reply);
    if (r.hasKey(QStringLiteral("err")))
        co_return HostFileCopy{};
    const QString tail = r.text(QStringLiteral("url")).value_or(QString());
    if (!tail.startsWith(QLatin1Char('/'))) {
        qCInfo(lcVelloran) << "host file download: unusable url";
        co_return HostFileCopy{};
    }
    const auto client = apiFor(server);
    if (!client)
        co_return HostFileCopy{};
    QString baseText = client->base.toString();
    while (baseText.endsWith(QLatin1Char('/')))
        baseText.chop(1);
    const QUrl base(baseText);
    const QUrl url(baseText + tail, QUrl::StrictMode);
    if (!url.isValid() || !sameOrigin(url, base)) {
        qCInfo(lcVelloran) << "host file download: the url leaves its server";
        co_return HostFileCopy{};
    }

    const auto folder = HostFileFolder::newDownloadFolder();
    if (!folder)
        co_return HostFileCopy{};
    // Whatever fails from here on, the folder made for this download goes (it is
    // empty then: QSaveFile leaves nothing behind).
    auto removeFolder = qScopeGuard([dir = *folder] { QDir().rmdir(dir); });
    const QString target = *folder + QLatin1Char('/') + HostFileFolder::safeName(name);
    // The target does not exist yet, so its parent is compared instead. Canonical paths resolve
    // links and "..", and a parent that does not exist gives an empty path, which fails the test
    // too.
    if (QFileInfo(QFileInfo(target).absolutePath()).canonicalFilePath() != QFileInfo(*folder).canonicalFilePath()) {
        qCInfo(lcVelloran) << "host file download: the name leaves its folder";
        co_return HostFileCopy{};
    }
    // The copy stops at the listed size (a host may not send more than it said),
    // and before the disk's last reserve: a host that sends without end fills
    // neither the disk nor memory.
    const HostFileLimits limits = hostFileLimits();
    // A listed size of zero or less means unknown and falls back to the general limit.
    const qint64 limit = listedSize > 0 ? listedSize : limits.unlisted;
    const QStorageInfo disk(*folder);
    // A disk that cannot be queried counts as having no room. With 3000 bytes free and 1000 to
    // keep, room is 2000: a listed size of 2500 is refused before a request starts, while an
    // unlisted file may begin and is stopped at 2000.
    const qint64 room = disk.isValid() ? disk.bytesAvailable() - limits.keepFree : 0;
    if (room <= 0 || (listedSize > 0 && listedSize > room)) {
        qCInfo(lcVelloran) << "host file download: not enough free space for" << listedSize << "bytes";
        co_return HostFileCopy{std::nullopt, Refusal::NoSpace, 0};
    }
    auto file = std::make_shared<QSaveFile>(target);
    // The fallback would write straight into the target when no temporary file can be made, and a
    // cancelled transfer would then leave a partial copy under the final name.
    file->setDirectWriteFallback(false);
    if (!file->open(QIODevice::WriteOnly)) {
        qCInfo(lcVelloran) << "host file download: cannot write the copy";
        co_return HostFileCopy{};
    }

    QNetworkRequest request(url);
    // The origin check above covers the first URL alone; this policy holds redirects to the same
    // origin.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    NetSession::preparePinned(request);
    QNetworkReply *raw = NetSession::instance().manager().get(request);
    // Deletion is deferred because the coroutine may resume from inside the reply's own finished
    // signal.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> net(raw, [](QNetworkReply *p) { p->deleteLater(); });
    NetSession::guard(raw);
    // Bounded buffering: the body goes to disk as it arrives.
    raw->setReadBufferSize(1 << 20);

    struct Progress {
        quint64 ticks = 0, seen = 0;
        int quiet = 0;
        bool failed = false;
        bool timedOut = false;
        qint64 written = 0;
        Refusal refusal = Refusal::None;
    };
    // Shared ownership, as the slots and the timer hold this state too and the reply outlives this
    // frame until its deferred deletion.
    auto st = std::make_shared<Progress>();
    const qint64 allowed = std::min(limit, room);
    // The reason is stored before abort(), which emits finished itself and may let the waiting
    // coroutine read it.
    auto refuse = [raw, st, limit, allowed](Refusal why) {
        st->failed = true;
        st->refusal = why;
        qCInfo(lcVelloran) << "host file download stopped at" << allowed << "bytes:"
                           << (why == Refusal::TooLarge ? "more than the file's size" : "no more free space")
                           << "(limit" << limit << ")";
        raw->abort();
    };
    // Past `allowed`: too large when that is the file's limit, else out of room.
    auto past = [limit, allowed] { return allowed == limit ? Refusal::TooLarge : Refusal::NoSpace; };
    // Runs on new data, on new headers and once more after the end. A recorded failure makes later
    // calls do nothing.
    auto drain = [raw, file, st, allowed, refuse, past] {
        if (st->failed)
            return;
        const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid())
            return;
        // The body of another status, such as an error page, must not be saved as the file.
        if (status.toInt() != 200) {
            st->failed = true;
            raw->abort();
            return;
        }
        const QVariant announced = raw->header(QNetworkRequest::ContentLengthHeader);
        // An announced length over the limit is refused before a byte is written; a missing or
        // wrong length is caught by the count in the loop.
        if (announced.isValid() && announced.toLongLong() > allowed) {
            refuse(past());
            return;
        }
        while (raw->bytesAvailable() > 0) {
            const QByteArray chunk = raw->read(256 * 1024);
            if (chunk.isEmpty())
                break;
            // Tested before writing, and an exact fit passes: with 1000 allowed and 900 written, a
            // chunk of 100 is taken and one of 101 refused.
            if (chunk.size() > allowed - st->written) {
                refuse(past());
                return;
            }
            if (file->write(chunk) != chunk.size()) {
                st->failed = true;
                raw->abort();
                return;
            }
            st->written += chunk.size();
            ++st->ticks;
        }
    };
    QObject::connect(raw, &QNetworkReply::readyRead, raw, drain);
    QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, [st, drain] {
        ++st->ticks;
        drain();
    });
    // Idle watch: eight quiet ticks of 1/8 of the time-out end the transfer.
    const auto tick = std::chrono::milliseconds((NetSession::kRequestIdle.count() + 7) / 8);
    // The function starts itself again through a weak pointer. A strong one would keep it alive in
    // a cycle, and resetting `arm` would not end the watch.
    std::shared_ptr<std::function<void()>> arm = std::make_shared<std::function<void()>>();
    QPointer<QNetworkReply> guarded(raw);
    *arm = [guarded, st, tick, weak = std::weak_ptr<std::function<void()>>(arm)] {
        Timing::instance().singleShot(tick, guarded.data(), [guarded, st, weak] {
            if (!guarded || guarded->isFinished())
                return;
            if (st->ticks != st->seen) {
                st->seen = st->ticks;
                st->quiet = 0;
            } else if (++st->quiet >= 8) {
                st->timedOut = true;
                guarded->abort();
                return;
            }
            if (auto again = weak.lock())
                (*again)();
        });
    };
    (*arm)();

    Deferred<Done> finished;
    // A reply that has already finished emits no further signal, so waiting for one would not end.
    if (raw->isFinished())
        finished.resolve(Done{});
    else
        QObject::connect(raw, &QNetworkReply::finished, raw, [finished] { finished.resolve(Done{}); });
    co_await finished;
    // Takes what is still buffered. This can itself set a failure, so the result is judged
    // afterwards.
    drain();
    arm.reset();

    const int status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const bool ok = !st->failed && !st->timedOut && raw->error() == QNetworkReply::NoError && status == 200;
    if (!ok || !current()) {
        file->cancelWriting();
        if (!ok)
            qCInfo(lcVelloran) << "host file download failed:" << loggable(url) << "status" << status;
        // A refusal is reported just while the session that asked still holds.
        if (st->refusal == Refusal::None || !current())
            co_return HostFileCopy{};
        co_return HostFileCopy{std::nullopt, st->refusal, st->refusal == Refusal::TooLarge ? limit : 0};
    }
    if (!file->commit()) {
        qCInfo(lcVelloran) << "host file download: cannot write the copy";
        co_return HostFileCopy{};
    }
    // From here the folder holds the finished copy and has to stay.
    removeFolder.dismiss();
    QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    co_return HostFileCopy{QUrl::fromLocalFile(target)};
}
