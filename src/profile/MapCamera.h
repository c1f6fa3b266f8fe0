// The people map's camera: a centre and the spans asked for, fitted into the
// view's size in Web Mercator (the whole span stays in view; the other axis
// shows more), with drag panning and zooming about a point. No bounds.
#pragma once

#include <QObject>
#include <QPointF>
#include <QtQml/qqmlregistration.h>

class MapCamera : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double centerLat READ centerLat NOTIFY changed)
    Q_PROPERTY(double centerLon READ centerLon NOTIFY changed)
    Q_PROPERTY(double latSpan READ latSpan NOTIFY changed)
    Q_PROPERTY(double lonSpan READ lonSpan NOTIFY changed)
    Q_PROPERTY(double width READ width WRITE setWidth NOTIFY changed)
    Q_PROPERTY(double height READ height WRITE setHeight NOTIFY changed)
    // Raised by every change, for bindings that call the projections.
    Q_PROPERTY(int revision READ revision NOTIFY changed)
    // The graticule: the view positions of the meridians and parallels drawn.
    Q_PROPERTY(QList<double> meridians READ meridians NOTIFY changed)
    Q_PROPERTY(QList<double> parallels READ parallels NOTIFY changed)
    // The marker layer: markers sit at `layerPoint` in a layer whose origin is
    // at (layerX, layerY) in the view. A pan moves only the layer; the layer's
    // points change (and `layerRevision` with them) when the scale changes or
    // when the layer has moved more than `layerReach` of the view's size away.
    Q_PROPERTY(double layerX READ layerX NOTIFY changed)
    Q_PROPERTY(double layerY READ layerY NOTIFY changed)
    Q_PROPERTY(int layerRevision READ layerRevision NOTIFY layerChanged)

public:
    explicit MapCamera(QObject *parent = nullptr);

    double centerLat() const { return m_lat; }
    double centerLon() const { return m_lon; }
    double latSpan() const { return m_latSpan; }
    double lonSpan() const { return m_lonSpan; }
    double width() const { return m_width; }
    double height() const { return m_height; }
    void setWidth(double w);
    void setHeight(double h);
    int revision() const { return m_revision; }

    // Places the camera on a region (spans in degrees).
    Q_INVOKABLE void setRegion(double centerLat, double centerLon, double latSpan, double lonSpan);
    // The view position of a coordinate.
    Q_INVOKABLE QPointF point(double lat, double lon) const;
    // The coordinate (x = longitude, y = latitude) under a view position.
    Q_INVOKABLE QPointF coordinate(double x, double y) const;
    // Moves the map's content by (dx, dy) pixels, as a drag does.
    Q_INVOKABLE void pan(double dx, double dy);
    // Zooms in by `factor` (> 1 closer), keeping the point under (x, y) in place.
    Q_INVOKABLE void zoom(double factor, double x, double y);

    // A coordinate's position in the marker layer.
    Q_INVOKABLE QPointF layerPoint(double lat, double lon) const;
    double layerX() const;
    double layerY() const;
    int layerRevision() const { return m_layerRevision; }
    // How far (in view sizes) the layer may move before its points are set anew.
    static constexpr double layerReach = 0.75;

    // Pixels per radian of longitude (and per unit of Mercator y).
    double scale() const;
    QList<double> meridians() const;
    QList<double> parallels() const;

signals:
    void changed();
    void layerChanged();

private:
    void touch();
    // Anchors the marker layer at the current centre.
    void relayer();
    // The scale at which the spans fit the view; set by a region or a resize,
    // kept by a pan, multiplied by a zoom.
    void refit();
    double fitScale() const;

    double m_lat = 50.85;
    double m_lon = 4.35;
    double m_latSpan = 0.4;
    double m_lonSpan = 0.4;
    double m_width = 0;
    double m_height = 0;
    double m_scale = 1;
    int m_revision = 0;
    // The centre at which the layer was anchored.
    double m_layerLat = 50.85;
    double m_layerLon = 4.35;
    int m_layerRevision = 0;
};
