// A picture from a server, loaded through the app's network session (key pins
// checked, no token sent, an idle time-out) and drawn scaled to fit. It draws
// nothing while loading or after a failure; `status` tells which.
#pragma once

#include <QImage>
#include <QQuickPaintedItem>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

class RemoteImage : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)
    // Where a picture that does not fill both dimensions sits (Qt.AlignCenter by default).
    Q_PROPERTY(int alignment READ alignment WRITE setAlignment NOTIFY alignmentChanged)

public:
    enum Status { Null, Loading, Ready, Error };
    Q_ENUM(Status)

    explicit RemoteImage(QQuickItem *parent = nullptr);
    ~RemoteImage() override;

    QUrl source() const { return m_source; }
    void setSource(const QUrl &url);
    Status status() const { return m_status; }
    int alignment() const { return m_alignment; }
    void setAlignment(int alignment);
    QImage image() const { return m_image; }

    void paint(QPainter *painter) override;

    static constexpr int idleTimeoutMs = 20000;
    // Decoding refuses pictures that would need more memory than this.
    static constexpr int allocationLimitMb = 256;

signals:
    void sourceChanged();
    void statusChanged();
    void alignmentChanged();

private:
    QCoro::Task<> load(QUrl url, quint64 generation);
    void setStatus(Status s);

    QUrl m_source;
    Status m_status = Null;
    int m_alignment = Qt::AlignCenter;
    QImage m_image;
    quint64 m_generation = 0;
};
