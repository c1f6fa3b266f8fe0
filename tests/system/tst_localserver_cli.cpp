// The velloran-localserver binary: loopback refusal, the start lines, the HTTP
// control routes, the health site, saving on SIGTERM and reloading, and a
// malformed data file.
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {

// What a request brought back. The status stays 0 when no HTTP answer came, json is empty when the
// body is no JSON object, and body keeps the raw bytes for exact comparisons.
struct Reply {
    int status = 0;
    QJsonObject json;
    QByteArray body;
};

// Blocking request with any HTTP method; the wait runs the event loop for up to 10 s. A non-empty
// token is sent as a Bearer header, and the content type is JSON even for a GET without a body.
Reply call(const QByteArray &method, const QString &url, const QByteArray &body = {}, const QString &token = {})
{
    QNetworkAccessManager nam;
    QNetworkRequest req{QUrl(url)};
    req.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    if (!token.isEmpty())
        req.setRawHeader("Authorization", "Bearer " + token.toLatin1());
    QNetworkReply *r = nam.sendCustomRequest(req, method, body);
    (void)QTest::qWaitFor([r] { return r->isFinished(); }, 10000);
    Reply out;
    out.status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Reading empties the reply, so the JSON below is parsed from this copy.
    out.body = r->readAll();
    out.json = QJsonDocument::fromJson(out.body).object();
    delete r;
    return out;
}

// Starts the server and reads its start lines; returns the port (0 on failure).
int startServer(QProcess &p, const QStringList &args, QStringList *lines)
{
    // Waits in two stages: up to 15 s for the first line, then up to 2 s for two more. Both waits
    // end early when the process exits, so a refused start is reported quickly.
    p.start(QStringLiteral(LOCALSERVER_PATH), args);
    if (!p.waitForStarted(5000))
        return 0;
    (void)QTest::qWaitFor([&] { return p.canReadLine() || p.state() == QProcess::NotRunning; }, 15000);
    (void)QTest::qWaitFor([&] {
        // Peeking counts the newlines without consuming them. A server that prints fewer than
        // three lines uses up the 2 s, and the lines it did print are still read below.
        const QByteArray peek = p.peek(4096);
        return peek.count('\n') >= 3 || p.state() == QProcess::NotRunning;
    }, 2000);
    while (p.canReadLine())
        *lines << QString::fromUtf8(p.readLine()).trimmed();
    // value(0) is an empty string when nothing was printed, so a failed start ends as "no match"
    // and port 0.
    const auto m = QRegularExpression(R"(^velloran-localserver: listening on 127\.0\.0\.1:(\d+) )").match(lines->value(0));
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

} // namespace

// Each test starts its own server processes and, where one is to run, lets the system pick the
// port, so the tests do not depend on each other or on fixed free ports.
class TestLocalServerCli : public QObject {
    Q_OBJECT
private slots:
    // Two wildcard addresses, which would take in loopback but also every other interface, and one
    // LAN address.
    void refusesNonLoopback_data()
    {
        QTest::addColumn<QString>("listen");
        QTest::newRow("any") << "0.0.0.0:8391";
        QTest::newRow("lan") << "192.168.1.5:8391";
        QTest::newRow("any v6") << "[::]:8391";
    }
    void refusesNonLoopback()
    {
        QFETCH(QString, listen);
        QProcess p;
        p.start(QStringLiteral(LOCALSERVER_PATH), {"--listen", listen});
        // The process has to end by itself: a server that accepted the address would keep running
        // and fail here.
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitCode(), 2);
        // The message repeats the argument as given, port included, for example "refusing to
        // listen on [::]:8391: only loopback addresses ...".
        QCOMPARE(QString::fromUtf8(p.readAllStandardError()).trimmed(),
                 QString("velloran-localserver: refusing to listen on %1: only loopback addresses (127.0.0.0/8, ::1, "
                         "localhost) are allowed")
                     .arg(listen));
    }

    void healthSiteFromTheCommandLine()
    {
        QProcess p;
        QStringList lines;
        const int port = startServer(p, {"--listen", "127.0.0.1:0", "--control", "--health", "127.0.0.1:0"}, &lines);
        QVERIFY2(port > 0, qPrintable(lines.join('\n') + p.readAllStandardError()));
        // Captures both the whole base URL, used for the requests below, and the port alone, to
        // compare it with the main one.
        const auto m = QRegularExpression(R"(^health site on (http://127\.0\.0\.1:(\d+)/)$)").match(lines.value(1));
        QVERIFY2(m.hasMatch(), qPrintable(lines.join('\n')));
        // The health site has a listener of its own, next to the main server's.
        QVERIFY(m.captured(2).toInt() != port);
        const QString health = m.captured(1);
        // Health is set through the main port and read through the health site. "shop" has a
        // status and answers 200, while "down" is an empty object and answers 503.
        QCOMPARE(call("POST", QString("http://127.0.0.1:%1/__control/state").arg(port),
                      R"({"siteHealth":{"shop":{"status":"ok"},"down":{}}})").status, 200);
        const Reply shop = call("GET", health + "health/shop");
        QCOMPARE(shop.status, 200);
        QCOMPARE(shop.json.value("status").toString(), QString("ok"));
        QCOMPARE(call("GET", health + "health/down").status, 503);
        ::kill(pid_t(p.processId()), SIGTERM);
        QVERIFY(p.waitForFinished(10000));

        QProcess refused;
        // The main address is fine here, so the refusal can only come from --health, which follows
        // the same loopback rule.
        refused.start(QStringLiteral(LOCALSERVER_PATH), {"--listen", "127.0.0.1:0", "--health", "0.0.0.0:0"});
        QVERIFY(refused.waitForFinished(10000));
        QCOMPARE(refused.exitCode(), 2);
        QVERIFY(QString::fromUtf8(refused.readAllStandardError()).contains("only loopback addresses"));
    }

    // The update feed from the command line: the test CA written out, the signed
    // manifest over TLS, the updates folder, and the control route.
    void updateFeedFromTheCommandLine()
    {
        // Holds the CA file that the server writes and the updates folder that it serves.
        QTemporaryDir dir;
        const QString ca = dir.filePath("ca.pem");
        QDir().mkpath(dir.filePath("updates"));
        QFile zip(dir.filePath("updates/Velloran-7.zip"));
        QVERIFY(zip.open(QIODevice::WriteOnly));
        // Any bytes will do: the test compares the hash and the download with this same text and
        // never opens the archive.
        zip.write("PK-not-really");
        // Closed before the server starts, so the bytes are on disk when it hashes and serves
        // them.
        zip.close();
        QProcess p;
        QStringList lines;
        const int port = startServer(p, {"--listen", "127.0.0.1:0", "--tls", "--control", "--tls-test-ca", ca,
                                         "--update-build", "7", "--update-version", "1.0", "--updates",
                                         dir.filePath("updates")}, &lines);
        QVERIFY2(port > 0, qPrintable(lines.join('\n') + p.readAllStandardError()));
        // Mode 0600. Qt reports the owner's rights twice, as Owner and, for the user running the
        // test, as User, so both pairs appear in an exact comparison.
        QCOMPARE(QFile::permissions(ca), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser
                                             | QFileDevice::WriteUser);
        const QList<QSslCertificate> caCerts = QSslCertificate::fromPath(ca);
        QCOMPARE(caCerts.size(), 1);

        // Like call(), but over https with the server's test CA trusted. The port is the same one
        // that call() reaches over plain http further down.
        auto get = [&](const QString &path) {
            QNetworkAccessManager nam;
            QNetworkRequest req{QUrl(QStringLiteral("https://127.0.0.1:%1/%2").arg(port).arg(path))};
            QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
            // Adds the CA to the default ones for this request only; without it the handshake
            // would fail and the status would stay 0.
            ssl.addCaCertificates(caCerts);
            req.setSslConfiguration(ssl);
            QNetworkReply *r = nam.get(req);
            (void)QTest::qWaitFor([r] { return r->isFinished(); }, 10000);
            Reply out;
            out.status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            out.body = r->readAll();
            out.json = QJsonDocument::fromJson(out.body).object();
            delete r;
            return out;
        };
        // The query changes from t=1 to t=2 for the second fetch; the route answers with the feed
        // either way.
        const Reply feed = get("mac.json?t=1");
        QCOMPARE(feed.status, 200);
        QCOMPARE(feed.json.value("build").toInteger(), 7);
        QCOMPARE(feed.json.value("version").toString(), QString("1.0"));
        // The link names the port the server really got, not the 0 from its command line, and the
        // zip placed in the folder.
        QCOMPARE(feed.json.value("url").toString(), QString("https://127.0.0.1:%1/updates/Velloran-7.zip").arg(port));
        QCOMPARE(feed.json.value("sha256").toString(),
                 QString::fromLatin1(QCryptographicHash::hash("PK-not-really", QCryptographicHash::Sha256).toHex()));
        // Checks only that there is a signature that decodes to some bytes, not that it matches a
        // key.
        QVERIFY(!QByteArray::fromBase64(feed.json.value("signature").toString().toLatin1()).isEmpty());
        const Reply file = get("updates/Velloran-7.zip");
        QCOMPARE(file.status, 200);
        QCOMPARE(file.body, QByteArray("PK-not-really"));
        QCOMPARE(get("updates/missing.zip").status, 404);

        // Changes the feed of the running server. The signature value "none" makes the field
        // disappear from the manifest, as checked below.
        QCOMPARE(call("POST", QString("http://127.0.0.1:%1/__control/update").arg(port),
                      R"({"build":9,"version":"2","signature":"none","cacheControl":"no-store"})").status, 200);
        const Reply changed = get("mac.json?t=2");
        QCOMPARE(changed.json.value("build").toInteger(), 9);
        QVERIFY(!changed.json.contains("signature"));
        ::kill(pid_t(p.processId()), SIGTERM);
        QVERIFY(p.waitForFinished(10000));
    }

    // The second server's demo, the linked list and the reported platform.
    void extraProfile()
    {
        // --linked is given twice, and both addresses must come back in the order of the command
        // line, since comparing JSON arrays takes order into account.
        QProcess p;
        QStringList lines;
        const int port = startServer(p, {"--listen", "127.0.0.1:0", "--tls", "--demo", "--demo-profile", "extra",
                                          "--platform", "macos", "--linked", "http://127.0.0.1:8392", "--linked",
                                          "http://127.0.0.1:8393"},
                                     &lines);
        QVERIFY2(port > 0, qPrintable(lines.join('\n') + p.readAllStandardError()));
        QCOMPARE(lines.value(2), QString("demo (extra): sign in as \"ann\""));
        const QString base = QString("http://127.0.0.1:%1/").arg(port);
        const Reply login = call("POST", base + "api/login", R"({"username":"ann"})");
        // An id above 1 sets this profile's "ann" apart from a server's first user.
        QVERIFY(login.json.value("user").toObject().value("id").toInteger() > 1);
        const Reply boot = call("GET", base + "api/bootstrap", {}, login.json.value("token").toString());
        QCOMPARE(boot.json.value("linkedServers").toArray(),
                 (QJsonArray{"http://127.0.0.1:8392", "http://127.0.0.1:8393"}));
        QStringList titles;
        for (const auto &c : boot.json.value("chats").toArray()) {
            // This profile numbers its chats from 20001, away from the plain demo's, such as the
            // chat 10002 used in controlRoutesAndSaveOnSigterm.
            QVERIFY(c.toObject().value("id").toInteger() >= 20001);
            // Joins kind and title, as in "group:Ops", so one comparison covers both.
            titles << c.toObject().value("kind").toString() + ":" + c.toObject().value("title").toString();
        }
        // Sorted because the order of the chats is not under test.
        titles.sort();
        QCOMPARE(titles, (QStringList{"direct:infra", "group:Ops"}));
        // --platform changes what server-identity reports, "macos", but not the platform of the
        // Claude host, which stays "linux".
        QCOMPARE(boot.json.value("claudeHost").toObject().value("platform").toString(), QString("linux"));
        QCOMPARE(call("GET", base + "api/server-identity").json.value("platform").toString(), QString("macos"));
        p.terminate();
        QVERIFY(p.waitForFinished(10000));

        QProcess bad;
        // An unknown platform ends the program with exit code 2, as a refused address does.
        bad.start(QStringLiteral(LOCALSERVER_PATH), {"--listen", "127.0.0.1:0", "--platform", "windows"});
        QVERIFY(bad.waitForFinished(10000));
        QCOMPARE(bad.exitCode(), 2);
    }

    // Follows one data file through three starts: the first fills it and saves on SIGTERM, the
    // second must find everything again, and the third meets a truncated copy. The stages build on
    // each other and cannot be reordered.
    void controlRoutesAndSaveOnSigterm()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("server.json");
        // The same arguments for all three starts, --demo included, so the second start also shows
        // that the demo does not replace the saved data.
        const QStringList args{"--listen", "127.0.0.1:0", "--tls", "--demo", "--control", "--data", file};
        // Carried from the first run into the second, which must still know both.
        QString token, fingerprint;
        {
            QProcess p;
            QStringList lines;
            const int port = startServer(p, args, &lines);
            QVERIFY2(port > 0, qPrintable(lines.join('\n') + p.readAllStandardError()));
            // 43 Base64 characters and one "=" encode 32 bytes, the length of a SHA-256 hash.
            QVERIFY(QRegularExpression("^TLS key P-256, fingerprint [A-Za-z0-9+/]{43}=$").match(lines.value(1)).hasMatch());
            QCOMPARE(lines.value(2), QString("demo: sign in as \"ann\""));
            const QString base = QString("http://127.0.0.1:%1/").arg(port);

            token = call("POST", base + "api/login", R"({"username":"ann"})").json.value("token").toString();
            QVERIFY(!token.isEmpty());
            // The body is a JSON text inside a JSON string, hence the double escaping; the server
            // must send it back byte for byte, key order included.
            const QByteArray fault =
                "{\"method\":\"GET\",\"path\":\"api/bootstrap\",\"status\":400,"
                "\"body\":\"{\\\"error\\\":\\\"bad name\\\",\\\"code\\\":5}\"}";
            QCOMPARE(call("POST", base + "__control/fault", fault).status, 200);
            const Reply scripted = call("GET", base + "api/bootstrap", {}, token);
            QCOMPARE(scripted.status, 400);
            const QByteArray expected = "{\"error\":\"bad name\",\"code\":5}";
            QCOMPARE(scripted.body, expected);
            // The fault is used up by one request: the first GET got the scripted 400, and the
            // same GET now gets the real answer.
            QCOMPARE(call("GET", base + "api/bootstrap", {}, token).status, 200);

            const QString f1 = call("GET", base + "api/server-identity").json.value("fingerprint").toString();
            // The printed line ends with the fingerprint, so it must be the one the identity route
            // gives.
            QVERIFY(lines.value(1).endsWith(f1));
            // Swaps the TLS key of the running server. The new fingerprint must differ from the
            // first, and it is the one expected after the restart.
            const Reply rsa = call("POST", base + "__control/tls", R"({"key":"rsa-a"})");
            fingerprint = rsa.json.value("fingerprint").toString();
            QVERIFY(fingerprint.size() == 44 && fingerprint != f1);
            QCOMPARE(call("GET", base + "api/server-identity").json.value("fingerprint").toString(), fingerprint);
            QVERIFY(call("GET", base + "__control/tls/ca").body.startsWith("-----BEGIN CERTIFICATE-----"));
            // The log counts this test's own requests, of which more than three have been made by
            // now.
            QVERIFY(call("GET", base + "__control/log").json.value("log").toArray().size() > 3);

            // Sent just before the signal, so it survives only if the server saves on its way out.
            QCOMPARE(call("POST", base + "api/chats/10002/messages", R"({"text":"kept across restarts"})", token).status, 200);
            ::kill(pid_t(p.processId()), SIGTERM);
            QVERIFY(p.waitForFinished(10000));
            // A normal exit with code 0 shows that the server handled SIGTERM; a process killed by
            // the signal would be reported as CrashExit.
            QCOMPARE(p.exitStatus(), QProcess::NormalExit);
            QCOMPARE(p.exitCode(), 0);
            // stderr has one line per request and never a token.
            QVERIFY(!p.readAllStandardError().contains(token.toLatin1()));
        }
        QFile f(file);
        // Masks out the bits that must be clear: the file belongs to its owner alone, as it holds
        // what lets the old token and key work again.
        QCOMPARE(f.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup),
                 QFileDevice::Permissions());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(QJsonDocument::fromJson(f.readAll()).object().value("version").toInt(), 1);
        // Closed here because the same QFile is opened again for the truncation below.
        f.close();
        // Media is kept in a folder beside the data file, named after it: server.json.media.
        QVERIFY(QFileInfo(file + ".media").isDir());
        {
            QProcess p;
            QStringList lines;
            const int port = startServer(p, args, &lines);
            QVERIFY(port > 0);
            const QString base = QString("http://127.0.0.1:%1/").arg(port);
            // The identity shows the swapped-in RSA key, not a fresh one, so the key was saved
            // too.
            QCOMPARE(call("GET", base + "api/server-identity").json.value("fingerprint").toString(), fingerprint);
            // Uses the token from the first run without a new login; limit=1 asks for a single
            // message, which must be the one sent last.
            const Reply page = call("GET", base + "api/chats/10002/messages?limit=1", {}, token);
            QCOMPARE(page.status, 200);
            QCOMPARE(page.json.value("messages").toArray().first().toObject().value("text").toString(),
                     QString("kept across restarts"));
            ::kill(pid_t(p.processId()), SIGTERM);
            QVERIFY(p.waitForFinished(10000));
        }

        // A truncated data file: exit 2 with the reason, the file untouched.
        QVERIFY(f.open(QIODevice::ReadWrite));
        // The first 50 bytes end in the middle of the JSON object, so it can no longer be parsed.
        const QByteArray cut = f.readAll().left(50);
        // Shrinking the open file also moves its position back to 0, so the cut text is written
        // from the start.
        f.resize(0);
        f.write(cut);
        f.close();
        QProcess p;
        p.start(QStringLiteral(LOCALSERVER_PATH), args);
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitCode(), 2);
        // The program's own reason follows the file name and is left open, so its wording may
        // change.
        QVERIFY(QString::fromUtf8(p.readAllStandardError()).startsWith("velloran-localserver: cannot read data file " + file + ": "));
        QVERIFY(f.open(QIODevice::ReadOnly));
        // A failed start must not write an empty or demo state over a file that someone may still
        // want to repair.
        QCOMPARE(f.readAll(), cut);
    }
};

// No GUI is needed here; the application object it creates supplies the event loop for the network
// requests and waits.
QTEST_GUILESS_MAIN(TestLocalServerCli)
#include "tst_localserver_cli.moc"
