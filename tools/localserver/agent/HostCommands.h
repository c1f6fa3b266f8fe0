// The simulated agent host's own machine: a virtual file tree (never the real file
// system), new sessions, the Claude sign-in and named accounts, and the host
// commands of the control channel that act on them. One per server instance.
#pragma once

#include "core/Module.h"

#include <QHash>
#include <QJsonObject>
#include <QMap>
#include <QStringList>

#include <optional>

namespace localserver {

class HostCommands : public Module {
public:
    using Module::Module;
    QString name() const override { return QStringLiteral("host"); }
    void install() override;
    void seedDemo() override;
    void reset() override;
    QJsonObject save() const override;
    void load(const QJsonObject &o) override;

    // The ops answered here.
    static bool handles(const QString &op);
    // The reply to one request; `target` is the conversation the request names (or
    // its carrier), `requester` the user who posted it.
    QJsonObject answer(const QString &op, const QJsonObject &req, qint64 target, qint64 requester);

    // "~" of this host: "/Users/ann" on the Mac, "/home/ann" on the extra demo's
    // Linux host, "/home/dev" on another host.
    QString home() const;
    // The host status that the server reports ("api/claude/host", the bootstrap's
    // "claudeHost"): the status as set, and on a demo server with the host's
    // sign-in and named accounts as they are now, so that signing the host in
    // as another account shows in the app. Each account keeps the usage the
    // status gives for its address.
    // The conversations' own accounts are the host's: a move shows in every report.
    QJsonObject reported(QJsonObject status) const;
    // The account the conversation (raw id) runs on, as the host reports it: its
    // own, else the host's sign-in.
    QString accountOf(qint64 chatId) const;
    // A path with "~" expanded and "." and ".." resolved; absolute.
    QString absolute(const QString &path) const;
    // Puts a file (folders made as needed); a generated file has a body of `size`
    // bytes made when it is read.
    void putFile(const QString &path, const QByteArray &bytes);
    void putGeneratedFile(const QString &path, qint64 size);
    void makeFolder(const QString &path);
    // A folder with the files an agent session's project has.
    void seedProject(const QString &folder);

    struct Node {
        bool dir = false;
        bool blocked = false;     // listing it answers {"err":"blocked"}
        QByteArray data;
        qint64 generated = -1;    // >= 0: a generated body of that size
        qint64 size() const { return generated >= 0 ? generated : data.size(); }
        QByteArray bytes(qint64 offset, qint64 length) const;
        bool binary() const;
    };
    QMap<QString, Node> tree;     // absolute path -> node
    int chunkSize = 16 * 1024;    // "readfile" chunk size in bytes
    int openSettingsCount = 0;

    // The host's Claude sign-in, the next sign-in an accepted code makes, the
    // named accounts and the account of each conversation (raw id -> e-mail).
    struct SignIn {
        bool loggedIn = false;
        QString email, plan, org;
    };
    SignIn signIn;
    QString nextEmail = QStringLiteral("bob@x.com");
    QString nextPlan = QStringLiteral("max");
    QStringList accounts;
    QMap<qint64, QString> chatAccounts;

private:
    QJsonObject listFolders(const QString &path) const;
    QJsonObject listDir(const QString &path) const;
    QJsonObject readFile(const QString &path, qint64 offset) const;
    // CLAUDE.md and the .env files of the conversation's working folder; none for
    // another op.
    std::optional<QJsonObject> projectFiles(const QString &op, const QJsonObject &req, qint64 target);
    QJsonObject publish(const QString &path);
    QJsonObject newSession(const QString &folder, const QString &perm, qint64 requester);
    QJsonObject startLogin(const QString &kind);
    QJsonObject submitCode(const QString &kind, const QJsonObject &req);
    QJsonObject accountList() const;
    QJsonObject setAccount(qint64 target, const QString &email);
    QJsonObject exportAccount(const QString &email) const;
    QJsonObject importAccount(const QJsonObject &req, qint64 target);
    bool holds(const QString &email) const;
    QStringList children(const QString &folder) const;
    void ensureHome();

    QHash<QString, QString> m_pendingLogins; // loginId -> "auth" or "acct"
    QHash<QString, QString> m_published;     // download token -> path
};

} // namespace localserver
