// The usage card's ring: a full track and, over it, an arc from the top
// clockwise covering `value` per cent, with round caps.
#pragma once

#include "models/Host.h"

#include <QColor>
#include <QDateTime>
#include <QQuickPaintedItem>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

// A painted item whose look depends on four properties alone. Setting one to its present value
// neither signals nor repaints, so bindings may write them freely.
class UsageRing : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal value READ value WRITE setValue NOTIFY valueChanged)
    Q_PROPERTY(qreal lineWidth READ lineWidth WRITE setLineWidth NOTIFY styleChanged)
    Q_PROPERTY(QColor trackColor READ trackColor WRITE setTrackColor NOTIFY styleChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY styleChanged)
public:
    explicit UsageRing(QQuickItem *parent = nullptr);
    // Called by the scene graph when a repaint is due, possibly on the render thread, so it must
    // only read the item's fields.
    void paint(QPainter *painter) override;

    // Returned as it was set, even outside 0 to 100; only the drawing clamps it.
    qreal value() const { return m_value; }
    void setValue(qreal value);
    qreal lineWidth() const { return m_lineWidth; }
    void setLineWidth(qreal width);
    QColor trackColor() const { return m_trackColor; }
    void setTrackColor(const QColor &color);
    QColor color() const { return m_color; }
    void setColor(const QColor &color);

Q_SIGNALS:
    void valueChanged();
    // Shared by line width and both colours, so a change of one re-evaluates bindings on all
    // three.
    void styleChanged();

private:
    qreal m_value = 0;
    qreal m_lineWidth = 11;
    QColor m_trackColor = Qt::gray;
    QColor m_color = Qt::green;
};

// The texts and pace of one usage window card, from the window's record, its
// length and the screen's clock.
class UsageWindowFace : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double window READ window WRITE setWindow NOTIFY inputsChanged)
    // A number, or undefined when the window reports none.
    Q_PROPERTY(QVariant utilization READ utilization WRITE setUtilization NOTIFY inputsChanged)
    Q_PROPERTY(QString resetsAt READ resetsAt WRITE setResetsAt NOTIFY inputsChanged)
    Q_PROPERTY(QDateTime now READ now WRITE setNow NOTIFY inputsChanged)

    Q_PROPERTY(double util READ util NOTIFY inputsChanged)
    Q_PROPERTY(QString utilText READ utilText NOTIFY inputsChanged)
    Q_PROPERTY(bool hasExpected READ hasExpected NOTIFY inputsChanged)
    Q_PROPERTY(QString elapsedText READ elapsedText NOTIFY inputsChanged)
    Q_PROPERTY(bool overPace READ overPace NOTIFY inputsChanged)
    Q_PROPERTY(bool hasReset READ hasReset NOTIFY inputsChanged)
    Q_PROPERTY(QString countdownText READ countdownText NOTIFY inputsChanged)
    Q_PROPERTY(QString resetClockText READ resetClockText NOTIFY inputsChanged)
public:
    using QObject::QObject;

    double window() const { return m_window; }
    void setWindow(double window);
    // An invalid variant means no report, whereas util() turns that case into 0.
    QVariant utilization() const;
    void setUtilization(const QVariant &value);
    QString resetsAt() const { return m_w.resetsAt.value_or(QString()); }
    void setResetsAt(const QString &text);
    QDateTime now() const { return m_now; }
    void setNow(const QDateTime &now);

    // Always within 0 to 100, fit for the ring's value.
    double util() const;
    QString utilText() const;
    bool hasExpected() const;
    QString elapsedText() const;
    // False also when there is no expected share to compare with.
    bool overPace() const;
    bool hasReset() const;
    QString countdownText() const;
    QString resetClockText() const;

Q_SIGNALS:
    // One signal for inputs and results: each result may depend on several inputs, so every clock
    // step makes QML read them all again.
    void inputsChanged();

private:
    // In seconds; 18000 is five hours. Must be above 0 for a pace to exist.
    double m_window = 18000;
    // Holds only the utilization and reset text given through the setters.
    ClaudeUsageWindow m_w;
    // Invalid until setNow(); pace and countdown are measured from it, so bind it along with the
    // others.
    QDateTime m_now;
};
