// The people map's raster tiles under the markers: the tiles that cover the
// camera's view at the zoom level nearest its scale (scaled to fit between
// levels), from the shared MapTileSource. A tile still loading shows the
// enlarged part of a coarser tile in memory, if any; otherwise tiles loading,
// or failed, are left out, so whatever lies below (the grid) shows through. Only
// the tiles in view are asked for, nearest the centre first, once a frame: none
// before the camera has the view's size and its region, so a map being built
// asks for nothing it will not show.
#pragma once

#include "MapCamera.h"
#include "platform/MapTileSource.h"

#include <QPointer>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

class MapTileLayer : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(MapCamera *camera READ camera WRITE setCamera NOTIFY cameraChanged)
    // How many tiles of the view are drawn, and how many it needs.
    Q_PROPERTY(int shownTiles READ shownTiles NOTIFY tilesChanged)
    Q_PROPERTY(int neededTiles READ neededTiles NOTIFY tilesChanged)

public:
    explicit MapTileLayer(QQuickItem *parent = nullptr);
    ~MapTileLayer() override;

    MapCamera *camera() const { return m_camera; }
    void setCamera(MapCamera *camera);
    int shownTiles() const { return m_shown; }
    int neededTiles() const { return m_needed; }

    // The tile zoom level for a camera scale (pixels per radian).
    static int zoomFor(double scale);

    void paint(QPainter *painter) override;

    // Tests and benchmarks: another source than the shared one.
    void setSource(MapTileSource *source);

signals:
    void cameraChanged();
    void tilesChanged();

protected:
    void updatePolish() override;

private:
    struct Placed {
        TileKey key;    // x wrapped into the world
        QRectF rect;    // in the item
    };
    QList<Placed> layout() const;
    void viewChanged();

    QPointer<MapCamera> m_camera;
    QPointer<MapTileSource> m_source;
    QList<QMetaObject::Connection> m_connections;
    int m_shown = 0;
    int m_needed = 0;
    // The last set of tiles asked for, to skip asking again while a pan stays within them.
    QList<TileKey> m_wanted;
};

// The tile server's credit shown on the map, and its copyright page.
class MapTileInfo : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString attribution READ attribution CONSTANT)
public:
    using QObject::QObject;
    QString attribution() const;
    // Opens the copyright page in the browser.
    Q_INVOKABLE bool openCopyright() const;
};
