// CLAUDE.md and the .env files of a conversation's working folder, read and
// written through the local chat server's simulated host: the requests each
// command sends, the pieces a write is cut into and what the host ends up holding.
#include "HostTestKit.h"

#include <QTest>

using namespace HostTest;

namespace {

// Keeps the order in which controlRequests lists the requests, so tests can check pieces and
// offsets by index.
QList<QJsonObject> requestsOf(const LocalServer &s, const QString &op)
{
    QList<QJsonObject> out;
    for (const auto &p : controlRequests(s))
        if (p.request.value("op").toString() == op)
            out << p.request;
    return out;
}

// The stored workdir is resolved by the host into an absolute path, because the host's tree is
// keyed by full paths; the other helpers build their keys from this.
QString workdir(Primary &p)
{
    return host(*p.server).absolute(runner(*p.server).prefs(p.W).workdir);
}

// The "<missing>" marker keeps an absent file apart from an empty one, which would otherwise both
// read as no bytes. The "empty" row of writeClaudeMd depends on that difference.
QByteArray hostFile(Primary &p, const QString &name)
{
    const auto &tree = host(*p.server).tree;
    const auto node = tree.constFind(workdir(p) + '/' + name);
    return node == tree.constEnd() ? QByteArray("<missing>") : node->bytes(0, node->size());
}

// The host's staged copies of the working folder (writes under way or given up).
QStringList stagedFiles(Primary &p)
{
    QStringList out;
    // A staged copy is recognised by two things: it sits in the working folder under a dot name,
    // and its key contains the write marker. An ordinary .env file passes only the first test.
    // Just the last path segment is returned.
    for (auto it = host(*p.server).tree.constBegin(); it != host(*p.server).tree.constEnd(); ++it)
        if (it.key().startsWith(workdir(p) + QStringLiteral("/.")) && it.key().contains(QLatin1String(".velloran-write-")))
            out << it.key().section(QLatin1Char('/'), -1);
    return out;
}

// Puts the file on the host directly, without a store command, so preparing a test adds no write
// request of the kind it later counts. The name may include a subfolder, as in src/.env.inner.
void putProjectFile(Primary &p, const QString &name, const QByteArray &bytes)
{
    p.server->putHostFile(workdir(p) + '/' + name, bytes);
}

// Takes bare JSON members without braces and wraps them in a reply: "ok":false becomes
// {"id":"$ID","kind":"r","ok":false}. The body must hold at least one member, or the comma before
// it leaves invalid JSON, and should stay ASCII because it is read as Latin-1.
QString raw(const char *body)
{
    return QStringLiteral(R"({"id":"$ID","kind":"r",%1})").arg(QLatin1String(body));
}

} // namespace

// Each test builds its own Primary, so host files and request logs are not carried over. What the
// tests do share is the process-wide Timing, which init and cleanup therefore set around each of
// them.
class TstProjectFiles : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        // Qt Test calls this before every test function and every data row. 75 polls 3 ms apart
        // give a reply roughly 225 ms; tests of a silent host lower the count to 3 and so give up
        // after about 9 ms.
        Timing::instance().ccReplyInterval = std::chrono::milliseconds(3);
        Timing::instance().ccReplyPolls = 75;
    }
    void cleanup()
    {
        // Runs even when a failed check has returned early from a test, so a test that lowered the
        // poll count need not restore it on every path.
        Timing::instance().ccReplyInterval = std::chrono::milliseconds(400);
        Timing::instance().ccReplyPolls = 75;
    }

    // The pieces of a CLAUDE.md save, their order and keys, and the host's copy.
    void writeClaudeMd_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("pieces");
        // Pieces are limited to 28000 UTF-8 bytes. The flag is two code points of 4 bytes each, so
        // 27999 + 8 = 28007 is too long; the cut moves back to 27999 rather than splitting the
        // flag.
        QTest::newRow("flag after 27999 a") << (QString(27999, u'a') + QStringLiteral("🇫🇷"))
                                            << QStringList{QString(27999, u'a'), QStringLiteral("🇫🇷")};
        // The exact limit: 28000 one-byte letters fill the first piece and the one left over makes
        // a second.
        QTest::newRow("28001 a") << QString(28001, u'a') << QStringList{QString(28000, u'a'), QStringLiteral("a")};
        // Shows that the limit counts bytes and not QString units. The family is three 4-byte
        // emoji with two 3-byte joiners, 18 bytes, so 27990 + 18 = 28008 is over, although in
        // UTF-16 units it would be 27998 and fit. The whole cluster moves to the second piece.
        QTest::newRow("family after 27990 a") << (QString(27990, u'a') + QStringLiteral("👨‍👩‍👧"))
                                              << QStringList{QString(27990, u'a'), QStringLiteral("👨‍👩‍👧")};
        // Empty text still sends one piece with empty content; with no request at all the host
        // would keep "old".
        QTest::newRow("empty") << QString() << QStringList{QString()};
        QTest::newRow("short") << QStringLiteral("# Shop\n") << QStringList{QStringLiteral("# Shop\n")};
    }
    void writeClaudeMd()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, pieces);
        Primary p;
        putProjectFile(p, QStringLiteral("CLAUDE.md"), "old");

        const auto read = QCoro::waitFor(p.store->ccReadClaudeMd(p.W));
        // The second member is the complete flag: the text reached the end of the file.
        QCOMPARE(read, std::optional<Store::ProjectFileRead>(Store::ProjectFileRead{QStringLiteral("old"), true}));
        const auto first = requestsOf(*p.server, QStringLiteral("readclaudemd"));
        QCOMPARE(first.size(), 1);
        QCOMPARE(first[0].value("path").toString(), QString());
        QCOMPARE(first[0].value("chatId").toInteger(), p.W);
        QCOMPARE(first[0].value("offset").toInteger(), qint64(0));

        p.server->clearLogs();
        QVERIFY(QCoro::waitFor(p.store->ccWriteClaudeMd(p.W, text)));
        const auto sent = requestsOf(*p.server, QStringLiteral("writeclaudemd"));
        // Also guards the indexing below: QCOMPARE leaves the function on a mismatch, and every
        // row has at least one piece.
        QCOMPARE(sent.size(), pieces.size());
        // Several pieces are staged under one id, the last one commits; one piece is plain.
        const QString stage = sent[0].value("stage").toString();
        QCOMPARE(stage.isEmpty(), pieces.size() == 1);
        for (qsizetype i = 0; i < sent.size(); ++i) {
            QCOMPARE(sent[i].value("path").toString(), QString());
            QCOMPARE(sent[i].value("chatId").toInteger(), p.W);
            QCOMPARE(sent[i].value("content").toString(), pieces[i]);
            // The first piece starts the content afresh and the later ones extend it.
            QCOMPARE(sent[i].value("append").toBool(), i > 0);
            // toBool() gives false for an absent key too, so without this check a first piece
            // lacking "append" would pass.
            QVERIFY(sent[i].value("append").isBool());
            QCOMPARE(sent[i].value("stage").toString(), stage);
            // Tests that the key is present, not its value: "commit" appears on the last of
            // several pieces and is absent everywhere else, including on a single plain piece.
            QCOMPARE(sent[i].contains("commit"), pieces.size() > 1 && i == sent.size() - 1);
        }
        QCOMPARE(hostFile(p, QStringLiteral("CLAUDE.md")), text.toUtf8());
        // After the commit no staged copy may remain beside the real file.
        QCOMPARE(stagedFiles(p), QStringList());
    }

    // Pieces go one after another: without a reply to the first, the second is never posted.
    void piecesWaitForTheirReply()
    {
        Primary p;
        p.server->setRunnerSwitch({.op = "writeclaudemd", .mode = "never"});
        Timing::instance().ccReplyPolls = 3;
        // 28001 bytes make two pieces, so a single logged request proves that the second was held
        // back.
        QVERIFY(!QCoro::waitFor(p.store->ccWriteClaudeMd(p.W, QString(28001, u'a'))));
        QCOMPARE(requestsOf(*p.server, QStringLiteral("writeclaudemd")).size(), 1);
        QCOMPARE(hostFile(p, QStringLiteral("CLAUDE.md")), QByteArray("<missing>"));
    }

    // A piece answered {"ok":false} ends the write: the next is never sent and the
    // host's file keeps its old content whole (the pieces went to a staged copy).
    void failedPiece()
    {
        Primary p;
        putProjectFile(p, QStringLiteral("CLAUDE.md"), "old");
        // With .after = 1 the host handles the first piece normally and the refusal meets the
        // second.
        p.server->setRunnerSwitch({.op = "writeclaudemd", .mode = "raw", .raw = raw(R"("ok":false)"), .after = 1});
        p.server->clearLogs();
        // 60000 bytes make pieces of 28000, 28000 and 4000. The second is refused, so two requests
        // are logged and the third is never sent.
        QVERIFY(!QCoro::waitFor(p.store->ccWriteClaudeMd(p.W, QString(60000, u'a'))));
        QCOMPARE(requestsOf(*p.server, QStringLiteral("writeclaudemd")).size(), 2);
        QCOMPARE(hostFile(p, QStringLiteral("CLAUDE.md")), QByteArray("old"));
        // The next save of the same file goes through whole.
        p.server->clearRunnerSwitches();
        // The abandoned write leaves its staged copy behind; the check after the next save shows
        // that it is gone by then.
        QCOMPARE(stagedFiles(p).size(), 1);
        // 30003 bytes, so this save is staged too, in pieces of 28000 and 2003, and must not mix
        // with what the failed one left.
        const QString text = QString(30000, u'b') + QStringLiteral("end");
        QVERIFY(QCoro::waitFor(p.store->ccWriteClaudeMd(p.W, text)));
        QCOMPARE(hostFile(p, QStringLiteral("CLAUDE.md")), text.toUtf8());
        QCOMPARE(stagedFiles(p), QStringList());
        // A .env file likewise, when its third piece goes unanswered.
        putProjectFile(p, QStringLiteral(".env"), "KEY=old");
        // The first two pieces are answered and the third, which carries the commit, is not. All
        // the content before it was accepted, yet the real file must stay as it was.
        p.server->setRunnerSwitch({.op = "writeenvfile", .mode = "never", .after = 2});
        Timing::instance().ccReplyPolls = 3;
        QVERIFY(!QCoro::waitFor(p.store->ccWriteEnvFile(p.W, QStringLiteral(".env"), QString(60000, u'k'))));
        QCOMPARE(hostFile(p, QStringLiteral(".env")), QByteArray("KEY=old"));
        Timing::instance().ccReplyPolls = 75;
        p.server->clearRunnerSwitches();

        // No reply at all: false after the poll count.
        p.server->clearRunnerSwitches();
        p.server->setRunnerSwitch({.op = "writeclaudemd", .mode = "never"});
        Timing::instance().ccReplyPolls = 3;
        QVERIFY(!QCoro::waitFor(p.store->ccWriteClaudeMd(p.W, QStringLiteral("x"))));
        // "ok" of the wrong kind is no confirmation.
        p.server->clearRunnerSwitches();
        p.server->setRunnerSwitch({.op = "writeclaudemd", .mode = "raw", .raw = raw(R"("ok":"true")")});
        QVERIFY(!QCoro::waitFor(p.store->ccWriteClaudeMd(p.W, QStringLiteral("x"))));
    }

    // A long file read piece by piece, following the host's offsets.
    void longRead()
    {
        Primary p;
        // Makes the host hand out at most 28000 bytes per reply, so 90000 bytes take three full
        // pieces and a last one of 6000.
        host(*p.server).chunkSize = 28000;
        QByteArray body;
        for (int i = 0; body.size() < 90000; ++i)
            body += QByteArray::number(i % 10);
        body.truncate(90000);
        putProjectFile(p, QStringLiteral("CLAUDE.md"), body);
        const auto read = QCoro::waitFor(p.store->ccReadClaudeMd(p.W));
        QVERIFY(read);
        QVERIFY(read->complete);
        QCOMPARE(read->text.toUtf8(), body);
        QList<qint64> offsets;
        for (const auto &r : requestsOf(*p.server, QStringLiteral("readclaudemd")))
            offsets << r.value("offset").toInteger();
        // Each request starts where the previous reply ended, and the piece from 84000 reaches the
        // end, so no fifth request follows.
        QCOMPARE(offsets, (QList<qint64>{0, 28000, 56000, 84000}));
    }

    // A host that never ends a file: 500 requests, then the text so far, marked cut short.
    void endlessRead()
    {
        Primary p;
        putProjectFile(p, QStringLiteral("CLAUDE.md"), "old");
        p.server->setRunnerSwitch({.op = "readclaudemd", .mode = "endless"});
        const auto read = QCoro::waitFor(p.store->ccReadClaudeMd(p.W));
        QVERIFY(read);
        QVERIFY(!read->complete);
        // Each endless reply contributes one character, so the length of the text equals the
        // number of requests.
        QCOMPARE(read->text, QString(500, u'x'));
        QCOMPARE(requestsOf(*p.server, QStringLiteral("readclaudemd")).size(), 500);
    }

    // How the read treats each kind of reply.
    void readReplies_data()
    {
        QTest::addColumn<QStringList>("replies"); // raw bodies, one per request; "" = the host's own answer
        // Whether the read returns a value at all. When it is false, the text column is not
        // compared.
        QTest::addColumn<bool>("answered");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("requests");
        // "not a file" is read as an empty, complete file and not as a failure; any other error
        // text, as in the next row, yields no value.
        QTest::newRow("missing file") << QStringList{R"("err":"not a file")"} << true << QString() << 1;
        QTest::newRow("other error") << QStringList{R"("err":"denied")"} << false << QString() << 1;
        // The file vanished midway: the "ab" already read is dropped and the result is empty text,
        // not a partial one.
        QTest::newRow("not a file after a piece")
            << QStringList{R"("text":"ab","next":2,"eof":false)", R"("err":"not a file")"} << true << QString() << 2;
        QTest::newRow("error after a piece")
            << QStringList{R"("text":"ab","next":2,"eof":false)", R"("err":"boom")"} << false << QString() << 2;
        // Only a string counts as an error, so the number 5 is passed over and the text beside it
        // is used.
        QTest::newRow("non-text err ignored") << QStringList{R"("err":5,"text":"ab","next":2,"eof":true)"} << true
                                              << QStringLiteral("ab") << 1;
        // Reading goes on only while eof is the boolean false; an absent or wrongly typed eof ends
        // it and keeps the text so far.
        QTest::newRow("eof absent stops") << QStringList{R"("text":"ab","next":2)"} << true << QStringLiteral("ab")
                                          << 1;
        QTest::newRow("eof not boolean stops") << QStringList{R"("text":"ab","next":2,"eof":"no")"} << true
                                               << QStringLiteral("ab") << 1;
        // The second reply repeats next = 2. Its text is still appended, giving "abcd", but asking
        // again from the same offset could loop, so reading stops there.
        QTest::newRow("next not advancing stops")
            << QStringList{R"("text":"ab","next":2,"eof":false)", R"("text":"cd","next":2,"eof":false)"} << true
            << QStringLiteral("abcd") << 2;
        QTest::newRow("next absent stops") << QStringList{R"("text":"ab","eof":false)"} << true
                                           << QStringLiteral("ab") << 1;
        // A reply without text adds nothing but does not end the read, since its next offset still
        // moves forward to 3.
        QTest::newRow("text absent") << QStringList{R"("next":3,"eof":false)", R"("text":"z","next":4,"eof":true)"}
                                     << true << QStringLiteral("z") << 2;
    }
    void readReplies()
    {
        QFETCH(QStringList, replies);
        QFETCH(bool, answered);
        QFETCH(QString, text);
        QFETCH(int, requests);
        Primary p;
        // One switch per reply, each skipping i requests, so reply i answers request i.
        for (int i = 0; i < replies.size(); ++i)
            p.server->setRunnerSwitch({.op = "readenvfile", .mode = "raw", .raw = raw(qPrintable(replies[i])),
                                       .after = i});
        const auto read = QCoro::waitFor(p.store->ccReadEnvFile(p.W, QStringLiteral(".env")));
        QCOMPARE(bool(read), answered);
        if (read) {
            QCOMPARE(read->text, text);
            // Holds for every row with a value, including those that stop on an odd reply; it is
            // the request limit in endlessRead that leaves the flag false.
            QVERIFY(read->complete);
        }
        const auto sent = requestsOf(*p.server, QStringLiteral("readenvfile"));
        QCOMPARE(sent.size(), requests);
        QCOMPARE(sent[0].value("name").toString(), QStringLiteral(".env"));
    }

    // A silent host on read: none, the pieces read so far dropped.
    void silentRead()
    {
        Primary p;
        // Two bytes per reply: "ab" arrives, then the request for "cd" goes unanswered. The read
        // must give no value instead of "ab", and must not ask a third time.
        host(*p.server).chunkSize = 2;
        putProjectFile(p, QStringLiteral("CLAUDE.md"), "abcdef");
        p.server->setRunnerSwitch({.op = "readclaudemd", .mode = "never", .after = 1});
        Timing::instance().ccReplyPolls = 3;
        QVERIFY(!QCoro::waitFor(p.store->ccReadClaudeMd(p.W)));
        QCOMPARE(requestsOf(*p.server, QStringLiteral("readclaudemd")).size(), 2);
    }

    // One .env file edited: the pieces carry the name; the posted text escapes "/".
    void envFileWrite()
    {
        Primary p;
        putProjectFile(p, QStringLiteral(".env.local"), "DB=postgres://u@h/db\nNAME=Zoë");
        const auto read = QCoro::waitFor(p.store->ccReadEnvFile(p.W, QStringLiteral(".env.local")));
        QCOMPARE(read, std::optional<Store::ProjectFileRead>(Store::ProjectFileRead{QStringLiteral("DB=postgres://u@h/db\nNAME=Zoë"), true}));

        const QString text = QStringLiteral("DB=postgres://u@h/db\nNAME=Zoé\nKEY=") + QString(28000, u'k');
        // The prefix is 35 bytes, since é takes two, plus 28000 letters. The split checked below
        // rests on this sum.
        QCOMPARE(text.toUtf8().size(), 28035);
        p.server->clearLogs();
        QVERIFY(QCoro::waitFor(p.store->ccWriteEnvFile(p.W, QStringLiteral(".env.local"), text)));
        QList<Posted> posted;
        for (const auto &x : controlRequests(*p.server))
            if (x.request.value("op").toString() == QLatin1String("writeenvfile"))
                posted << x;
        QCOMPARE(posted.size(), 2);
        // 28000 - 35 = 27965 letters fill the first piece, which leaves 35 for the second.
        const QString firstPiece = QStringLiteral("DB=postgres://u@h/db\nNAME=Zoé\nKEY=") + QString(27965, u'k');
        QCOMPARE(posted[0].request.value("content").toString(), firstPiece);
        QCOMPARE(posted[0].request.value("append").toBool(), false);
        QCOMPARE(posted[1].request.value("content").toString(), QString(35, u'k'));
        QCOMPARE(posted[1].request.value("append").toBool(), true);
        for (const auto &x : posted) {
            QCOMPARE(x.request.value("chatId").toInteger(), p.W);
            QCOMPARE(x.request.value("name").toString(), QStringLiteral(".env.local"));
            QCOMPARE(x.request.value("path").toString(), QString());
        }
        // Looks at the posted text itself, because parsing turns \/ back into / and the content
        // checks above cannot see the escaping.
        QVERIFY(posted[0].text.contains(QStringLiteral(R"(postgres:\/\/u@h\/db)")));
        QCOMPARE(hostFile(p, QStringLiteral(".env.local")), text.toUtf8());

        // A new name is created in the folder root; a name outside the family is refused.
        QVERIFY(QCoro::waitFor(p.store->ccWriteEnvFile(p.W, QStringLiteral(".env.ci"), QStringLiteral("CI=1"))));
        QCOMPARE(hostFile(p, QStringLiteral(".env.ci")), QByteArray("CI=1"));
        QVERIFY(!QCoro::waitFor(p.store->ccWriteEnvFile(p.W, QStringLiteral("x.env"), QStringLiteral("A=1"))));
        // Begins like an allowed name but contains a path leading out to CLAUDE.md, so a test of
        // the prefix alone would not be enough to refuse it.
        QVERIFY(!QCoro::waitFor(p.store->ccWriteEnvFile(p.W, QStringLiteral(".env/../CLAUDE.md"), QStringLiteral("A"))));
        QCOMPARE(hostFile(p, QStringLiteral("x.env")), QByteArray("<missing>"));
    }

    // The folder's .env names, sorted by the host, and the replies that fail or empty the list.
    void listEnvFiles()
    {
        Primary p;
        // Stored in the reverse of the expected order. README.md and the .env file inside src must
        // not be listed, as only the folder's own .env names count.
        putProjectFile(p, QStringLiteral(".env.local"), "A=1");
        putProjectFile(p, QStringLiteral(".env"), "B=2");
        putProjectFile(p, QStringLiteral("README.md"), "#");
        putProjectFile(p, QStringLiteral("src/.env.inner"), "C=3");
        const auto files = QCoro::waitFor(p.store->ccListEnvFiles(p.W));
        QCOMPARE(files, std::optional<QStringList>(QStringList{".env", ".env.local"}));
        const auto sent = requestsOf(*p.server, QStringLiteral("listenvfiles"));
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].value("chatId").toInteger(), p.W);
        QCOMPARE(sent[0].value("path").toString(), QString());

        struct Case {
            const char *body;
            // No value means the listing failed; an empty list means it was answered but named no
            // files.
            std::optional<QStringList> expected;
        };
        // Unlike in file reads, an err key fails the listing even when its value is null, and also
        // when files are given beside it. One entry that is not a string empties the whole list,
        // and names are kept in the order received, without sorting them again.
        const QList<Case> cases{{R"("err":null)", std::nullopt},
                                {R"("err":"no folder","files":[".env"])", std::nullopt},
                                {R"("files":[".env",3])", QStringList()},
                                {R"("files":".env")", QStringList()},
                                {R"("ok":true)", QStringList()},
                                {R"("files":[".env.b",".env.a"])", QStringList{".env.b", ".env.a"}}};
        for (const Case &c : cases) {
            // Removes the previous case's reply so that each body is tested alone.
            p.server->clearRunnerSwitches();
            p.server->setRunnerSwitch({.op = "listenvfiles", .mode = "raw", .raw = raw(c.body)});
            QCOMPARE(QCoro::waitFor(p.store->ccListEnvFiles(p.W)), c.expected);
        }
        p.server->clearRunnerSwitches();
        p.server->setRunnerSwitch({.op = "listenvfiles", .mode = "never"});
        Timing::instance().ccReplyPolls = 3;
        QVERIFY(!QCoro::waitFor(p.store->ccListEnvFiles(p.W)));
    }
};

// The guiless main creates a QCoreApplication, which supplies the event loop the awaited store
// calls need without requiring a display.
QTEST_GUILESS_MAIN(TstProjectFiles)
#include "tst_project_files.moc"
