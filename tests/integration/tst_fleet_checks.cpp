// Watched sites added through the add-site form and checked against the local
// server's health listener (faults, log), the screenshot stand-in, the demo's
// announced sites, and a check that outlives the screen that started it.
#include "SignInTestKit.h"

#include "LocalServer.h"

#include "AddSiteForm.h"
#include "MachinesModel.h"

#include "api/HealthCheck.h"
#include "util/Timing.h"

#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>

using namespace SignInTest;
using namespace std::chrono_literals;

namespace {

// Each listener binds to port 0, so the system picks a free port and a busy one can't break the
// run. A listener that can't start ends the whole test program through qFatal, so callers may use
// the returned pointer unchecked.
std::unique_ptr<LocalServer> healthServer()
{
    LocalServer::Options o;
    o.timeScale = 0;
    auto s = std::make_unique<LocalServer>(o);
    if (const QString err = s->start(QStringLiteral("127.0.0.1"), 0); !err.isEmpty())
        qFatal("local server: %s", qPrintable(err));
    if (const QString err = s->startHealth(QStringLiteral("127.0.0.1"), 0); !err.isEmpty())
        qFatal("health listener: %s", qPrintable(err));
    return s;
}

const QJsonObject kOnline{{"ok", true}, {"service", "s"}, {"time", "2026-01-01T00:00:00Z"}};

} // namespace

// QTest runs the private slots one after the other. Each starts a server of its own, so request
// logs and faults never carry over from one test to the next.
class TstFleetChecks : public QObject {
    Q_OBJECT
private slots:
    // Runs after each test, also after a failed one. The timeout is static: the 200 ms of
    // outcomesThroughTheForm would otherwise also cut off the 1.5 s answer that
    // checkOutlivesTheScreen waits for.
    void cleanup() { HealthCheck::setTimeoutForTesting(15s); }

    void outcomesThroughTheForm()
    {
        Installation inst;
        auto site = healthServer();
        auto store = inst.start();
        // Must be far below the slow site's 20 s delay and the 5 s wait in the loop, so that the
        // timeout is what ends that check.
        HealthCheck::setTimeoutForTesting(200ms);
        site->setSiteHealth("ok", kOnline);
        site->setSiteHealth("hello", kOnline);
        site->setSiteHealth("slow", kOnline);
        // Status 200 with a body that isn't JSON: the check has to fail on decoding, not on the
        // HTTP status.
        site->addHealthFault({.method = "GET", .path = "health/hello", .times = 0, .status = 200,
                              .headers = {{"Content-Type", "text/plain"}}, .body = "hello"});
        site->addHealthFault({.method = "GET", .path = "health/slow", .times = 0, .delayMs = 20000});
        const QString base = site->healthBaseUrl().toString();
        const LocalServer::RefusedPort closed;

        AddSiteFormModel form;
        form.setStore(store.get());
        struct Case {
            QString name, url, token;
            // Three expectations in one field: none means online, a text means offline with
            // exactly that message, and an empty string means offline with a message whose wording
            // is left open.
            std::optional<QString> offline;  // none: online
        };
        const QList<Case> cases{
            {"refused", closed.url() + "/health", "", QStringLiteral("Serveur injoignable")},
            {"slow", base + "health/slow", "", QStringLiteral("Pas de réponse (timeout)")},
            {"hello", base + "health/hello", "", QString()},  // decoding text, checked below
            {"token", base + "health/ok", "tok", std::nullopt},
            {"no token", base + "health/ok", "", std::nullopt},
        };
        for (const auto &c : cases) {
            QVERIFY(form.add(c.name, c.url, c.token, "", ""));
            // Sites stay in the store from one case to the next, so the one just added is the
            // last.
            const FleetProject p = store->fleetProjects().last();
            QCOMPARE(p.name, c.name);
            // No check is started by hand, so this passes only if adding a site is enough to have
            // it checked. Waiting for the last-checked entry makes sure the status read next is a
            // result, not the state before the check.
            QTRY_VERIFY2_WITH_TIMEOUT(store->fleetLastChecked().contains(p.id), qPrintable(c.name), 5000);
            const FleetStatus st = store->fleetStatus().value(p.id);
            if (!c.offline) {
                QVERIFY2(st.isOnline(), qPrintable(c.name));
                continue;
            }
            QVERIFY2(st.isOffline(), qPrintable(c.name));
            if (!c.offline->isEmpty())
                QCOMPARE(st.message(), *c.offline);
            else
                QVERIFY(!st.message().isEmpty() && !st.message().startsWith("HTTP"));
            // Qt describes an aborted reply as "Operation canceled". A check cut off by the
            // timeout must show its own text instead.
            QVERIFY(!st.message().contains("cancel", Qt::CaseInsensitive));
        }
        // The token goes as a bearer header; an empty token sends none.
        QStringList auth;
        // Both sites with this path were checked in turn, so the log order is the case order.
        // Comparing the whole list also fails if either site was asked twice.
        for (const auto &e : site->healthRequestLog())
            if (e.path == "health/ok")
                auth << QString::fromLatin1(e.header("Authorization"));
        QCOMPARE(auth, (QStringList{"Bearer tok", ""}));
        // An offline site is a normal result kept in its status; it must not show up as an error
        // of the store.
        QCOMPARE(store->lastError(), std::nullopt);
    }

    // The screen's loop stopping never aborts a check in flight.
    void checkOutlivesTheScreen()
    {
        Installation inst;
        auto site = healthServer();
        auto store = inst.start();
        site->setSiteHealth("late", kOnline);
        // The delay leaves room to stop and destroy the screen, about 300 ms after the request is
        // seen, while the answer is still pending.
        site->addHealthFault({.method = "GET", .path = "health/late", .times = 0, .delayMs = 1500});
        FleetProject p{.name = "late", .healthURL = site->healthBaseUrl().toString() + "health/late"};
        store->setFleetProjects({p});
        {
            // The inner scope destroys the model too, so the check has to survive both the stop
            // and the end of the object.
            MachinesModel machines;
            machines.setStore(store.get());
            machines.setActive(true);
            // The logged request proves that a check is in flight. Stopping earlier could mean
            // that none had begun, and the test would show nothing.
            QTRY_VERIFY(!site->healthRequestLog().isEmpty());
            QTest::qWait(300);
            machines.setActive(false);
        }
        QTRY_VERIFY_WITH_TIMEOUT(store->fleetLastChecked().contains(p.id), 5000);
        QVERIFY(store->fleetStatus().value(p.id).isOnline());
        // Showing the screen again starts a cycle at once.
        site->clearHealthLog();
        // The log was emptied just before, so a request found below belongs to this second model.
        MachinesModel again;
        again.setStore(store.get());
        again.setActive(true);
        QTRY_VERIFY(!site->healthRequestLog().isEmpty());
    }

    void captureStandIn()
    {
        auto site = healthServer();
        QNetworkAccessManager nam;
        // The slashes of the inner address are encoded as %2F, which keeps it one path segment; w
        // and h set the size of the picture expected below.
        const QString target = "capture/http:%2F%2F127.0.0.2:4000?w=1280&h=800&cb=123";
        QNetworkReply *reply = nam.get(QNetworkRequest(QUrl(site->baseUrl().toString() + target)));
        QTRY_VERIFY(reply->isFinished());
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        const QImage image = QImage::fromData(reply->readAll(), "PNG");
        QCOMPARE(image.size(), QSize(1280, 800));
        // The site's address comes back decoded in the PNG's text entry, so the image itself tells
        // which site was asked for.
        QCOMPARE(image.text("site"), "http://127.0.0.2:4000");
        // The log must hold the target exactly as sent, with its %2F and the whole query, cb
        // included.
        bool seen = false;
        for (const auto &e : site->requestLog())
            seen = seen || e.target == "/" + target.toLatin1();
        QVERIFY(seen);
        reply->deleteLater();
    }
};

QTEST_MAIN(TstFleetChecks)
#include "tst_fleet_checks.moc"
