// A name sign-in against the local chat server puts the session token into the
// real keyring (the unlocked test keyring of scripts/test) and never into the
// settings file; logout removes it again.
#include "TestSupport.h"

#include "LocalServer.h"
#include "api/SecretStore.h"
#include "store/Store.h"
#include "util/Defaults.h"

#include <QCoro/QCoroTask>
#include <QDirIterator>
#include <QFile>
#include <QTest>

namespace {

bool anyFileHolds(const QString &dir, const QByteArray &needle)
{
    QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly) && f.readAll().contains(needle))
            return true;
    }
    return false;
}

} // namespace

class TstSignInKeyring : public QObject {
    Q_OBJECT
private slots:
    void tokenLivesInTheKeyring()
    {
        VELLORAN_REQUIRE_SYSTEM_ENV();
        TestSupport::TempSettings tmp;
        LocalServer::Options o;
        o.timeScale = 0;
        LocalServer server(o);
        QVERIFY(server.start(QStringLiteral("127.0.0.1"), 0).isEmpty());
        server.addUser(QStringLiteral("ann"));

        auto secrets = QCoro::waitFor(SecretStore::openSystem());
        QVERIFY(secrets && secrets->isPersistent());
        SecretStore::setShared(secrets);
        QCoro::waitFor(Store::loadSecrets(secrets));
        auto store = std::make_unique<Store>(secrets);
        QString base = server.baseUrl().toString();
        base.chop(1);
        QCoro::waitFor(store->login(QStringLiteral("ann"), base));
        QVERIFY(store->token());
        const QString token = *store->token();

        // Read back by a fresh store on the keyring.
        auto again = QCoro::waitFor(SecretStore::openSystem());
        const auto back = QCoro::waitFor(again->read(QStringLiteral("token")));
        QCOMPARE(back.status, SecretStore::ReadStatus::Found);
        QCOMPARE(back.value, token);
        Defaults::standard().flush();
        QVERIFY(!anyFileHolds(tmp.dir(), token.toUtf8()));

        store->logout();
        QTest::qWait(500);  // the keyring removal completes
        auto third = QCoro::waitFor(SecretStore::openSystem());
        QCOMPARE(QCoro::waitFor(third->read(QStringLiteral("token"))).status, SecretStore::ReadStatus::NotFound);
        store.reset();
        SecretStore::setShared(nullptr);
    }
};

QTEST_GUILESS_MAIN(TstSignInKeyring)
#include "tst_signin_keyring.moc"
