// The sign-in link a host hands back: whether it may open in the browser, and
// opening and copying it.
#pragma once

#include <QString>

#include <functional>

class QObject;

namespace SignInLink {

// Only an http or https URL with a host leaves the app; any other text is
// offered for copying alone.
bool canOpen(const QString &link);
// Opens an allowed link through the shared opener; false otherwise.
bool open(const QString &link);
// Puts the link on the clipboard exactly as the host sent it.
void copy(const QString &link);
// Copies the link and shows "Copied" through `setCopied(true)` for 2 s (on
// `Timing`'s clock, while `owner` lives). Each copy schedules its own reset.
void copyShowingCopied(const QString &link, QObject *owner, std::function<void(bool)> setCopied);
// The code may be sent: not empty once spaces and tabs (not line breaks) are
// trimmed from both ends.
bool codeReady(const QString &code);

} // namespace SignInLink
