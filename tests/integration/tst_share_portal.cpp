// "Share…" through the desktop portal on a private session bus: a stand-in
// portal's OpenURI.OpenFile receives the picture as a file descriptor with
// "ask" true; without a portal nothing is offered.
#include "DBusTestKit.h"
#include "TestSupport.h"

#include "platform/PortalShareService.h"

#include <QBuffer>
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <unistd.h>

// Keeps what the last OpenFile call carried in plain fields, which the test reads once the service
// reports its share. It lives in the test's own thread, so the fields need no lock, but a call is
// served only while the test's event loop turns.
class StandInOpenUri : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.OpenURI")
    Q_PROPERTY(uint version READ version)
public:
    uint version() const { return 4; }
    QString parent;
    QVariantMap options;
    QByteArray bytes;
    QString path;
    int calls = 0;

public slots:
    QDBusObjectPath OpenFile(const QString &parentWindow, const QDBusUnixFileDescriptor &fd, const QVariantMap &opts)
    {
        ++calls;
        parent = parentWindow;
        options = opts;
        // What the receiving app would read: the file behind the descriptor.
        path = QFile::symLinkTarget(QStringLiteral("/proc/self/fd/%1").arg(fd.fileDescriptor()));
        // The descriptor in the argument belongs to the QDBusUnixFileDescriptor, which closes it
        // itself. The duplicate gives the QFile one of its own to close; without dup() the same
        // descriptor would be closed twice.
        QFile f;
        if (f.open(::dup(fd.fileDescriptor()), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
            bytes = f.readAll();
        // No object is registered under this path and no Response signal follows, so the service's
        // report has to come from this reply alone.
        return QDBusObjectPath(QStringLiteral("/org/freedesktop/portal/desktop/request/1/share"));
    }
};

class TstSharePortal : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        // A missing bus is a failure under the harness, which has to provide one, and a skip
        // elsewhere. Either way the test function itself does not run.
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") || !QDBusConnection::sessionBus().isConnected()) {
            if (TestSupport::underHarness())
                QFAIL("no D-Bus session bus under the harness");
            QSKIP("no D-Bus session bus; run through scripts/test");
        }
    }

    void sharesThroughPortalOnlyWhenItAnswers()
    {
        // A grid of 72 single black pixels: 12 columns of 6, every second one shifted by 10. Any
        // scaling or lossy step on the way shows in the comparison at the end.
        QImage qr(120, 120, QImage::Format_RGB32);
        qr.fill(Qt::white);
        for (int i = 0; i < 120; i += 10)
            for (int j = (i / 10) % 2 * 10; j < 120; j += 20)
                qr.setPixel(i, j, qRgb(0, 0, 0));

        // No portal on the bus: nothing to share with, and nothing is written.
        {
            // The block ends this service before the portal appears, so it cannot add to the
            // counts of the spies below.
            PortalShareService none;
            QVERIFY(!none.probeAndWait(2000));
            QVERIFY(!none.canShareImage());
            QVERIFY(!none.shareImage(qr, QStringLiteral("Invite QR")));
        }

        // A connection of its own makes the portal a separate client of the bus, so the calls and
        // the descriptor really cross it.
        QDBusConnection portalBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("portal"));
        StandInOpenUri portal;
        // The object is registered before the name is claimed: whoever sees the name finds the
        // object behind it.
        QVERIFY(portalBus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal,
                                         QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties));
        const QString error = DBusTestKit::claimName(portalBus, QStringLiteral("org.freedesktop.portal.Desktop"));
        QVERIFY2(error.isEmpty(), qPrintable(error));

        PortalShareService service;
        QSignalSpy available(&service, &PortalShareService::availableChanged);
        // Screens hear of it too (the invite sheet shows its "Share…" then).
        QSignalSpy announced(ShareService::changes(), &ShareServiceChanges::availabilityChanged);
        QVERIFY(service.probeAndWait(5000));
        QCOMPARE(available.size(), 1);
        QCOMPARE(announced.size(), 1);
        QVERIFY(service.canShareImage());

        // The return value of shareImage() does not tell the outcome; the signal does. wait()
        // counts only emissions after it starts, so the signal must come through the event loop
        // and not from inside shareImage().
        QSignalSpy shared(&service, &PortalShareService::shared);
        QVERIFY(service.shareImage(qr, QStringLiteral("Invite QR")));
        QVERIFY(shared.wait(5000));
        QCOMPARE(shared.first().first().toBool(), true);
        QCOMPARE(portal.calls, 1);
        QCOMPARE(portal.parent, QString());
        QCOMPARE(portal.options.value(QStringLiteral("ask")), QVariant(true));
        QVERIFY2(portal.path.endsWith(QStringLiteral("/Invite QR.png")), qPrintable(portal.path));
        QImage received;
        QVERIFY(received.loadFromData(portal.bytes, "PNG"));
        // QImage's comparison takes the pixel format into account, and the PNG reader picks its
        // own, hence the conversion.
        QCOMPARE(received.convertToFormat(QImage::Format_RGB32), qr);

        // The variable is only a handle. The named connection has to be dropped by its name as
        // well, or it would stay open and keep the portal's name claimed.
        portalBus.unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"));
        QDBusConnection::disconnectFromBus(QStringLiteral("portal"));
    }

    // The temporary file: a private folder per share, a name that cannot leave it.
    void temporaryFileNames_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << "Invite QR" << "Invite QR.png";
        QTest::newRow("slashes") << "Team/Invite\\QR" << "Team_Invite_QR.png";
        QTest::newRow("up and out") << "../../etc/x" << "image.png";
        QTest::newRow("hidden") << ".profile" << "image.png";
        QTest::newRow("empty") << "" << "image.png";
    }

    void temporaryFileNames()
    {
        QFETCH(QString, title);
        QFETCH(QString, name);
        QImage image(4, 4, QImage::Format_RGB32);
        image.fill(Qt::red);
        const QString path = PortalShareService::saveTemporary(image, title);
        QVERIFY(!path.isEmpty());
        // This must stay after the check for an empty path: the folder of an empty path could
        // resolve to the working directory, and the guard would remove that with all it holds.
        const auto cleanup = qScopeGuard([&] { QDir(QFileInfo(path).absolutePath()).removeRecursively(); });
        QCOMPARE(QFileInfo(path).fileName(), name);
        QVERIFY(QFileInfo(path).absolutePath().contains(QStringLiteral("velloran-share-")));
        QCOMPARE(QFileInfo(QFileInfo(path).absolutePath()).permissions() & (QFile::ReadOther | QFile::ReadGroup),
                 QFileDevice::Permissions());
        QVERIFY(!QImage(path).isNull());
    }
};

QTEST_MAIN(TstSharePortal)
#include "tst_share_portal.moc"
