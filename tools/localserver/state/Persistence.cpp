/*
 * Writes the server's state, TLS keys and module sections to one JSON file and reads them back.
 * Both directions share the caller's canSave flag: load sets it once the file was read in full or
 * found to be absent, and save refuses to write without it, so a file that could not be read is
 * not overwritten. With no data file configured, save writes nothing and reports success.
 */
#include "state/Persistence.h"

#include "core/Service.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>
#include <cstdio>

namespace localserver {

bool Persistence::save(Service &s, bool *canSave, bool *failed)
{
    if (s.opt.dataFile.isEmpty())
        return true;
    if (!*canSave)
        return false;
    QJsonObject root{{QStringLiteral("version"), 1}, {QStringLiteral("state"), s.state.save()}};
    QJsonObject keys;
    const auto material = s.tls.keys();
    for (auto it = material.begin(); it != material.end(); ++it)
        keys.insert(it.key(), QJsonObject{{QStringLiteral("algorithm"), it->algorithm},
                                          {QStringLiteral("key"), QString::fromLatin1(it->privatePem)},
                                          {QStringLiteral("public"), QString::fromLatin1(it->publicBytes.toBase64())}});
    root.insert(QStringLiteral("tls"), QJsonObject{{QStringLiteral("slot"), s.tls.slot()}, {QStringLiteral("keys"), keys}});
    for (const auto &m : s.modules) {
        // A module with nothing to store gets no section; load then hands it an empty object.
        const QJsonObject section = m->save();
        if (!section.isEmpty())
            root.insert(m->name(), section);
    }
    QSaveFile f(s.opt.dataFile);
    bool ok = f.open(QIODevice::WriteOnly);
    if (ok) {
        // Set before the write because the bytes contain private keys. QSaveFile keeps them in a
        // temporary file until commit renames it over the old one.
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        f.write(QJsonDocument(root).toJson(QJsonDocument::Compact));
        ok = f.commit();
    }
    if (ok)
        QFile::setPermissions(s.opt.dataFile, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (!ok) {
        std::fprintf(stderr, "velloran-localserver: cannot save data file %s: %s\n", qPrintable(s.opt.dataFile),
                     qPrintable(f.errorString()));
        *failed = true;
    } else {
        *failed = false;
    }
    return ok;
}

QString Persistence::load(Service &s, bool *canSave)
{
    const QString file = s.opt.dataFile;
    s.mediaDir = file + QStringLiteral(".media");
    auto fail = [&](const QString &why) { return QStringLiteral("cannot read data file %1: %2").arg(file, why); };
    // A missing file means a new server, not an error; the demo is only flagged here, to be seeded
    // later.
    if (!QFileInfo::exists(file)) {
        if (!QDir().mkpath(s.mediaDir))
            return fail(QStringLiteral("cannot make %1").arg(s.mediaDir));
        QFile::setPermissions(s.mediaDir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        *canSave = true;
        if (s.opt.demo)
            s.seedWhenListening = true;
        return {};
    }
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return fail(f.errorString());
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &err);
    if (err.error != QJsonParseError::NoError)
        return fail(err.errorString() + QStringLiteral(" at offset ") + QString::number(err.offset));
    if (!doc.isObject())
        return fail(QStringLiteral("not a JSON object"));
    const QJsonObject root = doc.object();
    // A missing version reads as 0 and is refused as well.
    if (root.value(QStringLiteral("version")).toInt() != 1)
        return fail(QStringLiteral("unknown version"));
    try {
        s.state.load(root.value(QStringLiteral("state")).toObject());
        const QJsonObject t = root.value(QStringLiteral("tls")).toObject();
        QMap<QString, KeyMaterial> keys;
        const QJsonObject ks = t.value(QStringLiteral("keys")).toObject();
        for (auto it = ks.begin(); it != ks.end(); ++it) {
            const QJsonObject k = it->toObject();
            keys.insert(it.key(), {k.value(QStringLiteral("algorithm")).toString(),
                                   k.value(QStringLiteral("key")).toString().toLatin1(),
                                   QByteArray::fromBase64(k.value(QStringLiteral("public")).toString().toLatin1())});
        }
        s.tls.adopt(keys);
        const QString slot = t.value(QStringLiteral("slot")).toString();
        // The saved slot is taken up after adopt has supplied the keys, and not at all when TLS is
        // off.
        if (TlsIdentity::validSlot(slot) && s.opt.tls)
            s.tls.use(slot, false);
        for (const auto &m : s.modules)
            m->load(root.value(m->name()).toObject());
    } catch (const std::exception &e) {
        // state.load changes nothing when it throws, but a module can throw after the new state is
        // in place. The state is therefore replaced by an empty one and the id bases are applied
        // again; canSave stays as the caller set it.
        s.state = ServerState();
        s.applyIdBases();
        return fail(QString::fromUtf8(e.what()));
    }
    QDir().mkpath(s.mediaDir);
    QFile::setPermissions(s.mediaDir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // An existing data file counts as seeded, even with the demo option on.
    s.demoSeeded = true;
    *canSave = true;
    return {};
}

} // namespace localserver
