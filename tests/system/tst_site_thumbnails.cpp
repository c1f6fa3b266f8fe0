// Website thumbnails rendered by the app's own web engine, in a real window
// under the harness's X server: pages of the local server's test site are
// loaded outside the window's visible area, one at a time, grabbed, scaled to
// 640 × 400 and kept in memory and in the cache folder; a site that does not
// load gives no thumbnail.
#include "TestSupport.h"

#include "LocalServer.h"
#include "SiteThumbnailer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

namespace {

QString idFor(const QString &site)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(site)) + QStringLiteral("?w=1280&h=800&cb=1");
}

} // namespace

class TstSiteThumbnails : public QObject {
    Q_OBJECT

public:
    // What main.cpp sets before the application object, for the web engine.
    static void initMain()
    {
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
        if (::geteuid() == 0)
            qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }

private slots:
    void init() { VELLORAN_REQUIRE_SYSTEM_ENV(); }

    void rendersOneAtATimeAndKeeps()
    {
        LocalServer server([] {
            LocalServer::Options o;
            o.timeScale = 0;
            return o;
        }());
        QVERIFY(server.start(QStringLiteral("127.0.0.1"), 0).isEmpty());
        QTemporaryDir cache;
        QQuickView view;
        view.setColor(Qt::white);
        QQuickItem root;
        root.setParentItem(view.contentItem());
        view.resize(400, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        SiteThumbnailer &thumbs = SiteThumbnailer::shared();
        thumbs.setCacheDir(cache.path());
        thumbs.setHost(view.engine(), &root);

        const QString base = server.baseUrl().toString() + QStringLiteral("preview-site/");
        const QString p1 = idFor(base + QStringLiteral("p1.html"));
        const QString p2 = idFor(base + QStringLiteral("p2.html"));
        QImage first, second;
        int answers = 0;
        thumbs.request(p1, [&](const QImage &i) { first = i, ++answers; });
        thumbs.request(p2, [&](const QImage &i) { second = i, ++answers; });
        // The second waits for the first: one render at a time.
        int most = 0;
        QElapsedTimer t;
        t.start();
        while (answers < 2 && t.elapsed() < 60000) {
            most = std::max(most, thumbs.rendering() ? 1 : 0);
            QVERIFY(thumbs.rendersStarted() - answers <= 1);
            QTest::qWait(20);
        }
        QCOMPARE(answers, 2);
        QCOMPARE(thumbs.rendersStarted(), 2);
        QCOMPARE(first.size(), SiteThumbnailer::kThumbnailSize);
        QCOMPARE(second.size(), SiteThumbnailer::kThumbnailSize);
        // p1's light-blue card (300, 600, 150 × 60 in a 1280 × 800 page) at half size.
        QCOMPARE(QColor(first.pixel(187, 315)), QColor(0xee, 0xee, 0xff));
        QVERIFY(first != second);
        // Kept in the cache folder as the picture shown, and in memory: no new render.
        QTRY_VERIFY(QFile::exists(thumbs.cacheFile(p1)));
        QCOMPARE(QImage(thumbs.cacheFile(p1)).size(), SiteThumbnailer::kThumbnailSize);
        QImage again;
        thumbs.request(p1, [&](const QImage &i) { again = i; });
        QCOMPARE(again, first);
        QCOMPARE(thumbs.rendersStarted(), 2);
        // The page is gone after each render.
        QTRY_COMPARE(root.childItems().size(), 0);

        // A site that does not answer: no thumbnail, nothing kept.
        LocalServer::RefusedPort refusedPort;
        const QString dead = idFor(refusedPort.url() + QStringLiteral("/"));
        bool answered = false;
        QImage none(1, 1, QImage::Format_RGB32);
        thumbs.request(dead, [&](const QImage &i) { none = i, answered = true; });
        QTRY_VERIFY_WITH_TIMEOUT(answered, 30000);
        QVERIFY(none.isNull());
        QVERIFY(!QFile::exists(thumbs.cacheFile(dead)));
        // An address that is no web site is refused at once.
        bool refused = false;
        thumbs.request(idFor(QStringLiteral("file:///etc/passwd")), [&](const QImage &i) { refused = i.isNull(); });
        QVERIFY(refused);
        thumbs.setHost(nullptr, nullptr);
    }

    // A watched site's page that asks for everything while it loads: nobody sees
    // the page, so each ask is refused at once (an alert left open would stop its
    // script and its load), and the page still renders.
    void pageAsksAreRefused()
    {
        LocalServer server([] {
            LocalServer::Options o;
            o.timeScale = 0;
            return o;
        }());
        QVERIFY(server.start(QStringLiteral("127.0.0.1"), 0).isEmpty());
        QTemporaryDir cache;
        QQuickView view;
        QQuickItem root;
        root.setParentItem(view.contentItem());
        view.resize(400, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        SiteThumbnailer &thumbs = SiteThumbnailer::shared();
        thumbs.setCacheDir(cache.path());
        thumbs.setHost(view.engine(), &root);

        QImage shot;
        bool answered = false;
        QElapsedTimer took;
        took.start();
        thumbs.request(idFor(server.baseUrl().toString() + QStringLiteral("preview-site/asks.html")),
                       [&](const QImage &i) { shot = i, answered = true; });
        QTRY_VERIFY_WITH_TIMEOUT(answered, 30000);
        QVERIFY(!shot.isNull());
        QVERIFY2(took.elapsed() < SiteThumbnailer::kTimeoutMs, "the load ended by itself, not at the time-out");
        QString report;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (const auto &e : server.requestLog())
                    if (e.path == QLatin1String("preview-site/asked"))
                        report = QUrl::fromPercentEncoding(e.target.mid(e.target.indexOf('?') + 1));
                return !report.isEmpty();
            }(),
            10000);
        QStringList answers = report.split(QLatin1Char('|'));
        answers.sort();
        QCOMPARE(answers, (QStringList{"alert:back", "confirm:false", "geo:refused", "login:loaded", "notify:denied",
                                       "prompt:null"}));
        // Only the window itself: no dialog of the page's opened anywhere.
        QCOMPARE(QGuiApplication::topLevelWindows().size(), 1);
        thumbs.setHost(nullptr, nullptr);
    }
};

QTEST_MAIN(TstSiteThumbnails)
#include "tst_site_thumbnails.moc"
