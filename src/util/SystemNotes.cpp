/*
 * Translates fixed English system notes into the language in force. LSys() tries an exact lookup
 * first, then walks the rules in order, matching the note against each pattern and filling the
 * captured texts into that language's template. The patterns are written in ICU syntax, so
 * icuPatternToPcre() rewrites them for QRegularExpression before they are compiled. Rules and
 * compiled patterns are two static lists paired by index, built on first use.
 */
#include "util/SystemNotes.h"

#include "util/Localization.h"

#include <QRegularExpression>

const QList<SysNoteTemplate> &sysNoteTemplates()
{
    static const QList<SysNoteTemplate> rules = {
        {QStringLiteral(R"(^(.+) reset the context \(kept the recent messages\)$)"),
         {{QStringLiteral("de"), QStringLiteral("$1 hat den Kontext zurückgesetzt (letzte Nachrichten behalten)")},
          {QStringLiteral("fr"), QStringLiteral("$1 a réinitialisé le contexte (messages récents conservés)")},
          {QStringLiteral("es"), QStringLiteral("$1 restableció el contexto (mensajes recientes conservados)")}}},
        {QStringLiteral(R"(^(.+) reset the context$)"),
         {{QStringLiteral("de"), QStringLiteral("$1 hat den Kontext zurückgesetzt")},
          {QStringLiteral("fr"), QStringLiteral("$1 a réinitialisé le contexte")},
          {QStringLiteral("es"), QStringLiteral("$1 restableció el contexto")}}},
        {QStringLiteral(R"(^New version waiting: I'll answer your (\d+) message\(s\) first — it starts on its own right after\.$)"),
         {{QStringLiteral("de"), QStringLiteral("Neue Version wartet: Ich beantworte zuerst deine $1 Nachricht(en) — danach startet sie von selbst.")},
          {QStringLiteral("fr"), QStringLiteral("Nouvelle version en attente : je réponds d'abord à tes $1 message(s), elle se lancera toute seule ensuite.")},
          {QStringLiteral("es"), QStringLiteral("Nueva versión en espera: primero respondo a tus $1 mensaje(s) y luego se preparará sola.")}}},
        {QStringLiteral(R"(^New version on hold: you sent (\d+) message\(s\) in the meantime — I'll answer those first, then get it ready\.$)"),
         {{QStringLiteral("de"), QStringLiteral("Neue Version zurückgestellt: Du hast mir inzwischen $1 Nachricht(en) geschickt — ich antworte zuerst, dann bereite ich sie vor.")},
          {QStringLiteral("fr"), QStringLiteral("Nouvelle version mise en pause : tu m'as envoyé $1 message(s) entre-temps — j'y réponds d'abord, puis je la prépare.")},
          {QStringLiteral("es"), QStringLiteral("Nueva versión en pausa: me enviaste $1 mensaje(s) mientras tanto — respondo primero y luego la preparo.")}}},
    };
    return rules;
}

// Walks the pattern one character at a time, with inClass telling whether the position is inside
// "[...]". Only the constructs that differ are replaced; everything else is copied through.
QString icuPatternToPcre(const QString &icu)
{
    static const QString anyButTerminator =
        QStringLiteral(R"([^\n\x{0B}\x{0C}\r\x{85}\x{2028}\x{2029}])");
    // A lookahead, so nothing is consumed: it holds at the very end or before one final line
    // terminator, with CR LF counting as one. "Ann reset the context" followed by a newline
    // therefore still matches, with "Ann" as group 1.
    static const QString endOfText =
        QStringLiteral(R"((?=(?:\r\n|[\n\x{0B}\x{0C}\r\x{85}\x{2028}\x{2029}])?\z))");
    QString out;
    out.reserve(icu.size() * 2);
    bool inClass = false;
    for (qsizetype i = 0; i < icu.size(); ++i) {
        const QChar c = icu.at(i);
        // Escapes are taken as pairs before anything else, so "\." stays a literal dot and "\]"
        // does not close a class. A lone backslash at the end of the pattern has no partner and is
        // copied as it is.
        if (c == QLatin1Char('\\') && i + 1 < icu.size()) {
            const QChar n = icu.at(++i);
            if (n == QLatin1Char('d'))
                out += QStringLiteral(R"(\p{Nd})");
            else
                out += c, out += n;
            continue;
        }
        // Inside a class ".", "^" and "$" do not have their outside meaning, so "[^.]" must come
        // out unchanged.
        if (inClass) {
            if (c == QLatin1Char(']'))
                inClass = false;
            out += c;
            continue;
        }
        if (c == QLatin1Char('['))
            inClass = true, out += c;
        else if (c == QLatin1Char('.'))
            out += anyButTerminator;
        else if (c == QLatin1Char('^'))
            out += QStringLiteral(R"(\A)");
        else if (c == QLatin1Char('$'))
            out += endOfText;
        else
            out += c;
    }
    return out;
}

namespace {

// The rules compiled once; a pattern that does not compile stays invalid and is skipped.
const QList<QRegularExpression> &compiledRules()
{
    // An invalid pattern still gets its place in the list, because LSys() uses one index for both
    // the rules and these expressions.
    static const QList<QRegularExpression> compiled = [] {
        QList<QRegularExpression> list;
        for (const SysNoteTemplate &rule : sysNoteTemplates())
            list.append(QRegularExpression(icuPatternToPcre(rule.pattern)));
        return list;
    }();
    return compiled;
}

} // namespace

QString LSys(const QString &note)
{
    const QString code = Loc::current().code();
    if (code == QLatin1String("en"))
        return note;
    // An empty result counts as no entry and lets the rules have their turn.
    const QString fixed = translationFor(note, code);
    if (!fixed.isEmpty())
        return fixed;

    const QList<SysNoteTemplate> &rules = sysNoteTemplates();
    const QList<QRegularExpression> &patterns = compiledRules();
    for (qsizetype i = 0; i < rules.size(); ++i) {
        // A rule without a template for this language is passed over before matching, so a
        // language that no rule covers gets the note back unchanged.
        const auto tmpl = rules.at(i).templates.constFind(code);
        if (tmpl == rules.at(i).templates.cend() || !patterns.at(i).isValid())
            continue;
        const QRegularExpressionMatch m = patterns.at(i).match(note);
        if (!m.hasMatch())
            continue;
        // Works on a copy, leaving the shared template intact. In French, a waiting note with "3"
        // as group 1 turns "tes $1 message(s)" into "tes 3 message(s)".
        QString result = *tmpl;
        // Highest group first so that "$1" never eats the start of "$10".
        for (int g = patterns.at(i).captureCount(); g >= 1; --g) {
            // A group that took no part in the match has start -1, and its placeholder is left as
            // written.
            if (m.capturedStart(g) < 0)
                continue;
            result.replace(QLatin1Char('$') + QString::number(g), m.captured(g));
        }
        return result;
    }
    return note;
}
