// The addresses of the open map services the app uses: the map tiles, the
// address lookup, the address suggestions and the website-screenshot service.
// Each is a setting with an environment override; the first that is set wins:
// the environment variable, the setting, the built-in default.
//
//   tiles        VELLORAN_TILE_URL       "mapTileURL"         https://tile.openstreetmap.org/{z}/{x}/{y}.png
//   lookup       VELLORAN_GEOCODER_URL   "geocoderURL"        https://nominatim.openstreetmap.org
//   suggestions  VELLORAN_SUGGEST_URL    "addressSuggestURL"  https://photon.komoot.io
//   screenshots  VELLORAN_CAPTURE_BASE   "captureBaseURL"     none: the app renders thumbnails itself
//
// The tile address is a template with {z}, {x} and {y}; the lookup and
// suggestion addresses are bases to which "/search" and "/api" are added.
#pragma once

#include <QByteArray>
#include <QString>

namespace ServiceAddresses {

QString tileTemplate();
QString geocoderBase();
QString suggestionsBase();
// Empty when no screenshot service is configured.
QString captureBase();

// The credit the tile server's terms ask to be shown on the map.
QString tileAttribution();
// The User-Agent every request to these services carries: the app and where it comes from.
QByteArray userAgent();

// The setting keys and environment variables, in the order above.
inline constexpr const char *kTileSetting = "mapTileURL";
inline constexpr const char *kGeocoderSetting = "geocoderURL";
inline constexpr const char *kSuggestSetting = "addressSuggestURL";
inline constexpr const char *kCaptureSetting = "captureBaseURL";
inline constexpr const char *kTileEnv = "VELLORAN_TILE_URL";
inline constexpr const char *kGeocoderEnv = "VELLORAN_GEOCODER_URL";
inline constexpr const char *kSuggestEnv = "VELLORAN_SUGGEST_URL";
inline constexpr const char *kCaptureEnv = "VELLORAN_CAPTURE_BASE";

} // namespace ServiceAddresses
