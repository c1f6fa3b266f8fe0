// The project's CLAUDE.md and .env files in the real app under the harness's X
// server, against the server program's demo: the "webshop" session's docked
// settings open its CLAUDE.md, a line added there is saved to the simulated host,
// and after the server has stopped and started again on the same port and data
// file the editor reads the new text back. The sheet's env section lists the
// folder's two seeded .env files, each of which opens with its own content.
#include "RealApp.h"
#include "TestSupport.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>

using namespace RealApp;

namespace {

// Known places of the settings sheet's rows (docked at the window's right edge).
const QPoint kClaudeMdRow(579, 482);
// The env section's rows once the sheet is scrolled to its end.
const QPoint kEnvRow(489, 190);
const QPoint kEnvLocalRow(512, 224);

const QByteArray kSeeded = "# webshop\n\nBuild with `make`, test with `make test`.\n";
const QByteArray kAdded = "Run make lint before every commit.";

QString clipboard()
{
    return run(QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")},
               3000);
}

// The editor popup: centred on the window, 480..640 wide and 460..600 high.
QRect editorRect(const QRect &win)
{
    const int w = std::max(480, std::min(640, win.width() - 40));
    const int h = std::max(460, std::min(600, win.height() - 40));
    return {win.x() + (win.width() - w) / 2, win.y() + (win.height() - h) / 2, w, h};
}

// The editor's "Save" and "Close", at the ends of its bottom bar.
QPoint saveButton(const QRect &editor) { return {editor.right() - 62, editor.bottom() - 24}; }
QPoint closeButton(const QRect &editor) { return {editor.left() + 62, editor.bottom() - 24}; }
// The .env editor's "Copy all", in its footer above the bottom bar.
QPoint copyAllButton(const QRect &editor) { return {editor.left() + 70, editor.bottom() - 66}; }

// Everything the editor's text holds, copied out of it with the keyboard (the
// clipboard is cleared first, so a stale copy never passes).
QString copiedText(const QString &window, const QRect &editor)
{
    run(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("printf '' | xclip -selection clipboard")});
    clickAt(editor.center());
    keys(window, {QStringLiteral("ctrl+a"), QStringLiteral("ctrl+c")});
    QString text;
    (void)QTest::qWaitFor([&] { return !(text = clipboard()).isEmpty(); }, 10000);
    return text;
}

} // namespace

class TstProjectFilesApp : public QObject {
    Q_OBJECT
private slots:
    void claudeMdSavedAcrossARestart();
};

void TstProjectFilesApp::claudeMdSavedAcrossARestart()
{
    VELLORAN_REQUIRE_SYSTEM_ENV();
    DemoSession demo(QStringLiteral("project-files-app"));
    QVERIFY2(demo.startServer(), qPrintable(demo.failure));
    ServerProcess &server = demo.server;
    const QString dataFile = demo.dataFile();
    const qint64 shop = chatId(server, QStringLiteral("webshop"));
    QVERIFY(shop > 0);
    QVERIFY2(demo.startApp(), qPrintable(demo.failure));
    const QString window = demo.window;
    const QRect win = demo.win;
    const QRect editor = editorRect(win);

    // The session, then its settings docked by the header's avatar.
    QVERIFY2(demo.openChat(QStringLiteral("webshop"), shop), qPrintable(demo.failure));
    QVERIFY2(demo.dockSettings(shop), qPrintable(demo.failure));
    const QString docked = demo.shot;
    qInfo("window %d,%d %dx%d", win.x(), win.y(), win.width(), win.height());

    // "Project instructions (CLAUDE.md)": the seeded file shows.
    const int reads = controlOps(server, QStringLiteral("readclaudemd"), shop);
    clickAt(win.topLeft() + kClaudeMdRow);
    QVERIFY2(QTest::qWaitFor([&] { return controlOps(server, QStringLiteral("readclaudemd"), shop) > reads; }, 30000),
             "the editor did not read the file");
    const QString editing = shotOnceChanged(QStringLiteral("project-files-app-claudemd"), QImage(docked));
    QVERIFY(!editing.isEmpty());
    QCOMPARE(copiedText(window, editor), QString::fromUtf8(kSeeded));

    // A line added at the end and saved: the editor closes once the host confirmed it.
    keys(window, {QStringLiteral("ctrl+End")});
    xdotool({QStringLiteral("type"), QString::fromUtf8(kAdded)});
    const QString typed = settledShot(QStringLiteral("project-files-app-claudemd-typed"));
    QVERIFY(!typed.isEmpty());
    const int writes = controlOps(server, QStringLiteral("writeclaudemd"), shop);
    clickAt(saveButton(editor));
    QVERIFY2(QTest::qWaitFor([&] { return controlOps(server, QStringLiteral("writeclaudemd"), shop) > writes; }, 30000),
             "Save sent nothing");
    const QString saved = shotOnceChanged(QStringLiteral("project-files-app-saved"), QImage(typed));
    QVERIFY2(!saved.isEmpty(), "the editor stayed open");

    // The server stops (saving its data file) and starts again on the same port and
    // data: the editor opened again reads the new text from the host.
    const QStringList again{"--listen", QStringLiteral("127.0.0.1:%1").arg(server.port), "--data", dataFile, "--control"};
    server.stop();
    QVERIFY(QTest::qWaitFor([&] { return server.start(again); }, 30000));
    QCOMPARE(controlOps(server, QStringLiteral("readclaudemd"), shop), 0);
    QVERIFY2(QTest::qWaitFor([&] {
                 clickAt(win.topLeft() + kClaudeMdRow);
                 return QTest::qWaitFor([&] { return controlOps(server, QStringLiteral("readclaudemd"), shop) > 0; }, 5000);
             }, 60000),
             "the editor did not read the file again");
    const QString reopened = shotOnceChanged(QStringLiteral("project-files-app-reopened"), QImage(saved));
    QVERIFY(!reopened.isEmpty());
    QCOMPARE(copiedText(window, editor), QString::fromUtf8(kSeeded + kAdded));
    clickAt(closeButton(editor));
    const QString closed = shotOnceChanged(QStringLiteral("project-files-app-closed"), QImage(reopened));
    QVERIFY2(!closed.isEmpty(), "Close left the editor open");

    // Further down the sheet, the environment files section.
    for (int i = 0; i < 10; ++i)
        xdotool({QStringLiteral("mousemove"), QString::number(win.x() + 700), QString::number(win.y() + 400),
                 QStringLiteral("click"), QStringLiteral("5")});
    const QString section = shotOnceChanged(QStringLiteral("project-files-app-env-section"), QImage(closed));
    QVERIFY(!section.isEmpty());

    // It lists the seeded ".env" and ".env.local": each row opens its own file,
    // whose whole text "Copy all" puts on the clipboard.
    const struct {
        QPoint row;
        const char *name;
        QByteArray text;
    } files[] = {{kEnvRow, ".env", "PORT=8080\nLOG_LEVEL=info\n"},
                 {kEnvLocalRow, ".env.local", "API_KEY=local-demo-key\n"}};
    QString before = section;
    for (const auto &file : files) {
        const QString name = QString::fromLatin1(file.name);
        const int envReads = controlOps(server, QStringLiteral("readenvfile"), shop);
        clickAt(win.topLeft() + file.row);
        QVERIFY2(QTest::qWaitFor([&] { return controlOps(server, QStringLiteral("readenvfile"), shop) > envReads; }, 30000),
                 qPrintable(name + QStringLiteral(" was not read")));
        const QString shot = shotOnceChanged(QStringLiteral("project-files-app-editor") + name, QImage(before));
        QVERIFY(!shot.isEmpty());
        run(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("printf '' | xclip -selection clipboard")});
        clickAt(copyAllButton(editor));
        QString copied;
        (void)QTest::qWaitFor([&] { return !(copied = clipboard()).isEmpty(); }, 10000);
        QCOMPARE(copied, QString::fromUtf8(file.text));
        clickAt(closeButton(editor));
        before = shotOnceChanged(QStringLiteral("project-files-app-closed") + name, QImage(shot));
        QVERIFY2(!before.isEmpty(), "Close left the editor open");
    }
}

QTEST_GUILESS_MAIN(TstProjectFilesApp)
#include "tst_project_files_app.moc"
