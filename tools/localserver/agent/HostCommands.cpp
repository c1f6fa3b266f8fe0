/*
 * Simulates the machine that runs the agent: its files, its sign-in and its accounts. The files
 * are nodes in an in-memory map keyed by absolute path, so the real disk is not touched.
 * ControlChannel asks handles whether an operation belongs here and then calls answer, which picks
 * the method and turns request paths into map keys with absolute. Downloads and sign-ins take two
 * stages: an operation hands out a random id, which a route from install or a later operation then
 * looks up. The sign-in, the extra accounts and the per-chat choices together decide which account
 * reported and accountOf name.
 */
#include "agent/HostCommands.h"

#include "agent/ControlChannel.h"
#include "core/JsonBody.h"
#include "core/Service.h"

#include <QDir>
#include <QRegularExpression>
#include <QJsonArray>
#include <QRandomGenerator>
#include <QUrl>

namespace localserver {

namespace {

// Gives two characters per byte, so 12 bytes make a 24-character token.
QString randomHex(int bytes)
{
    QByteArray raw(bytes, Qt::Uninitialized);
    for (char &c : raw)
        c = char(QRandomGenerator::system()->bounded(256));
    return QString::fromLatin1(raw.toHex());
}

// Credentials handed out by "acctexport" on any instance of this process, with the
// e-mail each is bound to; "acctimport" on any instance checks them here.
QHash<QString, QString> &credentialRegistry()
{
    // A function-local static lives as long as the process and is shared by the instances in it,
    // so a reset of one instance leaves earlier exports usable.
    static QHash<QString, QString> registry;
    return registry;
}

// "/a/b" gives "/a" and "/a" gives "/". The root gives an empty string, which is what ends the
// loops that climb towards it.
QString parentOf(const QString &path)
{
    if (path == QLatin1String("/"))
        return {};
    const qsizetype slash = path.lastIndexOf('/');
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

// The root already ends in a slash, so this yields "/etc" and not "//etc".
QString join(const QString &folder, const QString &name)
{
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

QJsonObject fail(const QString &err) { return {{"ok", false}, {"err", err}}; }

} // namespace

// Accepts a range partly or wholly outside the file and returns what lies inside it: offset 90 and
// length 50 in a file of 100 bytes give 10 bytes.
QByteArray HostCommands::Node::bytes(qint64 offset, qint64 length) const
{
    const qint64 total = size();
    // The offset must be clamped first; that keeps the upper bound for the length from going
    // negative.
    offset = std::clamp<qint64>(offset, 0, total);
    length = std::clamp<qint64>(length, 0, total - offset);
    // A negative generated marks a node with real content in data. Otherwise it is the size of a
    // file whose text is made up on reading.
    if (generated < 0)
        return data.mid(offset, length);
    // Lines of printable text, the same for every read of the same range.
    static const QByteArray line = "The quick brown fox jumps over the lazy dog 0123456789.\n";
    QByteArray out(length, Qt::Uninitialized);
    // Each byte depends only on its position in the file, so pieces read separately fit together.
    // The line has 56 bytes, so byte 56 is a "T" again.
    for (qint64 i = 0; i < length; ++i)
        out[i] = line.at((offset + i) % line.size());
    return out;
}

// A NUL within the first 8000 bytes counts as binary. Generated files are text by construction.
bool HostCommands::Node::binary() const
{
    return generated < 0 && data.left(8000).contains('\0');
}

// The gate that ControlChannel::answer uses before calling in here. A new operation needs an entry
// in this list as well as a branch in answer or projectFiles.
bool HostCommands::handles(const QString &op)
{
    static const QStringList ops{"ls",         "lsdir",      "opensettings", "readfile",   "getfile",
                                 "mkdir",      "new",        "authstatus",   "authlogout", "authlogin",
                                 "authcode",   "acctlist",   "acctlogin",    "acctcode",   "setaccount",
                                 "acctexport", "acctimport",
                                 // project files
                                 "readclaudemd", "writeclaudemd", "listenvfiles", "readenvfile", "writeenvfile"};
    return ops.contains(op);
}

QString HostCommands::home() const
{
    if (s.opt.macHost)
        return QStringLiteral("/Users/ann");
    return s.opt.demoProfile == QLatin1String("extra") ? QStringLiteral("/home/ann") : QStringLiteral("/home/dev");
}

// Returns the given status with this host's own state laid over it. Outside demo mode only the
// per-chat accounts are merged in; in demo mode the usage and the account list are rebuilt as
// well.
QJsonObject HostCommands::reported(QJsonObject status) const
{
    // The account each conversation was moved to, over those the status names.
    if (!chatAccounts.isEmpty()) {
        QJsonObject perChat = status.value(QStringLiteral("chatAccounts")).toObject();
        for (auto it = chatAccounts.begin(); it != chatAccounts.end(); ++it)
            perChat.insert(QString::number(it.key()), *it);
        status.insert(QStringLiteral("chatAccounts"), perChat);
    }
    if (!s.opt.demo)
        return status;
    // The usage records the status holds, by address.
    QHash<QString, QJsonObject> usageOf;
    for (const QJsonValue &v : status.value(QStringLiteral("accounts")).toArray()) {
        const QJsonObject a = v.toObject();
        if (a.contains(QStringLiteral("usage")))
            usageOf.insert(a.value(QStringLiteral("email")).toString().toLower(), a.value(QStringLiteral("usage")).toObject());
    }
    const QJsonObject main = status.value(QStringLiteral("usage")).toObject();
    // The top-level record fills in only for an address the account list had no usage for.
    if (main.contains(QStringLiteral("email")) && !usageOf.contains(main.value(QStringLiteral("email")).toString().toLower()))
        usageOf.insert(main.value(QStringLiteral("email")).toString().toLower(), main);
    // An address without a usage record gets an object holding just its e-mail. Lookups use lower
    // case, while the address is shown as given.
    const auto account = [&](const QString &email) {
        QJsonObject usage = usageOf.value(email.toLower());
        usage.insert(QStringLiteral("email"), email);
        return usage;
    };
    QJsonArray named;
    // The signed-in account goes first, and accountOf falls back on the first entry. When signed
    // out the usage is removed, so no main account is named.
    if (signIn.loggedIn) {
        status.insert(QStringLiteral("usage"), account(signIn.email));
        named.append(QJsonObject{{QStringLiteral("email"), signIn.email}, {QStringLiteral("usage"), account(signIn.email)}});
    } else {
        status.remove(QStringLiteral("usage"));
    }
    // Skips the signed-in address, whatever its case, so that it is not listed twice.
    for (const QString &a : accounts)
        if (!(signIn.loggedIn && a.compare(signIn.email, Qt::CaseInsensitive) == 0))
            named.append(QJsonObject{{QStringLiteral("email"), a}, {QStringLiteral("usage"), account(a)}});
    status.insert(QStringLiteral("accounts"), named);
    return status;
}

// Goes through the merged status from the most specific to the most general: the chat's own
// account, the main usage record, the first listed account. The result is empty when none of them
// names one.
QString HostCommands::accountOf(qint64 chatId) const
{
    const QJsonObject status = reported(s.state.claudeHost);
    const QString perChat = status.value(QStringLiteral("chatAccounts")).toObject().value(QString::number(chatId)).toString();
    if (!perChat.isEmpty())
        return perChat;
    const QString main = status.value(QStringLiteral("usage")).toObject().value(QStringLiteral("email")).toString();
    if (!main.isEmpty())
        return main;
    return status.value(QStringLiteral("accounts")).toArray().at(0).toObject().value(QStringLiteral("email")).toString();
}

// Gives the one form in which paths are used as keys of the tree. "~" stands for the home folder,
// a relative path is taken from there, and cleanPath drops dots and trailing slashes: with
// /home/dev as home, "~/a/../b/" becomes "/home/dev/b".
QString HostCommands::absolute(const QString &path) const
{
    QString p = path;
    if (p == QLatin1String("~") || p.startsWith(QLatin1String("~/")))
        p = home() + p.mid(1);
    if (!p.startsWith('/'))
        p = home() + '/' + p;
    return QDir::cleanPath(p);
}

// Climbs from the folder upwards and adds what is missing until it meets an existing node, so a
// folder made here has its parents in the tree. On an existing path it adds nothing.
void HostCommands::makeFolder(const QString &path)
{
    QString p = absolute(path);
    while (!p.isEmpty() && !tree.contains(p)) {
        tree.insert(p, Node{.dir = true});
        p = parentOf(p);
    }
    s.changed();
}

// Replaces the whole node, not just its bytes, and creates the parent folders first.
void HostCommands::putFile(const QString &path, const QByteArray &bytes)
{
    const QString p = absolute(path);
    makeFolder(parentOf(p));
    tree.insert(p, Node{.data = bytes});
    s.changed();
}

void HostCommands::putGeneratedFile(const QString &path, qint64 size)
{
    const QString p = absolute(path);
    makeFolder(parentOf(p));
    // A negative size is raised to 0, because a negative value would mark the node as not
    // generated.
    tree.insert(p, Node{.generated = std::max<qint64>(0, size)});
    s.changed();
}

// Fills a project folder with sample files. An existing CLAUDE.md means the folder was seeded or
// written before, and then nothing is overwritten.
void HostCommands::seedProject(const QString &folder)
{
    const QString f = absolute(folder);
    if (tree.contains(join(f, QStringLiteral("CLAUDE.md"))))
        return;
    const QString name = f.section('/', -1);
    putFile(join(f, QStringLiteral("CLAUDE.md")),
            QStringLiteral("# %1\n\nBuild with `make`, test with `make test`.\n").arg(name).toUtf8());
    putFile(join(f, QStringLiteral(".env")), "PORT=8080\nLOG_LEVEL=info\n");
    putFile(join(f, QStringLiteral(".env.local")), "API_KEY=local-demo-key\n");
    putFile(join(f, QStringLiteral("README.md")), QStringLiteral("# %1\n").arg(name).toUtf8());
    putFile(join(f, QStringLiteral("src/main.cpp")), "int main()\n{\n    return 0;\n}\n");
    putFile(join(f, QStringLiteral("src/app.js")), "export const app = () => 'hello';\n");
    // The length is given because the bytes contain NULs, at which a plain C string would end.
    // Those NULs also make binary() true, so "readfile" answers "binary" for this file.
    putFile(join(f, QStringLiteral("assets/logo.png")), QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
}

// The same climb as in makeFolder, but without reporting a change.
void HostCommands::ensureHome()
{
    for (QString p = home(); !p.isEmpty() && !tree.contains(p); p = parentOf(p))
        tree.insert(p, Node{.dir = true});
}

// Creates the home folder and registers the routes: downloads and the sign-in page on the public
// router, the setup calls for tests on the control router.
void HostCommands::install()
{
    ensureHome();
    // A published download: served once, without authorisation.
    s.router.add("GET", QStringLiteral("dl/*/*"), [this](Ctx &c) {
        const QString token = c.params.value(0);
        // take removes the token as it reads it, so a second request gets 404, and so does an
        // unknown token. The file is looked up now and not when it was published, so the download
        // has its current content.
        const QString path = m_published.take(token);
        const auto node = tree.constFind(path);
        if (path.isEmpty() || node == tree.constEnd() || node->dir)
            throw HttpError(404, QStringLiteral("not found"));
        HttpResponse r;
        r.body = node->bytes(0, node->size());
        r.with("Content-Type", "application/octet-stream");
        return r;
    });
    // The sign-in page an "authlogin" or "acctlogin" points to: it shows the code.
    s.router.add("GET", QStringLiteral("__host/login/*"), [this](Ctx &c) {
        // Viewing the page does not use up the sign-in; submitCode does. The code shown below must
        // be the one submitCode compares with.
        if (!m_pendingLogins.contains(c.params.value(0)))
            throw HttpError(404, QStringLiteral("no such sign-in"));
        HttpResponse r;
        r.body = "<!doctype html><html><head><meta charset=\"utf-8\"><title>Claude sign-in</title></head>"
                 "<body><h1>Signed in</h1><p>Paste this code into the app:</p><p><code>123456</code></p>"
                 "</body></html>";
        r.with("Content-Type", "text/html; charset=utf-8");
        return r;
    });

    Router &r = s.controlRouter;
    r.add("POST", QStringLiteral("hostfile"), [this](Ctx &c) {
        const JsonBody b = c.body();
        const QString path = b.str("path");
        // A size makes a generated file and takes precedence over base64. With neither, the file
        // is empty.
        if (const auto size = b.optInt("size"))
            putGeneratedFile(path, *size);
        else
            putFile(path, QByteArray::fromBase64(b.optStr("base64").value_or(QString()).toLatin1()));
        // Set after the file is put, because putting replaces the node.
        if (const auto blocked = b.optBool("blocked"))
            tree[absolute(path)].blocked = *blocked;
        return HttpResponse::ok();
    });
    r.add("POST", QStringLiteral("host/claude"), [this](Ctx &c) {
        // Changes only the fields the body names; the rest of the sign-in stays as it was.
        const JsonBody b = c.body();
        if (const auto v = b.optBool("loggedIn"))
            signIn.loggedIn = *v;
        if (const auto v = b.optStr("email"))
            signIn.email = *v;
        if (const auto v = b.optStr("plan"))
            signIn.plan = *v;
        if (const auto v = b.optStr("org"))
            signIn.org = *v;
        if (const auto v = b.optStr("nextEmail"))
            nextEmail = *v;
        if (const auto v = b.optStr("nextPlan"))
            nextPlan = *v;
        // The list is replaced as a whole, and entries that are not strings are skipped.
        if (b.has("accounts")) {
            accounts.clear();
            for (const QJsonValue &v : b.object().value("accounts").toArray())
                if (v.isString())
                    accounts << v.toString();
        }
        // Clamped between 1 and 16,777,216 while still 64 bits wide, so the conversion to int
        // cannot overflow.
        if (const auto v = b.optInt("chunkSize"))
            chunkSize = int(std::clamp<qint64>(*v, 1, 1 << 24));
        s.changed();
        return HttpResponse::json({{"ok", true}, {"home", home()}});
    });
}

// Needs the demo's chats to be in the state already, since the project folders come from them and
// from their preferences.
void HostCommands::seedDemo()
{
    makeFolder(QStringLiteral("~/Documents"));
    makeFolder(QStringLiteral("~/Downloads"));
    putFile(QStringLiteral("~/notes/ideas.md"), "# Ideas\n\n- a faster build\n- dark mode\n");
    // A folder the host will not list: the Mac's own library, a Linux home's keys.
    tree[absolute(s.opt.macHost ? QStringLiteral("~/Library") : QStringLiteral("~/.ssh"))] = Node{.dir = true, .blocked = true};
    auto *cc = s.module<ControlChannel>();
    // Conversations without a session bot have no project folder and are passed over.
    for (const auto &[id, c] : s.state.chats)
        if (cc && cc->sessionBot(c))
            seedProject(cc->prefs(id).workdir);
    // The accounts the demo's status names: the Mac is signed in as ann and
    // also holds the work account; the extra demo's Linux box runs on the lab's.
    if (s.opt.demoProfile == QLatin1String("extra")) {
        // The values are positional: signed in, e-mail, plan, organisation.
        signIn = {true, QStringLiteral("lab@example.com"), QStringLiteral("pro"), QStringLiteral("Lab")};
    } else {
        signIn = {true, QStringLiteral("ann@example.com"), QStringLiteral("max"), QStringLiteral("Demo")};
        accounts = {QStringLiteral("work@example.com")};
    }
}

// Returns to an empty host with only the home folder, signed out. Tokens and pending sign-ins from
// before stop working, while exported credentials live outside the instance and stay.
void HostCommands::reset()
{
    tree.clear();
    m_published.clear();
    m_pendingLogins.clear();
    chunkSize = 16 * 1024;
    openSettingsCount = 0;
    signIn = {};
    nextEmail = QStringLiteral("bob@x.com");
    nextPlan = QStringLiteral("max");
    accounts.clear();
    chatAccounts.clear();
    ensureHome();
}

// Returns the full paths of the direct children. The map is sorted, so keys with the same prefix
// lie together and the walk can stop at the first one without it.
QStringList HostCommands::children(const QString &folder) const
{
    const QString prefix = folder == QLatin1String("/") ? folder : folder + '/';
    QStringList out;
    // The size test leaves out the root itself, whose key equals the prefix "/". The slash test
    // leaves out deeper levels: under "/home", "/home/dev" counts and "/home/dev/notes" does not.
    for (auto it = tree.lowerBound(prefix); it != tree.constEnd() && it.key().startsWith(prefix); ++it)
        if (it.key().size() > prefix.size() && !it.key().mid(prefix.size()).contains('/'))
            out << it.key();
    return out;
}

// Lists two levels of folders in one answer: the subfolders, and under "d" the folders inside
// each. "d" is missing when a subfolder holds no folders, "parent" when the path is the root.
QJsonObject HostCommands::listFolders(const QString &path) const
{
    const QString p = absolute(path);
    const auto node = tree.constFind(p);
    if (node == tree.constEnd() || !node->dir)
        return {{"err", "no such folder"}};
    QJsonArray dirs;
    for (const QString &child : children(p)) {
        if (!tree.value(child).dir)
            continue;
        QJsonObject o{{"n", child.section('/', -1)}, {"p", child}};
        QJsonArray sub;
        for (const QString &grand : children(child))
            if (tree.value(grand).dir)
                sub.append(QJsonObject{{"n", grand.section('/', -1)}, {"p", grand}});
        if (!sub.isEmpty())
            o.insert("d", sub);
        dirs.append(o);
    }
    QJsonObject out{{"path", p}, {"dirs", dirs}};
    if (p != QLatin1String("/"))
        out.insert("parent", parentOf(p));
    return out;
}

// Lists files and folders of a path that is already absolute. A blocked node is reported as such
// before its kind is looked at.
QJsonObject HostCommands::listDir(const QString &path) const
{
    const auto node = tree.constFind(path);
    if (node != tree.constEnd() && node->blocked)
        return {{"err", "blocked"}};
    if (node == tree.constEnd() || !node->dir)
        return {{"err", "no such folder"}, {"path", path}};
    QJsonArray entries;
    const QStringList names = children(path);
    for (const QString &child : names) {
        // At most 500 entries go out, while "truncated" looks at the full count: 501 children give
        // 500 entries and true, exactly 500 give false.
        if (entries.size() >= 500)
            break;
        const Node &n = tree[child];
        QJsonObject e{{"n", child.section('/', -1)}, {"d", n.dir}};
        if (!n.dir)
            e.insert("s", n.size());
        entries.append(e);
    }
    QJsonObject out{{"path", path}, {"entries", entries}, {"truncated", names.size() > 500}};
    if (path != QLatin1String("/"))
        out.insert("parent", parentOf(path));
    return out;
}

// Returns one piece of a text file, at most chunkSize bytes. The caller passes "next" as the
// following offset until "eof" is true. An offset past the end gives empty text and eof.
QJsonObject HostCommands::readFile(const QString &path, qint64 offset) const
{
    const auto node = tree.constFind(path);
    if (node == tree.constEnd() || node->dir)
        return {{"err", "not a file"}};
    if (node->binary())
        return {{"err", "binary"}};
    const qint64 size = node->size();
    offset = std::clamp<qint64>(offset, 0, size);
    qint64 end = std::min(size, offset + chunkSize);
    // Never cut a UTF-8 sequence: back off to the start of the character.
    QByteArray chunk = node->bytes(offset, end - offset + 1);
    // The comparison with size must come first: at the end of the file the extra byte does not
    // exist and at() would be out of range.
    while (end < size && end > offset && (uchar(chunk.at(end - offset)) & 0xC0) == 0x80)
        --end;
    chunk.truncate(end - offset);
    return {{"text", QString::fromUtf8(chunk)}, {"next", end}, {"eof", end >= size}, {"size", size}};
}

// Hands out a one-time address for a file. What is stored is the path, not a copy of the content.
// The file name at the end of the address is for the reader; the download route goes by the token.
QJsonObject HostCommands::publish(const QString &path)
{
    const auto node = tree.constFind(path);
    if (node == tree.constEnd() || node->dir)
        return {{"err", "not a file"}};
    const QString token = randomHex(12);
    m_published.insert(token, path);
    const QString name = QString::fromLatin1(QUrl::toPercentEncoding(path.section('/', -1)));
    return {{"url", QStringLiteral("/dl/%1/%2").arg(token, name)}};
}

// Opens a direct conversation between the requester and a bot for an existing folder, titled with
// the folder's last part.
QJsonObject HostCommands::newSession(const QString &folder, const QString &perm, qint64 requester)
{
    const QString f = absolute(folder);
    const auto node = tree.constFind(f);
    if (node == tree.constEnd() || !node->dir)
        return fail(QStringLiteral("no such folder"));
    qint64 bot = 0;
    // The lowest id is chosen, because a set has no fixed order and the pick should not change
    // between runs.
    for (qint64 id : std::as_const(s.state.botIds))
        if (!bot || id < bot)
            bot = id;
    if (!bot || !s.state.user(requester))
        return fail(QStringLiteral("no bot on this host"));
    Chat &c = s.state.addChat(QStringLiteral("direct"), f.section('/', -1), {requester, bot}, s.now());
    const qint64 id = c.id;
    s.chatChanged(c, "chatCreated");
    // The chat has to exist by now, as prefs builds its defaults from it. The folder and
    // permission are then replaced with those asked for.
    SessionPrefs &p = s.module<ControlChannel>()->prefs(id);
    p.workdir = f;
    // Anything but "dangerous" becomes "ask", including "full", which "setperm" would accept.
    p.perm = perm == QLatin1String("dangerous") ? perm : QStringLiteral("ask");
    s.changed();
    return {{"chatId", id}};
}

// The kind, "auth" or "acct", is kept under the id, so a code for one sort of sign-in cannot
// complete the other.
QJsonObject HostCommands::startLogin(const QString &kind)
{
    const QString loginId = randomHex(8);
    m_pendingLogins.insert(loginId, kind);
    QString base = s.baseUrl(false).toString();
    if (!base.endsWith('/'))
        base += '/';
    return {{"url", base + QStringLiteral("__host/login/") + loginId}, {"loginId", loginId}};
}

// Completes a pending sign-in. "auth" replaces the host's own sign-in and keeps its organisation;
// "acct" adds the address to the extra accounts unless the host holds it already. Either way the
// address comes from nextEmail, which tests can set.
QJsonObject HostCommands::submitCode(const QString &kind, const QJsonObject &req)
{
    const QString loginId = req.value("loginId").toString();
    // An unknown id gives an empty kind, which matches neither sort and fails here.
    if (m_pendingLogins.value(loginId) != kind)
        return fail(QStringLiteral("No sign-in is waiting for this code"));
    // A wrong code leaves the sign-in pending, so another try with the same id can succeed.
    if (req.value("code").toString() != QLatin1String("123456"))
        return fail(QStringLiteral("Invalid code"));
    m_pendingLogins.remove(loginId);
    s.changed();
    if (kind == QLatin1String("auth")) {
        signIn = {true, nextEmail, nextPlan, signIn.org};
        return {{"ok", true}, {"email", nextEmail}, {"plan", nextPlan}};
    }
    if (!holds(nextEmail))
        accounts << nextEmail;
    return {{"ok", true}, {"email", nextEmail}};
}

// True for the signed-in address and for the extra accounts, ignoring case. Used before an account
// is added, chosen or exported.
bool HostCommands::holds(const QString &email) const
{
    if (signIn.loggedIn && signIn.email.compare(email, Qt::CaseInsensitive) == 0)
        return true;
    for (const QString &a : accounts)
        if (a.compare(email, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// The signed-in account comes first and is the only one marked as default. When signed out, no
// entry is marked.
QJsonObject HostCommands::accountList() const
{
    QJsonArray list;
    if (signIn.loggedIn)
        list.append(QJsonObject{{"email", signIn.email}, {"default", true}});
    for (const QString &a : accounts)
        if (!(signIn.loggedIn && a.compare(signIn.email, Qt::CaseInsensitive) == 0))
            list.append(QJsonObject{{"email", a}, {"default", false}});
    return {{"ok", true}, {"accounts", list}};
}

// Moves a conversation to an account the host holds, or with an empty address back to the host's
// own sign-in.
QJsonObject HostCommands::setAccount(qint64 target, const QString &email)
{
    if (email.isEmpty()) {
        // Back on the host's own sign-in: the status no longer names an account for it.
        chatAccounts.remove(target);
        // The recorded status can name an account for this chat too. reported starts from that
        // status, so the old name would come back if only the local entry were removed.
        QJsonObject perChat = s.state.claudeHost.value(QStringLiteral("chatAccounts")).toObject();
        if (perChat.contains(QString::number(target))) {
            perChat.remove(QString::number(target));
            s.state.claudeHost.insert(QStringLiteral("chatAccounts"), perChat);
        }
    } else {
        if (!holds(email))
            return fail(QStringLiteral("No such account on this host"));
        chatAccounts.insert(target, email);
    }
    s.changed();
    return {{"ok", true}};
}

// An empty address means the signed-in account and fails when nobody is signed in. The method can
// be const because the token goes into the process-wide registry and not into this object.
QJsonObject HostCommands::exportAccount(const QString &email) const
{
    const QString account = email.isEmpty() ? (signIn.loggedIn ? signIn.email : QString()) : email;
    if (account.isEmpty() || !holds(account))
        return fail(QStringLiteral("No such account on this host"));
    const QString token = QStringLiteral("cred-") + randomHex(16);
    credentialRegistry().insert(token, account);
    return {{"ok", true}, {"credentials", token}};
}

// Accepts credentials only together with the address they were exported for. The token stays in
// the registry, so it can be imported again.
QJsonObject HostCommands::importAccount(const QJsonObject &req, qint64 target)
{
    const QString email = req.value("email").toString();
    const auto bound = credentialRegistry().constFind(req.value("credentials").toString());
    if (email.isEmpty() || bound == credentialRegistry().constEnd() || bound->compare(email, Qt::CaseInsensitive) != 0)
        return fail(QStringLiteral("These credentials are not valid for this account"));
    if (!holds(email))
        accounts << email;
    // On a Mac host the account is just added. On other hosts it also becomes the sign-in, keeping
    // the present plan and organisation, with "max" when there is no plan.
    if (!s.opt.macHost)
        signIn = {true, email, signIn.plan.isEmpty() ? QStringLiteral("max") : signIn.plan, signIn.org};
    // target always has a value, so the request itself is checked: without "chatId" no
    // conversation is moved.
    if (req.contains("chatId"))
        chatAccounts.insert(target, email);
    s.changed();
    return {{"ok", true}};
}

// Picks the method for an operation. Paths from the request go through absolute, here or in the
// called method, before they are looked up in the tree.
QJsonObject HostCommands::answer(const QString &op, const QJsonObject &req, qint64 target, qint64 requester)
{
    const QString path = req.value("path").toString();
    if (op == QLatin1String("ls"))
        return listFolders(path.isEmpty() ? QStringLiteral("~") : path);
    if (op == QLatin1String("lsdir")) {
        QString dir = path;
        // An empty path means the conversation's project folder here, while "ls" above takes the
        // home folder.
        if (dir.isEmpty())
            dir = s.module<ControlChannel>()->prefs(target).workdir;
        return listDir(absolute(dir));
    }
    if (op == QLatin1String("opensettings")) {
        ++openSettingsCount;
        return {{"ok", true}};
    }
    if (op == QLatin1String("readfile"))
        return readFile(absolute(path), JsonBody::wholeNumber(req.value("offset")).value_or(0));
    if (op == QLatin1String("getfile"))
        return publish(absolute(path));
    if (op == QLatin1String("mkdir")) {
        const QString name = req.value("name").toString();
        const QString parent = absolute(path);
        // The name must be a single path part, so that the new folder lands directly in parent.
        if (name.isEmpty() || name.contains('/') || name == QLatin1String(".") || name == QLatin1String(".."))
            return fail(QStringLiteral("invalid name"));
        if (!tree.value(parent).dir)
            return fail(QStringLiteral("no such folder"));
        const QString made = join(parent, name);
        // Has to be tested here, since makeFolder does nothing on an existing path and the answer
        // would still be ok.
        if (tree.contains(made))
            return fail(QStringLiteral("already exists"));
        makeFolder(made);
        return {{"ok", true}, {"path", made}};
    }
    if (op == QLatin1String("new"))
        return newSession(path, req.value("perm").toString(), requester);
    if (op == QLatin1String("authstatus")) {
        if (!signIn.loggedIn)
            return {{"loggedIn", false}};
        return {{"loggedIn", true}, {"email", signIn.email}, {"plan", signIn.plan}, {"org", signIn.org}};
    }
    if (op == QLatin1String("authlogout")) {
        signIn = {};
        s.changed();
        return {{"ok", true}};
    }
    if (op == QLatin1String("authlogin"))
        return startLogin(QStringLiteral("auth"));
    if (op == QLatin1String("acctlogin"))
        return startLogin(QStringLiteral("acct"));
    if (op == QLatin1String("authcode"))
        return submitCode(QStringLiteral("auth"), req);
    if (op == QLatin1String("acctcode"))
        return submitCode(QStringLiteral("acct"), req);
    if (op == QLatin1String("acctlist"))
        return accountList();
    if (op == QLatin1String("setaccount"))
        return setAccount(target, req.value("email").toString());
    if (op == QLatin1String("acctexport"))
        return exportAccount(req.value("email").toString());
    if (op == QLatin1String("acctimport"))
        return importAccount(req, target);
    if (const auto reply = projectFiles(op, req, target))
        return *reply;
    return fail(QStringLiteral("unknown op: ") + op);
}

// Handles the project's CLAUDE.md and .env files in the conversation's working folder. An empty
// optional means the operation is not one of these, and answer then reports it as unknown.
std::optional<QJsonObject> HostCommands::projectFiles(const QString &op, const QJsonObject &req, qint64 target)
{
    static const QStringList ops{"readclaudemd", "writeclaudemd", "listenvfiles", "readenvfile", "writeenvfile"};
    if (!ops.contains(op))
        return std::nullopt;
    const QString folder = absolute(s.module<ControlChannel>()->prefs(target).workdir);
    if (op == QLatin1String("listenvfiles")) {
        QStringList names;
        // Finds files directly in the folder such as ".env" and ".env.local"; folders with such
        // names are left out.
        for (const QString &child : children(folder))
            if (!tree.value(child).dir && child.section('/', -1).startsWith(QLatin1String(".env")))
                names << child.section('/', -1);
        names.sort();
        return QJsonObject{{"files", QJsonArray::fromStringList(names)}};
    }
    QString name = QStringLiteral("CLAUDE.md");
    // Matches "readenvfile" and "writeenvfile". The two CLAUDE.md operations take no name and keep
    // the fixed one.
    if (op.endsWith(QLatin1String("envfile"))) {
        name = req.value("name").toString();
        // Only a .env file of the folder root: nothing else can be reached by name.
        if (!name.startsWith(QLatin1String(".env")) || name.contains('/') || name.contains(QChar(0)))
            return fail(QStringLiteral("bad name"));
    }
    const QString path = join(folder, name);
    if (op.startsWith(QLatin1String("read"))) {
        QJsonObject out = readFile(path, JsonBody::wholeNumber(req.value("offset")).value_or(0));
        return out;
    }
    const auto node = tree.constFind(path);
    // A path that does not exist yet is fine, as the write creates it; only a folder in its place
    // is refused.
    if (node != tree.constEnd() && node->dir)
        return fail(QStringLiteral("not a file"));
    const QByteArray content = req.value("content").toString().toUtf8();
    // A staged write ("stage": an id of the writer's) goes to a temporary file beside
    // the target; "commit" then moves it into the target's place, so the target
    // holds either its old content or the whole new one.
    if (req.contains("stage")) {
        static const QRegularExpression kStage(QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9-]{1,64}")));
        // The pattern covers the whole id and allows no slash, so the temporary file stays in the
        // project folder.
        const QString stage = req.value("stage").toString();
        if (!kStage.match(stage).hasMatch())
            return fail(QStringLiteral("bad stage"));
        // Hidden, and never a ".env…" name, so no listing of the folder shows it.
        const QString prefix = join(folder, QLatin1Char('.') + name + QStringLiteral(".velloran-write-"));
        const QString temp = prefix + stage;
        const auto staged = tree.constFind(temp);
        if (req.value("append").toBool()) {
            // Also the fate of a writer whose copy was dropped by a newer write: its next piece is
            // refused.
            if (staged == tree.constEnd())
                return fail(QStringLiteral("no such staged write"));
            // The joined bytes are a new array, built before putFile changes the node that staged
            // points to.
            putFile(temp, staged->bytes(0, staged->size()) + content);
        } else {
            // A new write of this file drops the staged copies of writes given up.
            tree.removeIf([&prefix](const auto &entry) { return entry.key().startsWith(prefix); });
            putFile(temp, content);
        }
        // The commit may come with the first piece or a later one. "AB" followed by "CD" with
        // append and commit leaves "ABCD" in the target and no temporary file.
        if (req.value("commit").toBool()) {
            tree.insert(path, tree.take(temp));
            s.changed();
        }
        return QJsonObject{{"ok", true}};
    }
    // Without a stage the target changes at once. Appending to a missing file falls through to a
    // plain write.
    if (req.value("append").toBool() && node != tree.constEnd())
        putFile(path, node->bytes(0, node->size()) + content);
    else
        putFile(path, content);
    return QJsonObject{{"ok", true}};
}

// Saves the files, the sign-in, the accounts and the chunk size. Published tokens, pending
// sign-ins and the settings counter are left out, so they do not survive a reload.
QJsonObject HostCommands::save() const
{
    QJsonObject files;
    for (auto it = tree.begin(); it != tree.end(); ++it) {
        QJsonObject n{{"dir", it->dir}};
        if (it->blocked)
            n.insert("blocked", true);
        // A generated file is saved as its size alone. Even size 0 is written, because load tells
        // the two sorts of file apart by the presence of "size".
        if (it->generated >= 0)
            n.insert("size", it->generated);
        else if (!it->dir)
            n.insert("base64", QString::fromLatin1(it->data.toBase64()));
        files.insert(it.key(), n);
    }
    QJsonObject chats;
    for (auto it = chatAccounts.begin(); it != chatAccounts.end(); ++it)
        chats.insert(QString::number(it.key()), *it);
    return {{"tree", files},
            {"signIn", QJsonObject{{"loggedIn", signIn.loggedIn}, {"email", signIn.email},
                                   {"plan", signIn.plan}, {"org", signIn.org}}},
            {"nextEmail", nextEmail},
            {"nextPlan", nextPlan},
            {"accounts", QJsonArray::fromStringList(accounts)},
            {"chatAccounts", chats},
            {"chunkSize", chunkSize}};
}

void HostCommands::load(const QJsonObject &o)
{
    const QJsonObject files = o.value("tree").toObject();
    // A saved state without files leaves the present tree in place.
    if (!files.isEmpty())
        tree.clear();
    for (auto it = files.begin(); it != files.end(); ++it) {
        const QJsonObject n = it->toObject();
        Node node;
        node.dir = n.value("dir").toBool();
        node.blocked = n.value("blocked").toBool();
        if (n.contains("size"))
            node.generated = qint64(n.value("size").toDouble());
        else
            node.data = QByteArray::fromBase64(n.value("base64").toString().toLatin1());
        tree.insert(it.key(), node);
    }
    const QJsonObject si = o.value("signIn").toObject();
    // The sign-in and the account lists are always replaced, so a record without them means signed
    // out and none held. The next address, the next plan and the chunk size change only when the
    // record has them.
    signIn = {si.value("loggedIn").toBool(), si.value("email").toString(), si.value("plan").toString(),
              si.value("org").toString()};
    if (o.contains("nextEmail"))
        nextEmail = o.value("nextEmail").toString();
    if (o.contains("nextPlan"))
        nextPlan = o.value("nextPlan").toString();
    accounts.clear();
    for (const QJsonValue &v : o.value("accounts").toArray())
        accounts << v.toString();
    chatAccounts.clear();
    const QJsonObject chats = o.value("chatAccounts").toObject();
    for (auto it = chats.begin(); it != chats.end(); ++it)
        chatAccounts.insert(it.key().toLongLong(), it->toString());
    // A value that is no number reads as 0 and is raised to 1.
    if (o.contains("chunkSize"))
        chunkSize = std::max(1, o.value("chunkSize").toInt());
    // The saved tree may come from a host with another home folder, so the present one is added if
    // it is missing.
    ensureHome();
}

} // namespace localserver
