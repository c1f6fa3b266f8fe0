// The language choice and the lookup of UI texts.
//
// A UI text's key is its exact English wording. German, French and Spanish
// come from Linguist files (context "L") compiled into the library; a text
// the files lack comes back unchanged in every language.
#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <optional>

// The user's language choice.
struct AppLanguage {
    enum Value { system, en, de, fr, es };
    Value value = system;

    constexpr AppLanguage(Value v = system) : value(v) {}

    // In settings-picker order.
    static const std::array<AppLanguage, 5> allCases;
    // "system", "en", "de", "fr", "es" exactly (case-sensitive); anything else gives none.
    static std::optional<AppLanguage> fromRawValue(const QString &raw);
    QString rawValue() const;
    QString id() const { return rawValue(); }
    // The language's own name, shown untranslated.
    QString label() const;
    // The lookup language: "en", "de", "fr" or "es". For `system` it is worked
    // out from the preferred languages at every call.
    QString code() const;

    bool operator==(const AppLanguage &) const = default;
};
size_t qHash(AppLanguage v, size_t seed = 0);

namespace Loc {
// The language in force. The first read takes "appLanguage" from the settings
// (absent or unknown: `system`); afterwards only setCurrent() changes it.
AppLanguage current();
// Written by the store only (tests call it directly).
void setCurrent(AppLanguage language);
// Forgets the choice so that the next current() reads the settings again (tests).
void resetForTesting();
} // namespace Loc

// The text in the language in force; the key itself when there is no entry.
QString L(const QString &key);

// The entry for `key` in language `code` ("de", "fr", "es"); empty when there is none.
QString translationFor(const QString &key, const QString &code);

// Replaces each "%@" left to right with the next argument. A "%@" without an
// argument stays; extra arguments are ignored; inserted text is not rescanned.
QString fillPlaceholders(const QString &text, const QStringList &args);

// The two-letter code of the language the user is taken to speak (not limited
// to the four languages of the lookup: an Italian system gives "it").
QString userSpeechLanguageCode();

// The system's preferred languages as BCP 47 tags ("de-CH"), read from LANGUAGE
// (a colon list), else LC_ALL, LC_MESSAGES, LANG, at every call. "C", "POSIX"
// or nothing gives ["en"].
QStringList preferredLanguages();
// Tests: a fixed list in place of the environment; std::nullopt goes back to it.
void setPreferredLanguagesOverride(std::optional<QStringList> languages);

// Every key of the lookup, in table order.
const QStringList &textKeys();
