/*
 * A geocoder without lookups: each address gives nullopt, not an empty list.
 */
#include "platform/Geocoder.h"

QCoro::Task<std::optional<QList<GeoPlace>>> NullGeocoder::geocode(QString address)
{
    Q_UNUSED(address);
    co_return std::nullopt;
}
