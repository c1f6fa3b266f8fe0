// The self-updater's rules: build numbers, the update rule, the signed
// manifest, the archive listing rule, the swap script's text and where it goes.
#include "MacUpdater.h"
#include "UpdateArchive.h"
#include "UpdateSignature.h"
#include "UpdateTestKit.h"

#include "platform/LinuxUpdatePlatform.h"
#include "util/BuildInfo.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using namespace MacUpdater;

namespace {

// Checks the updater from reading a build number to writing and starting the swap script, mostly
// as tables: a _data slot lists rows and the slot of the same name runs once for each of them.
// Manifests are signed by signedManifest, altered afterwards where a row wants a mismatch, and
// decoded against the built-in public key. The script tests pass a Sandbox to setPlatform and put
// nullptr back before the Sandbox leaves scope, because the updater reaches it through shared
// state. Build values set for a test are shared too, and cleanup resets them after each row.
const QString kDigest = QStringLiteral("9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08");

// Signs the four values exactly as given, then stores the signature as base64 text beside them.
// Because the signature covers whatever digest is passed in, a caller can produce a correctly
// signed manifest with a malformed digest and so test the digest rule apart from the signature
// rule.
QJsonObject signedManifest(qint64 build, const QString &version, const QString &url, const QString &sha256 = kDigest)
{
    return {{"build", build},
            {"version", version},
            {"url", url},
            {"sha256", sha256},
            {"signature", QString::fromLatin1(UpdateTest::devSign(
                              UpdateSignature::signedText(build, version, url, sha256)).toBase64())}};
}

// The layout of the JSON does not matter to the signature, which is made over signedText and not
// over these bytes.
QByteArray bytes(const QJsonObject &o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }

// Permission bits of a file or folder, or -1 when stat fails, a value that no expected mode can
// equal. stat follows links, so for a link this is the mode of its target.
int mode(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    // The mask 07777 keeps the setuid, setgid and sticky bits as well, so comparing with 0700 also
    // shows that none of those is set.
    return int(st.st_mode & 07777);
}

} // namespace

class TstUpdate : public QObject {
    Q_OBJECT
private slots:
    // QTest calls this after each test and after each data row, also when a check failed and
    // returned early. Without it the build text set by one row would still be in force in the next
    // test.
    void cleanup() { BuildInfo::resetForTesting(); }

    void parseBuild_data()
    {
        // The column is optional so that a missing build text and a present but empty one are
        // separate rows; both are expected to give 0.
        QTest::addColumn<std::optional<QString>>("text");
        QTest::addColumn<qint64>("build");
        QTest::newRow("plain") << std::optional<QString>(QStringLiteral("118")) << qint64(118);
        QTest::newRow("plus") << std::optional<QString>(QStringLiteral("+7")) << qint64(7);
        // A sign is part of the accepted form, so a negative build parses to its value and is not
        // turned into 0.
        QTest::newRow("minus") << std::optional<QString>(QStringLiteral("-3")) << qint64(-3);
        // From here on 0 is the answer for text that is not wholly a number: the leading 1 of
        // "1.2.3" and the 12 of "12a" must not be taken as the build.
        QTest::newRow("dotted") << std::optional<QString>(QStringLiteral("1.2.3")) << qint64(0);
        // Many number parsers skip blanks around the digits. This row and the next require that
        // such text is refused instead.
        QTest::newRow("leading blank") << std::optional<QString>(QStringLiteral(" 118")) << qint64(0);
        QTest::newRow("trailing blank") << std::optional<QString>(QStringLiteral("118 ")) << qint64(0);
        QTest::newRow("letters") << std::optional<QString>(QStringLiteral("12a")) << qint64(0);
        QTest::newRow("sign only") << std::optional<QString>(QStringLiteral("-")) << qint64(0);
        QTest::newRow("empty") << std::optional<QString>(QString()) << qint64(0);
        QTest::newRow("none") << std::optional<QString>() << qint64(0);
        // Twenty digits do not fit in 64 bits. The result has to be 0, neither a wrapped number
        // nor one held at the largest value.
        QTest::newRow("overflow") << std::optional<QString>(QStringLiteral("99999999999999999999")) << qint64(0);
        // The next rows sit on the edges of qint64: 9223372036854775807 is the largest value and
        // parses, one more gives 0, and the smallest value parses although its magnitude is one
        // above the largest.
        QTest::newRow("max") << std::optional<QString>(QStringLiteral("9223372036854775807"))
                             << std::numeric_limits<qint64>::max();
        QTest::newRow("max+1") << std::optional<QString>(QStringLiteral("9223372036854775808")) << qint64(0);
        QTest::newRow("min") << std::optional<QString>(QStringLiteral("-9223372036854775808"))
                             << std::numeric_limits<qint64>::min();
        // These two characters are decimal digits in Unicode, and QChar::isDigit accepts them. The
        // row requires that the parser takes ASCII digits only.
        QTest::newRow("arabic-indic digits") << std::optional<QString>(QStringLiteral("\u0661\u0662")) << qint64(0);
    }
    void parseBuild()
    {
        QFETCH(std::optional<QString>, text);
        QFETCH(qint64, build);
        QCOMPARE(detail::parseBuild(text), build);
        // The same text is then fed in as the running build, so currentBuild must follow the same
        // parsing rules as parseBuild, including 0 for a missing text.
        BuildInfo::setForTesting(QStringLiteral("2.3"), text);
        QCOMPARE(currentBuild(), build);
    }

    // The four rows agree with "up to date when running >= feed": 118 against 117 or 118 needs
    // nothing, 118 against 119 needs the update.
    void updateRule_data()
    {
        QTest::addColumn<qint64>("running");
        QTest::addColumn<qint64>("feed");
        QTest::addColumn<bool>("upToDate");
        QTest::newRow("same") << qint64(118) << qint64(118) << true;
        QTest::newRow("feed older") << qint64(118) << qint64(117) << true;
        QTest::newRow("feed newer") << qint64(118) << qint64(119) << false;
        // A running build that could not be parsed counts as 0, so a feed with build 1 is already
        // newer and the update is offered.
        QTest::newRow("unreadable running build") << qint64(0) << qint64(1) << false;
    }
    void updateRule()
    {
        QFETCH(qint64, running);
        QFETCH(qint64, feed);
        QFETCH(bool, upToDate);
        QCOMPARE(detail::isUpToDate(running, feed), upToDate);
    }

    // The other tests sign with devSign and verify with the built-in key, so they depend on these
    // two being a pair. The comparison is byte for byte, line ends of the PEM file included.
    void builtInKeyIsTheDevelopmentKey()
    {
        // The source folder comes in as a compile-time string, which lets the test find the key
        // file whatever its working directory is.
        QFile pub(QStringLiteral(VELLORAN_SOURCE_DIR "/tools/localserver/dev-keys/update-signing.pub.pem"));
        QVERIFY(pub.open(QIODevice::ReadOnly));
        QCOMPARE(UpdateSignature::builtInPublicKey(), pub.readAll());
    }

    void manifestDecodes_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("publishedAt");

        const QString url = QStringLiteral("https://127.0.0.1:1/updates/Velloran-119.zip");
        // The correctly signed base for the rows below. Each variant copies it and changes one
        // thing, so a refusal can be traced to that one change.
        const QJsonObject good = signedManifest(119, QStringLiteral("2.4"), url);
        QTest::newRow("signed") << bytes(good) << true << QString();
        QJsonObject extra = good;
        // Keys inserted after signing leave the signature valid, since it covers build, version,
        // url and sha256 only. Unknown keys, nested objects among them, must not stop the
        // decoding.
        extra.insert("channel", "beta");
        extra.insert("notes", QJsonObject{{"en", "x"}});
        QTest::newRow("extra keys ignored") << bytes(extra) << true << QString();
        QJsonObject published = good;
        // publishedAt is outside the signed text as well: it is added after signing and the
        // manifest is still accepted.
        published.insert("publishedAt", "2026-12-01T10:00:00Z");
        QTest::newRow("publishedAt text") << bytes(published) << true << QStringLiteral("2026-12-01T10:00:00Z");
        QJsonObject nullPublished = good;
        // An explicit null has to read the same as a missing key, whereas the number 5 in a later
        // row is refused.
        nullPublished.insert("publishedAt", QJsonValue::Null);
        QTest::newRow("publishedAt null") << bytes(nullPublished) << true << QString();

        QJsonObject textBuild = good;
        // The JSON type counts: the text "119" is refused where the number 119 is accepted,
        // although both would print the same in the signed text.
        textBuild.insert("build", "119");
        QTest::newRow("build as text") << bytes(textBuild) << false << QString();
        // Signed for build 120 and then relabelled 119. All the fields are well formed, so the
        // mismatch with the signature is what must cause the refusal.
        QJsonObject otherBuild = signedManifest(120, QStringLiteral("2.4"), url);
        otherBuild.insert("build", 119);
        QTest::newRow("signature of another build") << bytes(otherBuild) << false << QString();
        QJsonObject otherUrl = good;
        otherUrl.insert("url", "https://127.0.0.1:1/updates/evil.zip");
        QTest::newRow("url changed after signing") << bytes(otherUrl) << false << QString();
        QJsonObject otherDigest = good;
        // The replacement still has the length and alphabet of a digest, 64 hex digits, which
        // leaves the signature as the reason for refusing it.
        otherDigest.insert("sha256", QString(64, QLatin1Char('0')));
        QTest::newRow("digest changed after signing") << bytes(otherDigest) << false << QString();
        // Adds five rows, one for each required key, named "missing build", "missing version" and
        // so on. Taking out the signature itself must be refused like the rest.
        for (const char *key : {"build", "version", "url", "sha256", "signature"}) {
            QJsonObject missing = good;
            missing.remove(QLatin1String(key));
            QTest::newRow(qPrintable(QStringLiteral("missing ") + QLatin1String(key)))
                << bytes(missing) << false << QString();
        }
        // Signed over the upper-case text, so the signature matches. The refusal has to come from
        // the rule that a digest is written in lower case.
        QJsonObject upper = signedManifest(119, QStringLiteral("2.4"), url, kDigest.toUpper());
        QTest::newRow("upper-case digest") << bytes(upper) << false << QString();
        // Again a matching signature, this time over 63 digits: a correct signature does not
        // excuse a digest of the wrong length.
        QJsonObject shortDigest = signedManifest(119, QStringLiteral("2.4"), url, kDigest.left(63));
        QTest::newRow("short digest") << bytes(shortDigest) << false << QString();
        QJsonObject badBase64 = good;
        badBase64.insert("signature", "not base64!");
        QTest::newRow("signature not base64") << bytes(badBase64) << false << QString();
        QJsonObject numberPublished = good;
        numberPublished.insert("publishedAt", 5);
        QTest::newRow("publishedAt a number") << bytes(numberPublished) << false << QString();
        // What a server may send in place of the manifest. It is not JSON at all, while the "[]"
        // row is valid JSON that is not an object; both must end in the same kind of error.
        QTest::newRow("html error page") << QByteArray("<html>Not found</html>") << false << QString();
        QTest::newRow("array") << QByteArray("[]") << false << QString();
    }
    void manifestDecodes()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, ok);
        QFETCH(QString, publishedAt);
        // A row passes in one of two ways: decoding returns and ok is true, or UpdateError is
        // thrown and ok is false. An exception of another type is not caught here, so a refusal
        // has to be reported as UpdateError.
        try {
            const Manifest m = detail::decodeManifest(body, UpdateSignature::builtInPublicKey());
            QVERIFY2(ok, "decoded a manifest that must be refused");
            QCOMPARE(m.build, qint64(119));
            QCOMPARE(m.version, QStringLiteral("2.4"));
            // Turns a missing publishedAt into an empty string, which is how the table writes
            // "none".
            QCOMPARE(m.publishedAt.value_or(QString()), publishedAt);
            QCOMPARE(m.sha256, kDigest);
        } catch (const UpdateError &) {
            QVERIFY2(!ok, "refused a good manifest");
        }
    }

    void signatureNeedsTheBuiltInKey()
    {
        // A signature by another P-256 key does not verify with the built-in one.
        const QByteArray text = UpdateSignature::signedText(1, QStringLiteral("1"), QStringLiteral("https://h/x"), kDigest);
        const QByteArray sig = UpdateTest::devSign(text);
        // First shows that text, signature and built-in key fit together. The refusals below
        // change one of them at a time, and without this line they would also pass if verify
        // refused everything.
        QVERIFY(UpdateSignature::verify(text, sig, UpdateSignature::builtInPublicKey()));
        QTemporaryDir dir;
        QProcess gen;
        // The second key is made on the spot by the openssl program, so the test needs it on the
        // PATH. The key file goes into a temporary folder that is deleted with dir.
        gen.start(QStringLiteral("openssl"),
                  {QStringLiteral("genpkey"), QStringLiteral("-algorithm"), QStringLiteral("EC"), QStringLiteral("-pkeyopt"),
                   QStringLiteral("ec_paramgen_curve:P-256"), QStringLiteral("-out"), dir.filePath("k.pem")});
        // waitForFinished returns false when the program could not be started, so a missing
        // openssl fails here and not later as a puzzling result from verify.
        QVERIFY(gen.waitForFinished() && gen.exitCode() == 0);
        QProcess pub;
        // Writes the public half to standard output in PEM form, which is handed to verify below
        // without touching another file.
        pub.start(QStringLiteral("openssl"), {QStringLiteral("pkey"), QStringLiteral("-in"), dir.filePath("k.pem"),
                                               QStringLiteral("-pubout")});
        QVERIFY(pub.waitForFinished() && pub.exitCode() == 0);
        // Same text, same signature and same curve, but another key: the result must depend on the
        // key and not merely on the signature being well formed.
        QVERIFY(!UpdateSignature::verify(text, sig, pub.readAllStandardOutput()));
        // Malformed input, here as the signature and in the next line as the key, must give false
        // as a plain result. An exception or a crash would break callers that just test the bool.
        QVERIFY(!UpdateSignature::verify(text, QByteArray("\x30\x00", 2), UpdateSignature::builtInPublicKey()));
        QVERIFY(!UpdateSignature::verify(text, sig, QByteArray("-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n")));
    }

    void digestInPieces()
    {
        // The constant kDigest is the SHA-256 of the four bytes "test", as this first half shows
        // by hashing them in one call.
        UpdateSignature::Sha256 whole;
        whole.add(QByteArray("test"));
        QCOMPARE(whole.hexDigest(), kDigest);
        UpdateSignature::Sha256 pieces;
        pieces.add(QByteArray("te"));
        // An empty piece between "te" and "st" must change nothing, so a reader may pass on a
        // block of zero bytes without a special case.
        pieces.add(QByteArray());
        pieces.add(QByteArray("st"));
        QCOMPARE(pieces.hexDigest(), kDigest);
        // The same digest in upper case is not accepted, the rule that the "upper-case digest"
        // manifest row relies on.
        QVERIFY(UpdateSignature::isSha256Hex(kDigest));
        QVERIFY(!UpdateSignature::isSha256Hex(kDigest.toUpper()));
    }

    void archiveEntries_data()
    {
        // Three columns: the names in the archive, which of those names are links, and whether the
        // whole list may be unpacked. One bad entry is enough to refuse the list.
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QStringList>("links");
        QTest::addColumn<bool>("ok");
        // An acceptable bundle listing. Most bad rows append to it, so the executable is present
        // and the appended entry is what gets the list refused.
        const QStringList good{"Velloran/", "Velloran/bin/", "Velloran/bin/velloran", "Velloran/BUILD",
                               "Velloran/VERSION"};
        const QStringList none;
        QTest::newRow("bundle") << good << none << true;
        // Nothing here lies outside the bundle, yet the list is refused because
        // Velloran/bin/velloran is missing.
        QTest::newRow("no executable") << QStringList{"Velloran/", "Velloran/BUILD"} << none << false;
        QTest::newRow("another top folder") << QStringList{"Other/bin/velloran"} << none << false;
        QTest::newRow("beside the bundle") << (good + QStringList{"README"}) << none << false;
        QTest::newRow("dot-dot entry") << (good + QStringList{"../x"}) << none << false;
        // Starts with the right folder and still climbs out of it: Velloran/../../x ends up one
        // level above the unpack folder. Checking how the name begins is therefore not enough.
        QTest::newRow("dot-dot inside") << (good + QStringList{"Velloran/../../x"}) << none << false;
        QTest::newRow("absolute") << (good + QStringList{"/etc/x"}) << none << false;
        // The text "VelloranX/" also begins with "Velloran", so the top folder has to be compared
        // as a whole path component. The proper executable is listed too, which rules it out as
        // the cause.
        QTest::newRow("similar name") << QStringList{"VelloranX/bin/velloran", "Velloran/bin/velloran"} << none << false;
        QTest::newRow("empty listing") << QStringList{} << none << false;
        // Links are refused wherever they point: a link folder lets later entries out.
        QTest::newRow("link inside the bundle") << (good + QStringList{"Velloran/lib/link"})
                                                << QStringList{"Velloran/lib/link"} << false;
        // The names are those of the good bundle and one flag differs, so this row fails only if
        // the link flag is looked at for the executable as well.
        QTest::newRow("link as the executable") << good << QStringList{"Velloran/bin/velloran"} << false;
        QTest::newRow("link folder") << (good + QStringList{"Velloran/lib", "Velloran/lib/x"})
                                     << QStringList{"Velloran/lib"} << false;
    }
    void archiveEntries()
    {
        QFETCH(QStringList, entries);
        QFETCH(QStringList, links);
        QFETCH(bool, ok);
        // Joins the two columns into entries: a name found in links gets its flag set, the others
        // are plain files or folders.
        QList<UpdateArchive::Entry> list;
        for (const QString &name : entries)
            list.append({name, links.contains(name)});
        QCOMPARE(UpdateArchive::entriesAcceptable(list), ok);
    }

    // The two listings of unzip, paired by position; any mismatch is no listing.
    void pairedListings()
    {
        // One name per line. The second contains a blank, which shows that a name cannot be cut
        // out of the long listing by splitting at blanks.
        const QByteArray names = "Velloran/\nVelloran/sp ace\nVelloran/bin/velloran\n";
        // Two heading lines, one line for each entry and a closing summary. The first character of
        // an entry line gives its kind: d for a folder, l for a link, - for a file.
        const QByteArray modes = "Archive:  t.zip\nZip file size: 824 bytes, number of entries: 3\n"
                                 "drwxr-xr-x  3.0 unx        0 bx stor 26-Dec-16 18:17 Velloran/\n"
                                 "lrwxrwxrwx  3.0 unx        6 bx stor 26-Dec-16 18:17 Velloran/sp ace\n"
                                 "-rwxr-xr-x  3.0 unx        3 tx stor 26-Dec-16 18:17 Velloran/bin/velloran\n"
                                 "3 files, 9 bytes uncompressed, 9 bytes compressed:  0.0%\n";
        using E = UpdateArchive::Entry;
        // The names come from the first listing and the link flags from the second, so only "sp
        // ace", whose mode starts with l, is marked as a link.
        QCOMPARE(UpdateArchive::pairListings(names, modes),
                 (std::optional<QList<E>>(QList<E>{{"Velloran/", false}, {"Velloran/sp ace", true},
                                                   {"Velloran/bin/velloran", false}})));
        // Another name at a position, a line missing, an entry more.
        QCOMPARE(UpdateArchive::pairListings(QByteArray(names).replace("sp ace", "space"), modes), std::nullopt);
        // Without the first heading the remaining lines all move up by one, so entry lines no
        // longer stand at the positions where they are expected.
        QCOMPARE(UpdateArchive::pairListings(names, QByteArray(modes).replace("Archive:  t.zip\n", "")), std::nullopt);
        // Four names against three mode lines. Pairing the first three and ignoring the rest would
        // let an entry through whose kind is unknown.
        QCOMPARE(UpdateArchive::pairListings(names + "Velloran/x\n", modes), std::nullopt);
    }

    void archiveListedWithUnzip()
    {
        // The rules tested above on made-up lists are run here on real archives. check and
        // listEntries are coroutines, so QCoro::waitFor runs the event loop until each has its
        // result.
        UpdateTest::Sandbox box;
        const QString zip = box.path("good.zip");
        QVERIFY(UpdateTest::zipBundle(box.path("work"), zip, {}));
        QVERIFY(QCoro::waitFor(UpdateArchive::check(zip)));
        const QString dotdot = box.path("dotdot.zip");
        QVERIFY(UpdateTest::zipBundle(box.path("work"), dotdot, {.withDotDot = true}));
        QVERIFY(!QCoro::waitFor(UpdateArchive::check(dotdot)));
        // Links, absolute or relative, inside an otherwise good bundle.
        for (const char *target : {"/etc", "../../..", "../bin/velloran"}) {
            const QString linked = box.path("link.zip");
            QVERIFY(UpdateTest::zipBundle(box.path("work"), linked, {.linkTarget = QString::fromLatin1(target)}));
            // The listing itself must work and report the link. That shows the later refusal by
            // check comes from the entry rule and not from an archive that could not be read.
            const auto entries = QCoro::waitFor(UpdateArchive::listEntries(linked));
            QVERIFY(entries);
            QVERIFY(entries->contains(UpdateArchive::Entry{QStringLiteral("Velloran/lib/link"), true}));
            QVERIFY2(!QCoro::waitFor(UpdateArchive::check(linked)), target);
        }
        // A file that is no archive gives no listing at all, which is different from an empty list
        // of entries.
        QVERIFY(UpdateTest::writeFile(box.path("junk.zip"), "<html>404</html>"));
        QVERIFY(!QCoro::waitFor(UpdateArchive::listEntries(box.path("junk.zip"))).has_value());
    }

    void destination_data()
    {
        QTest::addColumn<QString>("bundle");
        QTest::addColumn<QString>("dest");
        // Expected paths are relative to the sandbox. R stands for the applications root, and a
        // copy that does not run from a bundle is installed as Velloran directly under it.
        QTest::newRow("not from a bundle") << QString() << QStringLiteral("R/Velloran");
        QTest::newRow("installed bundle") << QStringLiteral("R/Velloran") << QStringLiteral("R/Velloran");
        // A bundle below the root is replaced where it is, even in a subfolder, so the update does
        // not leave a second copy beside it.
        QTest::newRow("bundle in a subfolder") << QStringLiteral("R/Tools/Velloran") << QStringLiteral("R/Tools/Velloran");
        // A copy run from a download folder is not replaced there; the update goes to the standard
        // place under the root.
        QTest::newRow("bundle elsewhere") << QStringLiteral("/home/u/Downloads/Velloran") << QStringLiteral("R/Velloran");
        // The comparison with the root respects case: r/ is another folder than R/, so this bundle
        // counts as lying elsewhere.
        QTest::newRow("case differs") << QStringLiteral("r/Velloran") << QStringLiteral("R/Velloran");
    }
    void destination()
    {
        QFETCH(QString, bundle);
        QFETCH(QString, dest);
        UpdateTest::Sandbox box;
        // The root carries a trailing slash, so a path that starts with it is truly inside that
        // folder.
        const QString root = box.path(QStringLiteral("R/"));
        box.appsRoot = root;
        // An absolute path in the table is used unchanged, an empty one means no bundle, and the
        // rest are placed inside the sandbox.
        box.bundle = bundle.startsWith(QLatin1Char('/')) ? bundle
                     : bundle.isEmpty()                  ? QString()
                                                         : box.path(bundle);
        QCOMPARE(detail::destination(box), box.path(dest));
    }

    // The script written for a destination and a running copy whose paths need escaping.
    void scriptText()
    {
        // The chosen names hold a blank, an ampersand, a dollar sign and a double quote. Inside
        // double quotes bash treats the last two specially, so the expected text has a backslash
        // before those and leaves the others alone.
        UpdateTest::Sandbox box;
        box.appsRoot = box.path(QStringLiteral("R&D $pecial/"));
        box.self = QStringLiteral("/opt/a\"b/velloran");
        setPlatform(&box);
        const QString zip = box.privatePath() + QStringLiteral("/Velloran-mac-119.zip");
        detail::launchSwapScript(zip);
        // Taken back before the first check, because a failing QCOMPARE returns from the test and
        // would leave a pointer to the destroyed box.
        setPlatform(nullptr);

        // In the expected script the order carries the rules. The EXIT trap is set before unzip,
        // so later failures still lead to relaunch. The old bundle is copied to the versions
        // folder, where "tail -n +6" leaves the five newest. It is then moved to DEST.old, and
        // moved back if the new one cannot take its place.
        const QString root = box.root.path();
        const QString priv = box.privatePath();
        // The template, line by line, with the values escaped for double quotes.
        const QStringList lines{
            QStringLiteral(u"#!/bin/bash"),
            QStringLiteral(u"WORK=$(mktemp -d)"),
            QStringLiteral(u"DEST=\"%1/R&D \\$pecial/Velloran\""),
            QStringLiteral(u"SELF=\"/opt/a\\\"b/velloran\""),
            QStringLiteral(u"# Fail-safe: whatever happens below, ALWAYS try to relaunch what's at DEST on the"),
            QStringLiteral(u"# way out — the user must never be left with the app quit and nothing reopening."),
            QStringLiteral(u"instances() { for p in $(pgrep -u \"$(id -u)\" -x velloran); do e=$(readlink \"/proc/$p/exe\"); if [ \"$e\" = \"$DEST/bin/velloran\" ] || [ \"$e\" = \"$SELF\" ]; then echo \"$p\"; fi; done; }"),
            QStringLiteral(u"relaunch() {"),
            QStringLiteral(u"  for i in $(seq 1 30); do [ -n \"$(instances)\" ] || break; sleep 1; done"),
            QStringLiteral(u"  nohup \"$DEST/bin/velloran\" >>\"%2/velloran.log\" 2>&1 &"),
            QStringLiteral(u"}"),
            QStringLiteral(u"trap relaunch EXIT"),
            QStringLiteral(u"/usr/bin/unzip -q \"%2/Velloran-mac-119.zip\" -d \"$WORK\" || exit 1"),
            QStringLiteral(u"[ -x \"$WORK/Velloran/bin/velloran\" ] || exit 1"),
            QStringLiteral(u"VDIR=\"%1/R&D \\$pecial/Velloran Versions\""),
            QStringLiteral(u"mkdir -p \"$VDIR\""),
            QStringLiteral(u"B=$(cat \"$DEST/BUILD\" 2>/dev/null || echo 0)"),
            QStringLiteral(u"cp -R \"$DEST\" \"$VDIR/Velloran-$(date +%Y%m%d-%H%M%S)-b$B\" 2>/dev/null || true"),
            QStringLiteral(u"ls -dt \"$VDIR\"/Velloran-* 2>/dev/null | tail -n +6 | while IFS= read -r o; do rm -rf \"$o\"; done"),
            QStringLiteral(u"# Wait for the app to quit — any instance, including one started from elsewhere."),
            QStringLiteral(u"for i in $(seq 1 30); do [ -n \"$(instances)\" ] || break; sleep 1; done"),
            QStringLiteral(u"for p in $(instances); do /bin/kill -9 \"$p\" 2>/dev/null || true; done"),
            QStringLiteral(u"if [ -e \"$DEST\" ]; then rm -rf \"$DEST.old\"; mv \"$DEST\" \"$DEST.old\" || exit 1; fi"),
            QStringLiteral(u"mkdir -p \"$(dirname \"$DEST\")\" && mv \"$WORK/Velloran\" \"$DEST\" || { [ -e \"$DEST.old\" ] && mv \"$DEST.old\" \"$DEST\"; exit 1; }"),
            QStringLiteral(u"rm -rf \"$DEST.old\"")};
        // Fills in both values in one arg call: text already inserted is not searched again for
        // place markers. The date pattern %Y%m%d is left as it is, since markers need a digit
        // after the percent sign.
        const QString expected = lines.join(QLatin1Char('\n')).arg(root, priv);

        const QString script = priv + QStringLiteral("/velloran-self-update.sh");
        QFile f(script);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray written = f.readAll();
        QCOMPARE(QString::fromUtf8(written), expected);
        // The template has 25 lines joined by 24 line feeds, with none after the last line. This
        // pins the exact end of the file.
        QCOMPARE(written.count('\n'), 24);
        QVERIFY(!written.endsWith('\n'));
        // The script must be executable because nohup starts it by its path, while the folder
        // around it is open to its owner alone.
        QCOMPARE(mode(script), 0755);
        QCOMPARE(mode(priv), 0700);

        // Started through bash, both paths single-quoted.
        QCOMPARE(box.starts.size(), 1);
        // The recorded start holds the program followed by its arguments. The closing & makes bash
        // return at once while nohup keeps the script going, as it must outlive the app it waits
        // for.
        QCOMPARE(box.starts[0], (QStringList{QStringLiteral("/bin/bash"), QStringLiteral("-c"),
                                             QStringLiteral("nohup '%1' >'%2' 2>&1 &")
                                                 .arg(script, priv + QStringLiteral("/velloran-self-update.log"))}));
    }

    void scriptRefusesLineBreaks_data()
    {
        QTest::addColumn<QString>("appsRoot");
        QTest::addColumn<QString>("self");
        // A line break inside a quoted value would spread one assignment over two lines of the
        // script. The rows put the character once in DEST and twice in SELF, so both values must
        // be checked.
        QTest::newRow("line feed in the destination") << QStringLiteral("a\nb/") << QStringLiteral("/opt/velloran");
        QTest::newRow("carriage return in SELF") << QString() << QStringLiteral("/opt/v\relloran");
        QTest::newRow("NUL in SELF") << QString() << QStringLiteral("/opt/v") + QChar(0) + QStringLiteral("x");
    }
    void scriptRefusesLineBreaks()
    {
        QFETCH(QString, appsRoot);
        QFETCH(QString, self);
        UpdateTest::Sandbox box;
        // An empty cell means that the Sandbox keeps its own root, so that row tests SELF alone.
        if (!appsRoot.isEmpty())
            box.appsRoot = box.path(appsRoot);
        box.self = self;
        setPlatform(&box);
        bool thrown = false;
        try {
            detail::launchSwapScript(box.privatePath() + QStringLiteral("/Velloran-mac-1.zip"));
        } catch (const UpdateError &e) {
            // The kind is compared too: an UpdateError raised for another reason does not count as
            // the expected refusal.
            thrown = e.kind() == UpdateError::Script;
        }
        setPlatform(nullptr);
        QVERIFY(thrown);
        // The refusal has to come before there are effects: no script file, not even a partial
        // one, and no process started.
        QCOMPARE(box.privateFiles(), QStringList());
        QVERIFY(box.starts.isEmpty());
    }

    void privateFolder()
    {
        // Two separate folders, so the prefix of a result tells which of them was used.
        QTemporaryDir runtime, temp;
        const QString made = LinuxUpdatePlatform::makePrivateFolder(runtime.path(), temp.path());
        // With a usable runtime folder the path is predictable, and both levels below it are
        // created by the call.
        QCOMPARE(made, runtime.path() + QStringLiteral("/velloran/update"));
        QCOMPARE(mode(made), 0700);
        // Without a runtime folder: a fresh folder of its own each time, never a fixed name.
        const QString a = LinuxUpdatePlatform::makePrivateFolder(QString(), temp.path());
        // A runtime folder that is named but does not exist is handled like none at all; it is not
        // created.
        const QString b = LinuxUpdatePlatform::makePrivateFolder(runtime.path() + QStringLiteral("/missing"), temp.path());
        QVERIFY(a.startsWith(temp.path() + QStringLiteral("/velloran-update-")));
        QVERIFY(b.startsWith(temp.path() + QStringLiteral("/velloran-update-")));
        // Two calls with the same temporary folder must give different results, so two running
        // copies do not share files there.
        QVERIFY(a != b);
        QCOMPARE(mode(a), 0700);
    }

    void bundleFiles()
    {
        QTemporaryDir dir;
        // Exactly one line feed at the end is removed: "118\n" gives "118", but "118\n\n" keeps
        // one. The value is then no clean number, which parseBuild would turn into 0.
        QVERIFY(UpdateTest::writeFile(dir.filePath("BUILD"), "118\n"));
        QCOMPARE(BuildInfo::readBundleValue(dir.filePath("BUILD")), std::optional<QString>(QStringLiteral("118")));
        QVERIFY(UpdateTest::writeFile(dir.filePath("TWO"), "118\n\n"));
        QCOMPARE(BuildInfo::readBundleValue(dir.filePath("TWO")), std::optional<QString>(QStringLiteral("118\n")));
        // A missing file gives no value, as opposed to an empty text.
        QCOMPARE(BuildInfo::readBundleValue(dir.filePath("missing")), std::optional<QString>());
        // The test runs from the build tree, not from a bundle: the built-in values hold.
        QCOMPARE(BuildInfo::runningBundlePath(), QString());
        // Read before setForTesting below, which would hide the number compiled into the program.
        QCOMPARE(BuildInfo::build(), std::optional<QString>(QStringLiteral(VELLORAN_BUILD_NUMBER)));
        // Version and build are overridden separately: the version can be absent while the build
        // still reads as 5.
        BuildInfo::setForTesting(std::nullopt, QStringLiteral("5"));
        QCOMPARE(BuildInfo::version(), std::optional<QString>());
        QCOMPARE(currentBuild(), qint64(5));
    }
};

// Runs on a QCoreApplication, so no display is needed. The .moc include after it is required
// because a class with Q_OBJECT is defined in a source file.
QTEST_GUILESS_MAIN(TstUpdate)
#include "tst_update.moc"
