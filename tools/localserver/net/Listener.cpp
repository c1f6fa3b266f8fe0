/*
 * Turns a host text into a loopback address or a null one, and words the refusal for the null
 * case.
 */
#include "net/Listener.h"

namespace localserver {

QHostAddress loopbackAddress(const QString &host)
{
    QString h = host;
    if (h.startsWith(QLatin1Char('[')) && h.endsWith(QLatin1Char(']')))
        h = h.mid(1, h.size() - 2);
    if (h.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return QHostAddress(QHostAddress::LocalHost);
    QHostAddress a;
    if (!a.setAddress(h))
        return {};
    if (a.protocol() == QAbstractSocket::IPv4Protocol)
        return (a.toIPv4Address() >> 24) == 127 ? a : QHostAddress();
    return a == QHostAddress(QHostAddress::LocalHostIPv6) ? a : QHostAddress();
}

QString loopbackRefusal(const QString &host, quint16 port)
{
    return QStringLiteral("refusing to listen on %1:%2: only loopback addresses (127.0.0.0/8, ::1, localhost) are "
                          "allowed")
        .arg(host)
        .arg(port);
}

} // namespace localserver
