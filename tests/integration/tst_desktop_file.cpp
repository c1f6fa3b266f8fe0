// The desktop entry: valid for the desktop's tools, a handler of "velloran:"
// links, and installed where launchers and xdg-open look for it.
#include "TestSupport.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// A file that can't be opened and an empty one both give an empty array, so a caller that needs
// the file to exist must check for that itself.
QByteArray read(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Collects the value of each line that starts with the key directly followed by "=", in file
// order. With key "Exec", the line "Exec=velloran %u" gives "velloran %u". A localized "Name[de]="
// doesn't match "Name", and group headers are ignored, so a key repeated in another group adds a
// second value.
QStringList keys(const QByteArray &entry, const QByteArray &key)
{
    QStringList out;
    for (const QByteArray &line : entry.split('\n'))
        if (line.startsWith(key + '='))
            out << QString::fromUtf8(line.mid(key.size() + 1));
    return out;
}

} // namespace

class TestDesktopFile : public QObject {
    Q_OBJECT

private slots:
    void entriesAreValid_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("exec");
        QTest::newRow("installed") << QStringLiteral(VELLORAN_BINARY_DIR "/resources/velloran.desktop") << u"velloran %u"_s;
        QTest::newRow("build tree") << QStringLiteral(VELLORAN_BINARY_DIR "/xdg/applications/velloran.desktop")
                                    << QStringLiteral(VELLORAN_APP_PATH " %u");
    }
    void entriesAreValid()
    {
        QFETCH(QString, path);
        QFETCH(QString, exec);
        const QString validate = QStandardPaths::findExecutable(u"desktop-file-validate"_s);
        if (validate.isEmpty()) {
            // Under the harness a missing validator is a failure, so the check can't silently drop
            // out there; elsewhere it only skips.
            if (TestSupport::underHarness())
                QFAIL("desktop-file-validate is not installed (scripts/setup installs desktop-file-utils)");
            QSKIP("desktop-file-validate is not installed");
        }
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(validate, {path});
        QVERIFY(p.waitForFinished(30000));
        const QByteArray said = p.readAll();
        // Output counts as failure even with exit code 0, so warnings are caught too; the merged
        // channels bring stderr into this text.
        QVERIFY2(p.exitCode() == 0 && said.trimmed().isEmpty(), said.constData());

        const QByteArray entry = read(path);
        // Comparing with a one-element list also fails when the key is missing or appears twice.
        QCOMPARE(keys(entry, "Exec"), QStringList{exec});
        QCOMPARE(keys(entry, "MimeType"), QStringList{u"x-scheme-handler/velloran;"_s});
        QCOMPARE(keys(entry, "Name"), QStringList{u"Velloran"_s});
    }

    void installedUnderShareApplications()
    {
        QTemporaryDir prefix;
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        // Installs only the "desktop" component, into a temporary prefix that is deleted when the
        // test returns.
        p.start(QStringLiteral(CMAKE_COMMAND), {u"--install"_s, QStringLiteral(VELLORAN_BINARY_DIR), u"--prefix"_s,
                                                prefix.path(), u"--component"_s, u"desktop"_s});
        QVERIFY(p.waitForFinished(60000));
        QVERIFY2(p.exitCode() == 0, p.readAll().constData());
        const QByteArray installed = read(prefix.path() + u"/share/applications/velloran.desktop"_s);
        // Without this check, two unreadable files would compare as equal empty arrays below.
        QVERIFY(!installed.isEmpty());
        QCOMPARE(installed, read(QStringLiteral(VELLORAN_BINARY_DIR "/resources/velloran.desktop")));
    }

    // scripts/test registers this build's entry, so xdg-open reaches this build's app.
    void registeredInTheHarness()
    {
        if (!TestSupport::underHarness())
            QSKIP("the entry is registered by scripts/test");
        QProcess p;
        p.start(u"xdg-mime"_s, {u"query"_s, u"default"_s, u"x-scheme-handler/velloran"_s});
        // The process must have finished before the same object is started again further down.
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.readAllStandardOutput().trimmed(), QByteArray("velloran.desktop"));
        const QByteArray registered = read(qEnvironmentVariable("XDG_DATA_HOME") + u"/applications/velloran.desktop"_s);
        // Equality with the build tree's entry ties the handler to this build's Exec line, not the
        // installed one's. Were both files unreadable this would still pass, but the Name
        // comparison at the end would then fail on an empty list.
        QCOMPARE(registered, read(QStringLiteral(VELLORAN_BINARY_DIR "/xdg/applications/velloran.desktop")));
        // The name a browser gives the app when it asks whether to open such a link:
        // Chromium asks xdg-settings for the handler and shows its entry's Name
        // ("Open Velloran?").
        p.start(u"xdg-settings"_s, {u"get"_s, u"default-url-scheme-handler"_s, u"velloran"_s});
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.readAllStandardOutput().trimmed(), QByteArray("velloran.desktop"));
        QCOMPARE(keys(registered, "Name"), QStringList{u"Velloran"_s});
    }
};

QTEST_GUILESS_MAIN(TestDesktopFile)
#include "tst_desktop_file.moc"
