// The people map's users (those with a usable position, without the agent; the
// signed-in user stays; the search does not apply) and the region around them.
#pragma once

#include "PeopleRegion.h"
#include "UserRowsModel.h"

class LocatedModel : public UserRowsModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double centerLat READ centerLat NOTIFY regionChanged)
    Q_PROPERTY(double centerLon READ centerLon NOTIFY regionChanged)
    Q_PROPERTY(double latSpan READ latSpan NOTIFY regionChanged)
    Q_PROPERTY(double lonSpan READ lonSpan NOTIFY regionChanged)

public:
    explicit LocatedModel(QObject *parent = nullptr);

    PeopleRegion region() const { return m_region; }
    double centerLat() const { return m_region.centerLat; }
    double centerLon() const { return m_region.centerLon; }
    double latSpan() const { return m_region.latSpan; }
    double lonSpan() const { return m_region.lonSpan; }

signals:
    void regionChanged();

protected:
    std::vector<UserRow> build() const override;

private:
    mutable PeopleRegion m_region;
};
