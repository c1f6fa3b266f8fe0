// The mirrored screen of the Mac: a live loop that asks the Mac for a
// screenshot and shows the latest frame every 1.2 s, and the commands a tap,
// typed text, a key or a scroll button send through the primary server.
//
// The window owns the controller: start() when it opens, and the controller
// goes with it. Commands and fetches in flight then run to their end (the
// click still reaches the Mac) and their results are dropped. Frames are
// decoded on a worker thread; only the latest one is kept.
#pragma once

#include "store/Store.h"

#include <QImage>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QPointF>
#include <QRectF>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <optional>

class ScreenControlController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Store *store READ store WRITE setStore NOTIFY storeChanged REQUIRED)
    Q_PROPERTY(bool hasFrame READ hasFrame NOTIFY frameChanged)
    Q_PROPERTY(QSize frameSize READ frameSize NOTIFY frameChanged)
    Q_PROPERTY(double aspect READ aspect NOTIFY aspectChanged)
    Q_PROPERTY(bool hasAim READ hasAim NOTIFY aimChanged)
    Q_PROPERTY(QPointF lastTap READ lastTap NOTIFY aimChanged)
    Q_PROPERTY(QString typeText READ typeText WRITE setTypeText NOTIFY typeTextChanged)
    Q_PROPERTY(bool live READ live WRITE setLive NOTIFY liveChanged)
    Q_PROPERTY(bool sending READ sending NOTIFY sendingChanged)
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)

public:
    static constexpr double kInitialAspect = 1920.0 / 1243.0;

    explicit ScreenControlController(QObject *parent = nullptr);
    ~ScreenControlController() override;

    Store *store() const { return m_store; }
    void setStore(Store *store);

    const QImage &frame() const { return m_frame; }
    bool hasFrame() const { return !m_frame.isNull(); }
    QSize frameSize() const { return m_frame.size(); }
    double aspect() const { return m_aspect; }
    bool hasAim() const { return m_lastTap.has_value(); }
    QPointF lastTap() const { return m_lastTap.value_or(QPointF()); }
    QString typeText() const { return m_typeText; }
    void setTypeText(const QString &text);
    bool live() const { return m_live; }
    void setLive(bool live);
    bool sending() const { return m_sending; }
    // The live loop runs (it does not without a client).
    bool running() const { return m_running; }

    // The picture's rectangle in an area of w × h for `aspect` (QML passes the
    // controller's aspect so its binding follows it).
    Q_INVOKABLE QRectF fittedRect(qreal w, qreal h, double aspect) const;
    // Where the aim lies in `rect`.
    Q_INVOKABLE QPointF aimPoint(const QRectF &rect) const;

    // Starts the live loop (the window opened); stop() ends it at its next check.
    Q_INVOKABLE void start();
    Q_INVOKABLE void stop();
    Q_INVOKABLE void refreshNow();
    Q_INVOKABLE void send(const QJsonObject &cmd);
    // A tap at (x, y) of an area of areaW × areaH: inside the picture it aims and clicks.
    Q_INVOKABLE void tap(qreal x, qreal y, qreal areaW, qreal areaH);
    Q_INVOKABLE void sendType();
    // "return", "escape", "delete" or "tab".
    Q_INVOKABLE void sendKey(const QString &combo);
    // 4 scrolls up, -4 down.
    Q_INVOKABLE void scroll(int dy);

    // Decodes a fetched body within Qt's allocation limit; a null image when it is no picture.
    static QImage decodeFrame(const QByteArray &bytes);
    // Shows a decoded frame (main thread). The image is taken over, not copied;
    // a null image keeps the current picture.
    void applyFrame(QImage image);

Q_SIGNALS:
    void storeChanged();
    void frameChanged();
    void aspectChanged();
    void aimChanged();
    void typeTextChanged();
    void liveChanged();
    void sendingChanged();
    void runningChanged();

private:
    QCoro::Task<> liveLoop(quint64 generation);
    QCoro::Task<> runSend(QJsonObject cmd);
    QCoro::Task<> runRefresh();
    // Fetches one frame with `api` and applies it to `self` when it is still there.
    static QCoro::Task<> refreshWith(QPointer<Store> store, QPointer<ScreenControlController> self);
    static QCoro::Task<> fetchAndApply(Api api, QPointer<ScreenControlController> self);
    void setSending(bool sending);
    void setRunning(bool running);

    QPointer<Store> m_store;
    QImage m_frame;
    double m_aspect = kInitialAspect;
    std::optional<QPointF> m_lastTap;
    QString m_typeText;
    bool m_live = true;
    bool m_sending = false;
    bool m_running = false;
    quint64 m_generation = 0;
};
