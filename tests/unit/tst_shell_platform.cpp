// The platform pieces of the app shell that need no bus or second process:
// which links may leave the app, and removing the autostart entry.
#include "RecordingOpener.h"

#include "platform/DesktopOpener.h"
#include "platform/XdgAutostart.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Stands in for the desktop's handlers, so an allowed link reaches no browser.
class UrlSink : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    // This has to be a slot, because QDesktopServices calls the handler by its name, given as a
    // string at registration.
    void handle(const QUrl &url) { opened.append(url); }
};

// Schemes that must be refused are listed as well: if one of them got through by mistake, it would
// land in the sink and fail the test, not start a program on the machine.
const QStringList kSchemes{u"http"_s, u"https"_s, u"mailto"_s, u"file"_s, u"javascript"_s,
                           u"data"_s, u"smb"_s, u"velloran"_s, u"custom-scheme"_s};

// Creates the missing parent folders first. The file is closed when the function returns, so the
// content is on disk for the code under test.
void writeFile(const QString &path, const QByteArray &bytes = "[Desktop Entry]\n")
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Restores an environment variable when the test function ends.
class EnvGuard {
public:
    // Whether the variable was set is kept apart from its value, since qgetenv returns an empty
    // array both for an unset variable and for an empty one. The name is stored as a pointer, so
    // it must outlive the guard, as a string literal does.
    explicit EnvGuard(const char *name) : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_value(qgetenv(name)) {}
    // Runs on an early return too, so a failed check does not pass the changed environment on to
    // the next test.
    ~EnvGuard()
    {
        if (m_had)
            qputenv(m_name, m_value);
        else
            qunsetenv(m_name);
    }

private:
    const char *m_name;
    bool m_had;
    QByteArray m_value;
};

} // namespace

class TestShellPlatform : public QObject {
    Q_OBJECT

    UrlSink sink;

private slots:
    void initTestCase()
    {
        for (const auto &scheme : kSchemes)
            QDesktopServices::setUrlHandler(scheme, &sink, "handle");
    }
    // The handlers point at a member of this class, so they are removed before the object goes
    // away.
    void cleanupTestCase()
    {
        for (const auto &scheme : kSchemes)
            QDesktopServices::unsetUrlHandler(scheme);
    }
    // Runs before each data row as well as each test, so the sink holds only what the current row
    // sent.
    void init() { sink.opened.clear(); }

    void onlyWebAndMailLinksLeave_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("http") << u"http://example.org/x?a=1"_s << true;
        QTest::newRow("https") << u"https://example.org"_s << true;
        // QUrl turns the scheme into lower case while parsing, so an upper-case link is treated
        // like any other.
        QTest::newRow("https upper-case") << u"HTTPS://Example.ORG/p"_s << true;
        QTest::newRow("mailto") << u"mailto:bob@example.org?subject=hi"_s << true;
        // The right scheme is not enough: a web link must also name a host.
        QTest::newRow("http without host") << u"http:///etc/passwd"_s << false;
        QTest::newRow("file") << u"file:///etc/passwd"_s << false;
        QTest::newRow("javascript") << u"javascript:alert(1)"_s << false;
        QTest::newRow("data") << u"data:text/html,<script>alert(1)</script>"_s << false;
        QTest::newRow("smb") << u"smb://host/share"_s << false;
        // The app's own scheme stays inside as well; such links are not meant for the desktop.
        QTest::newRow("velloran") << u"velloran://join?server=http%3A%2F%2F127.0.0.1%3A9"_s << false;
        QTest::newRow("custom") << u"custom-scheme:whatever"_s << false;
        QTest::newRow("no scheme") << u"example.org/x"_s << false;
        QTest::newRow("empty") << QString() << false;
    }
    void onlyWebAndMailLinksLeave()
    {
        QFETCH(QString, link);
        QFETCH(bool, allowed);
        const QUrl url(link);
        QCOMPARE(ExternalOpener::isAllowed(url), allowed);

        // The desktop opener hands exactly the allowed ones to the system.
        if (!allowed)
            QTest::ignoreMessage(QtDebugMsg, QRegularExpression(u"^Refused to open a link with the scheme"_s));
        // For a refused link the expected debug message is registered just before this. Qt Test
        // fails the row if it never comes, so the refusal has to be logged too.
        DesktopOpener opener;
        QCOMPARE(opener.open(url), allowed);
        // Comparing the whole list shows that an allowed link arrives once and unchanged, and that
        // a refused one does not arrive at all.
        QCOMPARE(sink.opened, allowed ? QList<QUrl>{url} : QList<QUrl>{});

        // The recorder keeps every request and answers like the real one.
        RecordingOpener recorder;
        QCOMPARE(recorder.open(url), allowed);
        QCOMPARE(recorder.opened, QList<QUrl>{url});
    }

    void sharedOpenerIsTheInstalledOne()
    {
        auto recorder = std::make_shared<RecordingOpener>();
        ExternalOpener::setShared(recorder);
        QCOMPARE(ExternalOpener::shared(), recorder.get());
        ExternalOpener::shared()->open(QUrl(u"https://example.org"_s));
        QCOMPARE(recorder->opened.size(), 1);
        // The recorder answers in place of the desktop opener and passes nothing on, which is what
        // keeps other tests from opening links.
        QVERIFY(sink.opened.isEmpty());

        // Without one installed, the desktop opener serves.
        ExternalOpener::setShared(nullptr);
        QVERIFY(dynamic_cast<DesktopOpener *>(ExternalOpener::shared()));
    }

    void autostartEntryIsRemovedAndNothingElse()
    {
        // The guard must read the old value before the next lines overwrite it.
        EnvGuard guard("XDG_CONFIG_HOME");
        QTemporaryDir config;
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
        const QString autostart = config.path() + u"/autostart/"_s;
        // Besides the entry itself there are three near misses: another name in the same folder,
        // the same name with a suffix, and the same name one folder up.
        writeFile(autostart + u"velloran.desktop"_s);
        writeFile(autostart + u"other.desktop"_s);
        writeFile(autostart + u"velloran.desktop.bak"_s);
        writeFile(config.path() + u"/velloran.desktop"_s);
        QCOMPARE(XdgAutostart::entryPath(), autostart + u"velloran.desktop"_s);

        XdgAutostart().unregisterSelf();
        QVERIFY(!QFileInfo::exists(autostart + u"velloran.desktop"_s));
        QVERIFY(QFileInfo::exists(autostart + u"other.desktop"_s));
        QVERIFY(QFileInfo::exists(autostart + u"velloran.desktop.bak"_s));
        QVERIFY(QFileInfo::exists(config.path() + u"/velloran.desktop"_s));

        // Nothing there: nothing happens, and no folder is made.
        XdgAutostart().unregisterSelf();
        // The call above met an existing folder without the entry; from here on the folder is
        // missing too, and the removal must not create it again.
        QDir(autostart).removeRecursively();
        XdgAutostart().unregisterSelf();
        QVERIFY(!QFileInfo::exists(autostart));
    }

    void autostartLinkGoesItsTargetStays()
    {
        EnvGuard guard("XDG_CONFIG_HOME");
        QTemporaryDir config;
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
        const QString target = config.path() + u"/target.desktop"_s;
        writeFile(target);
        QDir().mkpath(config.path() + u"/autostart"_s);
        QVERIFY(QFile::link(target, config.path() + u"/autostart/velloran.desktop"_s));

        XdgAutostart().unregisterSelf();
        // Looks at the link itself and not at what it points to, since the target is meant to
        // survive.
        QVERIFY(!QFileInfo(config.path() + u"/autostart/velloran.desktop"_s).isSymLink());
        QVERIFY(QFileInfo::exists(target));

        // A folder in the entry's place is left alone.
        QDir().mkpath(config.path() + u"/autostart/velloran.desktop"_s);
        XdgAutostart().unregisterSelf();
        QVERIFY(QFileInfo(config.path() + u"/autostart/velloran.desktop"_s).isDir());
    }

    // A relative path in this variable counts as not set, as the XDG base directory specification
    // demands, so both rows lead to the same place.
    void autostartFallsBackToHomeConfig_data()
    {
        QTest::addColumn<QByteArray>("xdgConfigHome");
        QTest::newRow("unset") << QByteArray();
        QTest::newRow("relative") << QByteArray("relative/config");
    }
    void autostartFallsBackToHomeConfig()
    {
        QFETCH(QByteArray, xdgConfigHome);
        EnvGuard configGuard("XDG_CONFIG_HOME");
        EnvGuard homeGuard("HOME");
        QTemporaryDir home;
        // HOME points into a temporary folder, so the fallback never touches the real
        // configuration of whoever runs the test.
        qputenv("HOME", home.path().toUtf8());
        // The empty value of the first row stands for a variable that is not set at all, not for
        // one set to an empty text.
        if (xdgConfigHome.isEmpty())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", xdgConfigHome);
        const QString entry = home.path() + u"/.config/autostart/velloran.desktop"_s;
        writeFile(entry);
        QCOMPARE(XdgAutostart::entryPath(), entry);
        XdgAutostart().unregisterSelf();
        QVERIFY(!QFileInfo::exists(entry));
    }
};

QTEST_MAIN(TestShellPlatform)
#include "tst_shell_platform.moc"
