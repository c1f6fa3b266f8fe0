/*
 * Decides when a marked action is complete and turns a list of actions into button titles, chips
 * and the message text. pendingValid() is the shared rule: toSend() and canSend() both rest on it,
 * so the button is enabled exactly when there is something to send. The functions keep no state;
 * callers pass in the steps, marker, mode and text.
 */
#include "ScreenControl.h"

namespace ScreenControl {

namespace {

const QString kPointer = QStringLiteral(u"\U0001F446");     // 👆
const QString kKeyboard = QStringLiteral(u"\u2328\uFE0F");  // ⌨️
const QString kRight = QStringLiteral(u"\U0001F449");       // 👉
const QString kClapper = QStringLiteral(u"\U0001F3AC");     // 🎬

bool isBlankChar(char32_t c)
{
    // A no-break space is a space separator and counts as blank; a line feed is a control
    // character and does not.
    return c == U'\t' || QChar::category(c) == QChar::Separator_Space;
}

QString textPart(const QString &text)
{
    return QStringLiteral(" : \"") + text + u'"';
}

} // namespace

SeqStep SeqStep::make(double fx, double fy, bool isType, QString text)
{
    // Each step gets a fresh id, so two clicks on the same point remain distinct.
    return SeqStep{QUuid::createUuid(), fx, fy, isType, std::move(text)};
}

bool isBlank(const QString &text)
{
    // Works on whole code points, so a surrogate pair is judged as one character. An empty text
    // passes, as all_of is true for an empty range.
    const auto ucs = text.toUcs4();
    return std::all_of(ucs.begin(), ucs.end(), isBlankChar);
}

bool pendingValid(const std::optional<QPointF> &marker, bool typeMode, const QString &text)
{
    return marker && (!typeMode || !isBlank(text));
}

SeqStep pendingStep(QPointF marker, bool typeMode, const QString &text)
{
    // Text left over from type mode is dropped when the action is a click.
    return SeqStep::make(marker.x(), marker.y(), typeMode, typeMode ? text : QString());
}

QList<SeqStep> toSend(const QList<SeqStep> &steps, const std::optional<QPointF> &marker, bool typeMode,
                      const QString &text)
{
    QList<SeqStep> out = steps;
    if (pendingValid(marker, typeMode, text))
        out.append(pendingStep(*marker, typeMode, text));
    return out;
}

bool canSend(const QList<SeqStep> &steps, const std::optional<QPointF> &marker, bool typeMode, const QString &text)
{
    return !steps.isEmpty() || pendingValid(marker, typeMode, text);
}

QString sendLabel(int count, bool typeMode)
{
    // Zero and one share a title, so the label also reads properly while nothing is marked.
    if (count < 2)
        return typeMode ? QStringLiteral("Envoyer (taper ici)") : QStringLiteral("Envoyer (cliquer ici)");
    return QStringLiteral(u"Envoyer la s\u00e9quence (%1)").arg(count);
}

QString hint(bool hasMarker, bool typeMode)
{
    if (!hasMarker)
        return QStringLiteral(u"Touchez l'image \u00e0 l'endroit voulu.");
    return typeMode ? QStringLiteral(u"Le texte sera tap\u00e9 \u00e0 l'endroit marqu\u00e9.")
                    : QStringLiteral(u"Un clic sera fait \u00e0 l'endroit marqu\u00e9.");
}

QString chipText(const SeqStep &step)
{
    if (!step.isType)
        return kPointer;
    return kKeyboard + QStringLiteral(" \"") + step.text + u'"';
}

QString point(double fx, double fy)
{
    // QString::number ignores the C locale, so a German or French LC_NUMERIC
    // never turns the full stop into a comma.
    return QString::number(fx, 'f', 4) + u',' + QString::number(fy, 'f', 4);
}

QString messageText(const QList<SeqStep> &actions)
{
    if (actions.isEmpty())
        return {};
    if (actions.size() == 1) {
        const SeqStep &a = actions.first();
        if (a.isType)
            return kKeyboard + QStringLiteral(" Taper ici ") + kRight + u' ' + point(a.fx, a.fy) + textPart(a.text);
        return kPointer + QStringLiteral(" Cliquer ici ") + kRight + u' ' + point(a.fx, a.fy);
    }
    // Each item carries its own symbol and point, without the words of the single form. A click at
    // 0.25, 0.5 gives the pointer symbol and 0.2500,0.5000.
    QStringList items;
    for (const SeqStep &a : actions)
        items.append(a.isType ? kKeyboard + u' ' + point(a.fx, a.fy) + textPart(a.text)
                              : kPointer + u' ' + point(a.fx, a.fy));
    return kClapper + QStringLiteral(u" S\u00e9quence ") + kRight + u' '
        + items.join(QStringLiteral(u" \u27F6 "));
}

} // namespace ScreenControl
