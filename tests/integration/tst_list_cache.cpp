// The stored conversation list against the local chat server: a bootstrap leaves
// it in the cache folder, a signed-in start whose server refuses the connection
// draws it at once, the next bootstrap replaces it whole, sign-out deletes it, and
// a file that is damaged or not this account's is not used.
#include "SignInTestKit.h"

#include "LocalServer.h"

#include "models/BuildConfig.h"
#include "store/ListCache.h"

#include <QAbstractItemModelTester>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace SignInTest;

namespace {

QString baseText(const LocalServer &s)
{
    QString t = s.baseUrl().toString();
    if (t.endsWith('/'))
        t.chop(1);
    return t;
}

QList<qint64> ids(const ChatList &chats)
{
    QList<qint64> out;
    for (const auto &c : chats)
        out << c.id;
    return out;
}

QStringList titles(ChatListModel *model)
{
    QStringList out;
    for (int row = 0; row < model->rowCount(); ++row)
        out << model->data(model->index(row, 0), ChatListModel::TitleRole).toString();
    return out;
}

// Writes a cache file as a former run would have left it.
void plant(const QString &server, qint64 me, const QByteArray &bytes)
{
    QDir().mkpath(ListCache::folder());
    QFile f(ListCache::path(server, me));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

ChatSummary direct(qint64 id, const User &a, const User &b, std::optional<Message> last)
{
    ChatSummary c;
    c.id = id;
    c.kind = QStringLiteral("direct");
    c.members = {a, b};
    c.createdAt = 1000;
    c.lastMessage = std::move(last);
    return c;
}

Message message(qint64 id, qint64 chatId, qint64 sender, const QString &text)
{
    Message m;
    m.id = id;
    m.chatId = chatId;
    m.senderId = sender;
    m.senderName = QStringLiteral("x");
    m.text = text;
    m.createdAt = 5000;
    return m;
}

} // namespace

class TstListCache : public QObject {
    Q_OBJECT
    QTemporaryDir m_cache;

private slots:
    void init()
    {
        qputenv("XDG_CACHE_HOME", QFile::encodeName(m_cache.path()));
        QDir(ListCache::folder()).removeRecursively();
        Config::setServersForTesting(QStringLiteral("http://127.0.0.1:1"), QStringLiteral("http://127.0.0.1:2"),
                                     QStringLiteral("http://127.0.0.1:3"));
    }
    void cleanup()
    {
        ListCache::waitForWrites();
        Config::resetServersForTesting();
        qunsetenv("XDG_CACHE_HOME");
    }

    // Bootstrap → file; server gone → the next start draws the same rows at once
    // and keeps them while every request fails; sign-out → no file.
    void offlineStartDrawsTheStoredList()
    {
        Installation inst;
        LocalServer::Options o;
        o.timeScale = 0;
        auto server = std::make_unique<LocalServer>(o);
        QCOMPARE(server->start(QStringLiteral("127.0.0.1"), 0), QString());
        const qint64 ann = server->addUser(QStringLiteral("ann"));
        const qint64 bob = server->addUser(QStringLiteral("bob"));
        const qint64 cy = server->addUser(QStringLiteral("cy"));
        const qint64 withBob = server->createDirect(ann, bob);
        server->createDirect(ann, cy);
        const qint64 group = server->createGroup(QStringLiteral("Builders"), ann, {bob, cy});
        // The group's message goes first so that bob's conversation is never the older one,
        // even when the two land in different milliseconds.
        server->postMessage(group, cy, QStringLiteral("older"));
        server->postMessage(withBob, bob, QStringLiteral("the last words"));
        const QString token = server->tokenFor(ann);
        const QString base = baseText(*server);

        {
            auto s = inst.start();
            inst.defaults().setValue(QStringLiteral("primaryBaseURL"), base);
            s->setServerURLString(base);
            s->setToken(token);
            QCoro::waitFor(s->resync());
            QVERIFY(s->me());
            s->persistMe();
            QCOMPARE(s->chats().size(), 3);
        }
        ListCache::waitForWrites();
        QFile file(ListCache::path(base, ann));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        file.close();
        QVERIFY(bytes.contains("the last words"));
        QVERIFY(!bytes.contains(token.toUtf8()));
        QCOMPARE(int(file.permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup)), 0);

        server.reset();  // the port now refuses connections

        {
            QCoro::waitFor(Store::loadSecrets(inst.secrets));
            Store s(inst.secrets);
            // Drawn from the file before any event is handled, newest activity first.
            QCOMPARE(s.chats().size(), 3);
            QCOMPARE(s.chats().first().id, withBob);
            ChatListModel *model = s.chatListModel();
            QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
            model->flush();
            QCOMPARE(model->rowCount(), 3);
            QCOMPARE(model->data(model->index(0, 0), ChatListModel::LastTextRole).toString(),
                     QStringLiteral("the last words"));
            QVERIFY(titles(model).contains(QStringLiteral("Builders")));
            QVERIFY(titles(model).contains(QStringLiteral("bob")));
            // The failing start-up work (bootstrap, socket) leaves the rows as they are.
            settle(100);
            QVERIFY(!s.wsConnected());
            QCOMPARE(s.chats().size(), 3);
            model->flush();
            QCOMPARE(model->rowCount(), 3);

            s.logout();
        }
        ListCache::waitForWrites();
        QVERIFY(!QFile::exists(ListCache::path(base, ann)));
    }

    // The next bootstrap replaces the restored rows whole: a conversation the server
    // no longer lists goes, and a restored last message does not outlive the server's.
    void bootstrapReplacesTheStoredList()
    {
        Installation inst;
        LocalServer::Options o;
        o.timeScale = 0;
        LocalServer server(o);
        QCOMPARE(server.start(QStringLiteral("127.0.0.1"), 0), QString());
        const qint64 ann = server.addUser(QStringLiteral("ann"));
        const qint64 bob = server.addUser(QStringLiteral("bob"));
        const qint64 withBob = server.createDirect(ann, bob);
        server.postMessage(withBob, bob, QStringLiteral("from the server"));
        const QString base = baseText(server);

        User a{.id = ann, .username = QStringLiteral("ann")};
        User b{.id = bob, .username = QStringLiteral("bob")};
        const qint64 gone = withBob + 500;
        ListCache::Rows rows;
        rows.chats = {direct(withBob, a, b, message(1'000'000, withBob, bob, QStringLiteral("stored only"))),
                      direct(gone, a, b, std::nullopt)};
        rows.users = {a, b};
        plant(base, ann, ListCache::encode(base, ann, rows));

        inst.defaults().setValue(QStringLiteral("primaryBaseURL"), base);
        QCoro::waitFor(inst.keyring->write(QStringLiteral("token"), server.tokenFor(ann)));
        inst.defaults().setValue(QStringLiteral("me"), Json::encode(a));
        QCoro::waitFor(Store::loadSecrets(inst.secrets));
        Store s(inst.secrets);
        QCOMPARE(ids(s.chats()), (QList<qint64>{withBob, gone}));

        QTRY_VERIFY(s.didBootstrap());
        QCOMPARE(ids(s.chats()), QList<qint64>{withBob});
        QVERIFY(s.chats().first().lastMessage);
        QCOMPARE(s.chats().first().lastMessage->text, QStringLiteral("from the server"));
    }

    // A file that cannot be used leaves the list empty and the start unharmed; each
    // file sits where this account's file belongs.
    void unusableFileIsIgnored_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("rows");
        const QString base = QStringLiteral("http://127.0.0.1:9");
        User a{.id = 1, .username = QStringLiteral("ann")};
        User b{.id = 2, .username = QStringLiteral("bob")};
        ListCache::Rows rows;
        rows.chats = {direct(10, a, b, std::nullopt)};
        rows.users = {a, b};
        const QByteArray good = ListCache::encode(base, 1, rows);
        QByteArray otherFormat = good;
        otherFormat.replace("\"format\":1", "\"format\":0");
        QVERIFY(otherFormat != good);

        QTest::newRow("usable") << good << 1;
        QTest::newRow("not JSON") << QByteArray("\x00\x01garbage", 9) << 0;
        QTest::newRow("cut short") << good.left(good.size() / 2) << 0;
        QTest::newRow("older format") << otherFormat << 0;
        QTest::newRow("a row missing its id") << QByteArray(good).replace("\"id\":10,", "") << 0;
        QTest::newRow("written for another account") << ListCache::encode(base, 2, rows) << 0;
        QTest::newRow("written for another server")
            << ListCache::encode(QStringLiteral("http://127.0.0.1:8"), 1, rows) << 0;
    }
    void unusableFileIsIgnored()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, rows);
        const QString base = QStringLiteral("http://127.0.0.1:9");
        Installation inst;
        plant(base, 1, bytes);
        inst.defaults().setValue(QStringLiteral("primaryBaseURL"), base);
        QCoro::waitFor(inst.keyring->write(QStringLiteral("token"), QStringLiteral("t")));
        inst.defaults().setValue(QStringLiteral("me"), Json::encode(User{.id = 1, .username = QStringLiteral("ann")}));
        QCoro::waitFor(Store::loadSecrets(inst.secrets));
        Store s(inst.secrets);
        QVERIFY(s.token());
        QCOMPARE(s.chats().size(), rows);
        QCOMPARE(s.users().isEmpty(), rows == 0);
    }
};

QTEST_GUILESS_MAIN(TstListCache)
#include "tst_list_cache.moc"
