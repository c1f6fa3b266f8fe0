// Build settings that the code reads: the built-in server bases and the app id.
//
// The values come from CMake cache variables (VELLORAN_PUBLIC_SERVER,
// VELLORAN_DEFAULT_SERVER, VELLORAN_MAC_SERVER, VELLORAN_APP_ID); tests may
// point the server bases elsewhere (loopback) with setServersForTesting.
#pragma once

#include <QString>

namespace Config {

// The built-in server base URLs, without a trailing "/".
QString publicServer();
QString defaultServer();
QString macServer();

// Test support: replaces the three bases for the rest of the process (or until reset).
void setServersForTesting(const QString &publicBase, const QString &defaultBase, const QString &macBase);
void resetServersForTesting();

// The maker's account site: its base URL (no trailing "/"), and the host every
// text names. Tests point it at a loopback instance.
QString cloudAccountBase();
QString cloudAccountHost();
void setCloudBaseForTesting(const QString &base);  // "" restores the built-in one

// The maker's update host as "host:port" (the feed and downloads go over HTTPS).
QString updateHost();
void setUpdateHostForTesting(const QString &host);  // "" restores the built-in one

// The website-screenshot service: a site's thumbnail is this base followed by
// the encoded site address (VELLORAN_CAPTURE_BASE; tests point it at loopback).
QString captureBase();
void setCaptureBaseForTesting(const QString &base);  // "" restores the built-in one

// Reverse-domain id of the app: the keyring's service name and the prefix of the device key item.
QString appId();

} // namespace Config
