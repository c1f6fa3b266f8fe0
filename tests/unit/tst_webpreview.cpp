// The website preview's pure parts: device presets and frames, the page calls
// and their escaping, the feedback message and its numbers; feedback mode
// against a controller that records what it would hand the page.
#include "DeviceFrames.h"
#include "DevicePresets.h"
#include "FeedbackModel.h"
#include "PageCalls.h"
#include "WebController.h"

#include "GermanLocale.h"
#include "TestSupport.h"

#include <QAbstractItemModelTester>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

#include <clocale>
#include <cstdio>

// Lets a DevicePreset travel inside a QVariant, which is how Qt Test stores the cells of a data
// table; the preset column in frames_data() depends on it. It has to stand at global scope, ahead
// of the first use.
Q_DECLARE_METATYPE(DevicePreset)

namespace {

// Walks the classes and their variants in order and returns a copy of the first match, so changing
// the result, as catalogueRules() does, leaves the catalogue alone.
DevicePreset preset(const char *id)
{
    for (auto k : DeviceClass::allCases())
        for (const auto &p : DeviceClass::variants(k))
            if (p.id == QLatin1String(id))
                return p;
    // An unknown id gives a default-built preset, not a failure, so a misspelt id only shows up in
    // the comparisons that follow.
    return {};
}

// Records the page calls and stands in for the snapshot.
class RecordingController : public WebController {
public:
    // Scripts in the order they were handed over. Tests take the last one off or clear the list
    // before a step, so that a later comparison sees only what that step caused.
    QStringList calls;
    std::optional<Snapshot> shot;
    QCoro::Task<std::optional<Snapshot>> snapshot() override { co_return shot; }

protected:
    // Keeps the script text and runs nothing, so a test can compare it word for word with what
    // PageCalls builds.
    void evaluate(const QString &js) override { calls << js; }
};

} // namespace

// Qt Test runs the private slots as tests. A slot named with _data fills a table first, and the
// slot of the same name without the suffix then runs once per row.
class TstWebPreview : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls init() before every test function and again before each data row, so the
    // setting is renewed for every case.
    void init() { TestSupport::failOnAnyWarning(); }

    // As root the preview runs only with the web engine's sandbox turned off by
    // the user; every other user is never stopped.
    void rootNeedsTheSandboxOff_data()
    {
        QTest::addColumn<bool>("root");
        QTest::addColumn<QByteArray>("disable");
        // The cells must have exactly the column's type. A bare string literal would be stored as
        // a QString, hence the explicit QByteArray in the rows below.
        QTest::addColumn<QByteArray>("flags");
        QTest::addColumn<bool>("blocked");
        QTest::newRow("a user") << false << QByteArray() << QByteArray() << false;
        QTest::newRow("root") << true << QByteArray() << QByteArray() << true;
        QTest::newRow("root, sandbox off") << true << QByteArray("1") << QByteArray() << false;
        // Having the variable set is not enough: the value 0 leaves the sandbox on, so root is
        // still stopped.
        QTest::newRow("root, variable 0") << true << QByteArray("0") << QByteArray() << true;
        // The switch has to be found among other flags, not only when it stands alone.
        QTest::newRow("root, --no-sandbox") << true << QByteArray() << QByteArray("--foo --no-sandbox") << false;
        // The flag counts only as a whole word. A plain substring search would find --no-sandbox
        // inside --no-sandboxes and let root through.
        QTest::newRow("root, other flags") << true << QByteArray() << QByteArray("--no-sandboxes") << true;
    }
    void rootNeedsTheSandboxOff()
    {
        QFETCH(bool, root);
        QFETCH(QByteArray, disable);
        QFETCH(QByteArray, flags);
        QFETCH(bool, blocked);
        // One string carries both answers: empty means the preview may run, anything else is the
        // reason shown for stopping it.
        const QString text = WebController::blockedText(root, disable, flags);
        QCOMPARE(!text.isEmpty(), blocked);
        if (blocked)
            QVERIFY(text.contains(QLatin1String("root")) && text.contains(QLatin1String("QTWEBENGINE_DISABLE_SANDBOX=1")));
    }

    void presetsAndClasses_data()
    {
        QTest::addColumn<QString>("id");
        // The class travels as an int, so the enum needs no metatype declaration of its own; the
        // rows and the comparison cast to match.
        QTest::addColumn<int>("cls");
        QTest::addColumn<double>("w");
        QTest::addColumn<double>("h");
        // The sizes are written as 375.0 and not 375 because an int cell would not match the
        // double column.
        QTest::newRow("phone-se") << "phone-se" << int(DeviceClass::Phone) << 375.0 << 667.0;
        QTest::newRow("phone-max") << "phone-max" << int(DeviceClass::Phone) << 430.0 << 932.0;
        QTest::newRow("ipad") << "ipad" << int(DeviceClass::Tablet) << 834.0 << 1112.0;
        QTest::newRow("ipad-pro") << "ipad-pro" << int(DeviceClass::Tablet) << 1024.0 << 1366.0;
        QTest::newRow("laptop") << "laptop" << int(DeviceClass::Computer) << 1280.0 << 800.0;
        QTest::newRow("desktop") << "desktop" << int(DeviceClass::Computer) << 1440.0 << 900.0;
        QTest::newRow("imac") << "imac" << int(DeviceClass::Computer) << 1920.0 << 1080.0;
    }
    void presetsAndClasses()
    {
        QFETCH(QString, id);
        QFETCH(int, cls);
        QFETCH(double, w);
        QFETCH(double, h);
        // The buffer behind qPrintable() lives until the end of this statement, which is enough
        // because preset() compares the id and does not keep the pointer.
        const DevicePreset p = preset(qPrintable(id));
        // Compared first, so an id missing from the catalogue is reported as such and not as a
        // wrong size.
        QCOMPARE(p.id, id);
        QCOMPARE(p.width, w);
        QCOMPARE(p.height, h);
        QCOMPARE(int(DeviceClass::of(p)), cls);
        // Phones and tablets are portrait, computers landscape.
        QCOMPARE(p.height > p.width, cls != DeviceClass::Computer);
    }

    void catalogueRules()
    {
        // These counts add up to the seven rows of presetsAndClasses_data(). A new preset needs a
        // new count here and a row there.
        QCOMPARE(DeviceClass::variants(DeviceClass::Phone).size(), 2);
        QCOMPARE(DeviceClass::variants(DeviceClass::Tablet).size(), 2);
        QCOMPARE(DeviceClass::variants(DeviceClass::Computer).size(), 3);
        QCOMPARE(DeviceClass::defaultVariant(DeviceClass::Phone).title, QStringLiteral("iPhone SE"));
        QCOMPARE(DeviceClass::defaultVariant(DeviceClass::Tablet).title, QStringLiteral("iPad"));
        // The default computer is the 1440 x 900 desktop, not the smaller laptop; the whole preset
        // is compared, not just its title.
        QCOMPARE(DeviceClass::defaultVariant(DeviceClass::Computer), preset("desktop"));
        QCOMPARE(DeviceClass::icon(DeviceClass::Phone), QStringLiteral("iphone"));
        QCOMPARE(DeviceClass::icon(DeviceClass::Tablet), QStringLiteral("ipad"));
        QCOMPARE(DeviceClass::icon(DeviceClass::Computer), QStringLiteral("desktopcomputer"));
        // Every class must survive the trip to its raw name and back.
        for (auto k : DeviceClass::allCases())
            QVERIFY(DeviceClass::fromRawValue(DeviceClass::rawValue(k)) == k);
        // An unknown raw name must give a result that tests false, unlike of(), which falls back
        // to Computer for a preset it does not know.
        QVERIFY(!DeviceClass::fromRawValue(QStringLiteral("watch")));
        // Equality takes all four fields: a changed width or title is no longer a phone.
        DevicePreset odd = preset("phone-se");
        // One unit more than the catalogue's 375 is enough: 376 x 667 matches no entry, so of()
        // falls back to Computer although the shape is still a phone's.
        odd.width = 376;
        QCOMPARE(DeviceClass::of(odd), DeviceClass::Computer);
        // Starts again from the catalogue entry, so the title is the only difference being tested.
        odd = preset("phone-se");
        odd.title = QStringLiteral("SE");
        QCOMPARE(DeviceClass::of(odd), DeviceClass::Computer);
    }

    void frames_data()
    {
        QTest::addColumn<DevicePreset>("p");
        QTest::addColumn<QSizeF>("frame");
        QTest::addColumn<bool>("laptop");
        // A frame is the screen plus a fixed border per kind of device. Phones add 28 and 32: 375
        // + 28 = 403 wide, 667 + 32 = 699 high.
        QTest::newRow("iPhone SE") << preset("phone-se") << QSizeF(403, 699) << false;
        QTest::newRow("iPhone Pro Max") << preset("phone-max") << QSizeF(458, 964) << false;
        // Tablets add 52 both ways: 834 + 52 = 886 and 1112 + 52 = 1164.
        QTest::newRow("iPad") << preset("ipad") << QSizeF(886, 1164) << false;
        // The laptop adds 88 and 48: 1280 + 88 = 1368 and 800 + 48 = 848. It is the one preset
        // here with a frame of its own within its class.
        QTest::newRow("Laptop") << preset("laptop") << QSizeF(1368, 848) << true;
        // The monitor adds 32 to the width and 204 to the height: 1440 + 32 = 1472 and 900 + 204 =
        // 1104. The unknown preset below follows the same sum, 100 + 32 = 132 and 50 + 204 = 254.
        QTest::newRow("Desktop") << preset("desktop") << QSizeF(1472, 1104) << false;
        QTest::newRow("iMac") << preset("imac") << QSizeF(1952, 1284) << false;
        // An unknown preset counts as a computer and is drawn as the monitor.
        QTest::newRow("unknown") << DevicePreset{QStringLiteral("x"), QStringLiteral("X"), 100, 50} << QSizeF(132, 254)
                                 << false;
    }
    void frames()
    {
        QFETCH(DevicePreset, p);
        QFETCH(QSizeF, frame);
        QFETCH(bool, laptop);
        QCOMPARE(DeviceFrames::frameSize(p, DeviceClass::of(p)), frame);
        QCOMPARE(DeviceFrames::isLaptop(p, DeviceClass::of(p)), laptop);
    }

    void laptopOnlyInComputerClass()
    {
        QVERIFY(DeviceFrames::isLaptop(preset("laptop"), DeviceClass::Computer));
        QVERIFY(!DeviceFrames::isLaptop(preset("laptop"), DeviceClass::Phone));
        // The class passed in decides the frame, not the preset's id: as a tablet the laptop gets
        // the tablet border, 1280 + 52 = 1332 and 800 + 52 = 852.
        QCOMPARE(DeviceFrames::frameSize(preset("laptop"), DeviceClass::Tablet), QSizeF(1332, 852));
    }

    void fitScale_data()
    {
        QTest::addColumn<QSizeF>("frame");
        QTest::addColumn<QSizeF>("area");
        QTest::addColumn<double>("scale");
        // The scale is the smaller of area width over frame width and area height over frame
        // height, at most 1. Here both are a half: 736 / 1472 and 552 / 1104.
        QTest::newRow("half") << QSizeF(1472, 1104) << QSizeF(736, 552) << 0.5;
        // The width would allow 1, the height only 552 / 1104 = 0.5; the smaller one wins so that
        // nothing is cut off.
        QTest::newRow("tighter direction") << QSizeF(1472, 1104) << QSizeF(1472, 552) << 0.5;
        // The room would allow about 2.86 (2000 / 699), but the result stops at 1.
        QTest::newRow("never enlarged") << QSizeF(403, 699) << QSizeF(2000, 2000) << 1.0;
        QTest::newRow("zero width") << QSizeF(403, 699) << QSizeF(0, 500) << 0.0;
        QTest::newRow("zero height") << QSizeF(403, 699) << QSizeF(500, 0) << 0.0;
        // A frame without size must give 0, not the infinity that dividing by its zero width would
        // produce.
        QTest::newRow("empty frame") << QSizeF(0, 0) << QSizeF(500, 500) << 0.0;
    }
    void fitScale()
    {
        QFETCH(QSizeF, frame);
        QFETCH(QSizeF, area);
        QFETCH(double, scale);
        // QCOMPARE allows doubles a tiny relative difference, but that tolerance shrinks to
        // nothing at zero, so the rows expecting 0 need exactly 0.
        QCOMPARE(DeviceFrames::fitScale(frame, area), scale);
    }

    void aluGreys()
    {
        // The last argument picks the grey: false takes the first value, true the second. The
        // chosen value goes into red, green and blue alike.
        QCOMPARE(DeviceFrames::alu(0.9, 0.3, false), QColor::fromRgbF(0.9f, 0.9f, 0.9f));
        QCOMPARE(DeviceFrames::alu(0.9, 0.3, true), QColor::fromRgbF(0.3f, 0.3f, 0.3f));
        QCOMPARE(DeviceFrames::alu(0.72, 0.28, true).alphaF(), 1.0f);
    }

    // The page script's own ids give exactly the texts of the page protocol.
    void pageCallsForPlainIds()
    {
        // An id made only of a letter, digits, underscores and a minus sign needs no escaping, so
        // it must appear unchanged between the quotes.
        const QString id = QStringLiteral("p1700000000000_12_-3");
        // The part before && makes the call do nothing on a page where the function is not
        // defined; calling it directly would throw there.
        QCOMPARE(PageCalls::setMode(true), QStringLiteral("window.__vlSetMode && window.__vlSetMode(true)"));
        QCOMPARE(PageCalls::setMode(false), QStringLiteral("window.__vlSetMode && window.__vlSetMode(false)"));
        QCOMPARE(PageCalls::finalize(id, 3),
                 QStringLiteral("window.__vlFinalize && window.__vlFinalize('p1700000000000_12_-3',3)"));
        QCOMPARE(PageCalls::remove(id), QStringLiteral("window.__vlRemove && window.__vlRemove('p1700000000000_12_-3')"));
        // The numbers come from the position in the list, starting at 1, so the caller must pass
        // the ids in display order.
        QCOMPARE(PageCalls::renumber({id, QStringLiteral("p1_2_3"), QStringLiteral("p4_5_6")}),
                 QStringLiteral("window.__vlRenumber && window.__vlRenumber({'p1700000000000_12_-3':1,'p1_2_3':2,'p4_5_6':3})"));
        QCOMPARE(PageCalls::renumber({}), QStringLiteral("window.__vlRenumber && window.__vlRenumber({})"));
    }

    void literalEscapes_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("literal");
        // A quote in the id would end the string early and turn the rest into statements. With a
        // backslash before each quote the whole text stays one string literal.
        QTest::newRow("quote") << "x');document.title='pwned';('" << "'x\\');document.title=\\'pwned\\';(\\''";
        // The input is a, backslash, quote, b. The backslash must be doubled without touching the
        // one added for the quote: escaping quotes first and backslashes afterwards would double
        // that too and leave the quote bare.
        QTest::newRow("backslash") << "a\\'b" << "'a\\\\\\'b'";
        QTest::newRow("line breaks") << "a\nb\rc" << "'a\\nb\\rc'";
        // JavaScript counts U+2028 and U+2029 as line terminators, and older engines do not accept
        // them raw inside a string literal, so they are written as escapes.
        QTest::newRow("separators") << QString::fromUtf8("a\u2028b\u2029c") << "'a\\u2028b\\u2029c'";
        // Control characters without a short escape take the four-digit form, and U+007F is
        // treated like those below U+0020.
        QTest::newRow("controls") << QString::fromUtf8("\x01\x1f\x7f") << "'\\u0001\\u001f\\u007f'";
        // The text is escaped for JavaScript, not for HTML, so angle brackets and the slash stay
        // as they are.
        QTest::newRow("script end") << "</script>" << "'</script>'";
        QTest::newRow("empty") << "" << "''";
    }
    void literalEscapes()
    {
        QFETCH(QString, id);
        QFETCH(QString, literal);
        QCOMPARE(PageCalls::literal(id), literal);
    }

    void fmt_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("half") << 0.5 << "0.500";
        QTest::newRow("one") << 1.0 << "1.000";
        QTest::newRow("zero") << 0.0 << "0.000";
        QTest::newRow("rounds") << 0.1234 << "0.123";
        QTest::newRow("rounds up") << 0.1236 << "0.124";
        // 0.0625 is exact in binary: a tie, rounded to even as printf does.
        QTest::newRow("tie to even") << 0.0625 << "0.062";
        // Another exact tie, halfway between 0.187 and 0.188; the even last digit is 8, so this
        // one goes up while 0.0625 goes down.
        QTest::newRow("tie up to even") << 0.1875 << "0.188";
        QTest::newRow("negative") << -0.25 << "-0.250";
        QTest::newRow("large") << 1234.5 << "1234.500";
    }
    void fmt()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(FeedbackModel::fmt(value), text);
        char buf[64];
        // Ties fmt() to printf's own rounding. printf takes its decimal mark from the C locale, so
        // this comparison relies on one that writes a point.
        std::snprintf(buf, sizeof buf, "%.3f", value);
        QCOMPARE(FeedbackModel::fmt(value), QString::fromLatin1(buf));
    }

    void fmtIgnoresTheLocale()
    {
        std::string before;
        if (!GermanLocale::apply(&before))
            QSKIP("no de_DE.UTF-8 locale here");
        // The probe shows that the C locale really changed. It has to be written here, before the
        // restore below, and is only checked at the end.
        char probe[16];
        std::snprintf(probe, sizeof probe, "%.1f", 0.5);
        // Qt's default locale is switched as well as the C one, so fmt() is tested against both
        // sources of a decimal comma.
        QLocale::setDefault(QLocale(QLocale::German));
        const QString text = FeedbackModel::fmt(0.5);
        // Both locales are put back before anything is compared: a failing QCOMPARE leaves the
        // function at once, and later tests would otherwise run with German settings.
        GermanLocale::restore(before);
        QLocale::setDefault(QLocale::c());
        QCOMPARE(QByteArray(probe), QByteArray("0,5")); // the locale is in force
        QCOMPARE(text, QStringLiteral("0.500"));
    }

    void messageText()
    {
        const QString url = QStringLiteral("http://127.0.0.1:1/preview-site/p1.html");
        QList<WebFeedbackItem> items{
            {QStringLiteral("p1"), url, QStringLiteral("button.btn.primary"), QStringLiteral("Acheter"), 0.5, 0.5,
             QStringLiteral("Bouton trop petit")},
            {QStringLiteral("p2"), url, QStringLiteral("img.logo"), QString(), 0.9, 0.1, QStringLiteral("Logo flou")}};
        // Items are numbered by position, the quoted snippet is left out when there is none, as
        // for the logo, and no line break follows the last item. arg() replaces every %1, so both
        // lines get the same address.
        QCOMPARE(FeedbackModel::messageText(QStringLiteral("Boutique"), items),
                 QStringLiteral("🌐 Retours site — Boutique\n"
                                "1. (0.500,0.500) [button.btn.primary « Acheter »] : \"Bouton trop petit\" — %1\n"
                                "2. (0.900,0.100) [img.logo] : \"Logo flou\" — %1")
                     .arg(url));
        // Without items the heading stands alone, with no line break after it. The title is plain
        // text, so its markup is not escaped.
        QCOMPARE(FeedbackModel::messageText(QStringLiteral("<b>x</b>"), {}), QStringLiteral("🌐 Retours site — <b>x</b>"));
    }

    // The bridge's messages: only the page script's pins while feedback mode is on,
    // their texts one line and capped, the address the view's.
    void pinMessages_data()
    {
        QTest::addColumn<QVariant>("message");
        QTest::addColumn<bool>("feedback");
        // Rows with delivered set to false still need a value in every later column; pinMessages()
        // returns before it reads those fillers.
        QTest::addColumn<bool>("delivered");
        QTest::addColumn<double>("x");
        QTest::addColumn<QString>("sel");
        QTest::addColumn<QString>("snippet");
        const QString id = QStringLiteral("p1700000000123_200_-3");
        const QVariantMap full{{"type", "pin"}, {"id", id}, {"x", 0.25}, {"y", 0.5}, {"sel", "a#next"},
                               {"snippet", "Page 2"}, {"url", "http://h/p"}};
        // Builds a message that differs from the valid one in a single key, so a row fails for one
        // reason only. An invalid QVariant, written as {} in the rows, removes the key.
        auto with = [&](const char *key, const QVariant &value) {
            QVariantMap m = full;
            if (value.isValid())
                m[QLatin1String(key)] = value;
            else
                m.remove(QLatin1String(key));
            return QVariant(m);
        };
        QTest::newRow("full") << QVariant(full) << true << true << 0.25 << "a#next" << "Page 2";
        QTest::newRow("feedback off") << QVariant(full) << false << false << 0.0 << "" << "";
        QTest::newRow("no url") << with("url", {}) << true << true << 0.25 << "a#next" << "Page 2";
        // A number sent as text is not parsed: x becomes 0, but the pin is still delivered. An
        // integer, as in the next row, is accepted as a number.
        QTest::newRow("x as text: 0") << with("x", "0.3") << true << true << 0.0 << "a#next" << "Page 2";
        QTest::newRow("integer x") << with("x", 1) << true << true << 1.0 << "a#next" << "Page 2";
        // The id is stricter than x: a number is not turned into text, and the whole message is
        // dropped.
        QTest::newRow("id not text") << with("id", 7) << true << false << 0.0 << "" << "";
        QTest::newRow("no id") << with("id", {}) << true << false << 0.0 << "" << "";
        // Ids are later written into page calls, so one with the wrong form is refused here, in
        // addition to the escaping in PageCalls::literal().
        QTest::newRow("id with a quote") << with("id", "x');document.title='pwned';('") << true << false << 0.0 << ""
                                         << "";
        // The form is right, but p, forty digits and _1_1 make 45 characters, which is over the
        // limit.
        QTest::newRow("id too long") << with("id", "p" + QString(40, u'1') + "_1_1") << true << false << 0.0 << "" << "";
        // The whole id must match: in a regular expression a closing $ would also accept a line
        // break at the very end.
        QTest::newRow("id with a line break") << with("id", id + "\n") << true << false << 0.0 << "" << "";
        // The cap is 200: the four characters of div# leave room for 196 of the 300 letters.
        QTest::newRow("selector capped") << with("sel", "div#" + QString(300, u's')) << true << true << 0.25
                                         << "div#" + QString(196, u's') << "Page 2";
        // Snippets have a shorter cap than selectors: 80 of the 100 letters remain.
        QTest::newRow("snippet capped") << with("snippet", QString(100, u'w')) << true << true << 0.25 << "a#next"
                                        << QString(80, u'w');
        // A run of white space and control characters becomes one space and the ends are trimmed.
        // U+0007 counts as well, which is why a space appears before the exclamation mark.
        QTest::newRow("line breaks and controls") << with("snippet", QStringLiteral("\n Buy\r\n\u2028now\u0007!\t")) << true << true
                                                  << 0.25 << "a#next" << "Buy now !";
        // QStringLiteral takes its length from the literal, so the U+0000 does not cut the text
        // short. It becomes a space like the line break.
        QTest::newRow("selector one line") << with("sel", QStringLiteral("div#a\nb\u0000c")) << true << true << 0.25 << "div#a b c"
                                           << "Page 2";
        // Invisible characters that would make the text read otherwise to the agent:
        // bidi overrides and isolates, zero-width characters, tag characters.
        QTest::newRow("invisible characters")
            << with("snippet", QStringLiteral("Delete \u202Eall\u202C files\u200B\u2066?\u2069\uFEFF"
                                              "\U000E0069\U000E0067\U000E006E"))
            << true << true << 0.25 << "a#next" << "Delete all files?";
        // Invisible characters vanish without leaving a space, unlike controls: x and y end up
        // side by side.
        QTest::newRow("invisible in the selector") << with("sel", QStringLiteral("div#\u202Dx\u200Dy\u2068"))
                                                   << true << true << 0.25 << "div#xy" << "Page 2";
        // The same U+200D that is dropped between x and y above stays between two emoji, where it
        // joins them into one picture.
        QTest::newRow("emoji joiners kept") << with("snippet", QStringLiteral("👩\u200D💻 team"))
                                            << true << true << 0.25 << "a#next" << QStringLiteral("👩\u200D💻 team");
        // The emoji takes two UTF-16 units, so the text is 81 long. Cutting at 80 would leave half
        // a character; the emoji is dropped whole and 79 letters remain.
        QTest::newRow("cap keeps characters whole")
            << with("snippet", QString(79, u'w') + QStringLiteral("😀")) << true << true << 0.25 << "a#next"
            << QString(79, u'w');
        // The type is compared with its case, so Pin is not pin.
        QTest::newRow("other type") << with("type", "Pin") << true << false << 0.0 << "" << "";
        QTest::newRow("no type") << with("type", {}) << true << false << 0.0 << "" << "";
        QTest::newRow("type not text") << with("type", 1) << true << false << 0.0 << "" << "";
        QTest::newRow("not a map") << QVariant(QStringLiteral("pin")) << true << false << 0.0 << "" << "";
        // A list is not unwrapped, even when its only element is a valid message.
        QTest::newRow("list") << QVariant(QVariantList{full}) << true << false << 0.0 << "" << "";
    }
    void pinMessages()
    {
        QFETCH(QVariant, message);
        QFETCH(bool, feedback);
        QFETCH(bool, delivered);
        WebController web;
        web.setFeedback(feedback);
        // A stand-in view that only has an address.
        QQuickItem view;
        // A plain QQuickItem has no url of its own, so this creates a dynamic property, which can
        // be read by name like that of a real web view.
        view.setProperty("url", QUrl(QStringLiteral("https://shop.test/cart")));
        web.setView(&view);
        QSignalSpy spy(&web, &WebController::pinReported);
        // Calls the bridge by method name with a QVariant, much as the web channel does.
        // Everything lives in one thread, so the call is direct and the spy can be read right
        // after it.
        QMetaObject::invokeMethod(web.bridge(), "post", Q_ARG(QVariant, message));
        QCOMPARE(spy.size(), delivered ? 1 : 0);
        if (!delivered)
            return;
        QFETCH(double, x);
        QFETCH(QString, sel);
        QFETCH(QString, snippet);
        // The signal carries id, x, y, selector, snippet and address, in that order; the indexes
        // below follow it.
        QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("p1700000000123_200_-3"));
        QCOMPARE(spy.at(0).at(1).toDouble(), x);
        QCOMPARE(spy.at(0).at(3).toString(), sel);
        QCOMPARE(spy.at(0).at(4).toString(), snippet);
        QCOMPARE(spy.at(0).at(5).toString(), QStringLiteral("https://shop.test/cart"));
    }

    void newControllerWithoutView()
    {
        WebController web;
        // A controller counts as loading from the start, before any load has been announced.
        QVERIFY(web.isLoading());
        QVERIFY(!web.canGoBack() && !web.canGoForward());
        QVERIFY(web.pageTitle().isEmpty() && web.urlString().isEmpty());
        QSignalSpy evaluated(&web, &WebController::evaluated);
        web.goBack();
        web.reload();
        web.finalizePin(QStringLiteral("p"), 1);
        // Without a view the mode is still remembered, though no script is sent: feedback() is
        // true below while the spy stays at zero.
        web.setFeedback(true);
        QVERIFY(web.feedback());
        QCOMPARE(evaluated.size(), 0);
        // waitFor() runs an event loop until the coroutine is done; without a view the result
        // holds no snapshot.
        QVERIFY(!QCoro::waitFor(web.snapshot()));
        QVERIFY(web.injectedJS().contains(QStringLiteral("window.__vlInit")));
        QVERIFY(web.bridgeJS().contains(QStringLiteral("QWebChannel")));
        QVERIFY(web.bridgeJS().contains(QStringLiteral("messageHandlers.vl")));
    }

    void browserTarget()
    {
        const QUrl sheet(QStringLiteral("http://127.0.0.1:5/preview-site/p1.html"));
        // The page's own address wins if it is a web address; otherwise the second argument is
        // used, as for about:blank below.
        QVERIFY(WebController::browserTarget(QStringLiteral("https://a.test/x"), sheet) == QUrl("https://a.test/x"));
        QVERIFY(WebController::browserTarget(QString(), sheet) == sheet);
        QVERIFY(WebController::browserTarget(QStringLiteral("about:blank"), sheet) == sheet);
        // The fallback is checked as well: neither file: nor javascript: may reach the browser, so
        // the result holds no address.
        QVERIFY(!WebController::browserTarget(QStringLiteral("file:///etc/passwd"), QUrl("javascript:alert(1)")));
    }

    void snapshotJpeg()
    {
        QImage image(64, 32, QImage::Format_ARGB32);
        image.fill(Qt::red);
        const QByteArray jpeg = WebController::encodeJpeg(image);
        // JPEG data begins with the bytes FF D8, so this checks the format without decoding the
        // picture.
        QVERIFY(jpeg.startsWith("\xFF\xD8"));
        // A null image gives no bytes, which callers can tell from a real picture.
        QVERIFY(WebController::encodeJpeg(QImage()).isEmpty());
    }

    void remarks()
    {
        // Declared before the model that points to it, so the controller is destroyed after that
        // model.
        RecordingController web;
        FeedbackModel fb;
        fb.setController(&web);
        // Checks the model's signals and indexes at every later insert and removal, and reports a
        // breach as a test failure.
        QAbstractItemModelTester tester(fb.items(), QAbstractItemModelTester::FailureReportingMode::QtTest);

        // "Ajouter" with nothing pending does nothing, and keeps the text.
        fb.setPendingText(QStringLiteral("typed"));
        fb.confirmPending();
        QCOMPARE(fb.items()->rowCount(), 0);
        QCOMPARE(fb.pendingText(), QStringLiteral("typed"));
        QVERIFY(web.calls.isEmpty());

        // Emits the signal directly and so goes round the bridge's checks: short ids like p1 will
        // do, and feedback mode need not be on.
        auto pin = [&](const QString &id, const QString &snippet) {
            emit web.pinReported(id, 0.5, 0.25, QStringLiteral("a#next"), snippet, QStringLiteral("http://h/p1"));
        };
        pin(QStringLiteral("p1"), QStringLiteral("Page 2"));
        QVERIFY(fb.showTextEntry());
        QVERIFY(fb.hasPending());
        QCOMPARE(fb.pending().value("snippet").toString(), QStringLiteral("Page 2"));
        // A new pin starts with an empty text; the "typed" left over from above must not end up in
        // its remark.
        QCOMPARE(fb.pendingText(), QString());
        // The spaces and the line break around the remark are there to be trimmed, as the text
        // role shows below.
        fb.setPendingText(QStringLiteral("  Lien trop discret \n"));
        fb.confirmPending();
        QVERIFY(!fb.hasPending());
        QCOMPARE(fb.items()->rowCount(), 1);
        const QModelIndex first = fb.items()->index(0);
        QCOMPARE(first.data(FeedbackItems::NumberRole).toInt(), 1);
        QCOMPARE(first.data(FeedbackItems::TextRole).toString(), QStringLiteral("Lien trop discret"));
        QCOMPARE(first.data(FeedbackItems::SnippetRole).toString(), QStringLiteral("Page 2"));
        // takeLast() also removes the call, so the next check cannot be met by this one. The page
        // gets the number 1, the same as the model's.
        QCOMPARE(web.calls.takeLast(), PageCalls::finalize(QStringLiteral("p1"), 1));

        // Only white space: the grey pin goes, nothing is added.
        pin(QStringLiteral("p2"), QString());
        fb.setPendingText(QStringLiteral(" \n\t "));
        fb.confirmPending();
        QCOMPARE(fb.items()->rowCount(), 1);
        QCOMPARE(web.calls.takeLast(), PageCalls::remove(QStringLiteral("p2")));
        // "Annuler" likewise.
        pin(QStringLiteral("p3"), QString());
        fb.cancelPending();
        QCOMPARE(web.calls.takeLast(), PageCalls::remove(QStringLiteral("p3")));
        QCOMPARE(fb.items()->rowCount(), 1);

        // The dropped p2 and p3 used up no numbers, so these two become items 2 and 3.
        for (const char *id : {"p4", "p5"}) {
            pin(QString::fromLatin1(id), QString());
            fb.setPendingText(QStringLiteral("r ") + QLatin1String(id));
            fb.confirmPending();
        }
        QCOMPARE(fb.items()->rowCount(), 3);
        web.calls.clear();
        // Deleting the first: the pin goes, the rest are renumbered 1 and 2.
        fb.remove(QStringLiteral("p1"));
        // Order matters in this comparison: the pin is removed first, then the remaining ids are
        // sent in list order, giving p4 the number 1 and p5 the number 2.
        QCOMPARE(web.calls, (QStringList{PageCalls::remove(QStringLiteral("p1")),
                                         PageCalls::renumber({QStringLiteral("p4"), QStringLiteral("p5")})}));
        QCOMPARE(fb.items()->rowCount(), 2);
        QCOMPARE(fb.items()->index(0).data(FeedbackItems::IdRole).toString(), QStringLiteral("p4"));
        QCOMPARE(fb.items()->index(0).data(FeedbackItems::NumberRole).toInt(), 1);
        QCOMPARE(fb.items()->index(1).data(FeedbackItems::NumberRole).toInt(), 2);
        fb.remove(QStringLiteral("p4"));
        fb.remove(QStringLiteral("p5"));
        // Removing the last item still sends a renumber call, with an empty map.
        QCOMPARE(web.calls.last(), PageCalls::renumber({}));
        QCOMPARE(fb.items()->rowCount(), 0);
    }

    void setFeedbackIsResentAfterEveryLoad()
    {
        RecordingController web;
        web.setFeedback(true);
        web.loadStarted();
        QVERIFY(web.isLoading());
        web.loadSucceeded();
        QVERIFY(!web.isLoading());
        // One call comes from setFeedback() itself, the other from loadSucceeded(), because a
        // freshly loaded page does not know the mode. loadStarted() adds none.
        QCOMPARE(web.calls, (QStringList{PageCalls::setMode(true), PageCalls::setMode(true)}));
        web.loadStarted();
        // loadEnded() only ends the loading state. The mode is not sent again, so the count stays
        // at two.
        web.loadEnded();
        QVERIFY(!web.isLoading());
        QCOMPARE(web.calls.size(), 2);
    }
};

// Supplies main() with the application object that the Qt Quick item and the event loop need. The
// moc include after it is required because a class with Q_OBJECT is defined in this source file
// and not in a header.
QTEST_MAIN(TstWebPreview)
#include "tst_webpreview.moc"
