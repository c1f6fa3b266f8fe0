/*
 * Command line front end that turns options into LocalServer::Options, runs one LocalServer inside
 * a Qt event loop and prints where it can be reached. Most option values are checked before the
 * server is constructed, so a bad one ends the process with a message on stderr and no socket
 * opened. The order after that matters: signal plumbing first, then the server, then the extras
 * that need a started server (test CA file, update feed, account and health sites), and finally
 * the event loop. SIGINT or SIGTERM leads through a socket pair to quit(), after which the server
 * is stopped and the loop's result becomes the exit code.
 */
#include "LocalServer.h"

#include <QCommandLineParser>
#include <QFile>
#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// Connected socket pair: the signal handler writes to [1] and the event loop watches [0]. It is
// global because a signal handler receives nothing but the signal number.
int signalPipe[2];

// Runs in signal context, where Qt calls, allocation and locks are not allowed. write() is
// async-signal-safe, so the handler only passes a byte on and leaves the real work to the event
// loop.
void onSignal(int)
{
    // The value is irrelevant; that the socket becomes readable is the whole message.
    const char c = 1;
    (void)!::write(signalPipe[1], &c, 1);
}
} // namespace

int main(int argc, char *argv[])
{
    // Declared before the notifier and the server, so it is destroyed after them; both need the
    // application object for event handling.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("velloran-localserver"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Local Velloran chat server with a simulated agent host"));
    parser.addHelpOption();
    QCommandLineOption listenOpt(QStringLiteral("listen"), QStringLiteral("Loopback address and port to listen on."),
                                 QStringLiteral("ADDR:PORT"), QStringLiteral("127.0.0.1:8391"));
    QCommandLineOption tlsOpt(QStringLiteral("tls"), QStringLiteral("Serve TLS beside plain HTTP on the same port."));
    QCommandLineOption keyOpt(QStringLiteral("tls-key"), QStringLiteral("TLS key type: p256 or rsa."),
                              QStringLiteral("TYPE"), QStringLiteral("p256"));
    QCommandLineOption demoOpt(QStringLiteral("demo"), QStringLiteral("Seed the demo account into a new data file."));
    QCommandLineOption dataOpt(QStringLiteral("data"), QStringLiteral("Keep the state in this file."),
                               QStringLiteral("FILE"));
    QCommandLineOption controlOpt(QStringLiteral("control"), QStringLiteral("Serve the test control API under /__control/."));
    QCommandLineOption noSignupOpt(QStringLiteral("no-signup"), QStringLiteral("Unknown names cannot sign in."));
    QCommandLineOption healthOpt(QStringLiteral("health"),
                                 QStringLiteral("Also serve watched sites' health records (\"health/<name>\") on this "
                                                "loopback address and port (0: any free port)."),
                                 QStringLiteral("ADDR:PORT"));
    QCommandLineOption cloudOpt(QStringLiteral("cloud-listen"),
                                QStringLiteral("Also serve the account site on this loopback address and port."),
                                QStringLiteral("ADDR:PORT"));
    QCommandLineOption profileOpt(QStringLiteral("demo-profile"),
                                  QStringLiteral("Which demo to seed: \"primary\" or \"extra\" (a second server)."),
                                  QStringLiteral("NAME"), QStringLiteral("primary"));
    QCommandLineOption linkedOpt(QStringLiteral("linked"),
                                 QStringLiteral("A server address the bootstrap lists as linked (repeatable)."),
                                 QStringLiteral("URL"));
    QCommandLineOption platformOpt(QStringLiteral("platform"),
                                   QStringLiteral("What the server identity reports: macos or linux."),
                                   QStringLiteral("OS"), QStringLiteral("linux"));
    QCommandLineOption updateBuildOpt(QStringLiteral("update-build"),
                                      QStringLiteral("Serve the update feed offering this build."), QStringLiteral("N"));
    QCommandLineOption updateVersionOpt(QStringLiteral("update-version"),
                                        QStringLiteral("The update feed's version name."), QStringLiteral("V"));
    QCommandLineOption updatesOpt(QStringLiteral("updates"),
                                  QStringLiteral("Serve this folder's files under /updates/."), QStringLiteral("DIR"));
    QCommandLineOption testCaOpt(QStringLiteral("tls-test-ca"),
                                 QStringLiteral("Issue the TLS certificate from a test CA and write its PEM here."),
                                 QStringLiteral("FILE"));
    parser.addOptions({listenOpt, tlsOpt, keyOpt, demoOpt, dataOpt, controlOpt, noSignupOpt, healthOpt, profileOpt,
                       linkedOpt, platformOpt, cloudOpt});
    parser.addOptions({updateBuildOpt, updateVersionOpt, updatesOpt, testCaOpt});
    // Handles --help and unknown options by itself and exits the process there, so the code below
    // sees only a command line that parsed. Options must be registered before this call to be
    // recognised.
    parser.process(app);

    const QString listen = parser.value(listenOpt);
    const int colon = listen.lastIndexOf(QLatin1Char(':'));
    bool portOk = false;
    // portOk stays false when there is no colon or it comes first, so ":8391" is refused by the
    // check below along with non-numeric ports.
    const uint port = colon > 0 ? listen.mid(colon + 1).toUInt(&portOk) : 0;
    const QString host = colon > 0 ? listen.left(colon) : QString();
    // The range check protects the later cast to quint16: 70000 parses as a uint but would wrap to
    // 4464. Port 0 passes.
    if (!portOk || port > 65535 || host.isEmpty()) {
        std::fprintf(stderr, "velloran-localserver: --listen wants ADDR:PORT, got \"%s\"\n", qPrintable(listen));
        return 2;
    }
    const QString keyType = parser.value(keyOpt);
    if (keyType != QLatin1String("p256") && keyType != QLatin1String("rsa")) {
        std::fprintf(stderr, "velloran-localserver: --tls-key wants p256 or rsa, got \"%s\"\n", qPrintable(keyType));
        return 2;
    }

    const QString profile = parser.value(profileOpt);
    if (profile != QLatin1String("primary") && profile != QLatin1String("extra")) {
        std::fprintf(stderr, "velloran-localserver: --demo-profile wants primary or extra, got \"%s\"\n",
                     qPrintable(profile));
        return 2;
    }
    const QString platform = parser.value(platformOpt);
    if (platform != QLatin1String("macos") && platform != QLatin1String("linux")) {
        std::fprintf(stderr, "velloran-localserver: --platform wants macos or linux, got \"%s\"\n",
                     qPrintable(platform));
        return 2;
    }

    LocalServer::Options options;
    // The primary profile is represented by an empty string, and the tests of demoProfile below
    // rely on that.
    options.demoProfile = profile == QLatin1String("extra") ? profile : QString();
    // values() collects every occurrence of the repeatable option; value() would keep only the
    // last.
    options.linked = parser.values(linkedOpt);
    options.platform = platform;
    if (!options.demoProfile.isEmpty()) {
        // Other id ranges than the primary demo's, so the two servers' ids never look alike.
        options.firstChatId = 20001;
        options.firstMessageId = 2000001;
        // The second server's host is the lab's Linux box, not the user's Mac.
        options.macHost = false;
    }
    options.tls = parser.isSet(tlsOpt);
    // Gives "p256-a" or "rsa-a"; the check above guarantees that no other key type gets here.
    options.tlsKey = keyType + QStringLiteral("-a");
    options.demo = parser.isSet(demoOpt);
    options.dataFile = parser.value(dataOpt);
    options.control = parser.isSet(controlOpt);
    options.signup = !parser.isSet(noSignupOpt);
    options.logToStderr = true;
    options.tlsTestCa = parser.isSet(testCaOpt);
    // Starts true so that leaving the option out counts as valid with build 0; only a given value
    // that is not a number clears it.
    bool updateBuildOk = true;
    const qint64 updateBuild = parser.isSet(updateBuildOpt) ? parser.value(updateBuildOpt).toLongLong(&updateBuildOk) : 0;
    if (!updateBuildOk) {
        std::fprintf(stderr, "velloran-localserver: --update-build wants a number, got \"%s\"\n",
                     qPrintable(parser.value(updateBuildOpt)));
        return 2;
    }

    // SIGINT and SIGTERM end the event loop cleanly (the data file is saved on the way out).
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return 1;
    // The byte is never read, as the first activation already quits. A signal that arrives during
    // startup stays in the socket and ends the loop as soon as it begins.
    QSocketNotifier notifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
    // Handlers are installed only once the socket pair exists; earlier, onSignal would write to a
    // descriptor that is not ours.
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);

    LocalServer server(options);
    // An empty string means success; otherwise it is the reason, ready to print.
    const QString error = server.start(host, quint16(port));
    if (!error.isEmpty()) {
        std::fprintf(stderr, "velloran-localserver: %s\n", qPrintable(error));
        // The exit code depends on how the message begins: 2 for these two prefixes, 1 for other
        // failures. Rewording those messages in the server changes the exit code.
        const bool refused = error.startsWith(QLatin1String("refusing")) || error.startsWith(QLatin1String("cannot read"));
        return refused ? 2 : 1;
    }
    if (parser.isSet(testCaOpt)) {
        // The test CA's certificate, for a client that trusts it (the app's update check).
        const QString caFile = parser.value(testCaOpt);
        QFile ca(caFile);
        // The steps run in this order because of the short-circuit: the file is emptied, narrowed
        // to owner access, and only then filled. A failure in a later step therefore leaves an
        // existing file already truncated.
        if (!ca.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || !ca.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
            || ca.write(server.testCaCertificate().toPem()) < 0) {
            std::fprintf(stderr, "velloran-localserver: cannot write %s\n", qPrintable(caFile));
            return 1;
        }
    }
    // Either option alone is enough to set a feed; the missing half is then build 0 or an empty
    // version.
    if (parser.isSet(updateBuildOpt) || parser.isSet(updateVersionOpt)) {
        LocalServer::UpdateFeed feed;
        feed.build = updateBuild;
        feed.version = parser.value(updateVersionOpt);
        server.setUpdateFeed(feed);
    }
    if (parser.isSet(updatesOpt))
        server.setUpdatesFolder(parser.value(updatesOpt));
    // QUrl::host() returns an IPv6 address without brackets. They are needed here so that the
    // address's colons are not confused with the one before the port.
    const QString shown = server.baseUrl().host().contains(QLatin1Char(':')) ? QStringLiteral("[::1]")
                                                                            : server.baseUrl().host();
    // The port comes from the server, not from the option, so the line shows the one in use even
    // when port 0 was asked for.
    std::printf("velloran-localserver: listening on %s:%u (%s)\n", qPrintable(shown), unsigned(server.port()),
                options.tls ? "plain and TLS" : "plain");
    if (options.tls)
        std::printf("TLS key %s, fingerprint %s\n", keyType == QLatin1String("rsa") ? "RSA-2048" : "P-256",
                    qPrintable(server.fingerprint()));
    if (options.demo)
        std::printf("demo%s: sign in as \"ann\"\n", options.demoProfile.isEmpty() ? "" : " (extra)");
    if (parser.isSet(cloudOpt)) {
        const QString cloud = parser.value(cloudOpt);
        const int at = cloud.lastIndexOf(QLatin1Char(':'));
        bool ok = false;
        const uint cloudPort = at > 0 ? cloud.mid(at + 1).toUInt(&ok) : 0;
        // startCloud() is called only when the port parsed and fits 16 bits. Otherwise the usage
        // message takes the place of its error, so the branch below reports both cases.
        const QString cloudError = ok && cloudPort <= 65535 ? server.startCloud(cloud.left(at), quint16(cloudPort))
                                                            : QStringLiteral("--cloud-listen wants ADDR:PORT, got \"%1\"").arg(cloud);
        if (!cloudError.isEmpty()) {
            std::fprintf(stderr, "velloran-localserver: %s\n", qPrintable(cloudError));
            return cloudError.startsWith(QLatin1String("refusing")) ? 2 : 1;
        }
        std::printf("account site on %s\n", qPrintable(server.cloudBaseUrl().toString()));
        if (options.demo)
            std::printf("demo account: ann@example.com, password %s\n", qPrintable(server.cloudDemoPassword()));
    }
    if (parser.isSet(healthOpt)) {
        const QString health = parser.value(healthOpt);
        const int at = health.lastIndexOf(QLatin1Char(':'));
        bool ok = false;
        const uint healthPort = at > 0 ? health.mid(at + 1).toUInt(&ok) : 0;
        // Same pattern as the account site: either a parse failure or startHealth()'s own error
        // ends up in healthError, and empty means it is running.
        const QString healthError = ok && healthPort <= 65535 ? server.startHealth(health.left(at), quint16(healthPort))
                                                              : QStringLiteral("--health wants ADDR:PORT, got \"%1\"").arg(health);
        if (!healthError.isEmpty()) {
            std::fprintf(stderr, "velloran-localserver: %s\n", qPrintable(healthError));
            return 2;
        }
        // With port 0 the real port is known only after the start, so the address is read back
        // from the server.
        std::printf("health site on %s\n", qPrintable(server.healthBaseUrl().toString()));
    }
    // stdout is block-buffered when it is a pipe or file. Without the flush, a program waiting for
    // these addresses would see nothing while the loop runs.
    std::fflush(stdout);
    const int rc = app.exec();
    // Reached once quit() ends the loop, while the application object still exists. The loop's
    // result is kept first and returned unchanged, which is 0 after a signal.
    server.stop();
    return rc;
}
