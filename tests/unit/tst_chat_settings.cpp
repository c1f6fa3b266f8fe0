// The settings sheet's pure helpers: the connection kind of a server host, the
// shortened working folder, the usage line, the picker items, and the system
// resolver on a name of this machine.
#include "ChatSettingsController.h"
#include "HostAddress.h"
#include "platform/GetAddrInfoResolver.h"

#include <QCoro/QCoroTask>
#include <QTest>

#include <limits>

// The first three tests are tables over static helpers and need no controller object or server.
// The resolver test is different: it asks the operating system and so depends on the machine's own
// name setup.
class TstChatSettings : public QObject {
    Q_OBJECT
private slots:
    // The host text and the resolved address can each decide the kind. An empty ip column means
    // that only the host is known.
    void connectionKind_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("ip");
        QTest::addColumn<QString>("kind");
        const QString local = QStringLiteral("This device (local)");
        const QString tail = QStringLiteral("Tailscale (private network)");
        const QString lan = QStringLiteral("Local network (LAN)");
        const QString net = QStringLiteral("Internet (public)");
        // Host names are compared without regard to case.
        QTest::newRow("LOCALHOST") << "LOCALHOST" << "" << local;
        QTest::newRow("127.0.0.1") << "127.0.0.1" << "" << local;
        // The name says nothing here, so the address decides, and all of 127.x counts as local.
        QTest::newRow("address 127.x") << "box.example" << "127.0.1.1" << local;
        // An IPv6 loopback written as the host has no rule of its own and falls through to public.
        QTest::newRow("::1 stays public") << "::1" << "" << net;
        QTest::newRow("ts.net") << "box.tail1.ts.net" << "" << tail;
        // The private range runs from 100.64 to 100.127, as the rows for 100.63 and 100.128
        // confirm on either side.
        QTest::newRow("100.64.0.1") << "100.64.0.1" << "" << tail;
        QTest::newRow("100.127.255.255") << "100.127.255.255" << "" << tail;
        // Just the first two pieces are read, but there must be four of them: "100.64.1" below is
        // public.
        QTest::newRow("last pieces unread") << "100.64.a.b" << "" << tail;
        // The first piece is compared as text, so a leading zero breaks the match.
        QTest::newRow("0100 is not 100") << "0100.64.0.1" << "" << net;
        QTest::newRow("100.63.0.1") << "100.63.0.1" << "" << net;
        QTest::newRow("100.128.0.1") << "100.128.0.1" << "" << net;
        QTest::newRow("three pieces") << "100.64.1" << "" << net;
        QTest::newRow("tailscale address") << "box.example" << "100.100.1.2" << tail;
        QTest::newRow("10.0.0.5") << "10.0.0.5" << "" << lan;
        QTest::newRow("172.16.0.1") << "172.16.0.1" << "" << lan;
        // For 172 the second piece may be 16 to 31; 172.32 further down is already public.
        QTest::newRow("172.31.255.255") << "172.31.255.255" << "" << lan;
        QTest::newRow("192.168.1.10") << "192.168.1.10" << "" << lan;
        QTest::newRow(".local") << "nas.local" << "" << lan;
        // Splitting gives five pieces, and dropping the empty one leaves the four of 10.0.0.5.
        QTest::newRow("empty pieces dropped") << "10..0.0.5" << "" << lan;
        QTest::newRow("lan address") << "files.example" << "192.168.1.7" << lan;
        QTest::newRow("172.32.0.1") << "172.32.0.1" << "" << net;
        QTest::newRow("192.169.0.1") << "192.169.0.1" << "" << net;
        // The second piece has to be a number even though any number would do after 10.
        QTest::newRow("second piece not a number") << "10.x.0.5" << "" << net;
        QTest::newRow("ipv6 address") << "box.example" << "2001:db8::1" << net;
        QTest::newRow("empty") << "" << "" << net;
    }
    void connectionKind()
    {
        QFETCH(QString, host);
        QFETCH(QString, ip);
        QFETCH(QString, kind);
        QCOMPARE(HostAddress::classifyConnection(host, ip), kind);
    }

    void displayWorkdir_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("home");
        QTest::addColumn<QString>("shown");
        QTest::newRow("home") << "/Users/ann" << "/Users/ann" << "~";
        QTest::newRow("under home") << "/Users/ann/app" << "/Users/ann" << "~/app";
        // Another user's home is shortened as well, so the result alone does not tell whose folder
        // it is.
        QTest::newRow("another user") << "/Users/bob/app" << "/Users/ann" << "~/app";
        // The home path is a plain text prefix here. Cutting it off would leave "~ex/app", so the
        // match has to end at a folder boundary.
        QTest::newRow("prefix of home") << "/Users/annex/app" << "/Users/ann" << "~/app";
        QTest::newRow("elsewhere") << "/srv/app" << "/Users/ann" << "/srv/app";
        QTest::newRow("linux home") << "/home/ann/src/x" << "/home/ann" << "~/src/x";
        // An empty home must not count as a prefix of every path.
        QTest::newRow("no home") << "/srv/app" << "" << "/srv/app";
        QTest::newRow("empty path, no home") << "" << "" << "";
    }
    void displayWorkdir()
    {
        QFETCH(QString, path);
        QFETCH(QString, home);
        QFETCH(QString, shown);
        QCOMPARE(ChatSettingsController::displayWorkdir(path, home), shown);
    }

    void usageLine_data()
    {
        // QVariant columns let an invalid value stand for a missing window, which a double column
        // could not express.
        QTest::addColumn<QVariant>("fiveHour");
        QTest::addColumn<QVariant>("sevenDay");
        QTest::addColumn<QString>("line");
        const QVariant none;
        const double inf = std::numeric_limits<double>::infinity();
        const double nan = std::numeric_limits<double>::quiet_NaN();
        // 42.5 rounds up to 43 and 12.4 down to 12. The separator appears only when both parts do.
        QTest::newRow("both") << QVariant(42.5) << QVariant(12.4) << QStringLiteral("5h 43% \u00B7 7d 12%");
        QTest::newRow("seven-day alone") << none << QVariant(7.0) << "7d 7%";
        QTest::newRow("over 100") << QVariant(104.2) << none << "5h 104%";
        // Halves move away from zero on both sides: -0.5 gives -1 and 0.5 gives 1.
        QTest::newRow("half rounds away") << QVariant(-0.5) << QVariant(0.5) << QStringLiteral("5h -1% \u00B7 7d 1%");
        QTest::newRow("neither") << none << none << "";
        // Infinity and NaN are treated like missing windows.
        QTest::newRow("not finite") << QVariant(inf) << QVariant(nan) << "";
        // 1e20 is beyond a 64-bit integer, so the number must be formatted without passing through
        // one.
        QTest::newRow("huge") << QVariant(1e20) << none << "5h 100000000000000000000%";
    }
    void usageLine()
    {
        QFETCH(QVariant, fiveHour);
        QFETCH(QVariant, sevenDay);
        QFETCH(QString, line);
        ClaudeUsage u;
        if (fiveHour.isValid())
            u.fiveHour = ClaudeUsageWindow{fiveHour.toDouble(), std::nullopt};
        if (sevenDay.isValid())
            u.sevenDay = ClaudeUsageWindow{sevenDay.toDouble(), std::nullopt};
        QCOMPARE(ChatSettingsController::formatUsageLine(u), line);
    }
    // No usage at all gives the same empty line as usage with both windows missing.
    void noUsageNoLine() { QCOMPARE(ChatSettingsController::formatUsageLine(std::nullopt), QString()); }

    // The hosts file maps localhost to ::1 and 127.0.0.1: the IPv4 one is shown.
    void resolverPrefersIPv4()
    {
        QCOMPARE(GetAddrInfoResolver::lookup(QStringLiteral("localhost")), std::optional<QString>(QStringLiteral("127.0.0.1")));
        GetAddrInfoResolver resolver;
        // The asynchronous path must agree with the direct lookup. waitFor runs an event loop
        // until the task has finished.
        QCOMPARE(QCoro::waitFor(resolver.resolve(QStringLiteral("localhost"))),
                 std::optional<QString>(QStringLiteral("127.0.0.1")));
        // Preferring IPv4 must not lose a name that has just an IPv6 address.
        QCOMPARE(GetAddrInfoResolver::lookup(QStringLiteral("::1")), std::optional<QString>(QStringLiteral("::1")));
        // An empty name gives no result instead of an address of this machine.
        QCOMPARE(GetAddrInfoResolver::lookup(QString()), std::nullopt);
    }
};

// The QCoreApplication created here supports the event loop that waiting for the resolver needs.
QTEST_GUILESS_MAIN(TstChatSettings)
#include "tst_chat_settings.moc"
