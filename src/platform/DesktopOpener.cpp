#include "platform/DesktopOpener.h"

#include <QDesktopServices>
#include <QLoggingCategory>

namespace {

Q_LOGGING_CATEGORY(lcOpener, "velloran.opener")

std::shared_ptr<ExternalOpener> &sharedOpener()
{
    static std::shared_ptr<ExternalOpener> opener;
    return opener;
}

} // namespace

bool ExternalOpener::isAllowed(const QUrl &url)
{
    if (!url.isValid())
        return false;
    // QUrl keeps the scheme lower-cased, so "HTTPS:" compares as "https".
    const QString scheme = url.scheme();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return !url.host().isEmpty();
    return scheme == QLatin1String("mailto");
}

void ExternalOpener::setShared(std::shared_ptr<ExternalOpener> opener)
{
    sharedOpener() = std::move(opener);
}

ExternalOpener *ExternalOpener::shared()
{
    auto &opener = sharedOpener();
    if (!opener)
        opener = std::make_shared<DesktopOpener>();
    return opener.get();
}

bool DesktopOpener::open(const QUrl &url)
{
    if (!isAllowed(url)) {
        // Only the scheme is logged: the rest of a link may carry private data.
        qCDebug(lcOpener).noquote() << "Refused to open a link with the scheme" << (url.scheme().isEmpty() ? QStringLiteral("(none)") : url.scheme());
        return false;
    }
    return QDesktopServices::openUrl(url);
}
