// Claude on the agent hosts: the sign-in of one host, the Mac's named accounts,
// the account of one conversation, and the move of a conversation to another
// account with its credentials carried between hosts. The credentials text stays
// in the locals of one move; only op names and request ids reach the log.
#include "store/Store.h"

#include "models/Blanks.h"
#include "models/IDCodec.h"
#include "store/ReplyReader.h"
#include "util/Localization.h"
#include "util/Timing.h"

namespace {

// Kept as the plain key text: ccSetAccount passes it through L() when it returns it, while the two
// login submits place it in their result as it stands.
const QString kNoResponse = QStringLiteral("No response from the Mac");

// After a move, the host's reports are read up to this many times, this far
// apart, until they name the new account.
constexpr int kMoveReports = 3;
// The wait falls between reports, not before the first, so three reports span two waits: 2 x 2000
// ms, about 4 s plus the time of the requests.
constexpr std::chrono::milliseconds kMoveReportWait{2000};

bool sameEmail(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// No reply, a reply without a readable "ok" and an "ok" of false all come out as false. A caller
// that must tell silence from a refusal tests the reply itself first, as ccSetAccount does.
bool ok(const std::optional<QJsonObject> &reply)
{
    return reply && ReplyReader(*reply).flag(QStringLiteral("ok")).value_or(false);
}

// Request keys, built outside the coroutines (GCC 12 cannot keep an initializer
// list alive across a suspension).
QJsonObject withChat(QJsonObject extra, std::optional<qint64> chatId)
{
    // Without a conversation the key is left out altogether rather than sent as null.
    if (chatId)
        extra.insert(QStringLiteral("chatId"), *chatId);
    return extra;
}

// The second pair is skipped on an empty key, not on an empty value: keys("chatId", 7, "email",
// "") still holds both keys. ccSetAccount needs this, because an empty email is a request of its
// own there.
QJsonObject keys(const QString &k1, const QJsonValue &v1, const QString &k2 = {}, const QJsonValue &v2 = {})
{
    QJsonObject o;
    o.insert(k1, v1);
    if (!k2.isEmpty())
        o.insert(k2, v2);
    return o;
}

} // namespace

// --- sign-in of one host ------------------------------------------------------------------

std::optional<Store::HostLoginStart> Store::readLoginStart(const std::optional<QJsonObject> &reply)
{
    if (!reply)
        return std::nullopt;
    const ReplyReader r(*reply);
    const auto url = r.text(QStringLiteral("url"));
    const auto loginId = r.text(QStringLiteral("loginId"));
    // Half a start is useless: the url leads to the sign-in and the loginId must go back with the
    // code, so a reply lacking either counts as none.
    if (!url || !loginId)
        return std::nullopt;
    return HostLoginStart{*url, *loginId};
}

// An empty result means the host did not answer. Any reply gives a status, and fields it lacks
// read as signed out or as empty text.
QCoro::Task<std::optional<Store::HostAuthStatus>> Store::ccAuthStatus(std::optional<qint64> chatId)
{
    const auto reply = co_await ccRequest(QStringLiteral("authstatus"), QString(), withChat({}, chatId));
    if (!reply)
        co_return std::nullopt;
    const ReplyReader r(*reply);
    co_return HostAuthStatus{r.flag(QStringLiteral("loggedIn")).value_or(false),
                             r.text(QStringLiteral("email")).value_or(QString()),
                             r.text(QStringLiteral("plan")).value_or(QString()),
                             r.text(QStringLiteral("org")).value_or(QString())};
}

QCoro::Task<bool> Store::ccAuthLogout(std::optional<qint64> chatId)
{
    co_return ok(co_await ccRequest(QStringLiteral("authlogout"), QString(), withChat({}, chatId)));
}

// First of two steps: the loginId returned here has to be handed to ccAuthLoginSubmit together
// with the code, for the same conversation.
QCoro::Task<std::optional<Store::HostLoginStart>> Store::ccAuthLoginStart(std::optional<qint64> chatId)
{
    co_return readLoginStart(co_await ccRequest(QStringLiteral("authlogin"), QString(), withChat({}, chatId)));
}

// The texts are taken by value because a coroutine keeps its own copy of such parameters;
// references could dangle once the caller's temporaries are gone and the request is still waiting.
QCoro::Task<Store::HostLoginResult> Store::ccAuthLoginSubmit(QString loginId, QString code,
                                                            std::optional<qint64> chatId)
{
    const QJsonObject extra = withChat(keys(QStringLiteral("loginId"), loginId, QStringLiteral("code"), code), chatId);
    const auto reply = co_await ccRequest(QStringLiteral("authcode"), QString(), extra);
    if (!reply)
        co_return HostLoginResult{false, QString(), QString(), kNoResponse};
    const ReplyReader r(*reply);
    co_return HostLoginResult{r.flag(QStringLiteral("ok")).value_or(false),
                              r.text(QStringLiteral("email")).value_or(QString()),
                              r.text(QStringLiteral("plan")).value_or(QString()), r.errText()};
}

// --- the Mac's named accounts ----------------------------------------------------------------

QCoro::Task<QList<Store::HostAccountEntry>> Store::ccAccountList()
{
    // No reply, a reply without a readable list and a Mac with no accounts all give an empty list,
    // so callers cannot read "none" as a confirmed answer.
    const auto reply = co_await ccRequest(QStringLiteral("acctlist"), QString());
    QList<HostAccountEntry> out;
    if (!reply)
        co_return out;
    const auto list = ReplyReader(*reply).objects(QStringLiteral("accounts"));
    if (!list)
        co_return out;
    for (const QJsonValue &v : *list) {
        const ReplyReader o(v.toObject());
        const QString email = o.text(QStringLiteral("email")).value_or(QString());
        // The email is what accounts are matched by, so an entry without one could not be chosen
        // and is dropped; the rest of the list survives.
        if (email.isEmpty())
            continue;
        out.append(HostAccountEntry{email, o.flag(QStringLiteral("default")).value_or(false)});
    }
    co_return out;
}

QCoro::Task<std::optional<Store::HostLoginStart>> Store::ccAccountLoginStart()
{
    co_return readLoginStart(co_await ccRequest(QStringLiteral("acctlogin"), QString()));
}

// Second step after ccAccountLoginStart, with the loginId from there. The plan is left empty in
// the result on this path.
QCoro::Task<Store::HostLoginResult> Store::ccAccountLoginSubmit(QString loginId, QString code)
{
    const QJsonObject extra = keys(QStringLiteral("loginId"), loginId, QStringLiteral("code"), code);
    const auto reply = co_await ccRequest(QStringLiteral("acctcode"), QString(), extra);
    if (!reply)
        co_return HostLoginResult{false, QString(), QString(), kNoResponse};
    const ReplyReader r(*reply);
    co_return HostLoginResult{r.flag(QStringLiteral("ok")).value_or(false),
                              r.text(QStringLiteral("email")).value_or(QString()), QString(), r.errText()};
}

// The optional carries the failure text, so an empty result is success. An empty email is valid
// and is how switchMacChat puts a conversation back on the Mac's own sign-in.
QCoro::Task<std::optional<QString>> Store::ccSetAccount(qint64 chatId, QString email)
{
    const QJsonObject extra = keys(QStringLiteral("chatId"), chatId, QStringLiteral("email"), email);
    const auto reply = co_await ccRequest(QStringLiteral("setaccount"), QString(), extra);
    if (!reply)
        co_return L(kNoResponse);
    if (ok(reply))
        co_return std::nullopt;
    // The host's own words win over the general text, which is left for a refusal that gives no
    // reason.
    if (const auto err = ReplyReader(*reply).errText())
        co_return *err;
    co_return L(QStringLiteral("Could not switch the account"));
}

// An empty email asks for the default sign-in of the host reached; viaChatId picks that host
// through one of its conversations, and without it the request carries no conversation.
QCoro::Task<std::optional<QString>> Store::ccAccountExport(QString email, std::optional<qint64> viaChatId)
{
    const QJsonObject extra = withChat(keys(QStringLiteral("email"), email), viaChatId);
    const auto reply = co_await ccRequest(QStringLiteral("acctexport"), QString(), extra);
    if (!ok(reply))
        co_return std::nullopt;
    const QString credentials = ReplyReader(*reply).text(QStringLiteral("credentials")).value_or(QString());
    // A reply that says ok but holds no credentials is a failure too, so the import step is not
    // reached with an empty text.
    if (credentials.isEmpty())
        co_return std::nullopt;
    co_return credentials;
}

// With a chatId the import is addressed through that conversation, as switchExtraChat does;
// without one it is meant for the Mac, as in switchMacChat.
QCoro::Task<bool> Store::ccAccountImport(QString email, QString credentials, std::optional<qint64> chatId)
{
    const QJsonObject extra =
        withChat(keys(QStringLiteral("email"), email, QStringLiteral("credentials"), credentials), chatId);
    co_return ok(co_await ccRequest(QStringLiteral("acctimport"), QString(), extra));
}

// --- moving a conversation to another account ----------------------------------------------

std::optional<qint64> Store::carrierChatOn(qint64 server) const
{
    // Credentials travel only through a conversation of the user and bot users.
    for (const auto &c : chatsOnServers({server}))
        if (isControlCarrierChat(c))
            return c.id;
    // Without such a conversation the server cannot serve as a source, and both switch methods
    // then stop with their own failure text.
    return std::nullopt;
}

QCoro::Task<std::optional<QString>> Store::switchChatAccount(qint64 chatId, std::optional<QString> toEmail)
{
    // No email and an email of blanks both become an empty target. switchMacChat takes that as the
    // Mac's own sign-in, switchExtraChat refuses it.
    const QString target = toEmail ? trimBlanks(*toEmail) : QString();
    const qint64 server = IDCodec::serverId(chatId);
    if (server == 0)
        co_return co_await switchMacChat(chatId, target);
    co_return co_await switchExtraChat(chatId, server, target);
}

QCoro::Task<std::optional<QString>> Store::moveChatAccount(qint64 chatId, std::optional<QString> toEmail)
{
    // The store can be destroyed or the session can change during each await. Both are checked
    // after it, self first, because sessionCounter is a member and must not be read through a dead
    // store.
    QPointer<Store> self = this;
    const quint64 session = sessionCounter;
    const std::optional<QString> failure = co_await switchChatAccount(chatId, toEmail);
    if (failure || !self || sessionCounter != session)
        co_return failure;
    // The account the host should report for it now: the one chosen, or the Mac's
    // own sign-in for a move back to it.
    QString expected = toEmail ? trimBlanks(*toEmail) : QString();
    // The email from the usage report is preferred, then the one stored under server 0. If neither
    // is known, expected stays empty and the loop below ends after one refresh, having nothing to
    // compare.
    if (expected.isEmpty() && IDCodec::serverId(chatId) == 0)
        expected = claudeUsage() && claudeUsage()->email ? *claudeUsage()->email : serverClaudeEmail().value(0);
    for (int report = 0; report < kMoveReports; ++report) {
        if (report > 0) {
            co_await Timing::instance().sleep(kMoveReportWait);
            if (!self || sessionCounter != session)
                co_return std::nullopt;
        }
        // The refresh must come before chatAccountEmail is read, or the loop would compare the
        // same old answer each time.
        co_await refreshClaudeUsage();
        if (!self || sessionCounter != session)
            co_return std::nullopt;
        const std::optional<QString> serving = chatAccountEmail(chatId);
        if (expected.isEmpty() || (serving && sameEmail(*serving, expected)))
            co_return std::nullopt;
    }
    // The host said yes but still runs the conversation on another account.
    co_return fillPlaceholders(L(QStringLiteral("The machine running this conversation did not move it to %@")), {expected});
}

// A move cut short by logout or the server's removal writes nothing and reports
// the step it stopped at, never success.
QCoro::Task<std::optional<QString>> Store::switchMacChat(qint64 chatId, QString target)
{
    QPointer<Store> self = this;
    const quint64 session = sessionCounter;
    // To be asked after each await and before its result is used; self comes first so that the
    // member is read only while the store lives.
    auto current = [&] { return self && sessionCounter == session; };

    QString macDefault;
    if (claudeUsage() && claudeUsage()->email)
        macDefault = *claudeUsage()->email;
    else
        macDefault = serverClaudeEmail().value(0);

    // The Mac's default account is selected by sending an empty email, not by its name, so both
    // cases end in the same request.
    if (target.isEmpty() || sameEmail(target, macDefault))
        co_return co_await ccSetAccount(chatId, QString());

    const QList<HostAccountEntry> held = co_await ccAccountList();
    if (!current())
        co_return L(QStringLiteral("Could not switch the account"));
    // Only a named entry can be picked by its email; one marked as the default is passed over.
    for (const auto &entry : held)
        if (sameEmail(entry.email, target) && !entry.isDefault)
            co_return co_await ccSetAccount(chatId, target);

    // The first extra server (lowest number) whose host runs the account by default.
    std::optional<qint64> via;
    // Key 0 is the Mac itself, the place that needs the account, so it is no source.
    for (auto it = serverClaudeEmail().constBegin(); it != serverClaudeEmail().constEnd(); ++it)
        if (it.key() != 0 && sameEmail(*it, target)) {
            via = carrierChatOn(it.key());
            break;
        }
    if (!via)
        co_return L(QStringLiteral("This account isn't available on the Mac yet — add it first"));

    // The email is empty because the server was found by its default sign-in, and that is what
    // gets exported.
    const auto credentials = co_await ccAccountExport(QString(), *via);
    if (!current())
        co_return L(QStringLiteral("Could not export the account from its server"));
    if (!credentials)
        co_return L(QStringLiteral("Could not export the account from its server"));
    // No conversation is named, so the import goes to the Mac. It must succeed before ccSetAccount
    // below, which refers to the account by email only.
    const bool imported = co_await ccAccountImport(target, *credentials, std::nullopt);
    if (!current())
        co_return L(QStringLiteral("Could not import the account on the Mac"));
    if (!imported)
        co_return L(QStringLiteral("Could not import the account on the Mac"));
    // If this last step fails, the imported account stays on the Mac; nothing here takes it back.
    co_return co_await ccSetAccount(chatId, target);
}

QCoro::Task<std::optional<QString>> Store::switchExtraChat(qint64 chatId, qint64 server, QString target)
{
    QPointer<Store> self = this;
    const quint64 session = sessionCounter;
    // A snapshot of the server's generation beside the session: if it was 4 here and is 5 after an
    // await, current() is false and no result is written to the new state.
    const quint64 generation = serverGeneration.value(server);
    auto current = [&] {
        return self && sessionCounter == session && serverGeneration.value(server) == generation;
    };

    // There is no "back to the default" for a conversation on an extra server, unlike on the Mac,
    // so an email is required.
    if (target.isEmpty())
        co_return L(QStringLiteral("Pick a specific account for this conversation"));
    // Already on the wanted account: success without a request.
    if (const auto serving = chatAccountEmail(chatId); serving && sameEmail(*serving, target))
        co_return std::nullopt;

    const auto named = serverNamedAccounts().value(server);
    // The server already holds this account under its name, so one setaccount is enough and no
    // credentials are moved.
    if (std::any_of(named.cbegin(), named.cend(), [&](const ClaudeNamedAccount &a) { return sameEmail(a.email, target); })) {
        const QJsonObject extra = keys(QStringLiteral("chatId"), chatId, QStringLiteral("email"), target);
        const auto reply = co_await ccRequest(QStringLiteral("setaccount"), QString(), extra);
        if (!current())
            co_return L(QStringLiteral("Could not switch the account"));
        if (!ok(reply))
            co_return L(QStringLiteral("Could not switch the account"));
        // Recorded at once, so chat accounts held locally show the move without waiting for the
        // next report.
        mutateServerChatAccounts([&](auto &all) { all[server].insert(chatId, target); });
        co_return std::nullopt;
    }

    // Where the credentials come from: the Mac's default sign-in, a named account
    // of the Mac, or the default sign-in of another extra server.
    QString macDefault;
    if (claudeUsage() && claudeUsage()->email)
        macDefault = *claudeUsage()->email;
    else
        macDefault = serverClaudeEmail().value(0);
    bool fromMac = false;
    // Stays empty for a default sign-in and is filled only for a named account of the Mac; via is
    // set only when another server is the source.
    QString exportEmail;
    std::optional<qint64> via;
    if (!macDefault.isEmpty() && sameEmail(target, macDefault)) {
        fromMac = true;
    } else if (std::any_of(macNamedAccounts().cbegin(), macNamedAccounts().cend(),
                           [&](const ClaudeNamedAccount &a) { return sameEmail(a.email, target); })) {
        fromMac = true;
        exportEmail = target;
    } else {
        for (auto it = serverClaudeEmail().constBegin(); it != serverClaudeEmail().constEnd(); ++it)
            if (it.key() != 0 && it.key() != server && sameEmail(*it, target)) {
                via = carrierChatOn(it.key());
                break;
            }
    }
    if (!fromMac && !via)
        co_return L(QStringLiteral("Could not export this account's credentials"));

    // The import travels inside the moved conversation: never where another
    // person would read the credentials.
    const auto chat = std::find_if(chats().cbegin(), chats().cend(), [&](const ChatSummary &c) { return c.id == chatId; });
    const bool shared = chat != chats().cend()
        && std::any_of(chat->members.cbegin(), chat->members.cend(), [&](const User &m) {
               // Anyone who is neither a bot nor the signed-in user counts as another person;
               // while me() is unset, that is every member who is not a bot.
               return !isBotUser(m.id) && !(me() && m.id == me()->id);
           });
    // Tested before the export, so a refused move does not even request the credentials.
    if (shared)
        co_return L(QStringLiteral("The server's runner did not accept the account"));

    // One call serves three sources: empty email without a chat for the Mac's default, an email
    // without a chat for a named account, empty email with a carrier chat for another server.
    const auto credentials = co_await ccAccountExport(exportEmail, via);
    if (!current())
        co_return L(QStringLiteral("Could not export this account's credentials"));
    if (!credentials)
        co_return L(QStringLiteral("Could not export this account's credentials"));
    const bool imported = co_await ccAccountImport(target, *credentials, chatId);
    if (!current())
        co_return L(QStringLiteral("The server's runner did not accept the account"));
    if (!imported)
        co_return L(QStringLiteral("The server's runner did not accept the account"));
    // No setaccount follows an import here. The server's own sign-in and the account of this
    // conversation are both recorded as the target, and only after the host accepted it.
    mutateServerClaudeEmail([&](auto &m) { m.insert(server, target); });
    mutateServerChatAccounts([&](auto &all) { all[server].insert(chatId, target); });
    co_return std::nullopt;
}
