// A geocoder for tests: places the addresses it was given and records every lookup.
#pragma once

#include "platform/Geocoder.h"

#include <QHash>
#include <QStringList>

class TestGeocoder : public Geocoder {
public:
    QHash<QString, QList<GeoPlace>> places;
    QStringList calls;

    QCoro::Task<std::optional<QList<GeoPlace>>> geocode(QString address) override
    {
        calls << address;
        if (!places.contains(address))
            co_return std::nullopt;
        co_return places.value(address);
    }
};
