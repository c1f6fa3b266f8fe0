// The system colour scheme against a stand-in desktop portal on the private
// session bus, and with no portal at all.
#include "DBusTestKit.h"
#include "TestSupport.h"

#include "Theme.h"

#include "platform/PortalColorScheme.h"
#include "util/Timing.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QPalette>
#include <QSignalSpy>
#include <QTest>

// Answers Read("org.freedesktop.appearance", "color-scheme") like the portal
// does (a variant holding the setting's variant), or not at all when silent.
class StandInPortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    // The setting's value as it stands inside its own variant. The default of uint 1 reads as
    // dark, and a test may store another type here, such as a string, to send an answer of the
    // wrong type.
    QVariant value = QVariant::fromValue(uint(1));
    // While true, Read keeps the call and answers nothing. It must be set before the source's read
    // arrives.
    bool silent = false;
    int reads = 0;

public slots:
    // Qt D-Bus fills in the trailing QDBusMessage parameter itself and leaves it out of the
    // exported signature, so callers pass two strings only. The slot needs it for the sender's
    // name and for holding the reply back.
    QDBusVariant Read(const QString &ns, const QString &key, const QDBusMessage &message)
    {
        // The test bus is shared with the apps other tests start: only this
        // process's own reads are counted or held; the others get an answer.
        if (message.service() != QDBusConnection::sessionBus().baseService())
            return QDBusVariant(QVariant::fromValue(QDBusVariant(value)));
        // Counted before the branches below, so a test can wait for reads to reach 1 and know the
        // request has arrived even if no answer ever goes out.
        ++reads;
        if (silent) {
            // A delayed reply tells Qt D-Bus to ignore what the slot returns, so the empty variant
            // below is never sent. The kept message is what answerLate replies to.
            message.setDelayedReply(true);
            m_held = message;
            return {};
        }
        if (ns != u"org.freedesktop.appearance" || key != u"color-scheme") {
            QDBusConnection(name()).send(message.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                                                                  QStringLiteral("no such setting")));
            return {};
        }
        return QDBusVariant(QVariant::fromValue(QDBusVariant(value)));
    }

public:
    // The name of a connection inside this process, not a name on the bus. QDBusConnection(name())
    // finds the open connection again, so replies and signals leave from the portal's side.
    static QString name() { return QStringLiteral("stand-in-portal"); }
    // Sends the answer that a silent Read held back, so one such read must have come first. The
    // outermost QVariant only carries the argument; inside it are the same two variants that Read
    // returns.
    void answerLate()
    {
        QDBusConnection(name()).send(m_held.createReply(QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(value))))));
    }
    // Emits the change signal with v in a single variant, where Read uses two. The stored value
    // stays as it was, so a later Read would still give the old answer.
    void announce(uint v)
    {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
                                                         QStringLiteral("org.freedesktop.portal.Settings"),
                                                         QStringLiteral("SettingChanged"));
        signal << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme")
               << QVariant::fromValue(QDBusVariant(QVariant::fromValue(v)));
        QDBusConnection(name()).send(signal);
    }

private:
    // The last call held by a silent Read; a second silent read would replace it.
    QDBusMessage m_held;
};

class TstColorScheme : public QObject {
    Q_OBJECT
    StandInPortal *m_portal = nullptr;
    // QDBusConnection has no default constructor, so this is a placeholder until startPortal opens
    // the real connection.
    QDBusConnection m_portalBus{QString()};

    // The address is looked at first, so with none set the test never asks libdbus for a session
    // bus, which it might otherwise go and find or launch by itself.
    bool busReady()
    {
        return !qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") && QDBusConnection::sessionBus().isConnected();
    }

    void startPortal()
    {
        // A second connection of its own gives the portal a different unique name from
        // sessionBus(), so the source's calls cross the bus as they would to another process.
        m_portalBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, StandInPortal::name());
        QVERIFY(m_portalBus.isConnected());
        m_portal = new StandInPortal;
        QVERIFY(m_portalBus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), m_portal,
                                           QDBusConnection::ExportAllSlots));
        // The name is claimed after the object is registered, so whoever sees the portal appear
        // can already call it.
        const QString error = DBusTestKit::claimName(m_portalBus, QStringLiteral("org.freedesktop.portal.Desktop"));
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    void stopPortal()
    {
        // With no portal started there is nothing to undo, which lets cleanup call this after
        // every test.
        if (!m_portal)
            return;
        // Undone in the reverse order of startPortal: the name goes first, then the object path,
        // and the object is deleted once neither leads to it.
        m_portalBus.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
        m_portalBus.unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"));
        delete m_portal;
        m_portal = nullptr;
        QDBusConnection::disconnectFromBus(StandInPortal::name());
    }

    static ColorScheme paletteScheme()
    {
        // Lightness runs from 0 to 255, so a black window (0) is dark and a white one (255) is
        // light. It is worked out anew at each call and so follows a palette set during a test.
        return QGuiApplication::palette().color(QPalette::Window).lightness() < 128 ? ColorScheme::Dark : ColorScheme::Light;
    }

private slots:
    void init()
    {
        if (!busReady()) {
            // Under the harness a missing bus is a failure, so the whole suite cannot pass by
            // skipping. Outside it the tests are only skipped.
            if (TestSupport::underHarness())
                QFAIL("no D-Bus session bus under the harness");
            QSKIP("no D-Bus session bus (DBUS_SESSION_BUS_ADDRESS); run through scripts/test");
        }
    }

    // Qt Test runs this after a failed test too, so the next data row can claim the portal name
    // again.
    void cleanup() { stopPortal(); }

    void portalAnswersAndFollows_data()
    {
        QTest::addColumn<QVariant>("answer");
        QTest::addColumn<int>("expected"); // -1: the palette decides
        QTest::newRow("1 dark") << QVariant::fromValue(uint(1)) << int(ColorScheme::Dark);
        QTest::newRow("2 light") << QVariant::fromValue(uint(2)) << int(ColorScheme::Light);
        QTest::newRow("0 no preference") << QVariant::fromValue(uint(0)) << -1;
        QTest::newRow("wrong type") << QVariant::fromValue(QStringLiteral("dark")) << -1;
        QTest::newRow("out of range") << QVariant::fromValue(uint(7)) << -1;
    }

    void portalAnswersAndFollows()
    {
        QFETCH(QVariant, answer);
        QFETCH(int, expected);
        startPortal();
        // Set before the source exists, so its first read already finds this row's answer.
        m_portal->value = answer;
        PortalColorScheme source;
        // Before the answer the palette decides; the constructor never waits.
        QCOMPARE(source.scheme(), paletteScheme());
        QTRY_COMPARE(m_portal->reads, 1);
        if (expected >= 0) {
            // The count of reads only shows that the request came in; the reply may still be on
            // its way, hence the retry.
            QTRY_COMPARE(int(source.scheme()), expected);
        } else {
            // An answer that must change nothing gives no event to wait for, so the reply gets 100
            // ms to arrive before the check.
            QTest::qWait(100);
            QCOMPARE(source.scheme(), paletteScheme());
        }
        // The portal announces a change: dark, then light.
        QSignalSpy changed(&source, &ColorSchemeSource::schemeChanged);
        m_portal->announce(1);
        QTRY_COMPARE(source.scheme(), ColorScheme::Dark);
        m_portal->announce(2);
        QTRY_COMPARE(source.scheme(), ColorScheme::Light);
        // Only a lower bound holds for every row: dark to light is a sure change, but the first
        // announcement changes nothing when the scheme is already dark, as in the row "1 dark".
        QVERIFY(changed.size() >= 1);
    }

    void classicThemeFollowsPortal()
    {
        startPortal();
        m_portal->value = QVariant::fromValue(uint(1));
        PortalColorScheme source;
        Theme *theme = Theme::instance();
        theme->setColorSchemeSource(&source);
        theme->setDesign(QStringLiteral("Classic"));
        QTRY_VERIFY(theme->dark());
        QCOMPARE(theme->panel(), QColor(Qt::black));
        QCOMPARE(theme->chatBackground(), QColor(Qt::black));
        QCOMPARE(theme->appBackground(), QColor(Qt::black));
        // Watched only once dark has settled, so the one announcement below must give exactly one
        // signal for all colours together.
        QSignalSpy colors(theme, &Theme::colorsChanged);
        m_portal->announce(2);
        QTRY_VERIFY(!theme->dark());
        QCOMPARE(colors.size(), 1);
        QCOMPARE(theme->panel(), QColor(Qt::white));
        QCOMPARE(theme->chatBackground(), QColor::fromRgbF(0.93f, 0.94f, 0.96f));
        // In light the application background is fully transparent, while in dark it was plain
        // black.
        QCOMPARE(theme->appBackground().alpha(), 0);
        // The theme instance outlives this test but the source is a local, so it is detached
        // before it goes out of scope.
        theme->setColorSchemeSource(nullptr);
    }

    void noPortalFallsBackToPalette()
    {
        // Only a bus that starts no installed portal on demand can show the fallback.
        QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
        const QString portal = QStringLiteral("org.freedesktop.portal.Desktop");
        QVERIFY2(!bus->isServiceRegistered(portal).value(), "a portal is already on the test bus");
        QVERIFY2(!bus->activatableServiceNames().value().contains(portal),
                 "the test bus would start the installed desktop portal on demand");
        PortalColorScheme source;
        QCOMPARE(source.scheme(), paletteScheme());
        // Gives a failed read the time to come back, so that the checks below do not pass merely
        // by being early.
        QTest::qWait(200);
        QCOMPARE(source.scheme(), paletteScheme());
        QVERIFY(!source.portalValue());

        // The palette's lightness decides and is followed.
        QSignalSpy changed(&source, &ColorSchemeSource::schemeChanged);
        const QPalette before = QGuiApplication::palette();
        QPalette flipped = before;
        // The opposite extreme of the present lightness is chosen, so the scheme has to change
        // whichever palette the platform starts with.
        flipped.setColor(QPalette::Window, paletteScheme() == ColorScheme::Dark ? Qt::white : Qt::black);
        QGuiApplication::setPalette(flipped);
        QTRY_COMPARE(changed.size(), 1);
        QCOMPARE(source.scheme(), paletteScheme());
        // The palette belongs to the whole application, and the other tests take their expected
        // scheme from it.
        QGuiApplication::setPalette(before);
    }

    void silentPortalTimesOut()
    {
        startPortal();
        m_portal->silent = true;
        // The held answer is the opposite of the palette's scheme: 2 (light) over a dark palette,
        // 1 (dark) over a light one. A late answer that got through would then show as a changed
        // scheme.
        m_portal->value = QVariant::fromValue(uint(paletteScheme() == ColorScheme::Dark ? 2 : 1));
        Timing virtualTime;
        virtualTime.setVirtual(true);
        // Installed before the source is built, so that its time-out is counted in virtual time.
        Timing::install(&virtualTime);
        {
            // The inner block destroys the source while the virtual clock is still installed and
            // alive.
            PortalColorScheme source;
            QTRY_COMPARE(m_portal->reads, 1);
            QCOMPARE(source.scheme(), paletteScheme());
            virtualTime.advance(Timing::ms(PortalColorScheme::answerTimeoutMs));
            // An answer after the time-out is dropped.
            m_portal->answerLate();
            // This wait is in real time, as the late reply travels over the real bus whatever the
            // virtual clock says.
            QTest::qWait(200);
            QCOMPARE(source.scheme(), paletteScheme());
            QVERIFY(!source.portalValue());
        }
        Timing::install(nullptr);
    }
};

// The palette needs a GUI application, which QTEST_MAIN creates when Qt GUI or Widgets is linked
// in.
QTEST_MAIN(TstColorScheme)
#include "tst_colorscheme.moc"
