// A server address as typed or given by a link, made the server's base URL. On its own
// so that it can be built without the rest of the store (the pairing fuzz target).
#include "store/Store.h"

std::optional<QUrl> Store::normalizedServerURL(const QString &text)
{
    QString t = text.trimmed();
    while (t.endsWith(QLatin1Char('/')))
        t.chop(1);
    if (t.isEmpty())
        return std::nullopt;
    if (!t.contains(QStringLiteral("://")))
        t.prepend(QStringLiteral("https://"));
    const QUrl url(t, QUrl::StrictMode);
    // Only web addresses name a server: any other scheme ("file:", "qrc:", "data:")
    // would make REST calls read local resources.
    const QString scheme = url.scheme();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return std::nullopt;
    return url;
}
