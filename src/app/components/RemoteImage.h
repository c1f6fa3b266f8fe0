// A picture from a server, loaded through the shared picture cache
// (RemoteImageStore: key pins checked, no token sent, an idle time-out).
//
// A cached picture shows in the first frame. Otherwise the caller's placeholder
// (a child bound to `status === RemoteImage.Loading`) shows until the picture
// arrives, or the failure panel (the "photo" symbol over the error text in red)
// when it fails. A new source keeps the old picture until the new one arrives,
// also when the new one fails. The item draws a copy scaled once to its size,
// filling it (`fill`, the overflow cut at its own bounds) or fitting into it;
// the scaled copies are shared by all items, and a picture that arrives over the
// network is scaled off the main thread.
//
// The full-window overlay sets `cached: false` and `failurePanel: false`: it
// loads past the cache and keeps its spinner after a failure.
#pragma once

#include <QImage>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

class QPainter;

// Clears what lies outside the rounded box at (0, 0) of `box`'s size, edges
// antialiased (a clip path is not): a painted picture cut to rounded corners.
void cutToRoundedBox(QPainter *painter, QSizeF box, qreal radius);

class RemoteImage : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)
    Q_PROPERTY(bool fill READ fill WRITE setFill NOTIFY fillChanged)
    Q_PROPERTY(bool cached READ cached WRITE setCached NOTIFY cachedChanged)
    Q_PROPERTY(bool failurePanel READ failurePanel WRITE setFailurePanel NOTIFY failurePanelChanged)
    // The last load's error text while no picture shows; empty otherwise.
    Q_PROPERTY(QString failure READ failure NOTIFY statusChanged)
    // Where a picture that does not fill both dimensions sits (Qt.AlignCenter by default).
    Q_PROPERTY(int alignment READ alignment WRITE setAlignment NOTIFY alignmentChanged)
    // The corner radius of the box the picture is cut to (0: square corners).
    // A frame's own `clip` cuts square corners only.
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY radiusChanged)

public:
    enum Status { Null, Loading, Ready, Error };
    Q_ENUM(Status)

    explicit RemoteImage(QQuickItem *parent = nullptr);
    ~RemoteImage() override;

    QUrl source() const { return m_source; }
    void setSource(const QUrl &url);
    Status status() const { return m_status; }
    bool fill() const { return m_fill; }
    void setFill(bool fill);
    bool cached() const { return m_cached; }
    void setCached(bool cached);
    bool failurePanel() const { return m_failurePanel; }
    void setFailurePanel(bool on);
    QString failure() const { return m_image.isNull() ? m_failure : QString(); }
    int alignment() const { return m_alignment; }
    void setAlignment(int alignment);
    qreal radius() const { return m_radius; }
    void setRadius(qreal radius);
    QImage image() const { return m_image; }

    void paint(QPainter *painter) override;

signals:
    void sourceChanged();
    void statusChanged();
    void fillChanged();
    void cachedChanged();
    void failurePanelChanged();
    void alignmentChanged();
    void radiusChanged();

private:
    QCoro::Task<> load(QUrl url, quint64 generation, QPointer<QObject> token);
    void setStatus(Status s);
    void setImage(const QImage &image);
    void paintFailure(QPainter *painter);
    // The picture's drawn size in the item, and in pixels (empty while the item has no size).
    QSizeF targetFor(QSize imageSize) const;
    QSize pixelsFor(QSize imageSize) const;

    QUrl m_source;
    Status m_status = Null;
    bool m_fill = true;
    bool m_cached = true;
    bool m_failurePanel = true;
    int m_alignment = Qt::AlignCenter;
    qreal m_radius = 0;
    QImage m_image;
    QString m_failure;
    // The picture scaled to the item's size, made once per size.
    QImage m_scaled;
    QSize m_scaledFor;
    quint64 m_generation = 0;
    // The running load's token: deleting it aborts the request.
    QObject *m_loadToken = nullptr;
};
