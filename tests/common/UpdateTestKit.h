// Self-update tests: a sandboxed update platform, bundle archives made with
// /usr/bin/zip, and the development key's signature.
//
//   UpdateTest::Sandbox box;                  // temporary applications root and private folder
//   MacUpdater::setPlatform(&box);
//   UpdateTest::zipBundle(box.path("work"), zip, {.build = "119"});
#pragma once

#include "platform/UpdatePlatform.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <sys/stat.h>
#include <unistd.h>

namespace UpdateTest {

// An update platform inside a temporary folder. startDetached is recorded
// (and run for real only when `runStarts` is set); terminate() is counted.
class Sandbox : public UpdatePlatform {
public:
    Sandbox()
    {
        QDir().mkpath(root.path() + QStringLiteral("/Applications"));
        QDir().mkpath(privatePath());
        ::chmod(QFile::encodeName(privatePath()).constData(), 0700);
        self = root.path() + QStringLiteral("/elsewhere/bin/velloran");
    }

    QString path(const QString &relative) const { return root.path() + QLatin1Char('/') + relative; }
    QString privatePath() const { return root.path() + QStringLiteral("/private"); }

    QString bundlePath() const override { return bundle; }
    QString applicationsRoot() const override
    {
        return appsRoot.isEmpty() ? root.path() + QStringLiteral("/Applications/") : appsRoot;
    }
    QString privateFolder() override { return privatePath(); }
    QString runningExecutable() const override { return self; }
    bool startDetached(const QString &program, const QStringList &arguments) override
    {
        starts.append(QStringList{program} + arguments);
        return runStarts ? QProcess::startDetached(program, arguments) : startResult;
    }
    void terminate() override { ++terminations; }

    // Files in the private folder, sorted.
    QStringList privateFiles() const
    {
        QStringList names = QDir(privatePath()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
        names.sort();
        return names;
    }

    QTemporaryDir root;
    QString appsRoot;  // "" = "<root>/Applications/"
    QString bundle;
    QString self;
    bool runStarts = false;
    bool startResult = true;
    QList<QStringList> starts;
    int terminations = 0;
};

// What goes into a bundle archive.
struct Bundle {
    QString build = QStringLiteral("119");
    QString version = QStringLiteral("2.4");
    QString executable;          // file copied as bin/velloran ("" = a small shell script)
    QString top = QStringLiteral("Velloran"); // the archive's top folder
    bool withExecutable = true;  // "Velloran/bin/velloran" present
    bool withDotDot = false;     // an extra entry "../x"
    QString linkTarget;          // "" = none; else a symbolic link "<top>/lib/link" to it, stored as a link
};

inline bool writeFile(const QString &path, const QByteArray &bytes, bool executable = false)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        return false;
    f.close();
    if (executable)
        f.setPermissions(f.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther);
    return true;
}

// Lays out a bundle folder "<dir>/<top>" (bin/velloran, VERSION, BUILD).
inline bool makeBundle(const QString &dir, const Bundle &b)
{
    const QString top = dir + QLatin1Char('/') + b.top;
    QDir(top).removeRecursively();
    if (!QDir().mkpath(top + QStringLiteral("/bin")))
        return false;
    if (b.withExecutable) {
        const QString exe = top + QStringLiteral("/bin/velloran");
        if (b.executable.isEmpty()) {
            if (!writeFile(exe, "#!/bin/sh\nexit 0\n", true))
                return false;
        } else if (QFile source(b.executable); !source.copy(exe)) {
            qWarning("makeBundle: copying %s failed: %s", qPrintable(b.executable), qPrintable(source.errorString()));
            return false;
        } else if (QProcess::execute(QStringLiteral("objcopy"), {QStringLiteral("--strip-debug"), exe}) != 0) {
            // The app's debug information is most of its size; bundles are copied and zipped.
            qWarning("makeBundle: objcopy --strip-debug %s failed", qPrintable(exe));
            return false;
        }
        QFile::setPermissions(exe, QFile::permissions(exe) | QFileDevice::ExeOwner);
    }
    if (!b.linkTarget.isEmpty()
        && (!QDir().mkpath(top + QStringLiteral("/lib")) || ::symlink(QFile::encodeName(b.linkTarget).constData(),
                          QFile::encodeName(top + QStringLiteral("/lib/link")).constData()) != 0))
        return false;
    return writeFile(top + QStringLiteral("/VERSION"), b.version.toUtf8() + '\n')
        && writeFile(top + QStringLiteral("/BUILD"), b.build.toUtf8() + '\n');
}

// Zips a bundle laid out under workDir into zipPath with /usr/bin/zip.
inline bool zipBundle(const QString &workDir, const QString &zipPath, const Bundle &b)
{
    const QString staging = workDir + QStringLiteral("/stage");
    QDir(staging).removeRecursively();
    if (!QDir().mkpath(staging + QStringLiteral("/in")) || !makeBundle(staging + QStringLiteral("/in"), b))
        return false;
    // -y keeps links as links.
    QStringList args{QStringLiteral("-qry"), zipPath, b.top};
    if (b.withDotDot) {
        if (!writeFile(staging + QStringLiteral("/x"), "outside\n"))
            return false;
        args << QStringLiteral("../x");
    }
    QFile::remove(zipPath);
    QDir().mkpath(QFileInfo(zipPath).path());
    QProcess zip;
    zip.setWorkingDirectory(staging + QStringLiteral("/in"));
    zip.start(QStringLiteral("/usr/bin/zip"), args);
    const bool done = zip.waitForFinished(120000);
    if (done && zip.exitStatus() == QProcess::NormalExit && zip.exitCode() == 0)
        return true;
    qWarning("zipBundle: zip %s (exit %d): %s%s", done ? "failed" : "did not finish", zip.exitCode(),
             zip.readAllStandardError().constData(), zip.readAllStandardOutput().constData());
    return false;
}

inline QString sha256Hex(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(&f);
    return QString::fromLatin1(h.result().toHex());
}

// A signature with the development key (what the local server signs with).
inline QByteArray devSign(const QByteArray &text)
{
    QFile f(QStringLiteral(VELLORAN_SOURCE_DIR "/tools/localserver/dev-keys/update-signing.pem"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray pem = f.readAll();
    BIO *bio = BIO_new_mem_buf(pem.constData(), int(pem.size()));
    EVP_PKEY *key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    QByteArray out;
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    size_t len = 0;
    const auto *data = reinterpret_cast<const unsigned char *>(text.constData());
    if (key && ctx && EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, key) == 1
        && EVP_DigestSign(ctx, nullptr, &len, data, size_t(text.size())) == 1) {
        out.resize(qsizetype(len));
        if (EVP_DigestSign(ctx, reinterpret_cast<unsigned char *>(out.data()), &len, data, size_t(text.size())) == 1)
            out.resize(qsizetype(len));
        else
            out.clear();
    }
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(key);
    return out;
}

// Polls until pred holds or timeoutMs passes (processes outside the test).
template <class Pred> bool waitFor(Pred pred, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!pred()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(50);
    }
    return true;
}

} // namespace UpdateTest
