// Pure helpers behind the conversation screen's header and bars: token counts,
// the context gauge, build lines, deploy addresses, the subtitle and the typing line.
#pragma once

#include "models/Chats.h"
#include "models/Config.h"
#include "models/Replies.h"

#include <QColor>
#include <QStringList>
#include <QUrl>
#include <QVariantList>

#include <optional>

class Store;

namespace ChatBars {

// The context window every gauge is measured against (tokens).
inline constexpr double contextWindow = 1000000.0;

// "999", "1.0k", "10k", "1000k".
QString fmtTokens(qint64 n);
// Green at an empty window through yellow to red at a full one.
QColor ccContextColor(double fraction);
// The share of the window in percent, rounded half away from zero, 0…100.
int contextPercent(qint64 ctx);
// ctx / window clamped to 0…1.
double contextFraction(qint64 ctx);

// The build bar's one line ("Compiling app… 42%").
QString buildBarLine(const BuildStatus &status);
// The symbol beside that line.
QString buildBarSymbol(const BuildStatus &status);

// A deploy target's address: trimmed, "https://" put in front unless it has
// an http(s) scheme; only http and https addresses with a host are given.
std::optional<QUrl> deployURL(const QString &url);
// The address without "https://" and "http://", the preview's fallback name.
QString prettyURL(const QString &text);

// "<n> participants · Brightpilot active"; `participantsWord` and `oneParticipant`
// are the looked-up texts.
QString subtitle(const ChatSummary &chat, const QString &oneParticipant, const QString &participantsWord);
// "bob is typing…", "bob, cleo are typing…", or empty for nobody.
QString typingLine(const QStringList &names);

// The display name of the chosen model: the default's name for "", else the
// name of the first option with that id, else the id itself.
QString ccSelectedModelName(const QString &choice, const QList<Config::CCModelInfo> &options,
                            const QString &defaultName);

// The pickers' items for one conversation, each a map {value, text, selected}:
// the model options ("" reads "<default name> (default)"), the five efforts
// ("Low  (L)" … "Max  (X)") and the two access levels ("Ask permission",
// "Dangerous"). Shared by the model menu and the settings sheet.
QVariantList modelItems(const Store *store, qint64 chatId);
QVariantList effortItems(const Store *store, qint64 chatId);
QVariantList permissionItems(const Store *store, qint64 chatId);

} // namespace ChatBars
