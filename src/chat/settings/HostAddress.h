// How the app reaches a conversation's server: tests on address texts and the
// connection kind the settings sheet shows for a host and its numeric address.
#pragma once

#include <QString>

namespace HostAddress {

// "100.<64…127>.x.y": the address block Tailscale hands out. Only the first two
// of exactly four dot-separated pieces are read.
bool isTailscaleIP(const QString &text);
// 10/8, 172.16/12 and 192.168/16, read from the first two of exactly four pieces.
bool isPrivateLANIP(const QString &text);

// "This device (local)", "Tailscale (private network)", "Local network (LAN)" or
// "Internet (public)" (looked up), for a host and its resolved address ("" when
// unknown).
QString classifyConnection(const QString &host, const QString &ip);

} // namespace HostAddress
