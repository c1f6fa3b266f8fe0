/*
 * Draws the usage ring and supplies the texts of the card around it. Ring setters store a value,
 * signal it and ask for a repaint, which paints the track first and the arc over it. The card's
 * setters only store their inputs and raise one common signal; its texts are computed anew on each
 * read by UsageWindowCalc.
 */
#include "UsageRing.h"

#include "UsageWindowCalc.h"

#include "util/Format.h"

#include <QPainter>

#include <algorithm>

UsageRing::UsageRing(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void UsageRing::paint(QPainter *painter)
{
    painter->setRenderHint(QPainter::Antialiasing);
    // A stroke lies half on each side of its path. At width 11 the box moves in by 5.5, so a 100
    // px item gets an 89 px ellipse and nothing is cut off at the edges.
    const qreal inset = m_lineWidth / 2;
    const QRectF box = QRectF(0, 0, width(), height()).adjusted(inset, inset, -inset, -inset);
    QPen pen(m_trackColor, m_lineWidth);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    painter->drawEllipse(box);
    // Values beyond the range draw an empty or a full ring. 25 gives a share of 0.25 and a span of
    // -1440, from twelve to three o'clock.
    const qreal share = std::clamp(m_value, qreal(0), qreal(100)) / 100;
    // Leaves just the track, before round caps could mark a start.
    if (share <= 0)
        return;
    pen.setColor(m_color);
    pen.setCapStyle(Qt::RoundCap);
    painter->setPen(pen);
    // Qt's angles run counter-clockwise from three o'clock in 1/16 degrees:
    // start at twelve o'clock and sweep clockwise.
    painter->drawArc(box, 90 * 16, -qRound(share * 360 * 16));
}

void UsageRing::setValue(qreal value)
{
    // The tolerance is relative, so a change from exactly 0 to any other value counts.
    if (qFuzzyCompare(m_value, value))
        return;
    m_value = value;
    Q_EMIT valueChanged();
    update();
}

void UsageRing::setLineWidth(qreal width)
{
    if (qFuzzyCompare(m_lineWidth, width))
        return;
    m_lineWidth = width;
    Q_EMIT styleChanged();
    update();
}

void UsageRing::setTrackColor(const QColor &color)
{
    if (m_trackColor == color)
        return;
    m_trackColor = color;
    Q_EMIT styleChanged();
    update();
}

void UsageRing::setColor(const QColor &color)
{
    if (m_color == color)
        return;
    m_color = color;
    Q_EMIT styleChanged();
    update();
}

// --- the card's texts ---------------------------------------------------------------------------

void UsageWindowFace::setWindow(double window)
{
    if (m_window == window)
        return;
    m_window = window;
    Q_EMIT inputsChanged();
}

QVariant UsageWindowFace::utilization() const
{
    return m_w.utilization ? QVariant(*m_w.utilization) : QVariant();
}

void UsageWindowFace::setUtilization(const QVariant &value)
{
    std::optional<double> v;
    // An undefined or null value from QML clears the utilization, which is not the same as setting
    // 0.
    if (value.isValid() && !value.isNull())
        v = value.toDouble();
    if (m_w.utilization == v)
        return;
    m_w.utilization = v;
    Q_EMIT inputsChanged();
}

void UsageWindowFace::setResetsAt(const QString &text)
{
    // Empty stands for no reset time, matching what the getter returns for one.
    const std::optional<QString> v = text.isEmpty() ? std::nullopt : std::optional(text);
    if (m_w.resetsAt == v)
        return;
    m_w.resetsAt = v;
    Q_EMIT inputsChanged();
}

void UsageWindowFace::setNow(const QDateTime &now)
{
    if (m_now == now)
        return;
    m_now = now;
    Q_EMIT inputsChanged();
}

double UsageWindowFace::util() const
{
    return UsageWindowCalc::util(m_w);
}

QString UsageWindowFace::utilText() const
{
    // Built from the clamped value: 42.5 shows as "43%" and 130 as "100%".
    return QString::number(UsageWindowCalc::roundHalfAway(util())) + QLatin1Char('%');
}

bool UsageWindowFace::hasExpected() const
{
    return UsageWindowCalc::expected(m_w, m_window, m_now).has_value();
}

QString UsageWindowFace::elapsedText() const
{
    const auto e = UsageWindowCalc::expected(m_w, m_window, m_now);
    // Empty when no pace can be computed, the same condition that makes hasExpected() false.
    return e ? QString::number(UsageWindowCalc::roundHalfAway(*e)) + QLatin1Char('%') : QString();
}

bool UsageWindowFace::overPace() const
{
    return UsageWindowCalc::overPace(m_w, m_window, m_now);
}

bool UsageWindowFace::hasReset() const
{
    return m_w.resetDate().has_value();
}

QString UsageWindowFace::countdownText() const
{
    const auto reset = m_w.resetDate();
    return reset ? UsageWindowCalc::countdown(*reset, m_now) : QString();
}

QString UsageWindowFace::resetClockText() const
{
    const auto reset = m_w.resetDate();
    // Formatted in the app's format locale, and with the date once the reset is a day or more
    // away.
    return reset ? UsageWindowCalc::resetClock(*reset, m_now, Fmt::formatLocale()) : QString();
}
