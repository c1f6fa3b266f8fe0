/*
 * Shares an image by writing it to a temporary PNG and passing an open file descriptor to the
 * desktop portal's OpenURI interface. probe() must have found the portal first, since shareImage()
 * refuses while m_available is false. saveTemporary() gives each share a folder of its own and
 * clears out folders older than a day. D-Bus answers arrive later through watchers, which emit
 * availableChanged and shared.
 */
#include "PortalShareService.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QEventLoop>
#include <QImage>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

namespace {
const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kOpenUri = QStringLiteral("org.freedesktop.portal.OpenURI");
const QString kPrefix = QStringLiteral("velloran-share-");
} // namespace

PortalShareService::PortalShareService(QObject *parent) : QObject(parent) {}

void PortalShareService::probe()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // Reading the interface's version property shows whether it exists without opening anything;
    // an error or no answer within 3 seconds counts as unavailable.
    QDBusMessage get = QDBusMessage::createMethodCall(kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << kOpenUri << QStringLiteral("version");
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(get, 3000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        const bool ok = !watcher->isError();
        if (ok != m_available) {
            m_available = ok;
            emit availableChanged();
            ShareService::announceAvailability();
        }
    });
}

bool PortalShareService::probeAndWait(int timeoutMs)
{
    QEventLoop loop;
    // Connected before probe(), so the answer cannot slip past. The signal comes only when
    // availability changes; an unchanged answer leaves it to the timer to end the loop. Other
    // events are handled meanwhile, so the caller may be re-entered.
    const auto c = connect(this, &PortalShareService::availableChanged, &loop, &QEventLoop::quit);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    probe();
    loop.exec();
    disconnect(c);
    return m_available;
}

QString PortalShareService::saveTemporary(const QImage &image, const QString &title)
{
    if (image.isNull())
        return {};
    const QString tmp = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
    // Earlier shares: the receiving app has long read them.
    const QDateTime dayAgo = QDateTime::currentDateTimeUtc().addDays(-1);
    // Only real folders with this service's prefix are removed; symbolic links are passed over, so
    // their targets stay untouched.
    for (const QFileInfo &old : QDir(tmp).entryInfoList({kPrefix + QLatin1Char('*')}, QDir::Dirs | QDir::NoDotAndDotDot))
        if (old.lastModified().toUTC() < dayAgo && old.isDir() && !old.isSymLink())
            QDir(old.absoluteFilePath()).removeRecursively();
    // The random suffix keeps two shares with the same title apart, while the file inside can
    // carry the plain title the receiving app shows.
    QTemporaryDir dir(tmp + QLatin1Char('/') + kPrefix + QStringLiteral("XXXXXX"));
    if (!dir.isValid())
        return {};
    dir.setAutoRemove(false);  // the app the user picks reads it later
    QString name = title;
    // Slashes, backslashes and control characters become "_", so "a/b" is saved as "a_b.png" and
    // not in a subfolder. Empty names and those starting with a dot, such as "..", become "image"
    // below.
    name.replace(QRegularExpression(QStringLiteral("[/\\\\\\x00-\\x1f]")), QStringLiteral("_"));
    name = name.trimmed();
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')))
        name = QStringLiteral("image");
    const QString path = dir.path() + QLatin1Char('/') + name + QStringLiteral(".png");
    if (!image.save(path, "PNG"))
        return {};
    return path;
}

bool PortalShareService::shareImage(const QImage &image, const QString &title)
{
    if (!m_available)
        return false;
    const QString path = saveTemporary(image, title);
    if (path.isEmpty())
        return false;
    // The portal is given a descriptor, not a path, so the file has to be open before the call is
    // built.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const QDBusUnixFileDescriptor handle(fd);  // holds its own copy
    ::close(fd);
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kOpenUri, QStringLiteral("OpenFile"));
    // Has the portal let the user pick the app instead of going straight to the default one.
    QVariantMap options{{QStringLiteral("ask"), true}};
    call << QString() << QVariant::fromValue(handle) << options;
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, 30000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        if (watcher->isError())
            qWarning("share: the desktop portal refused the file: %s", qPrintable(watcher->error().message()));
        emit shared(!watcher->isError());
    });
    // True means only that the request was sent; whether the portal took it is reported by
    // shared(), at the latest when the 30-second limit ends the call.
    return true;
}
