/*
 * Sorts a server's host text and resolved address into a connection kind by text tests alone, with
 * no lookup of its own. The tests run from the nearest reach to the widest and the first match on
 * either text wins, so whatever matches none counts as public.
 */
#include "HostAddress.h"

#include "util/Localization.h"

#include <QStringList>

#include <optional>

namespace HostAddress {

namespace {

// The pieces of a dotted text without empty ones; only a four-piece text counts.
QStringList fourPieces(const QString &text)
{
    // Empty pieces go before the count: "10..0.0.1" still gives four, while "10.0.1" gives three
    // and so an empty list.
    const QStringList pieces = text.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    return pieces.size() == 4 ? pieces : QStringList();
}

// A decimal integer: an optional sign and digits, nothing else (no spaces).
std::optional<qint64> decimal(const QString &text)
{
    const bool signed_ = text.startsWith(QLatin1Char('+')) || text.startsWith(QLatin1Char('-'));
    const QString digits = signed_ ? text.mid(1) : text;
    // Any 18 digits fit a qint64, so the conversion below can't overflow.
    if (digits.isEmpty() || digits.size() > 18)
        return std::nullopt;
    for (const QChar c : digits)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    const qint64 v = digits.toLongLong();
    return text.startsWith(QLatin1Char('-')) ? -v : v;
}

} // namespace

bool isTailscaleIP(const QString &text)
{
    const QStringList p = fourPieces(text);
    if (p.isEmpty() || p[0] != QLatin1String("100"))
        return false;
    const auto second = decimal(p[1]);
    return second && *second >= 64 && *second <= 127;
}

bool isPrivateLANIP(const QString &text)
{
    const QStringList p = fourPieces(text);
    if (p.isEmpty())
        return false;
    const auto a = decimal(p[0]);
    const auto b = decimal(p[1]);
    if (!a || !b)
        return false;
    return *a == 10 || (*a == 192 && *b == 168) || (*a == 172 && *b >= 16 && *b <= 31);
}

QString classifyConnection(const QString &hostText, const QString &ip)
{
    // Lower case lets "Mac.LOCAL" match the suffix tests. An empty ip fails each test, leaving the
    // host to decide.
    const QString host = hostText.toLower();
    if (host == QLatin1String("localhost") || host.startsWith(QLatin1String("127."))
        || ip.startsWith(QLatin1String("127.")))
        return L(QStringLiteral("This device (local)"));
    if (host.endsWith(QLatin1String(".ts.net")) || isTailscaleIP(host) || isTailscaleIP(ip))
        return L(QStringLiteral("Tailscale (private network)"));
    if (host.endsWith(QLatin1String(".local")) || isPrivateLANIP(host) || isPrivateLANIP(ip))
        return L(QStringLiteral("Local network (LAN)"));
    return L(QStringLiteral("Internet (public)"));
}

} // namespace HostAddress
