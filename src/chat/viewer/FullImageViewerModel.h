// The state of the full image viewer and its control panel: zoom and pan, the
// marker set by a tap in control mode, the actions collected for the agent,
// and sending them as one message to the conversation open in the store.
// QML forwards the area's size and the gestures; every rule lives here.
#pragma once

#include "ScreenControl.h"
#include "ViewerGeometry.h"

#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

class Store;

class FullImageViewerModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Store *store READ store WRITE setStore NOTIFY storeChanged)
    Q_PROPERTY(double aspect READ aspect WRITE setAspect NOTIFY geometryChanged)
    Q_PROPERTY(bool control READ control WRITE setControl NOTIFY controlChanged)
    Q_PROPERTY(bool typeMode READ typeMode WRITE setTypeMode NOTIFY panelChanged)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY panelChanged)
    Q_PROPERTY(QSizeF areaSize READ areaSize WRITE setAreaSize NOTIFY geometryChanged)
    // The image's unzoomed rectangle in the area, and the zoom and pan shown.
    Q_PROPERTY(QRectF imageRect READ imageRect NOTIFY geometryChanged)
    Q_PROPERTY(double scale READ scale NOTIFY geometryChanged)
    Q_PROPERTY(double effScale READ effScale NOTIFY geometryChanged)
    Q_PROPERTY(QSizeF effOffset READ effOffset NOTIFY geometryChanged)
    Q_PROPERTY(bool zoomed READ zoomed NOTIFY geometryChanged)
    Q_PROPERTY(bool hasMarker READ hasMarker NOTIFY markerChanged)
    Q_PROPERTY(QPointF marker READ markerValue NOTIFY markerChanged)
    Q_PROPERTY(QPointF markerPoint READ markerPoint NOTIFY geometryChanged)
    // The panel: step chips, validity, the button title and the hint.
    Q_PROPERTY(QVariantList stepChips READ stepChips NOTIFY panelChanged)
    Q_PROPERTY(int stepCount READ stepCount NOTIFY panelChanged)
    Q_PROPERTY(bool pendingValid READ pendingValid NOTIFY panelChanged)
    Q_PROPERTY(bool canSend READ canSend NOTIFY panelChanged)
    Q_PROPERTY(QString sendLabel READ sendLabel NOTIFY panelChanged)
    Q_PROPERTY(QString hint READ hint NOTIFY panelChanged)

public:
    explicit FullImageViewerModel(QObject *parent = nullptr);

    Store *store() const { return m_store; }
    void setStore(Store *store);
    double aspect() const { return m_aspect; }
    void setAspect(double aspect);
    bool control() const { return m_control; }
    void setControl(bool on);
    bool typeMode() const { return m_typeMode; }
    void setTypeMode(bool on);
    QString text() const { return m_text; }
    void setText(const QString &text);
    QSizeF areaSize() const { return m_area; }
    void setAreaSize(QSizeF size);

    QRectF imageRect() const;
    double scale() const { return m_zoom.scale; }
    QSizeF offset() const { return m_zoom.offset; }
    double effScale() const { return ViewerGeometry::effScale(m_zoom.scale, m_pinch); }
    QSizeF effOffset() const { return m_zoom.offset + m_pan; }
    bool zoomed() const { return m_zoom.scale > 1; }
    bool hasMarker() const { return m_marker.has_value(); }
    std::optional<QPointF> marker() const { return m_marker; }
    QPointF markerValue() const { return m_marker.value_or(QPointF()); }
    QPointF markerPoint() const;
    const QList<ScreenControl::SeqStep> &steps() const { return m_steps; }
    QVariantList stepChips() const;
    int stepCount() const { return int(m_steps.size()); }
    bool pendingValid() const;
    bool canSend() const;
    QString sendLabel() const;
    QString hint() const;

    // The control toggle: flips control mode and clears the marker.
    Q_INVOKABLE void toggleControl();
    // A tap at `p` in the area's coordinates.
    Q_INVOKABLE void tap(QPointF p);
    // A pinch in progress and its end.
    Q_INVOKABLE void pinchUpdate(double magnification);
    Q_INVOKABLE void pinchFinished(double magnification);
    // A drag in progress (by its translation) and its end.
    Q_INVOKABLE void dragUpdate(QSizeF translation);
    Q_INVOKABLE void dragFinished(QSizeF translation);
    Q_INVOKABLE void resetZoom();
    Q_INVOKABLE void addStep();
    Q_INVOKABLE void clearSteps();
    // Sends every action to the selected conversation and asks to close; false
    // when nothing was sent (no selection, nothing to send, not connected).
    Q_INVOKABLE bool sendMarker();
    // The message the send button would send now.
    QString pendingMessage() const;

signals:
    void storeChanged();
    void geometryChanged();
    void controlChanged();
    void markerChanged();
    void panelChanged();
    // The close button or a send: the presenter removes the viewer.
    void closeRequested();

private:
    void setMarker(std::optional<QPointF> marker);

    QPointer<Store> m_store;
    double m_aspect = 0;
    bool m_control = false;
    bool m_typeMode = false;
    QString m_text;
    QSizeF m_area;
    ViewerGeometry::Zoom m_zoom;
    double m_pinch = 1;
    QSizeF m_pan{0, 0};
    std::optional<QPointF> m_marker;
    QList<ScreenControl::SeqStep> m_steps;
};
