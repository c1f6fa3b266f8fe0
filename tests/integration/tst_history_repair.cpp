// A held history that missed messages while the link was down is repaired by the store
// on its own: the re-read after a new socket, and when that fails, retries that go on
// until it succeeds. A re-read also drops what the server deleted meanwhile, the newest
// message included. Waits run in virtual time; the network is real loopback.
#include "MessagingTestKit.h"

#include "core/Service.h"

#include "util/Timing.h"

#include <QTest>

using namespace MessagingTest;

class TstHistoryRepair : public QObject {
    Q_OBJECT

    std::unique_ptr<Timing> virt;

    void advance(int seconds) { virt->advance(Timing::ms(qint64(seconds) * 1000)); }
    // Lets loopback traffic settle without moving the app's clock.
    static void settle() { QTest::qWait(200); }

    // A conversation the store holds and shows, then messages it misses without a link.
    struct Held {
        qint64 chat = 0, peer = 0;
        QString path;
    };
    static Held holdThenMiss(World &w)
    {
        Held h;
        h.peer = w.B->addUser(QStringLiteral("peer"));
        h.chat = w.B->createDirect(w.U, h.peer);
        h.path = QStringLiteral("api/chats/%1/messages").arg(h.chat);
        for (int i = 0; i < 5; ++i)
            w.B->postMessage(h.chat, h.peer, QStringLiteral("m%1").arg(i));
        w.s->setMessages({{h.chat, serverHistory(*w.B, h.chat)}});
        w.s->setHasMore({{h.chat, false}});
        w.s->setSelectedChatId(h.chat);
        for (int i = 0; i < 3; ++i)
            w.B->postMessage(h.chat, h.peer, QStringLiteral("missed %1").arg(i));
        return h;
    }
    static LocalServer::Fault failing(const QString &path, int times)
    {
        LocalServer::Fault f = fault("GET", path, 500, R"({"error":"busy"})");
        f.times = times;
        return f;
    }
    static bool repaired(const World &w, const Held &h)
    {
        return ids(w.s->messages().value(h.chat)) == ids(serverHistory(*w.B, h.chat));
    }

    // Moves the clock a second at a time until the store has read the history `reads`
    // times in all; the seconds that took, or -1 after `most` seconds.
    int secondsUntilRead(const World &w, const Held &h, int reads, int most)
    {
        for (int s = 0; s <= most; ++s) {
            if (QTest::qWaitFor([&] { return requests(*w.B, h.path).size() >= reads; }, 100))
                return s;
            advance(1);
        }
        return -1;
    }

private slots:
    void init()
    {
        virt = std::make_unique<Timing>();
        virt->setVirtual(true);
        Timing::install(virt.get());
    }
    void cleanup()
    {
        Timing::install(nullptr);
        virt.reset();
    }

    // The re-read after the new socket and every retry fail; the retries wait 2, 4 s,
    // then 5 s each time, and do not stop: once the server answers, the next one fills
    // the hole.
    void retriesGoOnPastTheLongestWait()
    {
        World w;
        const Held h = holdThenMiss(w);
        w.B->addFault(failing(h.path, 7));
        w.s->connectWS();
        QTRY_VERIFY(w.s->wsConnected());
        QTRY_COMPARE(requests(*w.B, h.path).size(), 1);
        int reads = 1;
        for (const int wait : {2, 4, 5, 5, 5, 5}) {
            const int took = secondsUntilRead(w, h, ++reads, 20);
            QVERIFY2(took >= wait && took <= wait + 3, qPrintable(QStringLiteral("read %1 after %2 s").arg(reads).arg(took)));
        }
        QCOMPARE(w.B->faultsLeft(), 0);
        QVERIFY(!repaired(w, h));
        const int took = secondsUntilRead(w, h, ++reads, 20);
        QVERIFY2(took >= 5 && took <= 8, qPrintable(QStringLiteral("read after %1 s").arg(took)));
        QTRY_VERIFY(repaired(w, h));
        // Repaired: no more reads.
        QCOMPARE(secondsUntilRead(w, h, reads + 1, 40), -1);
    }

    // The retries are in a long wait when the link drops again and the new socket's
    // re-read fails too: the waits start again from 2 s, not after the older long one.
    void aNewFailureStartsTheWaitsAgain()
    {
        World w;
        const Held h = holdThenMiss(w);
        w.B->addFault(failing(h.path, 4));
        w.s->connectWS();
        QTRY_VERIFY(w.s->wsConnected());
        QTRY_COMPARE(requests(*w.B, h.path).size(), 1);
        int reads = 1;
        for (int i = 0; i < 3; ++i)
            QVERIFY(secondsUntilRead(w, h, ++reads, 10) >= 0);
        // The retries now wait their longest step.
        w.B->dropSockets(w.U);
        QTRY_VERIFY(!w.s->wsConnected());
        w.B->postMessage(h.chat, h.peer, QStringLiteral("missed again"));
        w.B->addFault(failing(h.path, 1));
        w.s->connectWS();
        QTRY_VERIFY(w.s->wsConnected());
        ++reads;
        QTRY_COMPARE(requests(*w.B, h.path).size(), reads);
        QVERIFY(!repaired(w, h));
        const int took = secondsUntilRead(w, h, ++reads, 20);
        QVERIFY2(took >= 1 && took <= 3, qPrintable(QStringLiteral("read after %1 s").arg(took)));
        QTRY_VERIFY(repaired(w, h));
    }

    // The new socket's resynchronisation fails at its bootstrap: the open history that
    // missed messages is read again on its own.
    void aFailedBootstrapLeavesNoHole()
    {
        World w;
        const Held h = holdThenMiss(w);
        w.B->addFault(failing(QStringLiteral("api/bootstrap"), 1));
        w.s->connectWS();
        QTRY_VERIFY(w.s->wsConnected());
        QTRY_COMPARE(w.B->faultsLeft(), 0);
        settle();
        QCOMPARE(requests(*w.B, h.path).size(), 0);
        advance(2);
        QTRY_VERIFY(repaired(w, h));
    }

    // A history made while a new socket opens (here a send's local copy), before the server
    // registers the socket: a message sent meanwhile reaches it by no event. When the
    // bootstrap after the socket fails, the history is still read again on its own.
    void aHistoryMadeWhileTheSocketOpensIsReadAgain()
    {
        World w;
        const qint64 peer = w.B->addUser(QStringLiteral("peer"));
        const qint64 chat = w.B->createDirect(w.U, peer);
        w.B->postMessage(chat, peer, QStringLiteral("earlier"));
        w.s->setSelectedChatId(chat);
        QVERIFY(!w.s->messages().contains(chat));
        w.B->setUpgradeDelay(1000);
        w.B->addFault(failing(QStringLiteral("api/bootstrap"), 1));
        w.s->connectWS();
        w.B->postMessage(chat, peer, QStringLiteral("sent while the socket opens"));
        QVERIFY(QCoro::waitFor(w.s->sendMessage(chat, QStringLiteral("mine"))));
        QVERIFY(w.s->messages().contains(chat));
        QVERIFY(!w.s->wsConnected());
        QTRY_VERIFY_WITH_TIMEOUT(w.s->wsConnected(), 10000);
        QTRY_COMPARE(w.B->faultsLeft(), 0);
        settle();
        advance(2);
        QTRY_COMPARE(ids(w.s->messages().value(chat)), ids(serverHistory(*w.B, chat)));
    }

    // Deleted on the server while the link was down, the newest held message among them:
    // the re-read removes them, and keeps a message that arrives while it reads.
    void aReReadDropsWhatWasDeleted()
    {
        World w;
        const Held h = holdThenMiss(w);
        const QList<Message> held = w.s->messages().value(h.chat);
        w.B->service().deleteMessage(held[1].id);
        for (const Message &m : serverHistory(*w.B, h.chat))
            if (m.id >= held.last().id)
                w.B->service().deleteMessage(m.id);
        QCOMPARE(serverHistory(*w.B, h.chat).size(), held.size() - 2);
        // The page is read at once and answered a second later, after the live message.
        w.B->addFault({.method = "GET", .path = h.path, .delayMs = 1000, .after = true});
        w.s->connectWS();
        QTRY_VERIFY(w.s->wsConnected());
        QTRY_COMPARE(w.B->faultsLeft(), 0);
        const Message live = decode<Message>(w.B->postMessage(h.chat, h.peer, QStringLiteral("live")));
        QTRY_VERIFY(ids(w.s->messages().value(h.chat)).contains(live.id));
        QTRY_COMPARE(requests(*w.B, h.path).size(), 1);
        QTRY_VERIFY(repaired(w, h));
        settle();
        QVERIFY(repaired(w, h));
    }
};

QTEST_GUILESS_MAIN(TstHistoryRepair)
#include "tst_history_repair.moc"
