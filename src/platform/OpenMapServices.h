// The Linux address lookup and address suggestions, over well-known open
// services: forward geocoding against a Nominatim-compatible search
// ("<base>/search?q=&format=jsonv2&limit=") and suggestions against a
// Photon-compatible one ("<base>/api?q=&limit="). Each new request cancels
// the one still running; a failure gives no places / no suggestions.
// Main thread; the addresses come from ServiceAddresses unless given.
#pragma once

#include "AddressSearch.h"
#include "Geocoder.h"

#include <QByteArray>
#include <QPointer>

#include <memory>

class QNetworkAccessManager;
class QNetworkReply;

namespace OpenMapParse {
// The places of a Nominatim "jsonv2" answer, in its order; none when the body is no such list.
std::optional<QList<GeoPlace>> places(const QByteArray &body);
// The suggestions of a Photon GeoJSON answer: the title is the name, or the
// street and house number; the subtitle the rest of the address (postcode and
// town, country). None when the body is no feature collection.
std::optional<QList<AddressSuggestion>> suggestions(const QByteArray &body);
} // namespace OpenMapParse

class NominatimGeocoder : public QObject, public Geocoder {
    Q_OBJECT
public:
    // `base` empty: the configured address, read at each lookup.
    explicit NominatimGeocoder(QString base = {}, QObject *parent = nullptr);
    ~NominatimGeocoder() override;
    QCoro::Task<std::optional<QList<GeoPlace>>> geocode(QString address) override;

    static constexpr int kLimit = 5;

private:
    QString m_base;
    std::unique_ptr<QNetworkAccessManager> m_network;
    QPointer<QNetworkReply> m_current;
};

class PhotonAddressSearch : public AddressSearchBackend {
    Q_OBJECT
public:
    explicit PhotonAddressSearch(QString base = {}, QObject *parent = nullptr);
    ~PhotonAddressSearch() override;
    void setQueryFragment(const QString &fragment) override;
    void cancel() override;

    static constexpr int kLimit = 8;

private:
    QString m_base;
    std::unique_ptr<QNetworkAccessManager> m_network;
    QPointer<QNetworkReply> m_current;
};
