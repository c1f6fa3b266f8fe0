/*
 * Checks, opens and copies sign-in links, and tells whether a code has been typed. Only a valid
 * http or https URL with a host is passed to the opener.
 */
#include "SignInLink.h"

#include "platform/ExternalOpener.h"
#include "util/ImageShared.h"
#include "util/Timing.h"

#include <QUrl>

namespace SignInLink {

bool canOpen(const QString &link)
{
    const QUrl url(link, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
           && !url.host().isEmpty();
}

bool open(const QString &link)
{
    if (!canOpen(link))
        return false;
    ExternalOpener *opener = ExternalOpener::shared();
    return opener && opener->open(QUrl(link, QUrl::StrictMode));
}

void copy(const QString &link)
{
    copyToPasteboard(link);
}

void copyShowingCopied(const QString &link, QObject *owner, std::function<void(bool)> setCopied)
{
    copy(link);
    setCopied(true);
    // The callback is copied into the timer's function, since the parameter is gone by then.
    Timing::instance().singleShot(std::chrono::milliseconds(2000), owner, [setCopied] { setCopied(false); });
}

bool codeReady(const QString &code)
{
    // One character other than space or tab is enough: " a" is ready, an empty code is not.
    for (const QChar ch : code)
        if (ch != QLatin1Char(' ') && ch != QLatin1Char('\t'))
            return true;
    return false;
}

} // namespace SignInLink
