/*
 * Turns store values and build states into the texts, colours and menu items of the header and
 * bars. The functions keep nothing between calls, and the same input from the store gives the same
 * result. The gauge functions share contextWindow as their measure and clamp their results, so a
 * count beyond the window shows as full. The item builders read the conversation's current choice
 * once and mark the matching entry as selected.
 */
#include "chat/ChatBars.h"

#include "store/Store.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace ChatBars {

QString fmtTokens(qint64 n)
{
    char buf[64];
    // The form is chosen before rounding, so 9999 is still below the limit and reads "10.0k",
    // while 10000 reads "10k". Counts below 1000, negative ones included, are printed as they are.
    if (n >= 10000)
        std::snprintf(buf, sizeof buf, "%.0fk", double(n) / 1000.0);
    else if (n >= 1000)
        std::snprintf(buf, sizeof buf, "%.1fk", double(n) / 1000.0);
    else
        return QString::number(n);
    return QString::fromLatin1(buf);
}

QColor ccContextColor(double fraction)
{
    // NaN has to be replaced first, because std::clamp would hand it back unchanged.
    const double t = std::clamp(std::isnan(fraction) ? 0.0 : fraction, 0.0, 1.0);
    // The hue falls from 0.33 (green) to 0 (red) as the window fills; at half it is 0.5 * 0.33 =
    // 0.165, close to yellow.
    return QColor::fromHsvF(float((1.0 - t) * 0.33), 0.85f, 0.8f, 1.0f);
}

double contextFraction(qint64 ctx)
{
    return std::clamp(double(ctx) / contextWindow, 0.0, 1.0);
}

int contextPercent(qint64 ctx)
{
    // std::round rounds halves away from zero.
    const double p = std::round(double(ctx) / contextWindow * 100.0);
    // Clamped while still a double, since converting a value outside int's range is undefined.
    // Rounding reaches the ends early: 996000 tokens are 99.6 and show as 100, and 4000 tokens are
    // 0.4 and show as 0.
    return int(std::clamp(p, 0.0, 100.0));
}

QString buildBarLine(const BuildStatus &s)
{
    // A missing and an empty label both read "build".
    const QString name = s.label && !s.label->isEmpty() ? *s.label : QStringLiteral("build");
    const QString ell = QStringLiteral("…");
    if (s.state == QLatin1String("waiting"))
        return QStringLiteral("Waiting for ") + name + QStringLiteral(" to finish") + ell;
    if (s.state == QLatin1String("queued"))
        return QStringLiteral("Queued · ") + name;
    if (s.state == QLatin1String("building")) {
        const QString verb = s.isShipping() ? QStringLiteral("Deploying ") : QStringLiteral("Compiling ");
        // Tests whether a percentage is there, not its value, so 0 is shown as "0%". Only the
        // "building" state shows one.
        if (s.percent)
            return verb + name + ell + u' ' + QString::number(*s.percent) + u'%';
        return verb + name + ell;
    }
    if (s.state == QLatin1String("deploying"))
        return QStringLiteral("Deploying ") + name + ell;
    // A state not matched above also reads as compiling.
    return QStringLiteral("Compiling ") + name + ell;
}

QString buildBarSymbol(const BuildStatus &s)
{
    // Waiting is tested first, so it wins over the shipping symbol.
    if (s.isWaiting())
        return QStringLiteral("clock");
    return s.isShipping() ? QStringLiteral("paperplane.fill") : QStringLiteral("hammer.fill");
}

std::optional<QUrl> deployURL(const QString &raw)
{
    QString text = raw.trimmed();
    // Only the prefix test uses the lower-cased copy; the address itself keeps its case.
    const QString lower = text.toLower();
    if (!lower.startsWith(QLatin1String("http://")) && !lower.startsWith(QLatin1String("https://")))
        text.prepend(QStringLiteral("https://"));
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    const QString scheme = url.scheme();  // QUrl lower-cases the scheme
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return std::nullopt;
    return url;
}

QString prettyURL(const QString &text)
{
    QString out = text;
    out.remove(QStringLiteral("https://"));
    out.remove(QStringLiteral("http://"));
    return out;
}

QString subtitle(const ChatSummary &chat, const QString &oneParticipant, const QString &participantsWord)
{
    const auto n = chat.members.size();
    // Only exactly one member takes the singular text; an empty list reads as 0 with the plural
    // word.
    QString out = n == 1 ? oneParticipant : QString::number(n) + u' ' + participantsWord;
    if (chat.tovakAgent)
        out += QStringLiteral(" · Brightpilot active");
    return out;
}

QString typingLine(const QStringList &names)
{
    if (names.isEmpty())
        return {};
    if (names.size() == 1)
        return names.first() + QStringLiteral(" is typing…");
    return names.join(QStringLiteral(", ")) + QStringLiteral(" are typing…");
}

QString ccSelectedModelName(const QString &choice, const QList<Config::CCModelInfo> &options,
                            const QString &defaultName)
{
    if (choice.isEmpty())
        return defaultName;
    for (const Config::CCModelInfo &m : options)
        if (m.id == choice)
            return m.name;
    return choice;
}

QVariantList modelItems(const Store *store, qint64 chatId)
{
    QVariantList out;
    // Without a store there are no options to list, so the menu is empty, unlike the two pickers
    // below.
    if (!store)
        return out;
    const QString choice = store->ccModelChoice(chatId);
    for (const Config::CCModelInfo &m : store->modelPickerOptions(choice)) {
        // The empty id stands for the default model. It is selected when the conversation's choice
        // is empty, because the comparison is by id.
        const QString text = m.id.isEmpty()
            ? store->defaultModelName() + QCoreApplication::translate("ChatView", " (default)")
            : m.name;
        out.append(QVariantMap{{QStringLiteral("value"), m.id}, {QStringLiteral("text"), text},
                               {QStringLiteral("selected"), m.id == choice}});
    }
    return out;
}

QVariantList effortItems(const Store *store, qint64 chatId)
{
    QVariantList out;
    // Without a store the efforts are still listed, with the default-constructed one as the
    // current choice.
    const Config::CCEffort current = store ? store->ccEffort(chatId) : Config::CCEffort();
    for (const Config::CCEffort &e : Config::CCEffort::allCases()) {
        // The finished English text, such as "Low  (L)", is also the key for the translation
        // lookup. A change to the label, the hotkey or the two spaces therefore needs the same
        // change in the translations; without a match the English text is shown.
        const QString item = e.label() + QStringLiteral("  (") + QString(e.hotkey()).toUpper() + QLatin1Char(')');
        out.append(QVariantMap{{QStringLiteral("value"), e.rawValue()},
                               {QStringLiteral("text"), QCoreApplication::translate("ChatView", item.toUtf8().constData())},
                               {QStringLiteral("selected"), e == current}});
    }
    return out;
}

QVariantList permissionItems(const Store *store, qint64 chatId)
{
    QVariantList out;
    // Falls back like effortItems without a store. The labels are used as they come, with no
    // lookup here.
    const Config::CCPermission current = store ? store->ccPermission(chatId) : Config::CCPermission();
    for (const Config::CCPermission &p : Config::CCPermission::allCases())
        out.append(QVariantMap{{QStringLiteral("value"), p.rawValue()}, {QStringLiteral("text"), p.label()},
                               {QStringLiteral("selected"), p == current}});
    return out;
}

} // namespace ChatBars
