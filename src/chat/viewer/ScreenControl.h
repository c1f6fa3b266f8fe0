// Screen-control actions marked on a screenshot and the chat message that
// carries them to the agent on the user's Mac, which clicks or types there.
// The message format is read by the agent; its texts are French and fixed.
#pragma once

#include <QList>
#include <QPointF>
#include <QString>
#include <QUuid>

#include <optional>

namespace ScreenControl {

struct SeqStep {
    QUuid id;
    double fx = 0;
    double fy = 0;
    bool isType = false;
    QString text;  // the text to type, exactly as entered; empty for a click

    static SeqStep make(double fx, double fy, bool isType, QString text);
};

// True when the text is empty after trimming blanks (space separators and
// tabs) at both ends; line breaks count as text.
bool isBlank(const QString &text);

// A marker is set and, in type mode, the text is not blank.
bool pendingValid(const std::optional<QPointF> &marker, bool typeMode, const QString &text);
// The action the marker describes (the text only in type mode).
SeqStep pendingStep(QPointF marker, bool typeMode, const QString &text);
// The stored steps followed by the pending action when it is valid.
QList<SeqStep> toSend(const QList<SeqStep> &steps, const std::optional<QPointF> &marker, bool typeMode,
                      const QString &text);
bool canSend(const QList<SeqStep> &steps, const std::optional<QPointF> &marker, bool typeMode, const QString &text);
// The send button's title for `count` actions to send, in the current mode.
QString sendLabel(int count, bool typeMode);
// The hint under the picker.
QString hint(bool hasMarker, bool typeMode);
// A step's chip: "👆", or "⌨️ \"text\"".
QString chipText(const SeqStep &step);

// "0.2500,0.5000", always with a full stop, whatever the locale.
QString point(double fx, double fy);
// The message: the single click or type form for one action, the sequence
// form for several; empty for none.
QString messageText(const QList<SeqStep> &actions);

} // namespace ScreenControl
