// Forward geocoding: an address text to an ordered list of places. The store
// takes one to put a saved address on the map.
#pragma once

#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

struct GeoPlace {
    // Degrees; absent when the place has no location.
    std::optional<double> latitude;
    std::optional<double> longitude;
    bool operator==(const GeoPlace &) const = default;
};

class Geocoder {
public:
    virtual ~Geocoder() = default;
    // The places found for the address, best first; none when the lookup failed.
    virtual QCoro::Task<std::optional<QList<GeoPlace>>> geocode(QString address) = 0;
};

// No geocoding service: every lookup fails. (The app uses NominatimGeocoder,
// OpenMapServices.h.)
class NullGeocoder : public Geocoder {
public:
    QCoro::Task<std::optional<QList<GeoPlace>>> geocode(QString address) override;
};
