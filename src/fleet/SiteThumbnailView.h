// A website thumbnail the app renders itself ("sitethumb:<id>" addresses,
// SiteThumbnailRenderer): the picture scaled to fit, centred; nothing while it
// is rendered or when there is none (the caller's placeholder shows).
#pragma once

#include <QImage>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

class SiteThumbnailView : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)
    // The corner radius the picture is cut to (0: square corners).
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY radiusChanged)

public:
    explicit SiteThumbnailView(QQuickItem *parent = nullptr);

    QString source() const { return m_source; }
    void setSource(const QString &source);
    bool ready() const { return !m_image.isNull(); }
    QImage image() const { return m_image; }
    qreal radius() const { return m_radius; }
    void setRadius(qreal radius);

    // The renderer's id in a "sitethumb:" address, or empty.
    static QString idOf(const QString &source);

    void paint(QPainter *painter) override;

signals:
    void sourceChanged();
    void readyChanged();
    void radiusChanged();

private:
    QString m_source;
    QImage m_image;
    quint64 m_generation = 0;
    qreal m_radius = 0;
};
