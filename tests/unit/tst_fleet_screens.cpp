// The Machines and Monitor screens' logic: grouping into machines, identity
// lines, lights, status words, thumbnail addresses, Monitor rows, the add-site
// form's rules, and the two list models over a real Store.
#include "StoreTestKit.h"
#include "TestSupport.h"

#include "AddSiteForm.h"
#include "FleetDetailModel.h"
#include "FleetLogic.h"
#include "MachinesModel.h"
#include "MonitorModel.h"
#include "MonitorRows.h"

#include "models/BuildConfig.h"
#include "store/AppTypes.h"
#include "util/Timing.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using namespace FleetLogic;

namespace {

// A fixed instant keeps the time-based results repeatable. It lies 15,200 seconds into a six-hour
// period, so the integer division in preview() gives 78703.
const QDateTime kNow = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);

// Leaving out the server argument gives a site with no server text, which is not the same as an
// empty one. The id is left to FleetProject's own default, and the tests then use it as the key
// for statuses.
FleetProject site(const QString &name, const QString &url, std::optional<QString> server = {})
{
    return FleetProject{.name = name, .healthURL = url, .server = server};
}

// A serverId of 0 stands for the Mac in these tests; other numbers must match the serverId of a
// ServerProfile for the client to be placed on a machine.
Store::ClaudeClient client(qint64 server, bool answering = false)
{
    Store::ClaudeClient c;
    c.serverId = server;
    c.answering = answering;
    return c;
}

ServerProfile extra(qint64 id, const QString &url)
{
    ServerProfile p;
    p.serverId = id;
    p.name = QStringLiteral("s%1").arg(id);
    p.url = url;
    return p;
}

// Completes a partial reply and decodes it, so a case lists just the fields it is about. Malformed
// JSON parses to an empty object here, so a typo in a case yields a reply with nothing but the two
// filled-in fields instead of a parse error.
FleetHealth healthFrom(const char *json)
{
    // The fields every reply carries, unless the case gives them.
    QJsonObject o = QJsonDocument::fromJson(json).object();
    if (!o.contains("service"))
        o.insert("service", "s");
    if (!o.contains("time"))
        o.insert("time", "2026-01-01T00:00:00Z");
    return Json::decode<FleetHealth>(QJsonDocument(o).toJson());
}

QStringList names(const QList<FleetProject> &sites)
{
    QStringList out;
    for (const auto &s : sites)
        out << s.name;
    return out;
}

} // namespace

// Each private slot is run by QTest as a test, and a slot ending in _data supplies the rows for
// the one sharing its name. The early tests call pure functions with kNow passed in; the three
// model tests at the end start a Store and need the event loop, because models may catch up after
// the setter has returned.
class TstFleetScreens : public QObject {
    Q_OBJECT
private slots:
    void grouping()
    {
        const QList<FleetProject> sites{
            site("A", "https://one.example:8443/health", QStringLiteral("OVH · 1.2.3.4")),
            site("B", "http://127.0.0.2:9/health/b", QStringLiteral("Scaleway · 51.15.9.9")),
            site("C", "https://one.example/other"),
            site("Bad", "::nope"),
        };
        // Servers 2 and 3 differ in port but not in host, so they compete for one machine. Server
        // 4 has no usable host, so its client adds no machine.
        const QList<ServerProfile> servers{extra(1, "http://127.0.0.2:7000"), extra(2, "http://127.0.0.3:7000"),
                                           extra(3, "http://127.0.0.3:7001"), extra(4, "not a url")};
        // Client 0 is the Mac and must not appear among the VPS machines; macMachine() picks it up
        // from this same list.
        const QList<Store::ClaudeClient> clients{client(0, true), client(1), client(2), client(3, true), client(4)};
        const auto machines = vpsMachines(sites, clients, servers);
        QCOMPARE(machines.size(), 3);
        QCOMPARE(machines[0].id, QStringLiteral("one.example"));
        // The extra parentheses are needed: the preprocessor does not group by braces, so the
        // commas in the list would otherwise split the macro's arguments.
        QCOMPARE(names(machines[0].sites), (QStringList{"A", "C"}));
        // C carries no server text, so the provider comes from A's, as the part before the middle
        // dot.
        QCOMPARE(machines[0].provider, std::optional<QString>("OVH"));
        QCOMPARE(machines[0].ip, std::optional<QString>("1.2.3.4"));
        QVERIFY(!machines[0].serverId);
        QCOMPARE(machines[1].id, QStringLiteral("127.0.0.2"));
        QCOMPARE(machines[1].serverId, std::optional<qint64>(1));
        // Two servers on one host: the later client wins.
        QCOMPARE(machines[2].id, QStringLiteral("127.0.0.3"));
        QCOMPARE(machines[2].serverId, std::optional<qint64>(3));
        // A machine known through its server is listed even when no site runs on it.
        QVERIFY(machines[2].sites.isEmpty());

        QVERIFY(macMachine(clients));
        QVERIFY(macMachine(clients)->isMac);
        QVERIFY(!macMachine({client(1)}));

        // Light: the server's answering flag, else any site online.
        QHash<QUuid, FleetStatus> statuses;
        // With no server on this machine and no status recorded yet, nothing can light it.
        QVERIFY(!headerAnswering(machines[0], statuses, clients));
        // This is C, the second site of the first machine: one online site is enough, and A still
        // has no status.
        statuses.insert(sites[2].id, FleetStatus::online(FleetHealth{}));
        QVERIFY(headerAnswering(machines[0], statuses, clients));
        // Server 1 exists but is not answering, and B has no status. The next machine is lit by
        // client 3's flag alone, since it has no sites.
        QVERIFY(!headerAnswering(machines[1], statuses, clients));
        QVERIFY(headerAnswering(machines[2], statuses, clients));
        QVERIFY(headerAnswering(*macMachine(clients), statuses, clients));
    }

    void identity_data()
    {
        QTest::addColumn<QVariant>("server");
        QTest::addColumn<QVariant>("provider");
        QTest::addColumn<QString>("line");
        QTest::newRow("name and address") << QVariant("Scaleway · 51.15.9.9") << QVariant("Scaleway")
                                          << "VPS · Scaleway · 51.15.9.9";
        QTest::newRow("address only") << QVariant("51.15.9.9") << QVariant() << "VPS · 51.15.9.9";
        QTest::newRow("address first") << QVariant("51.15.9.9 · Hetzner") << QVariant() << "VPS · 51.15.9.9";
        QTest::newRow("one word twice") << QVariant("box") << QVariant("box") << "VPS · box · box";
        QTest::newRow("tabs trimmed") << QVariant("\t OVH \t· 1.2.3.4") << QVariant("OVH") << "VPS · OVH · 1.2.3.4";
        QTest::newRow("only dots") << QVariant("··") << QVariant() << "VPS · ··";
        // Without server text the line falls back to the site's host.
        QTest::newRow("no server") << QVariant() << QVariant() << "VPS · h.example";
    }
    void identity()
    {
        QFETCH(QVariant, server);
        QFETCH(QVariant, provider);
        QFETCH(QString, line);
        // The test is isValid(), not emptiness, so that a missing server text reaches the code as
        // nullopt.
        const std::optional<QString> text = server.isValid() ? std::optional(server.toString()) : std::nullopt;
        QCOMPARE(FleetLogic::provider(text),
                 provider.isValid() ? std::optional(provider.toString()) : std::optional<QString>());
        // One site with a valid host gives exactly one machine, whose identity line can then be
        // read without any client or server.
        const auto machines = vpsMachines({site("S", "https://h.example/health", text)}, {}, {});
        QCOMPARE(machines.size(), 1);
        QCOMPARE(identityLine(machines[0], {}, {}), line);
    }

    void macIdentity()
    {
        Machine mac;
        mac.isMac = true;
        QCOMPARE(identityLine(mac, QStringLiteral("studio-mac"), "http://127.0.0.9:8395"), "Mac · studio-mac · 127.0.0.9");
        QCOMPARE(identityLine(mac, {}, "http://127.0.0.9:8395"), "Mac · 127.0.0.9");
        // "nope" parses as a relative path and so has no host; the line keeps its separator with
        // nothing after it.
        QCOMPARE(identityLine(mac, QString(), "nope"), "Mac · ");
    }

    // The rows follow the order of preference for an online site: visitors today, then uptime,
    // then the plain word. A count of 0 still counts as a value, so it wins over the uptime. Hours
    // are rounded down: 7200 seconds give 2h and 3599 give 0h.
    void words_data()
    {
        QTest::addColumn<QString>("reply");  // empty: loading; "!": offline
        QTest::addColumn<QString>("word");
        QTest::newRow("loading") << QString() << "…";
        QTest::newRow("offline") << "!" << "Offline";
        QTest::newRow("visitors 0") << "{\"ok\":true,\"visitors\":{\"today\":0},\"uptimeSeconds\":7200}" << "0 today";
        QTest::newRow("visitors without today") << "{\"ok\":true,\"visitors\":{},\"uptimeSeconds\":7200}" << "up 2h";
        QTest::newRow("3599 s") << "{\"ok\":true,\"uptimeSeconds\":3599}" << "up 0h";
        QTest::newRow("version only") << "{\"ok\":true,\"version\":{\"commit\":\"a\"}}" << "Online";
    }
    void words()
    {
        QFETCH(QString, reply);
        QFETCH(QString, word);
        // The two markers are tested before the text is treated as JSON; otherwise "!" would be
        // parsed as a reply and come out online.
        const FleetStatus s = reply.isEmpty() ? FleetStatus::loading()
                              : reply == "!" ? FleetStatus::offline("HTTP 500")
                                             : FleetStatus::online(healthFrom(reply.toUtf8()));
        QCOMPARE(statusWord(s), word);
    }

    void addresses()
    {
        QCOMPARE(webAddress(site("S", "https://h.example:8/x")), "h.example");
        // An address that yields no host is shown as it was typed.
        QCOMPARE(webAddress(site("S", "::nope")), "::nope");
        QCOMPARE(webAddress(site("S", "")), "");
        // The grouping reads a site's host in one parse; it must be the host of
        // the site's address, and the row's second line, for odd addresses too.
        for (const char *url : {"HTTPS://Shop.Example:8443/h", "http://[::1]:9/h", "http://[FE80::1]/h", "http://b\xc3\xbc" "cher.example/h",
                                "http://xn--bcher-kva.example/h", "http://user:pw@h.example/h", "http://h.example./h",
                                "http://%68.example/h", "http://10.0.0.1/h", "http://0x7f.1/h", "h.example/health",
                                "//h.example/health", "http://h_x.example/h", "http://h .example/h", "::nope", "", "http://"}) {
            // The hosts are written as UTF-8 bytes, hence fromUtf8. The literal with the umlaut is
            // split after \xbc because a hex escape takes in as many hex digits as follow, and the
            // "c" of "cher" is one.
            const FleetProject p = site("S", QString::fromUtf8(url));
            const auto address = p.websiteURL();
            // A site without a website address is expected to have an empty host, which the checks
            // below turn into no machine at all.
            const QString expected = address ? address->host() : QString();
            QCOMPARE(siteHost(p), expected);
            const auto machines = vpsMachines({p}, {}, {});
            QCOMPARE(machines.size(), expected.isEmpty() ? 0 : 1);
            // The machine's id and the address shown on the row have to be the same text, or a
            // site would appear under a heading that differs from its own line.
            if (!expected.isEmpty())
                QCOMPARE(machines.first().id, webAddress(p));
        }
        QVERIFY(isWebLink(QUrl("https://x.example/a")));
        for (const char *bad : {"file:///etc/hosts", "smb://h/x", "velloran:x", "javascript:alert(1)", "http://"})
            QVERIFY2(!webLink(QString::fromLatin1(bad)).isValid(), bad);
    }

    void preview()
    {
        const QString base = QStringLiteral("http://127.0.0.1:8391/capture/");
        const FleetProject p = site("Shop", "http://127.0.0.2:4000/health/shop");
        // Integer division gives the same number for six hours at a time, here 78703, so the
        // thumbnail address stays stable within a period and changes with the next.
        const qint64 period = kNow.toSecsSinceEpoch() / 21600;
        // The health path is dropped from the site's address, and its slashes are escaped so that
        // it stays a single path segment of the capture address. FullyEncoded makes the comparison
        // see those escapes.
        QCOMPARE(previewURL(p, FleetStatus::loading(), kNow, base)->toString(QUrl::FullyEncoded),
                 base + "http:%2F%2F127.0.0.2:4000?w=1280&h=800&cb=" + QString::number(period));
        const auto online = [](const char *json) { return FleetStatus::online(healthFrom(json)); };
        // Takes the text from "cb=" to the end, so it relies on cb being the last parameter of the
        // query.
        const auto keyOf = [&](const FleetStatus &st) {
            const QString url = previewURL(p, st, kNow, base)->toString();
            return url.mid(url.indexOf("cb=") + 3);
        };
        const char *withCommit = "{\"ok\":true,\"version\":{\"commit\":\"abc123\"}}";
        const char *emptyCommit = "{\"ok\":true,\"version\":{\"commit\":\"\"}}";
        const char *noCommit = "{\"ok\":true,\"version\":{}}";
        QCOMPARE(keyOf(online(withCommit)), "abc123-" + QString::number(period));
        // An empty commit is still a commit and leaves its dash, giving "-78703", whereas a
        // missing one gives the bare period, "78703".
        QCOMPARE(keyOf(online(emptyCommit)), "-" + QString::number(period));
        QCOMPARE(keyOf(online(noCommit)), QString::number(period));
        QVERIFY(!previewURL(site("x", "::nope"), FleetStatus::loading(), kNow, base));
    }

    void monitorRows()
    {
        const FleetProject p = site("docs", "http://h/health");
        // Until a reply arrives there is nothing to list but the Uptime row, and its grey dot is
        // not to be read as a failure.
        auto rows = MonitorRows::monitorRows(p, FleetStatus::loading(), kNow);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].label, "Uptime");
        QCOMPARE(rows[0].displayValue, "Checking…");
        QCOMPARE(rows[0].dot, MonitorRows::Dot::grey);
        QVERIFY(!rows[0].valueIsRed);

        // The offline reason is shown word for word as the value, in place of a fixed text.
        rows = MonitorRows::monitorRows(p, FleetStatus::offline("Serveur injoignable"), kNow);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].displayValue, "Serveur injoignable");
        QCOMPARE(rows[0].dot, MonitorRows::Dot::red);
        QVERIFY(rows[0].valueIsRed);

        // Two hours before kNow, so both uses of it must read "2 hours ago". arg() fills each %1
        // in the string, which lets the backup and the first "When" row share it.
        const QString at = kNow.addSecs(-7200).toString(Qt::ISODate);
        const QByteArray json = QString::fromUtf8("{\"ok\":true,\"uptimeSeconds\":5,\"visitors\":{\"today\":0},"
            "            \"backup\":{\"lastAt\":\"%1\",\"ok\":false,\"url\":\"https://b.example/x\"},"
            "            \"custom\":[{\"label\":\"<b>x</b>\",\"kind\":\"check\"},"
            "                      {\"label\":\"When\",\"kind\":\"ago\",\"value\":\"%1\"},"
            "                      {\"label\":\"When\",\"kind\":\"ago\",\"value\":\"soon\"},"
            "                      {\"label\":\"L\",\"kind\":\"link\"},"
            "                      {\"label\":\"L2\",\"kind\":\"link\",\"url\":\"file:///etc/passwd\"},"
            "                      {\"label\":\"T\",\"kind\":\"text\",\"url\":\"http://t.example/\"},"
            "                      {\"label\":\"E\",\"url\":\"\"},"
            "                      {\"label\":\"N\",\"kind\":\"number\"},"
            "                      {\"label\":\"Odd\",\"kind\":\"weird\",\"value\":\"\"}]}")
                                   .arg(at)
                                   .toUtf8();
        // Expect 13 rows: the four built-in ones, then the nine custom entries in the order of the
        // reply. Entries with equal labels are kept apart, and markup in a label stays plain text.
        rows = MonitorRows::monitorRows(p, FleetStatus::online(healthFrom(json)), kNow);
        QStringList labels, values, icons;
        for (const auto &r : rows)
            labels << r.label, values << r.displayValue, icons << r.icon;
        QCOMPARE(labels, (QStringList{"Uptime", "Visitors today", "Last deploy", "Last backup", "<b>x</b>", "When", "When",
                                      "L", "L2", "T", "E", "N", "Odd"}));
        // A missing value becomes a dash, but an empty one stays empty, as in the last row. A time
        // that cannot be parsed, "soon", is shown as it is, and link rows read "Open" whether or
        // not their address is usable.
        QCOMPARE(values, (QStringList{"Online", "0", "—", "2 hours ago", "—", "2 hours ago", "soon", "Open", "Open", "—",
                                      "—", "—", ""}));
        QCOMPARE(icons[1], "number");
        QCOMPARE(icons[2], "text.alignleft");
        QCOMPARE(icons[5], "clock");
        QCOMPARE(icons[7], "link");
        QCOMPARE(rows[3].dot, MonitorRows::Dot::red);            // backup ok false: red, yet linked
        QCOMPARE(rows[3].linkUrl, QUrl("https://b.example/x"));
        QCOMPARE(rows[4].dot, MonitorRows::Dot::grey);           // check without ok
        QVERIFY(!rows[4].valueIsRed);
        QVERIFY(rows[7].linkUrl.isEmpty());                      // link without url
        QVERIFY(rows[8].linkUrl.isEmpty());                      // not a web link
        QCOMPARE(rows[9].linkUrl, QUrl("http://t.example/"));    // text with url
        QVERIFY(rows[10].linkUrl.isEmpty());                     // empty url
    }

    void addForm_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("ok");
        QTest::newRow("fine") << "Shop" << "https://x/health" << true;
        QTest::newRow("name of spaces") << " \t " << "http://x" << false;
        QTest::newRow("space before scheme") << "Shop" << " http://x" << false;
        QTest::newRow("capital scheme") << "Shop" << "HTTP://x" << false;
        QTest::newRow("other scheme") << "Shop" << "ftp://x" << false;
        QTest::newRow("bare scheme") << "Shop" << "https://" << true;
    }
    void addForm()
    {
        QFETCH(QString, name);
        QFETCH(QString, url);
        QFETCH(bool, ok);
        QCOMPARE(AddSiteForm::canSave(name, url), ok);
    }

    void makeProject()
    {
        // Name and address are trimmed, the token is not: two spaces remain a token, while an
        // empty field becomes nullopt.
        const auto a = AddSiteForm::makeProject(" Shop\t", "https://x/health  ", "  ", "", "");
        QCOMPARE(a.name, "Shop");
        QCOMPARE(a.healthURL, "https://x/health");
        QCOMPARE(a.token, std::optional<QString>("  "));
        QVERIFY(!a.server && !a.repo && !a.autoServer && !a.originServerId);
        const auto b = AddSiteForm::makeProject("Shop", "https://x/health", "", "OVH · 1.2.3.4 ", "g/o/r");
        QVERIFY(!b.token);
        // The server text keeps its trailing space, so whoever reads it has to cope with white
        // space, as the "tabs trimmed" case of identity_data() expects.
        QCOMPARE(b.server, std::optional<QString>("OVH · 1.2.3.4 "));
        // Equal names and addresses must still give distinct ids, since statuses, selection and
        // removal go by id.
        QVERIFY(a.id != b.id);
    }

    void macLink()
    {
        QCOMPARE(MacLinkStatus(MacLinkStatus::online).label(), "Online");
        QCOMPARE(MacLinkStatus(MacLinkStatus::offline).label(), "Offline");
        QCOMPARE(MacLinkStatus(MacLinkStatus::unknown).label(), "Not connected");
    }

    // The list model over a real Store: sections, rows, in-place updates.
    void machinesModel()
    {
        StoreFixture fx;
        auto store = fx.start();
        MachinesModel model;
        // The tester listens to the model's signals and checks the item model contract at each
        // change, so a wrong insert or remove fails here even if the final rows are right. Being
        // declared after the store and the model, it is destroyed before them.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setStore(store.get());
        QCOMPARE(model.count(), 0);

        const FleetProject a = site("Api", "http://127.0.0.2:9/health/api", QStringLiteral("Scaleway · 51.15.9.9"));
        const FleetProject c = site("Cron", "https://127.0.0.5:1/health/cron");
        // Bad has no host and gets no row, so two sites and the Mac make the three rows awaited
        // below.
        store->setFleetProjects({a, c, site("Bad", "::nope")});
        store->setClaudeHostName(QStringLiteral("studio-mac"));
        store->setClaudeHostOnline(true);
        // QTRY_COMPARE runs the event loop until the count fits or time runs out; the checks on
        // the rows below depend on this wait.
        QTRY_COMPARE(model.count(), 3);
        const auto &rows = model.rows();
        QCOMPARE(rows[0].kind, "site");
        QCOMPARE(rows[0].title, "Api");
        QCOMPARE(rows[0].subtitle, "127.0.0.2");
        QCOMPARE(rows[0].word, "…");
        QVERIFY(rows[0].firstInSection);
        QCOMPARE(rows[0].sectionIdentity, "VPS · Scaleway · 51.15.9.9");
        QCOMPARE(rows[1].section, "127.0.0.5");
        QCOMPARE(rows[1].sectionIdentity, "VPS · 127.0.0.5");
        QCOMPARE(rows[2].kind, "mac");
        QCOMPARE(rows[2].title, "studio-mac");
        QCOMPARE(rows[2].subtitle, "Online");
        QVERIFY(rows[2].sectionOnline);

        // A status change: only that row (its section's first) changes, no regrouping.
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        // The spies are created after the first fill, so they count just what the status change
        // causes.
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        // The new status goes in under the site's id. Seven visitors today should turn the word
        // from "…" to "7 today" and light the section, with no row inserted.
        store->mutateFleetStatus([&](auto &m) { m.insert(a.id, FleetStatus::online(healthFrom("{\"ok\":true,\"visitors\":{\"today\":7}}"))); });
        QTRY_COMPARE(changed.size(), 1);
        QCOMPARE(changed[0][0].value<QModelIndex>().row(), 0);
        QCOMPARE(model.rows()[0].word, "7 today");
        QCOMPARE(model.rows()[0].status, "online");
        QVERIFY(model.rows()[0].sectionOnline);
        QCOMPARE(inserted.size(), 0);

        // Selection: a click selects; the selected row is marked.
        model.select(1);
        // The store knows the new selection as soon as select() returns, while the mark on the row
        // may follow later, hence the wait on the next check.
        QVERIFY(store->selectedMachine() && store->selectedMachine()->siteId() == c.id);
        QTRY_VERIFY(model.rows()[1].selected);
        model.select(2);
        QVERIFY(store->selectedMachine()->isMac());
        QTRY_VERIFY(model.rows()[2].selected && !model.rows()[1].selected);

        // A removed site goes as one remove.
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        // The site being removed is no longer selected, as the Mac was chosen just before, so this
        // step covers removal alone.
        store->removeFleetProject(c.id);
        QTRY_COMPARE(model.count(), 2);
        QCOMPARE(removed.size(), 1);
    }

    void monitorModel()
    {
        StoreFixture fx;
        auto store = fx.start();
        MonitorModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setStore(store.get());
        QCOMPARE(model.siteCount(), 0);
        // Both sites are called "docs" on purpose: rows and sections must be told apart by
        // something other than the name.
        const FleetProject a = site("docs", "http://127.0.0.2:9/health/docs");
        const FleetProject b = site("docs", "http://127.0.0.3:9/health/docs");
        store->setFleetProjects({a, b});
        // Two sites still loading give one Uptime row each.
        QTRY_COMPARE(model.count(), 2);
        QCOMPARE(model.siteCount(), 2);
        store->mutateFleetStatus([&](auto &m) {
            // Two custom entries with the same label must both survive. The first site then has
            // Uptime, A and A, and with the other site's Uptime row that makes four.
            m.insert(a.id, FleetStatus::online(healthFrom("{\"ok\":true,\"custom\":[{\"label\":\"A\"},{\"label\":\"A\"}]}")));
        });
        QTRY_COMPARE(model.count(), 4);
        QCOMPARE(model.rows()[1].row.label, "A");
        QCOMPARE(model.rows()[2].row.label, "A");
        // Row 3 opens the second site's section, which the rows added above it have pushed down
        // from row 1.
        QVERIFY(model.rows()[3].firstInSection);
    }

    void detailModel()
    {
        StoreFixture fx;
        auto store = fx.start();
        Timing timing;
        // Virtual time moves only through advance(), so the "Copied" text can run out without a
        // real wait. The clock is installed before the detail model exists, so the model meets no
        // other one.
        timing.setVirtual(true);
        Timing::install(&timing);
        FleetProject p = site("Shop", "http://127.0.0.2:9/health/shop", QStringLiteral("OVH · 51.1.2.3"));
        p.repo = QStringLiteral("example.org/acme/shop.git");
        store->setFleetProjects({p});
        FleetDetailModel detail;
        detail.setStore(store.get());
        detail.setSiteId(p.id.toString());
        QVERIFY(detail.exists());
        QCOMPARE(detail.headerWord(), "Checking…");
        QCOMPARE(detail.verifiedText(), "");
        QCOMPARE(detail.gitName(), "shop");
        QCOMPARE(detail.gitLink(), "https://example.org/acme/shop.git");

        // The button names just the address part of the server text, not the provider before the
        // dot.
        detail.copyServer();
        QCOMPARE(detail.serverButtonText(), "Copied 51.1.2.3");
        timing.advance(std::chrono::milliseconds(1000));
        // This second copy comes 1000 ms after the first. When the button is read, 1600 ms have
        // passed since the first copy and 600 ms since the second, and the server text must be
        // back by then.
        detail.copyServer();
        timing.advance(std::chrono::milliseconds(600));
        QCOMPARE(detail.serverButtonText(), "OVH · 51.1.2.3");

        // Replaces the site's status and reads the rows at once, with no turn of the event loop
        // between, so detail.rows() has to reflect the store immediately. Each row becomes
        // "label=value", with a star added when it carries a link.
        const auto rowsOf = [&](const char *json) {
            store->mutateFleetStatus([&](auto &m) { m.insert(p.id, FleetStatus::online(healthFrom(json))); });
            QStringList out;
            for (const QVariant &v : detail.rows()) {
                const auto m = v.toMap();
                out << m["label"].toString() + "=" + m["value"].toString() + (m["link"].toString().isEmpty() ? "" : "*");
            }
            return out;
        };
        // A version without a backup still yields a Backup row with a dash; in the next case,
        // without a version, the Version row is left out altogether.
        const QStringList rows1 = rowsOf("{\"ok\":true,\"uptimeSeconds\":1,\"version\":{\"commit\":\"abc123\"}}");
        QCOMPARE(rows1,
                 (QStringList{"Last deploy=—", "Version=abc123", "Backup=—"}));
        const QStringList rows2 = rowsOf("{\"ok\":true,\"uptimeSeconds\":1,\"backup\":{\"kind\":\"s3\"}}");
        QCOMPARE(rows2,
                 (QStringList{"Last deploy=—", "Backup=S3 (no SQL DB)"}));
        const QStringList rows3 = rowsOf("{\"ok\":true,\"uptimeSeconds\":1,\"backup\":{\"kind\":\"S3\",\"url\":\"https://b.example/\"}}");
        QCOMPARE(rows3,
                 (QStringList{"Last deploy=—", "Backup=—*"}));
        // The smb address is not a web link, so the row has no star and shows the text for kind
        // "s3", just as it does with no address.
        const QStringList rows4 = rowsOf("{\"ok\":true,\"uptimeSeconds\":1,\"backup\":{\"kind\":\"s3\",\"url\":\"smb://nas/x\"}}");
        QCOMPARE(rows4,
                 (QStringList{"Last deploy=—", "Backup=S3 (no SQL DB)"}));
        // Service and time are given here, so healthFrom() leaves them alone. With no uptime,
        // version or backup in the reply, there is nothing to detail and the list is empty.
        const QStringList rows5 = rowsOf("{\"ok\":true,\"service\":\"x\",\"time\":\"t\"}");
        QCOMPARE(rows5, QStringList());
        QVERIFY(!detail.detailed());
        // The installed clock is a local of this test, so the global pointer must be cleared
        // before it goes out of scope.
        Timing::install(nullptr);
    }
};

// Supplies main() with the application object whose event loop the QTRY checks run. The moc
// include has to follow the class, because a Q_OBJECT class defined in a .cpp has its generated
// code compiled in the same unit.
QTEST_MAIN(TstFleetScreens)
#include "tst_fleet_screens.moc"
