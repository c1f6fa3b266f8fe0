// Language choice, UI text lookup, placeholders and system notes, against the
// real compiled translations; plus the invariants of the .ts files themselves.
#include "TestSupport.h"
#include "util/Defaults.h"
#include "util/Localization.h"
#include "util/SystemNotes.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <QXmlStreamReader>

namespace {

// Restores the language and the preferred-language source after each test.
struct LanguageScope {
    // As a destructor this also runs when a failed QCOMPARE returns early from a test, so one
    // failing row cannot hand its language to the next.
    ~LanguageScope()
    {
        // Forgets the choice in memory, so the next Loc::current() reads the stored setting again.
        Loc::resetForTesting();
        setPreferredLanguagesOverride(std::nullopt);
    }
};

// Runs a test under a known locale environment: it clears the four locale variables, sets the
// given ones and puts the old state back at the end of the scope.
struct EnvScope {
    explicit EnvScope(std::initializer_list<std::pair<const char *, const char *>> vars)
    {
        // All four are cleared, not just those in vars, because a LANGUAGE or LC_ALL of the
        // machine running the tests would outrank a LANG set here.
        for (const char *name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
            // The value has to be read before it is unset. qgetenv gives an empty array both for
            // an unset and for an empty variable, so wasSet keeps the two apart.
            saved.append({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
            qunsetenv(name);
        }
        // Comes after the loop above, so that saved holds the values from outside the scope and
        // not the ones set here.
        for (const auto &[name, value] : vars)
            qputenv(name, value);
    }
    ~EnvScope()
    {
        for (const auto &s : saved) {
            // A variable that did not exist is removed again rather than left behind as an empty
            // one.
            if (s.wasSet)
                qputenv(s.name, s.value);
            else
                qunsetenv(s.name);
        }
    }
    struct Saved {
        // Not owned: it points at one of the string literals in the constructor's loop, which
        // outlive the scope.
        const char *name;
        QByteArray value;
        bool wasSet;
    };
    QList<Saved> saved;
};

struct TsEntry {
    QString source;
    QString translation;
    // True for a translation element with any non-empty type attribute, so entries marked as
    // obsolete or vanished count as well.
    bool unfinished = false;
};

// Reads the messages of a .ts file in file order. The caller passes an empty error string and must
// test it before using the result, since a file that breaks off halfway still returns the entries
// read up to there.
QList<TsEntry> readTs(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot open ") + path;
        return {};
    }
    QList<TsEntry> entries;
    QXmlStreamReader xml(&file);
    // The name last read. It stays in force for the messages that follow, until the next name
    // element replaces it.
    QString context;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (xml.name() == QLatin1String("name")) {
            context = xml.readElementText();
        } else if (xml.name() == QLatin1String("message")) {
            // A message that comes before any name is refused too, as context is still empty then.
            if (context != QLatin1String("L")) {
                *error = QStringLiteral("message outside context L: ") + context;
                return {};
            }
            TsEntry e;
            // Returns false at the end tag of the message, which ends the loop. This holds only if
            // each branch consumes its child element whole; otherwise the next call would stop at
            // that child's end tag and the rest of the message would be lost.
            while (xml.readNextStartElement()) {
                if (xml.name() == QLatin1String("source")) {
                    e.source = xml.readElementText();
                } else if (xml.name() == QLatin1String("translation")) {
                    // The attributes must be read before readElementText, which moves the reader
                    // on to the end tag, where there are none.
                    const auto type = xml.attributes().value(QLatin1String("type"));
                    e.unfinished = !type.isEmpty();
                    // By default readElementText raises an error on a nested element, so a
                    // translation with plural forms inside ends up in the hasError check below.
                    e.translation = xml.readElementText();
                } else {
                    xml.skipCurrentElement();
                }
            }
            entries.append(e);
        }
    }
    // atEnd() is also true after an error, so the loop ends the same way for malformed XML as for
    // a complete file; only this check tells them apart.
    if (xml.hasError())
        *error = xml.errorString();
    return entries;
}

// Lists each percent sign with the character after it, in order of appearance: "Move to %@" gives
// {"%@"}. A percent sign before a space or at the end of the text gives just "%", so a directive
// torn apart in a translation shows up as a difference.
QStringList placeholders(const QString &text)
{
    QStringList out;
    static const QRegularExpression directive(QStringLiteral("%[^ ]?"));
    for (const auto &m : directive.globalMatch(text))
        out.append(m.captured());
    return out;
}

} // namespace

// The language choice, its override and the environment are shared by the whole process, so the
// tests that change them do so under LanguageScope or EnvScope. The slots run in the order
// declared, and each _data slot supplies the rows for the slot it is named after.
class TstLocalization : public QObject {
    Q_OBJECT
private slots:
    void init() { TestSupport::failOnAnyWarning(); }

    void appLanguageRawValues();
    void storedChoiceIsReadOnFirstUse_data();
    void storedChoiceIsReadOnFirstUse();
    void preferredLanguagesFromEnvironment_data();
    void preferredLanguagesFromEnvironment();
    void systemChoiceFollowsEnvironmentAtEachCall();
    void codeAndSpeechLanguage_data();
    void codeAndSpeechLanguage();
    void lookup_data();
    void lookup();
    void englishReturnsKeys();
    void fillPlaceholders_data();
    void fillPlaceholders();
    void systemNotes_data();
    void systemNotes();
    void patternRewriteMatchesLikeIcu_data();
    void patternRewriteMatchesLikeIcu();
    void translationFilesMatchKeys_data();
    void translationFilesMatchKeys();
    void everyKeyIsTranslatedInTheBuild();
};

void TstLocalization::appLanguageRawValues()
{
    QStringList raws, labels;
    for (AppLanguage l : AppLanguage::allCases) {
        raws << l.rawValue();
        labels << l.label();
        QCOMPARE(AppLanguage::fromRawValue(l.rawValue()), l);
    }
    // Compared as lists, so the order of allCases is fixed here along with the raw values and
    // labels.
    QCOMPARE(raws, (QStringList{"system", "en", "de", "fr", "es"}));
    QCOMPARE(labels, (QStringList{"System", "English", "Deutsch", "Français", "Español"}));
    // The match is exact: other case, a language without an entry and an empty string all give no
    // value, rather than falling back to system.
    QVERIFY(!AppLanguage::fromRawValue(QStringLiteral("DE")));
    QVERIFY(!AppLanguage::fromRawValue(QStringLiteral("it")));
    QVERIFY(!AppLanguage::fromRawValue(QString()));
}

void TstLocalization::storedChoiceIsReadOnFirstUse_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("expected");
    QTest::newRow("fr") << QVariant(QStringLiteral("fr")) << "fr";
    QTest::newRow("es") << QVariant(QStringLiteral("es")) << "es";
    QTest::newRow("wrong case") << QVariant(QStringLiteral("DE")) << "system";
    QTest::newRow("other language") << QVariant(QStringLiteral("it")) << "system";
    // An invalid QVariant stands for a setting that was never written; the test then skips
    // setValue.
    QTest::newRow("absent") << QVariant() << "system";
    QTest::newRow("not a text") << QVariant(qint64(2)) << "system";
}

void TstLocalization::storedChoiceIsReadOnFirstUse()
{
    QFETCH(QVariant, stored);
    QFETCH(QString, expected);
    TestSupport::TempSettings tmp;
    // Declared after tmp and so destroyed before it: the language is reset while the temporary
    // settings are still in place.
    LanguageScope scope;
    if (stored.isValid())
        Defaults().setValue(QStringLiteral("appLanguage"), stored);
    // Without this, a choice read by an earlier test would still be held and the value just stored
    // would not be looked at.
    Loc::resetForTesting();
    QCOMPARE(Loc::current().rawValue(), expected);
    // Read once: a later change of the setting does not move it, setCurrent does.
    Defaults().setValue(QStringLiteral("appLanguage"), QStringLiteral("de"));
    // No row expects "de", so a second read of the setting would show up as a failure in every
    // row.
    QCOMPARE(Loc::current().rawValue(), expected);
    Loc::setCurrent(AppLanguage::en);
    QCOMPARE(Loc::current(), AppLanguage(AppLanguage::en));
}

void TstLocalization::preferredLanguagesFromEnvironment_data()
{
    QTest::addColumn<QByteArray>("language");
    QTest::addColumn<QByteArray>("lcAll");
    QTest::addColumn<QByteArray>("lcMessages");
    QTest::addColumn<QByteArray>("lang");
    QTest::addColumn<QStringList>("expected");
    // LANGUAGE is a colon-separated list that wins over LANG, and all its entries are kept in
    // order. The underscore becomes a hyphen: pt_BR gives pt-BR.
    QTest::newRow("LANGUAGE list") << QByteArray("pt_BR:de") << QByteArray() << QByteArray() << QByteArray("fr_FR.UTF-8")
                                   << QStringList{"pt-BR", "de"};
    QTest::newRow("LANG with charset") << QByteArray() << QByteArray() << QByteArray() << QByteArray("de_CH.UTF-8")
                                       << QStringList{"de-CH"};
    // What follows the @ is dropped, just as the charset after the dot is in the row above.
    QTest::newRow("modifier") << QByteArray() << QByteArray() << QByteArray() << QByteArray("ca_ES@valencia")
                              << QStringList{"ca-ES"};
    QTest::newRow("LC_ALL over LANG") << QByteArray() << QByteArray("es_ES.UTF-8") << QByteArray("it_IT")
                                      << QByteArray("de_DE") << QStringList{"es-ES"};
    QTest::newRow("LC_MESSAGES over LANG") << QByteArray() << QByteArray() << QByteArray("it_IT") << QByteArray("de_DE")
                                           << QStringList{"it-IT"};
    QTest::newRow("C") << QByteArray() << QByteArray() << QByteArray() << QByteArray("C") << QStringList{"en"};
    // A C locale in LC_ALL settles the matter as English; the German LANG below it is not
    // consulted.
    QTest::newRow("C.UTF-8") << QByteArray() << QByteArray("C.UTF-8") << QByteArray() << QByteArray("de_DE")
                             << QStringList{"en"};
    QTest::newRow("POSIX") << QByteArray() << QByteArray() << QByteArray() << QByteArray("POSIX") << QStringList{"en"};
    QTest::newRow("nothing") << QByteArray() << QByteArray() << QByteArray() << QByteArray() << QStringList{"en"};
    // Unlike LC_ALL above, a LANGUAGE that names only C counts as no list at all, and the search
    // goes on to LANG.
    QTest::newRow("LANGUAGE of C only falls through") << QByteArray("C") << QByteArray() << QByteArray()
                                                      << QByteArray("fr_FR") << QStringList{"fr-FR"};
}

void TstLocalization::preferredLanguagesFromEnvironment()
{
    QFETCH(QByteArray, language);
    QFETCH(QByteArray, lcAll);
    QFETCH(QByteArray, lcMessages);
    QFETCH(QByteArray, lang);
    QFETCH(QStringList, expected);
    // With an empty list this only clears the four variables. Together with the isEmpty test
    // below, an empty column means an unset variable, not one set to nothing.
    EnvScope env({});
    const std::pair<const char *, QByteArray> vars[] = {
        {"LANGUAGE", language}, {"LC_ALL", lcAll}, {"LC_MESSAGES", lcMessages}, {"LANG", lang}};
    for (const auto &[name, value] : vars) {
        if (!value.isEmpty())
            qputenv(name, value);
    }
    // Reads the environment because no override is in force: the tests that set one clear it again
    // through LanguageScope.
    QCOMPARE(preferredLanguages(), expected);
}

void TstLocalization::systemChoiceFollowsEnvironmentAtEachCall()
{
    LanguageScope scope;
    EnvScope env({{"LANG", "de_AT.UTF-8"}});
    Loc::setCurrent(AppLanguage::system);
    QCOMPARE(L(QStringLiteral("On Velloran")), QStringLiteral("Auf Velloran"));
    // Changed in place, without another setCurrent: the next lookup must already see it. EnvScope
    // saved all four variables, so this one and LANGUAGE below are restored as well.
    qputenv("LANG", "es_ES.UTF-8");
    QCOMPARE(L(QStringLiteral("On Velloran")), QStringLiteral("En Velloran"));
    qputenv("LANGUAGE", "pt_BR:de");
    // LANGUAGE now outranks LANG. Its first entry, pt_BR, has no translation, so the interface
    // falls back to English although German is second in the list, while the speech language still
    // follows Portuguese.
    QCOMPARE(Loc::current().code(), QStringLiteral("en"));
    QCOMPARE(userSpeechLanguageCode(), QStringLiteral("pt"));
    QCOMPARE(L(QStringLiteral("On Velloran")), QStringLiteral("On Velloran"));
}

// The code column is the interface language, limited to those with texts; speech is the user's
// first language without its region. They differ when that language has no texts: it-IT gives en
// and it.
void TstLocalization::codeAndSpeechLanguage_data()
{
    QTest::addColumn<QString>("choice");
    QTest::addColumn<QStringList>("preferred");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("speech");
    QTest::newRow("system de-CH") << "system" << QStringList{"de-CH"} << "de" << "de";
    QTest::newRow("system it-IT") << "system" << QStringList{"it-IT"} << "en" << "it";
    QTest::newRow("only the first counts") << "system" << QStringList{"it", "de"} << "en" << "it";
    QTest::newRow("system empty list") << "system" << QStringList{} << "en" << "en";
    // An explicit choice decides both values, and the system list plays no part.
    QTest::newRow("chosen fr over system de") << "fr" << QStringList{"de-DE"} << "fr" << "fr";
    QTest::newRow("chosen en") << "en" << QStringList{"es"} << "en" << "en";
}

void TstLocalization::codeAndSpeechLanguage()
{
    QFETCH(QString, choice);
    QFETCH(QStringList, preferred);
    QFETCH(QString, code);
    QFETCH(QString, speech);
    LanguageScope scope;
    // The override replaces the environment, so these rows need no EnvScope.
    setPreferredLanguagesOverride(preferred);
    Loc::setCurrent(*AppLanguage::fromRawValue(choice));
    QCOMPARE(Loc::current().code(), code);
    QCOMPARE(userSpeechLanguageCode(), speech);
}

void TstLocalization::lookup_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");
    QTest::newRow("de microphone en dash") << "de" << "Microphone unavailable — try again"
                                           << "Mikrofon nicht verfügbar – erneut versuchen";
    QTest::newRow("de cancel") << "de" << "Cancel" << "Abbrechen";
    QTest::newRow("de ellipsis") << "de" << "Check for updates…" << "Nach Updates suchen…";
    // Three full stops are not the ellipsis character of the key above. A text that is not a key
    // comes back unchanged.
    QTest::newRow("de three dots not a key") << "de" << "Check for updates..." << "Check for updates...";
    // The translation equals the key, so this row cannot tell a hit from the fallback;
    // everyKeyIsTranslatedInTheBuild can, since translationFor returns an empty string when there
    // is no entry.
    QTest::newRow("de reset") << "de" << "Reset" << "Reset";
    QTest::newRow("fr system") << "fr" << "System" << "Système";
    // L only looks up the text and leaves %@ standing; fillPlaceholders puts the arguments in
    // afterwards.
    QTest::newRow("fr move keeps placeholder") << "fr" << "Move to %@" << "Déplacer vers %@";
    QTest::newRow("fr participants lower") << "fr" << "participants" << "participants";
    QTest::newRow("fr participants upper") << "fr" << "Participants" << "Participants";
    QTest::newRow("fr warning sign") << "fr" << "⚠️ The click couldn't be verified — the Mac didn't respond. Try again."
                                     << "⚠️ Le clic n'a pas pu être vérifié — le Mac n'a pas répondu. Réessaie.";
    QTest::newRow("es participants") << "es" << "Participants" << "Participantes";
    QTest::newRow("es reset") << "es" << "Reset" << "Reset";
    QTest::newRow("es unknown key") << "es" << "No such text" << "No such text";
    QTest::newRow("de case differs") << "de" << "cancel" << "cancel";
    QTest::newRow("de empty") << "de" << "" << "";
    QTest::newRow("en empty") << "en" << "" << "";
}

void TstLocalization::lookup()
{
    QFETCH(QString, language);
    QFETCH(QString, key);
    QFETCH(QString, expected);
    LanguageScope scope;
    Loc::setCurrent(*AppLanguage::fromRawValue(language));
    QCOMPARE(L(key), expected);
}

void TstLocalization::englishReturnsKeys()
{
    LanguageScope scope;
    Loc::setCurrent(AppLanguage::en);
    for (const QString &key : textKeys())
        QCOMPARE(L(key), key);
    // The other way to English: the system choice with a preferred language that has no
    // translations.
    Loc::setCurrent(AppLanguage::system);
    setPreferredLanguagesOverride(QStringList{"ja-JP"});
    QCOMPARE(L(QStringLiteral("Cancel")), QStringLiteral("Cancel"));
}

void TstLocalization::fillPlaceholders_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("expected");
    QTest::newRow("in order") << "Version %@ (build %@) is available." << QStringList{"2.1", "57"}
                              << "Version 2.1 (build 57) is available.";
    QTest::newRow("missing argument stays") << "%@ and %@" << QStringList{"a"} << "a and %@";
    QTest::newRow("extra arguments ignored") << "Move to %@" << QStringList{"x", "y"} << "Move to x";
    // The scan goes on behind the inserted text. If it started over, "b" would land in the %@ that
    // came from the first argument and the result would be "b / %@".
    QTest::newRow("inserted text not rescanned") << "%@ / %@" << QStringList{"%@", "b"} << "%@ / b";
    QTest::newRow("percent one untouched") << "%1 %@" << QStringList{"z"} << "%1 z";
    QTest::newRow("no placeholders") << "plain" << QStringList{"a"} << "plain";
    QTest::newRow("empty") << "" << QStringList{} << "";
}

void TstLocalization::fillPlaceholders()
{
    QFETCH(QString, text);
    QFETCH(QStringList, args);
    QFETCH(QString, expected);
    // The leading :: is needed because this member function has the same name and hides the free
    // function.
    QCOMPARE(::fillPlaceholders(text, args), expected);
}

void TstLocalization::systemNotes_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("note");
    QTest::addColumn<QString>("expected");
    QTest::newRow("de name reset") << "de" << "Mia reset the context" << "Mia hat den Kontext zurückgesetzt";
    QTest::newRow("de kept messages tries entry 1 first")
        << "de" << "Ann reset the context (kept the recent messages)"
        << "Ann hat den Kontext zurückgesetzt (letzte Nachrichten behalten)";
    QTest::newRow("fr kept messages") << "fr" << "Zoé reset the context (kept the recent messages)"
                                      << "Zoé a réinitialisé le contexte (messages récents conservés)";
    QTest::newRow("es name reset") << "es" << "Luis Gómez reset the context" << "Luis Gómez restableció el contexto";
    QTest::newRow("de fixed note from the table") << "de" << "Reset the context" << "Kontext zurückgesetzt";
    QTest::newRow("es on hold")
        << "es"
        << "New version on hold: you sent 2 message(s) in the meantime — I'll answer those first, then get it ready."
        << "Nueva versión en pausa: me enviaste 2 mensaje(s) mientras tanto — respondo primero y luego la preparo.";
    QTest::newRow("fr waiting")
        << "fr" << "New version waiting: I'll answer your 3 message(s) first — it starts on its own right after."
        << "Nouvelle version en attente : je réponds d'abord à tes 3 message(s), elle se lancera toute seule ensuite.";
    // The Arabic-Indic digit three must be recognised as a number and carried over as it was
    // written, not converted to 3.
    QTest::newRow("de other decimal digits") << "de"
        << "New version waiting: I'll answer your ٣ message(s) first — it starts on its own right after."
        << "Neue Version wartet: Ich beantworte zuerst deine ٣ Nachricht(en) — danach startet sie von selbst.";
    // The pattern's end anchor also matches before one final line break, and the translation comes
    // out without it.
    QTest::newRow("one final line feed still matches") << "de" << "Ann reset the context\n"
                                                       << "Ann hat den Kontext zurückgesetzt";
    QTest::newRow("final CRLF still matches") << "de" << "Ann reset the context\r\n"
                                              << "Ann hat den Kontext zurückgesetzt";
    // Only one line break is tolerated at the end. With two the pattern does not match, and the
    // note is returned as it came, line feeds included.
    QTest::newRow("two final line feeds do not") << "de" << "Ann reset the context\n\n" << "Ann reset the context\n\n";
    // The part that captures the name does not cross a line break, so this note counts as unknown.
    QTest::newRow("line break in the name") << "de" << "Ann\nBo reset the context" << "Ann\nBo reset the context";
    QTest::newRow("line separator in the name") << "fr" << "Ann\u2028Bo reset the context"
                                                << "Ann\u2028Bo reset the context";
    QTest::newRow("typographic apostrophe")
        << "de" << "New version waiting: I’ll answer your 3 message(s) first — it starts on its own right after."
        << "New version waiting: I’ll answer your 3 message(s) first — it starts on its own right after.";
    // The name goes into the translation as plain text. Treated as a replacement template, $1 and
    // $0 would be expanded to captured text.
    QTest::newRow("name with $1 is literal") << "fr" << "$1 $0 reset the context" << "$1 $0 a réinitialisé le contexte";
    QTest::newRow("case differs") << "de" << "Mia Reset The Context" << "Mia Reset The Context";
    QTest::newRow("unknown note") << "es" << "Something else happened" << "Something else happened";
    QTest::newRow("english unchanged") << "en" << "Mia reset the context" << "Mia reset the context";
    QTest::newRow("english fixed note unchanged") << "en" << "Reset the context" << "Reset the context";
}

void TstLocalization::systemNotes()
{
    QFETCH(QString, language);
    QFETCH(QString, note);
    QFETCH(QString, expected);
    LanguageScope scope;
    Loc::setCurrent(*AppLanguage::fromRawValue(language));
    QCOMPARE(LSys(note), expected);
}

// The patterns follow ICU rules, while QRegularExpression uses PCRE. These rows pin the points
// where a rewrite can go wrong: what the dot and the anchors match, escapes, character classes and
// digits.
void TstLocalization::patternRewriteMatchesLikeIcu_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("matches");
    QTest::newRow("dot stops at CR") << "^a.b$" << "a\rb" << false;
    QTest::newRow("dot stops at NEL") << "^a.b$" << "a\u0085b" << false;
    QTest::newRow("dot takes tab") << "^a.b$" << "a\tb" << true;
    QTest::newRow("caret only at start") << "^b" << "a\nb" << false;
    QTest::newRow("dollar before final LF") << "a$" << "a\n" << true;
    QTest::newRow("dollar not before inner LF") << "a$" << "a\nb" << false;
    // The rewrite has to step over escaped characters; if it replaced this dot as well, the
    // pattern would no longer mean a literal dot.
    QTest::newRow("escaped dot literal") << "^a\\.b$" << "axb" << false;
    QTest::newRow("escaped dollar literal") << "^a\\$$" << "a$" << true;
    // Inside a class the dot, the dollar and a caret that is not first are ordinary characters, so
    // the rewrite must leave them alone.
    QTest::newRow("class kept") << "^[.^$]+$" << ".^$" << true;
    // ICU's \\d takes the decimal digits of all scripts, here Devanagari; PCRE's takes only 0 to 9
    // unless Unicode properties are switched on.
    QTest::newRow("digit any script") << "^\\d+$" << "१२" << true;
}

void TstLocalization::patternRewriteMatchesLikeIcu()
{
    QFETCH(QString, pattern);
    QFETCH(QString, text);
    QFETCH(bool, matches);
    const QRegularExpression re(icuPatternToPcre(pattern));
    // Checked first because an invalid expression never matches, which would let the rows that
    // expect false pass for the wrong reason.
    QVERIFY2(re.isValid(), qPrintable(re.errorString()));
    QCOMPARE(re.match(text).hasMatch(), matches);
}

void TstLocalization::translationFilesMatchKeys_data()
{
    QTest::addColumn<QString>("code");
    QTest::newRow("de") << "de";
    QTest::newRow("fr") << "fr";
    QTest::newRow("es") << "es";
}

void TstLocalization::translationFilesMatchKeys()
{
    QFETCH(QString, code);
    QString error;
    const QList<TsEntry> entries =
        readTs(QStringLiteral(VELLORAN_SOURCE_DIR "/resources/translations/velloran_%1.ts").arg(code), &error);
    // Must come before the entries are used, since readTs can return a partial list along with an
    // error.
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const QStringList &keys = textKeys();
    // The lookup table's texts, with "The update could not be verified." and
    // "The update could not be downloaded." beside the update check's other
    // failures, and the account move's "The machine running this conversation
    // did not move it to %@".
    QCOMPARE(keys.size(), 148);
    // A set drops duplicates, so an equal size proves that no key is listed twice.
    QCOMPARE(QSet<QString>(keys.begin(), keys.end()).size(), 148);
    // Also guards the loop: a failed QCOMPARE returns here, so keys.at(i) stays in range below.
    QCOMPARE(entries.size(), keys.size());
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const TsEntry &e = entries.at(i);
        // Names the failing entry by language, index from 0 and source text. The source goes in
        // last, because a later arg call would also replace a numbered marker inside text that was
        // inserted before it.
        const QByteArray where = QStringLiteral("%1 #%2 %3").arg(code).arg(i).arg(e.source).toUtf8();
        // Compared by position: the file must list its messages in the same order as textKeys(),
        // not merely hold the same set.
        QVERIFY2(e.source == keys.at(i), where.constData());
        QVERIFY2(!e.unfinished, where.constData());
        QVERIFY2(!e.translation.trimmed().isEmpty(), where.constData());
        QVERIFY2(!e.translation.contains(QLatin1Char('\n')) && !e.translation.contains(QLatin1Char('\r')),
                 where.constData());
        // fillPlaceholders fills by position, so a placeholder missing from the translation would
        // drop an argument, and one too many would leave a bare %@ in the text.
        QVERIFY2(placeholders(e.translation) == placeholders(e.source), where.constData());
    }
}

void TstLocalization::everyKeyIsTranslatedInTheBuild()
{
    // The compiled resources hold every entry: no key falls back to English.
    for (const QString &code : {QStringLiteral("de"), QStringLiteral("fr"), QStringLiteral("es")}) {
        // Asks translationFor rather than L, because L hides a missing entry by returning the key
        // itself.
        for (const QString &key : textKeys())
            QVERIFY2(!translationFor(key, code).isEmpty(), qPrintable(code + QLatin1Char(' ') + key));
    }
    // A language without translations gives an empty string even for a key that exists.
    QCOMPARE(translationFor(QStringLiteral("Participants"), QStringLiteral("it")), QString());
}

// Runs on a QCoreApplication, so these tests need no display.
QTEST_GUILESS_MAIN(TstLocalization)
#include "tst_localization.moc"
