// Plays the desktop's "xdg-open" for the first-run system test: GETs the page
// the app opens, follows loopback redirects itself until the site sends the
// browser to a "velloran:" URL, then starts the app binary with that URL, as
// the desktop's URL handler would. Each step goes to $VELLORAN_STAND_IN_LOG.
#include <QCoreApplication>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QUrl>

namespace {

void note(const QString &line)
{
    QFile f(qEnvironmentVariable("VELLORAN_STAND_IN_LOG"));
    if (f.fileName().isEmpty() || !f.open(QIODevice::Append))
        return;
    f.write(line.toUtf8() + '\n');
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() != 1)
        return 2;
    note(QStringLiteral("open ") + args.first());
    QNetworkAccessManager net;
    QUrl url(args.first());
    for (int hop = 0; hop < 5; ++hop) {
        if (url.host() != QLatin1String("127.0.0.1"))
            return 3;
        QNetworkRequest req(url);
        req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        QNetworkReply *reply = net.get(req);
        QObject::connect(reply, &QNetworkReply::finished, &app, &QCoreApplication::quit);
        app.exec();
        reply->deleteLater();
        const QUrl location(QString::fromUtf8(reply->rawHeader("Location")));
        if (location.scheme() == QLatin1String("velloran")) {
            note(QStringLiteral("callback"));
            // The desktop starts the app with the link; the running one takes it over.
            const int code = QProcess::execute(QStringLiteral(VELLORAN_APP_PATH), {location.toString(QUrl::FullyEncoded)});
            note(QStringLiteral("handed over ") + QString::number(code));
            return code;
        }
        if (location.isEmpty())
            return 4;
        url = url.resolved(location);
    }
    return 5;
}
