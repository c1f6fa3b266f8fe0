/*
 * Turns an English UI text into the language in force. L() reads the choice through
 * Loc::current(), AppLanguage::code() reduces it to a lookup code, and translationFor() queries a
 * translator that is loaded once per language. The choice sits in one atomic integer, filled from
 * the settings on the first read. For the system choice, the language comes from the environment
 * or from an override kept behind a mutex. A missing table or entry yields an empty text, which
 * L() replaces with the key.
 */
#include "util/Localization.h"

#include "util/Defaults.h"

#include <QHash>
#include <QLoggingCategory>
#include <QMutex>
#include <QTranslator>

#include <atomic>
#include <mutex>

namespace {
Q_LOGGING_CATEGORY(lcLoc, "velloran.loc")
} // namespace

// --- AppLanguage -----------------------------------------------------------------

const std::array<AppLanguage, 5> AppLanguage::allCases = {
    AppLanguage::system, AppLanguage::en, AppLanguage::de, AppLanguage::fr, AppLanguage::es};

std::optional<AppLanguage> AppLanguage::fromRawValue(const QString &raw)
{
    // Comparing with rawValue() keeps the spellings read and written the same. A language missing
    // from allCases could be written but not read back.
    for (AppLanguage l : allCases) {
        if (l.rawValue() == raw)
            return l;
    }
    return std::nullopt;
}

QString AppLanguage::rawValue() const
{
    switch (value) {
    case system: return QStringLiteral("system");
    case en: return QStringLiteral("en");
    case de: return QStringLiteral("de");
    case fr: return QStringLiteral("fr");
    case es: return QStringLiteral("es");
    }
    return QStringLiteral("system");
}

QString AppLanguage::label() const
{
    switch (value) {
    case system: return QStringLiteral("System");
    case en: return QStringLiteral("English");
    case de: return QStringLiteral("Deutsch");
    case fr: return QStringLiteral("Français");
    case es: return QStringLiteral("Español");
    }
    return {};
}

namespace {

// The first preferred language cut to two characters ("en" when there is none).
QString firstPreferredPrefix()
{
    const QStringList langs = preferredLanguages();
    return langs.isEmpty() ? QStringLiteral("en") : langs.first().left(2);
}

bool isLookupCode(const QString &code)
{
    return code == QLatin1String("en") || code == QLatin1String("de") || code == QLatin1String("fr")
           || code == QLatin1String("es");
}

} // namespace

QString AppLanguage::code() const
{
    // An explicit choice is already a lookup code. For system, only the first preferred language
    // counts: "it:de" gives the prefix "it", which has no table, so the result is "en" and not
    // "de".
    if (value != system)
        return rawValue();
    const QString prefix = firstPreferredPrefix();
    return isLookupCode(prefix) ? prefix : QStringLiteral("en");
}

size_t qHash(AppLanguage v, size_t seed)
{
    // The cast selects Qt's integer overload. An int does not convert to AppLanguage, so this
    // cannot call itself.
    return ::qHash(int(v.value), seed);
}

// --- Loc -------------------------------------------------------------------------

namespace {

// -1 until the first read; otherwise an AppLanguage::Value.
std::atomic<int> currentLanguage{-1};

} // namespace

AppLanguage Loc::current()
{
    int v = currentLanguage.load(std::memory_order_acquire);
    if (v < 0) {
        Defaults settings;
        const auto stored = AppLanguage::fromRawValue(settings.string(QStringLiteral("appLanguage")));
        const int read = int(stored.value_or(AppLanguage::system).value);
        // A concurrent setCurrent() wins over the value read here.
        int expected = -1;
        // Stores only while the value is still -1, so a choice made during the settings read is
        // kept.
        currentLanguage.compare_exchange_strong(expected, read, std::memory_order_acq_rel);
        // Read again, because the exchange may have lost; the caller then gets the value that won.
        v = currentLanguage.load(std::memory_order_acquire);
    }
    return AppLanguage(AppLanguage::Value(v));
}

void Loc::setCurrent(AppLanguage language)
{
    // Changes the value in memory only; nothing is written to the settings here. The release store
    // pairs with the acquire load in current().
    currentLanguage.store(int(language.value), std::memory_order_release);
}

void Loc::resetForTesting()
{
    currentLanguage.store(-1, std::memory_order_release);
}

// --- preferred languages ------------------------------------------------------------

namespace {

// Guards languagesOverride, which may be replaced while another thread reads it.
QMutex overrideLock;
std::optional<QStringList> languagesOverride;

// "de_CH.UTF-8@euro" -> "de-CH"; "C", "POSIX" and empty names give an empty text.
QString localeNameToTag(QString name)
{
    const qsizetype at = name.indexOf(QLatin1Char('@'));
    if (at >= 0)
        name.truncate(at);
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        name.truncate(dot);
    name = name.trimmed();
    // Tested after both cuts, so that "C.UTF-8" counts as "C" too.
    if (name.isEmpty() || name == QLatin1String("C") || name == QLatin1String("POSIX"))
        return {};
    name.replace(QLatin1Char('_'), QLatin1Char('-'));
    return name;
}

} // namespace

QStringList preferredLanguages()
{
    {
        // The lock covers only the override; the environment is read without it. An override
        // holding an empty list is returned as it is, which is why firstPreferredPrefix() handles
        // an empty list.
        QMutexLocker lock(&overrideLock);
        if (languagesOverride)
            return *languagesOverride;
    }
    QStringList result;
    const QString language = qEnvironmentVariable("LANGUAGE");
    // "de_CH:C:fr" gives "de-CH" and "fr". If no entry is left, the locale variables below decide.
    for (const QString &part : language.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        const QString tag = localeNameToTag(part);
        if (!tag.isEmpty())
            result.append(tag);
    }
    if (!result.isEmpty())
        return result;
    for (const char *var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QString value = qEnvironmentVariable(var);
        if (value.isEmpty())
            continue;
        const QString tag = localeNameToTag(value);
        // The first variable that is set and not empty settles it, even when it names no language:
        // LC_ALL=C with LANG=de_DE gives "en".
        return {tag.isEmpty() ? QStringLiteral("en") : tag};
    }
    return {QStringLiteral("en")};
}

void setPreferredLanguagesOverride(std::optional<QStringList> languages)
{
    QMutexLocker lock(&overrideLock);
    languagesOverride = std::move(languages);
}

QString userSpeechLanguageCode()
{
    const AppLanguage lang = Loc::current();
    if (lang.value != AppLanguage::system)
        return lang.rawValue();
    return firstPreferredPrefix();
}

// --- lookup ------------------------------------------------------------------------

namespace {

// One translator per language, loaded on first use and kept for the process.
// They are never installed on the application: only L() and LSys() query them.
struct LoadedTranslator {
    // Makes threads that ask for the same language at once wait until its load has ended.
    std::once_flag once;
    QTranslator *translator = nullptr;
};

// Indexed by translatorFor(): 0 is de, 1 is fr, 2 is es. A new language needs a larger array as
// well as a new branch there.
LoadedTranslator loaded[3];

const QTranslator *translatorFor(const QString &code)
{
    int index;
    if (code == QLatin1String("de"))
        index = 0;
    else if (code == QLatin1String("fr"))
        index = 1;
    else if (code == QLatin1String("es"))
        index = 2;
    else
        return nullptr;
    LoadedTranslator &slot = loaded[index];
    // A failed load counts as done too: the slot stays null, the warning is logged once and the
    // file is not tried again.
    std::call_once(slot.once, [&slot, &code] {
        auto *t = new QTranslator;
        const QString file = QStringLiteral(":/i18n/velloran_%1.qm").arg(code);
        if (t->load(file)) {
            slot.translator = t;
        } else {
            qCWarning(lcLoc) << "could not load the translations" << file << "- texts stay in English";
            delete t;
        }
    });
    return slot.translator;
}

} // namespace

QString translationFor(const QString &key, const QString &code)
{
    if (key.isEmpty())
        return {};
    const QTranslator *t = translatorFor(code);
    if (!t)
        return {};
    // "L" must match the context name in the translation files, and the key's UTF-8 bytes must
    // match the source text there, or no entry is found.
    return t->translate("L", key.toUtf8().constData());
}

QString L(const QString &key)
{
    const AppLanguage language = Loc::current();
    // English needs no code and no table.
    if (language.value == AppLanguage::en)
        return key;
    const QString code = language.code();
    if (code == QLatin1String("en"))
        return key;
    const QString text = translationFor(key, code);
    // An empty result means no table or no entry, and both show the English wording.
    return text.isEmpty() ? key : text;
}

QString fillPlaceholders(const QString &text, const QStringList &args)
{
    static const QLatin1String marker("%@");
    QString result;
    result.reserve(text.size());
    qsizetype from = 0;
    qsizetype next = 0;
    while (next < args.size()) {
        // The search runs over the original text and resumes after the marker, so a "%@" inside an
        // argument is left alone. "%@ of %@" with "3" and "10" gives "3 of 10".
        const qsizetype at = text.indexOf(marker, from);
        if (at < 0)
            break;
        result.append(QStringView(text).mid(from, at - from));
        result.append(args.at(next++));
        from = at + marker.size();
    }
    // Copies what follows the last filled marker, including any markers left without an argument.
    result.append(QStringView(text).mid(from));
    return result;
}
