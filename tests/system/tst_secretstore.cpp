// The secret store and the device key on a real keyring (the private session
// bus with the unlocked test keyring of scripts/test), and on a session bus
// where no keyring can start (run through nokeyring-run.sh).
#include "TestSupport.h"

#include "LocalServer.h"
#include "api/Api.h"
#include "api/DeviceKey.h"
#include "api/SecretStore.h"
#include "models/BuildConfig.h"
#include "util/Defaults.h"
#include "util/Timing.h"

#include <QCoro/QCoroTask>
#include <QDirIterator>
#include <QEventLoop>
#include <QProcess>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

// Drives the secret store and the device key, whose calls are coroutines, from ordinary test
// functions through run(), which turns an event loop until the result is there. An environment
// variable picks the tests: set to 1 it leaves only the no-keyring one, otherwise the two keyring
// ones run. Those write through one opened store and read through a second, as a later start of
// the app would, with secret-tool as an independent witness. Searches of the files on disk check
// that the secrets did not end up there.
bool noKeyringRun()
{
    return qEnvironmentVariable("VELLORAN_NO_KEYRING") == u"1"_s;
}

// Runs a coroutine to its end; an exception fails the caller through the flag.
template <class T> std::optional<T> run(QCoro::Task<T> task, QString *error = nullptr)
{
    // Stays empty when the task throws or the time runs out, so callers test it before using the
    // value.
    std::optional<T> out;
    QEventLoop loop;
    bool done = false;
    auto body = [&]() -> QCoro::Task<> {
        try {
            out = co_await task;
        } catch (const ApiError &e) {
            if (error)
                *error = e.message();
        } catch (const std::exception &e) {
            if (error)
                *error = QString::fromUtf8(e.what());
        }
        done = true;
        loop.quit();
    };
    auto runner = body();
    QTimer::singleShot(30'000, &loop, &QEventLoop::quit);
    // A QCoro task starts at once and may finish inside body(). Its quit() then came before exec()
    // and had no effect, so entering the loop would wait out the whole 30 s.
    if (!done)
        loop.exec();
    return out;
}

QString secretTool(const QStringList &args)
{
    QProcess p;
    p.start(u"secret-tool"_s, args);
    p.waitForFinished(10'000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Whether any file under dir holds the bytes.
bool anyFileHolds(const QString &dir, const QByteArray &needle)
{
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        // Files that can't be opened are passed over, and the match is on raw bytes, so only the
        // encoding given is found.
        if (f.open(QIODevice::ReadOnly) && f.readAll().contains(needle))
            return true;
    }
    return false;
}

} // namespace

class TstSecretStore : public QObject {
    Q_OBJECT
private slots:
    void keyringKeepsSecrets();
    void deviceKeyInTheKeyring();
    void noKeyring();
};

void TstSecretStore::keyringKeepsSecrets()
{
    if (noKeyringRun())
        QSKIP("the no-keyring run");
    VELLORAN_REQUIRE_SYSTEM_ENV();
    TestSupport::TempSettings tmp;
    // Punctuation and a non-ASCII letter show up any change of encoding on the way to the keyring
    // and back.
    const QString value = u"t+/=\u00E9"_s;

    auto store = run(SecretStore::openSystem());
    QVERIFY(store && *store);
    QVERIFY((*store)->isPersistent());
    QCOMPARE(run((*store)->write(u"token"_s, value)), std::optional<bool>(true));

    // The next run reads it back exactly from the keyring.
    auto next = run(SecretStore::openSystem());
    // Two checks in one: the coroutine delivered a result, and the store pointer in it isn't null.
    QVERIFY(next && *next);
    const auto back = run((*next)->read(u"token"_s));
    QVERIFY(back);
    QCOMPARE(back->status, SecretStore::ReadStatus::Found);
    QCOMPARE(back->value, value);
    QCOMPARE(run((*next)->read(u"nothing"_s))->status, SecretStore::ReadStatus::NotFound);

    // The output isn't trimmed, so even an added newline in the stored item would fail here.
    QCOMPARE(secretTool({u"lookup"_s, u"user"_s, u"token"_s, u"server"_s, Config::appId()}), value);
    // Settings still waiting in memory must reach the disk first, or the search could miss them.
    Defaults::standard().flush();
    QVERIFY(!anyFileHolds(tmp.dir(), value.toUtf8()));
    // The ASCII part alone also matches if the last letter was written in another encoding than
    // UTF-8.
    QVERIFY(!anyFileHolds(tmp.dir(), "t+/="));

    QCOMPARE(run((*next)->remove(u"token"_s)), std::optional<bool>(true));
    QCOMPARE(run(SecretStore::sessionOnly()->read(u"token"_s))->status, SecretStore::ReadStatus::NotFound);
}

void TstSecretStore::deviceKeyInTheKeyring()
{
    if (noKeyringRun())
        QSKIP("the no-keyring run");
    VELLORAN_REQUIRE_SYSTEM_ENV();
    TestSupport::TempSettings tmp;
    auto store = *run(SecretStore::openSystem());
    const auto p = run(DeviceKey::publicKeyB64(store));
    QVERIFY(p && *p);
    QCOMPARE((*p)->size(), 88);
    // Found again by a new run, and it signs.
    auto next = *run(SecretStore::openSystem());
    // The same public key from a second store shows that the stored key was loaded and no new one
    // made.
    QCOMPARE(run(DeviceKey::publicKeyB64(next)), p);
    const auto sig = run(DeviceKey::sign("abc", next));
    QVERIFY(sig && *sig);
    QVERIFY(DeviceKey::verify(**p, "abc", **sig));
    QVERIFY(!secretTool({u"lookup"_s, u"user"_s, DeviceKey::itemKey(), u"server"_s, Config::appId()}).isEmpty());
    QCOMPARE(run(next->remove(DeviceKey::itemKey())), std::optional<bool>(true));
}

void TstSecretStore::noKeyring()
{
    if (!noKeyringRun())
        QSKIP("runs only through nokeyring-run.sh");
    TestSupport::TempSettings tmp;
    Timing shortened;
    shortened.setScale(0.05);  // the 10 s keyring ping gives up after 0.5 s
    // Installed before the store is opened, since the ping happens there. The pointer is to a
    // local object, so it is taken out again before the test ends.
    Timing::install(&shortened);

    const QString warning = u"[Velloran] No keyring is reachable: secrets are kept in memory for this session only"_s;
    // Has to be set before the store is opened; QTest also fails the test if the announced message
    // never comes.
    QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
    auto store = *run(SecretStore::openSystem());
    QVERIFY(!store->isPersistent());
    // From here on any unannounced warning fails the test, so the writes and reads below must not
    // repeat the one given at opening.
    QTest::failOnWarning(QRegularExpression(u".*"_s));
    // False means "not persisted", not "lost": the next line reads the value back from the same
    // store.
    QCOMPARE(run(store->write(u"token"_s, u"t-secret"_s)), std::optional<bool>(false));
    QCOMPARE(run(store->read(u"token"_s))->value, u"t-secret"_s);

    // No device key is made, and the key login sends nothing.
    SecretStore::setShared(store);
    // keyLogin() below is handed no store, so this one is made the shared one first.
    QVERIFY(!*run(DeviceKey::publicKeyB64(store)));
    LocalServer server;
    QVERIFY(server.start(u"127.0.0.1"_s, 0).isEmpty());
    QString error;
    QVERIFY(!run(Api(server.baseUrl()).keyLogin(), &error));
    QCOMPARE(error, u"no device key"_s);
    // Entries of other kinds may be in the log; only a "request" would mean that the login reached
    // the server.
    for (const auto &e : server.requestLog())
        QVERIFY(e.event != u"request"_s);

    Defaults::standard().flush();
    QVERIFY(!anyFileHolds(tmp.dir(), "t-secret"));
    QVERIFY(!anyFileHolds(QDir::homePath(), "t-secret"));
    // Undoes the process-wide settings, so that the store opened next starts without them.
    SecretStore::setShared({});
    Timing::install(nullptr);

    // The next run finds nothing.
    QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
    auto nextRun = *run(SecretStore::openSystem());
    QCOMPARE(run(nextRun->read(u"token"_s))->status, SecretStore::ReadStatus::NotFound);
}

QTEST_GUILESS_MAIN(TstSecretStore)
#include "tst_secretstore.moc"
