// The picture layer of an avatar: fetches the image at `source` and draws it
// centre-cropped into an antialiased circle; draws nothing while loading or
// after a failure, so the initials beneath stay visible.
#pragma once

#include <QImage>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class QNetworkReply;

class AvatarImage : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)

public:
    enum Status { Null, Loading, Ready, Error };
    Q_ENUM(Status)

    explicit AvatarImage(QQuickItem *parent = nullptr);
    ~AvatarImage() override;

    QUrl source() const { return m_source; }
    void setSource(const QUrl &url);
    Status status() const { return m_status; }
    QImage image() const { return m_image; }

    void paint(QPainter *painter) override;

    // Limits of a picture fetch.
    static constexpr int timeoutMs = 20000;
    static constexpr qint64 maxBodyBytes = 10 * 1024 * 1024;

signals:
    void sourceChanged();
    void statusChanged();

private:
    void start();
    void finish(QNetworkReply *reply);
    void fail();
    void setStatus(Status s);
    void abortReply();
    // The side in device pixels that the picture is decoded to cover (0 before a size).
    int decodeSide() const;

    QUrl m_source;
    Status m_status = Null;
    QImage m_image;
    QPointer<QNetworkReply> m_reply;
    quint64 m_generation = 0;
};
