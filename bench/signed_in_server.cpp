// The server side of bench/signed_in_start.sh: a local chat server on a free
// loopback port seeded with 500 conversations (LargeSeed, one message each), and
// a settings file signed in to it as their owner (the app moves the token into
// the keyring at its first start).
//   signed_in_server <settings file>
// Prints "ready <base url>" once it listens and the settings are written, then
// serves until it is ended (it keeps no data). SIGSTOP makes it a server that
// does not answer.
#include "LocalServer.h"
#include "core/Service.h"
#include "seed/LargeSeed.h"
#include "state/ServerState.h"
#include "util/Defaults.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: signed_in_server <settings file>\n");
        return 2;
    }
    LocalServer::Options options;
    options.timeScale = 0;
    LocalServer server(options);
    if (const QString error = server.start(QStringLiteral("127.0.0.1"), 0); !error.isEmpty()) {
        std::fprintf(stderr, "signed_in_server: %s\n", qPrintable(error));
        return 1;
    }
    const qint64 owner = server.service().state.nextUser;
    localserver::LargeSeed{.users = 600, .chats = 500, .textLength = 80}.build(server.service().state,
                                                                              server.clockMs() - 3'600'000);
    {
        Defaults::setFilePath(args.at(1));
        Defaults d;
        d.setValue(QStringLiteral("primaryBaseURL"), server.baseUrl().toString().chopped(1));
        d.setValue(QStringLiteral("token"), server.tokenFor(owner));
        // The own user, as every sign-in saves it beside the token.
        const QJsonObject me{{QStringLiteral("id"), owner},
                             {QStringLiteral("username"), server.service().state.users.at(owner).username}};
        d.setValue(QStringLiteral("me"), QJsonDocument(me).toJson(QJsonDocument::Compact));
        d.flush();
    }
    Defaults::closeStandard();
    std::printf("ready %s\n", qPrintable(server.baseUrl().toString()));
    std::fflush(stdout);
    return app.exec();
}
