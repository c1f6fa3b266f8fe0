// Rendering of the system notes that servers post into conversations.
#pragma once

#include <QHash>
#include <QList>
#include <QString>

// One rewrite rule: a pattern in ICU regular-expression syntax (as servers'
// notes were specified) and a template per language ("de", "fr", "es") in
// which "$1" stands for the text of capture group 1.
struct SysNoteTemplate {
    QString pattern;
    QHash<QString, QString> templates;
};

// The rules in the order they are tried.
const QList<SysNoteTemplate> &sysNoteTemplates();

// The note in the language in force: unchanged in English; else the lookup
// table's entry; else the template of the first rule that matches; else unchanged.
QString LSys(const QString &note);

// An ICU pattern rewritten so that PCRE2 matches it as ICU does ("." stops at
// every line terminator, "^"/"$" anchor at the whole text, "\d" is any decimal digit).
QString icuPatternToPcre(const QString &icu);
