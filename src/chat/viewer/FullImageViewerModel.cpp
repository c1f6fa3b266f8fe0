/*
 * Turns taps, pinches and drags on an image into a zoom, a marker and a list of steps, and sends
 * those steps as one chat message. Committed zoom lives in m_zoom, while m_pinch and m_pan hold
 * the running gesture and are folded in when it ends. The marker is a fraction of the image, so it
 * stays on its spot when the area or zoom changes. Geometry and message rules are delegated to
 * ViewerGeometry and ScreenControl; the methods here keep the state and emit the signals the
 * properties name.
 */
#include "FullImageViewerModel.h"

#include "store/Store.h"

#include <QVariantMap>

FullImageViewerModel::FullImageViewerModel(QObject *parent) : QObject(parent) {}

void FullImageViewerModel::setStore(Store *store)
{
    if (m_store == store)
        return;
    m_store = store;
    emit storeChanged();
}

void FullImageViewerModel::setAspect(double aspect)
{
    if (m_aspect == aspect)
        return;
    m_aspect = aspect;
    emit geometryChanged();
}

void FullImageViewerModel::setControl(bool on)
{
    if (m_control == on)
        return;
    m_control = on;
    emit controlChanged();
    // Control mode insets the image, so imageRect and markerPoint change with it.
    emit geometryChanged();
}

void FullImageViewerModel::setTypeMode(bool on)
{
    if (m_typeMode == on)
        return;
    m_typeMode = on;
    emit panelChanged();
}

void FullImageViewerModel::setText(const QString &text)
{
    if (m_text == text)
        return;
    m_text = text;
    emit panelChanged();
}

void FullImageViewerModel::setAreaSize(QSizeF size)
{
    if (m_area == size)
        return;
    m_area = size;
    emit geometryChanged();
}

QRectF FullImageViewerModel::imageRect() const
{
    return ViewerGeometry::fitRect(m_area, m_aspect, m_control);
}

QPointF FullImageViewerModel::markerPoint() const
{
    if (!m_marker)
        return {};
    // Uses the shown scale and offset, not the committed ones, so the marker follows the image
    // during a gesture.
    return ViewerGeometry::screenPoint(*m_marker, imageRect(), m_area, effScale(), effOffset());
}

QVariantList FullImageViewerModel::stepChips() const
{
    QVariantList out;
    for (qsizetype i = 0; i < m_steps.size(); ++i)
        out.append(QVariantMap{{QStringLiteral("number"), QString::number(i + 1) + u'.'},
                               {QStringLiteral("text"), ScreenControl::chipText(m_steps.at(i))}});
    return out;
}

bool FullImageViewerModel::pendingValid() const
{
    return ScreenControl::pendingValid(m_marker, m_typeMode, m_text);
}

bool FullImageViewerModel::canSend() const
{
    return ScreenControl::canSend(m_steps, m_marker, m_typeMode, m_text);
}

QString FullImageViewerModel::sendLabel() const
{
    // Counts what sendMarker() would send: two stored steps and a valid marker give 3.
    return ScreenControl::sendLabel(int(m_steps.size()) + (pendingValid() ? 1 : 0), m_typeMode);
}

QString FullImageViewerModel::hint() const
{
    return ScreenControl::hint(m_marker.has_value(), m_typeMode);
}

// Emits three signals because the marker feeds three groups of properties: hasMarker and marker,
// the on-screen markerPoint, and the panel's validity, label and hint.
void FullImageViewerModel::setMarker(std::optional<QPointF> marker)
{
    if (m_marker == marker)
        return;
    m_marker = marker;
    emit markerChanged();
    emit geometryChanged();
    emit panelChanged();
}

void FullImageViewerModel::toggleControl()
{
    setControl(!m_control);
    // setControl() alone keeps the marker; only the toggle drops it, in both directions.
    setMarker(std::nullopt);
}

void FullImageViewerModel::tap(QPointF p)
{
    if (!m_control)
        return;
    // The tap is undone with the committed zoom, without m_pinch or m_pan. A tap off the image
    // yields nothing and leaves an earlier marker in place.
    if (const auto spot = ViewerGeometry::place(p, imageRect(), m_area, m_zoom.scale, m_zoom.offset))
        setMarker(spot);
}

void FullImageViewerModel::pinchUpdate(double magnification)
{
    // The magnification is relative to the start of the gesture, so it replaces the last value
    // instead of multiplying it.
    m_pinch = magnification;
    emit geometryChanged();
}

void FullImageViewerModel::pinchFinished(double magnification)
{
    m_zoom = ViewerGeometry::pinchEnd(m_zoom, magnification);
    // The factor is now part of m_zoom. Scale 2 pinched by 1.5 commits 3; leaving m_pinch at 1.5
    // would show 4.5.
    m_pinch = 1;
    emit geometryChanged();
}

void FullImageViewerModel::dragUpdate(QSizeF translation)
{
    if (!(m_zoom.scale > 1))
        return;
    m_pan = translation;
    emit geometryChanged();
}

void FullImageViewerModel::dragFinished(QSizeF translation)
{
    m_zoom = ViewerGeometry::dragEnd(m_zoom, translation);
    // The translation has moved into the committed offset, so keeping it in m_pan would count it
    // twice.
    m_pan = QSizeF(0, 0);
    emit geometryChanged();
}

void FullImageViewerModel::resetZoom()
{
    m_zoom = {1, QSizeF(0, 0)};
    emit geometryChanged();
}

void FullImageViewerModel::addStep()
{
    if (!m_marker || !pendingValid())
        return;
    // The step is built before the text and marker it copies from are cleared.
    m_steps.append(ScreenControl::pendingStep(*m_marker, m_typeMode, m_text));
    m_text.clear();
    setMarker(std::nullopt);
    emit panelChanged();
}

void FullImageViewerModel::clearSteps()
{
    if (m_steps.isEmpty())
        return;
    m_steps.clear();
    emit panelChanged();
}

QString FullImageViewerModel::pendingMessage() const
{
    return ScreenControl::messageText(ScreenControl::toSend(m_steps, m_marker, m_typeMode, m_text));
}

bool FullImageViewerModel::sendMarker()
{
    if (!m_store || !m_store->selectedChatId())
        return false;
    const qint64 chatId = *m_store->selectedChatId();
    // The message is fixed before the steps, text and marker are cleared below.
    const QString message = pendingMessage();
    if (message.isEmpty())
        return false;
    // Where the store cannot send (no client for the conversation's server,
    // nobody signed in) it would refuse the text: say so, and keep the steps.
    if (!m_store->canSendTo(chatId)) {
        m_store->setLastError(QStringLiteral(u"Not connected to this conversation's server \u2014 nothing was sent"));
        return false;
    }
    // The send outlives the viewer: the store owns the task.
    m_store->sendMessage(chatId, message);
    m_text.clear();
    m_steps.clear();
    setMarker(std::nullopt);
    // When only stored steps were sent there was no marker, so setMarker() returned without a
    // signal and the panel still has to learn of the cleared list.
    emit panelChanged();
    emit closeRequested();
    return true;
}
