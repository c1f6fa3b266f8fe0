// The compose area's fixed prompts: the three health checks and the Mac
// screenshot request. Sent byte for byte, never translated.
#pragma once

#include <QString>

namespace HealthPrompts {

// Four lines of text: the introduction, the two numbered areas and the closing instructions,
// separated by the three explicit line breaks.
inline QString securityCheck()
{
    // The compiler joins the adjacent pieces with nothing between them, so a piece that ends
    // mid-sentence needs its trailing space; without it two words would run together in the sent
    // text.
    return QStringLiteral(
        "🔒 Security check: please run a security audit of this project and its server setup.\n"
        "1) Code — look for real vulnerabilities: injection risks, broken auth/authorization, secrets or tokens "
        "committed in the code or config, unsafe handling of user input, unprotected endpoints or debug backdoors.\n"
        "2) Server installation — check what this project runs on: exposed ports and services, TLS/certificate "
        "configuration, file and directory permissions, outdated packages, services running with more privileges "
        "than needed.\n"
        "Rank the findings by severity, say which are actually exploitable in practice (not just theoretical), and "
        "propose a concrete fix for each of the top issues. Report only — don't change anything yet.");
}

// A single line without breaks. It limits the answer to five ranked cleanups and asks for a report
// without changes.
inline QString codeHealth()
{
    return QStringLiteral(
        "🩺 Code health check: review this codebase's overall health — dead or duplicated code, oversized files, "
        "missing error handling, fragile patterns likely to cause bugs, and anything that would surprise a new "
        "developer. Rank the 5 most valuable cleanups by impact. Report only — don't change anything yet.");
}

inline QString serverHealth()
{
    // The emoji is two code points: U+1F5A5 and the variation selector U+FE0F, which asks for the
    // colour form. Written as an escape, the otherwise invisible selector can be seen and is not
    // lost in editing.
    return QStringLiteral(
        "\U0001F5A5\uFE0F Server health check: check the health of the machine and services behind this project — "
        "disk space, memory, service/process status, recent errors in the logs, pending OS or package updates, and "
        "whether backups exist and are recent. Report anything that needs attention, ranked by urgency. Report only "
        "— don't change anything yet.");
}

// Asks the agent to post a screenshot of the user's Mac (19 bytes in UTF-8).
inline QString screenshotRequest() { return QStringLiteral("📸 Capture écran"); }

}  // namespace HealthPrompts
