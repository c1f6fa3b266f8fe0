/*
 * Turns sign-in requests into session tokens by one of three proofs: a user name, a chat's invite
 * code, or a signature from a P-256 device key. A key becomes tied to an account either when a
 * known user registers it or when it is sent with a six-digit pairing code that such a user
 * obtained first. Key login needs a fixed order: attach the key, ask for a challenge, then sign
 * that nonce. Open challenges and pairing codes are kept here with their expiry times, while
 * users, chats, device keys and tokens belong to the service's state.
 */
#include "modules/Auth.h"

#include "core/Service.h"

#include <QRandomGenerator>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

namespace localserver {

namespace {

// Builds an OpenSSL public key from raw bytes. The caller owns the result and must free it; null
// means a wrong size or prefix, a failed build or a point off the curve. validP256Point and verify
// both go through here, so they accept exactly the same keys.
EVP_PKEY *pointKey(const QByteArray &point)
{
    // An uncompressed point is the byte 0x04 and two 32-byte coordinates, 1 + 32 + 32 = 65. The
    // size is tested first so that point[0] is not read from an empty array.
    if (point.size() != 65 || point[0] != 0x04)
        return nullptr;
    OSSL_PARAM_BLD *bld = OSSL_PARAM_BLD_new();
    OSSL_PARAM_BLD_push_utf8_string(bld, OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0);
    // The builder holds only a pointer to these bytes until OSSL_PARAM_BLD_to_param copies them,
    // so point must stay alive and unchanged up to that call.
    OSSL_PARAM_BLD_push_octet_string(bld, OSSL_PKEY_PARAM_PUB_KEY, point.constData(), size_t(point.size()));
    OSSL_PARAM *params = OSSL_PARAM_BLD_to_param(bld);
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
    EVP_PKEY *key = nullptr;
    // If either step fails, key stays null. The result is judged only after the three frees below,
    // so they run on success and failure alike.
    if (ctx && EVP_PKEY_fromdata_init(ctx) > 0)
        EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_PUBLIC_KEY, params);
    EVP_PKEY_CTX_free(ctx);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(bld);
    if (!key)
        return nullptr;
    // The point must lie on the curve.
    EVP_PKEY_CTX *check = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
    const bool ok = check && EVP_PKEY_public_check(check) == 1;
    EVP_PKEY_CTX_free(check);
    if (!ok) {
        EVP_PKEY_free(key);
        return nullptr;
    }
    return key;
}

// Throws a 400 for bad text, so handlers can use the returned point without testing it.
QByteArray decodePubkey(const QString &text)
{
    // Without the abort option Qt skips characters outside the base64 alphabet, and damaged text
    // could still decode to some bytes.
    const auto r = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!r || !Auth::validP256Point(*r))
        throw HttpError(400, QStringLiteral("pubkey must be a base64 P-256 point"));
    return *r;
}

// Shared answer of key registration, key login and pairing. The fingerprint is an empty string
// when TLS is off, so the member is present either way.
QJsonObject keyAuthReply(Service &s, qint64 userId)
{
    return {{QStringLiteral("token"), s.state.newToken(userId)},
            {QStringLiteral("user"), s.state.userJson(userId)},
            {QStringLiteral("fingerprint"), s.opt.tls ? s.tls.fingerprint() : QString()}};
}

// Returns the reason for refusing the name, or an empty string if it is acceptable. size() counts
// UTF-16 units, so an emoji outside the basic plane uses two of the 64.
QString validName(const QString &name)
{
    if (name.isEmpty() || name.size() > 64)
        return QStringLiteral("username must be 1 to 64 characters");
    for (QChar c : name)
        if (c.category() == QChar::Other_Control)
            return QStringLiteral("username must not hold control characters");
    return {};
}

} // namespace

bool Auth::validP256Point(const QByteArray &point)
{
    // Only the verdict matters here. EVP_PKEY_free accepts null, and afterwards k is compared but
    // not dereferenced.
    EVP_PKEY *k = pointKey(point);
    EVP_PKEY_free(k);
    return k != nullptr;
}

bool Auth::verify(const QByteArray &point, const QByteArray &message, const QByteArray &derSignature)
{
    EVP_PKEY *k = pointKey(point);
    if (!k)
        return false;
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    // Only a return of 1 is a pass; a mismatch gives 0 and other failures may give negative
    // values, so a plain truth test would accept errors.
    bool ok = EVP_DigestVerifyInit(ctx, nullptr, EVP_sha256(), nullptr, k) == 1
              && EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char *>(derSignature.constData()),
                                  size_t(derSignature.size()),
                                  reinterpret_cast<const unsigned char *>(message.constData()),
                                  size_t(message.size()))
                     == 1;
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(k);
    return ok;
}

void Auth::install()
{
    s.router.add("POST", QStringLiteral("api/login"), [this](Ctx &c) {
        const QString name = c.body().str(QStringLiteral("username"));
        User *u = nullptr;
        // With no name given, the user is the one named by networkIdentity. This branch creates
        // nobody: an unset or unmatched identity ends in 401.
        if (name.isEmpty()) {
            u = s.state.networkIdentity.isEmpty() ? nullptr : s.state.userByName(s.state.networkIdentity);
            if (!u)
                throw HttpError(401, QStringLiteral("unknown user"));
        } else {
            u = s.state.userByName(name);
        }
        if (u && u->bot)
            throw HttpError(403, QStringLiteral("bots cannot sign in"));
        // Only a non-empty name can arrive here without a user. It is checked before the signup
        // switch, so with signup off a malformed name gets 400 and a well-formed unknown one 401.
        if (!u) {
            const QString bad = validName(name);
            if (!bad.isEmpty())
                throw HttpError(400, bad);
            if (!s.opt.signup)
                throw HttpError(401, QStringLiteral("unknown user"));
            u = s.state.user(s.state.addUser(name, false, s.now()));
            s.userChanged(*u, "userJoined");
        }
        s.changed();
        return HttpResponse::json({{QStringLiteral("token"), s.state.newToken(u->id)},
                                   {QStringLiteral("user"), s.state.userJson(*u)}});
    });

    s.router.add("POST", QStringLiteral("api/login/guest"), [this](Ctx &c) {
        const JsonBody b = c.body();
        const QString name = b.str(QStringLiteral("name"));
        const QString code = b.str(QStringLiteral("code"));
        Chat *chat = nullptr;
        // An empty code is ruled out because it would match a chat whose invite is empty.
        for (auto &[id, ch] : s.state.chats)
            if (!code.isEmpty() && ch.invite == code)
                chat = &ch;
        if (!chat)
            throw HttpError(404, QStringLiteral("Invalid invite code"));
        // A returning guest is found by name and gets a new token on the same record; a registered
        // user's name is refused.
        User *u = s.state.userByName(name);
        if (u && !u->guest)
            throw HttpError(409, QStringLiteral("this name belongs to a registered user"));
        if (!u) {
            const QString bad = validName(name);
            if (!bad.isEmpty())
                throw HttpError(400, bad);
            u = s.state.user(s.state.addUser(name, false, s.now()));
            // Set before userChanged, so the record is already marked as a guest when the join is
            // announced.
            u->guest = true;
            s.userChanged(*u, "userJoined");
        }
        // A guest who signs in again must not be added twice, and chatUpdated goes out only when
        // the membership really changed.
        if (!chat->members.contains(u->id)) {
            chat->members << u->id;
            if (chat->isGroup())
                chat->roles.insert(u->id, QStringLiteral("User"));
            s.chatChanged(*chat, "chatUpdated");
        }
        s.changed();
        return HttpResponse::json({{QStringLiteral("token"), s.state.newToken(u->id)},
                                   {QStringLiteral("user"), s.state.userJson(*u)},
                                   {QStringLiteral("chatId"), chat->id}});
    });

    s.router.add("GET", QStringLiteral("api/server-identity"), [this](Ctx &) {
        if (!s.opt.tls)
            throw HttpError(404, QStringLiteral("TLS is off on this server"));
        return HttpResponse::json({{QStringLiteral("fingerprint"), s.tls.fingerprint()},
                                   {QStringLiteral("pubkey"), QString::fromLatin1(s.tls.publicKeyBytes().toBase64())},
                                   {QStringLiteral("platform"), s.opt.platform}});
    });

    s.router.add("POST", QStringLiteral("api/key/register"), [this](Ctx &c) {
        const qint64 me = c.userId();
        const JsonBody b = c.body();
        const QString pubText = b.str(QStringLiteral("pubkey"));
        const QString label = b.optStr(QStringLiteral("label")).value_or(QString());
        const QByteArray point = decodePubkey(pubText);
        // The map key is encoded again from the decoded bytes, so registration, challenge, login
        // and pairing agree on one spelling.
        const QByteArray key = point.toBase64();
        auto it = s.state.deviceKeys.find(key);
        // Registering one's own key again is allowed and replaces its label, with an empty one if
        // none is sent.
        if (it != s.state.deviceKeys.end() && it->userId != me)
            throw HttpError(409, QStringLiteral("this key belongs to another account"));
        s.state.deviceKeys.insert(key, {point, me, label});
        s.changed();
        return HttpResponse::json(keyAuthReply(s, me));
    });

    s.router.add("POST", QStringLiteral("api/key/challenge"), [this](Ctx &c) {
        const QByteArray key = decodePubkey(c.body().str(QStringLiteral("pubkey"))).toBase64();
        if (!s.state.deviceKeys.contains(key))
            throw HttpError(401, QStringLiteral("unknown key"));
        // Six 32-bit words are 24 bytes, which encode to 32 characters without padding. The client
        // signs this text, not the raw bytes.
        quint32 words[6];
        QRandomGenerator::system()->fillRange(words);
        const QString nonce = QString::fromLatin1(
            QByteArray(reinterpret_cast<const char *>(words), sizeof words).toBase64(QByteArray::Base64UrlEncoding));
        auto &list = m_challenges[key];
        const qint64 now = s.now();
        // Expired nonces go first, so the cap of four below counts live ones. A nonce issued at
        // 10000 expires at 70000; a fifth within that minute pushes out the oldest.
        list.removeIf([now](const Challenge &ch) { return ch.expiresAt <= now; });
        list.append({nonce, now + 60000});
        while (list.size() > 4)
            list.removeFirst();
        return HttpResponse::json({{QStringLiteral("nonce"), nonce}});
    });

    s.router.add("POST", QStringLiteral("api/key/login"), [this](Ctx &c) {
        const JsonBody b = c.body();
        const QByteArray point = decodePubkey(b.str(QStringLiteral("pubkey")));
        const QString sigText = b.str(QStringLiteral("signature"));
        const QByteArray key = point.toBase64();
        auto rec = s.state.deviceKeys.find(key);
        if (rec == s.state.deviceKeys.end())
            throw HttpError(401, QStringLiteral("unknown key"));
        auto &list = m_challenges[key];
        const qint64 now = s.now();
        list.removeIf([now](const Challenge &ch) { return ch.expiresAt <= now; });
        // operator[] creates an empty list for a key that never asked for a challenge, so that
        // case and an expired one end alike.
        if (list.isEmpty())
            throw HttpError(401, QStringLiteral("no open challenge for this key"));
        const QByteArray sig = QByteArray::fromBase64(sigText.toLatin1());
        // The request does not say which nonce was signed, so each open one is tried. A match is
        // removed before anything else, so it serves one login.
        for (qsizetype i = 0; i < list.size(); ++i)
            if (verify(point, list[i].nonce.toUtf8(), sig)) {
                list.removeAt(i);
                if (!s.state.user(rec->userId))
                    throw HttpError(401, QStringLiteral("unknown key"));
                s.changed();
                return HttpResponse::json(keyAuthReply(s, rec->userId));
            }
        // A signature that fits no open nonce discards them all, and the client must ask for a new
        // challenge.
        list.clear();
        throw HttpError(401, QStringLiteral("bad signature"));
    });

    s.router.add("POST", QStringLiteral("api/pair/code"), [this](Ctx &c) {
        const qint64 me = c.userId();
        if (!s.opt.tls)
            throw HttpError(404, QStringLiteral("TLS is off on this server"));
        QString code;
        // Drawn again on a collision, since inserting a pending code would reassign it to this
        // user. Padding turns 42 into 000042.
        do
            code = QStringLiteral("%1").arg(QRandomGenerator::system()->bounded(1000000), 6, 10, QLatin1Char('0'));
        while (m_pairCodes.contains(code));
        // 600000 ms is the 600 seconds reported below; change both together.
        m_pairCodes.insert(code, {me, s.now() + 600000});
        return HttpResponse::json({{QStringLiteral("code"), code},
                                   {QStringLiteral("expiresInSeconds"), 600},
                                   {QStringLiteral("fingerprint"), s.tls.fingerprint()}});
    });

    s.router.add("POST", QStringLiteral("api/pair"), [this](Ctx &c) {
        const JsonBody b = c.body();
        const QString code = b.str(QStringLiteral("code"));
        const QString label = b.optStr(QStringLiteral("label")).value_or(QString());
        const QByteArray point = decodePubkey(b.str(QStringLiteral("pubkey")));
        const auto it = m_pairCodes.constFind(code);
        if (it == m_pairCodes.constEnd() || it->expiresAt <= s.now() || !s.state.user(it->userId))
            throw HttpError(404, QStringLiteral("invalid pairing code"));
        // Copied out because remove() below invalidates the iterator.
        const qint64 userId = it->userId;
        const QByteArray key = point.toBase64();
        auto rec = s.state.deviceKeys.find(key);
        // Tested before the code is removed, so after a conflict the code can still pair another
        // key.
        if (rec != s.state.deviceKeys.end() && rec->userId != userId)
            throw HttpError(409, QStringLiteral("this key belongs to another account"));
        m_pairCodes.remove(code);
        s.state.deviceKeys.insert(key, {point, userId, label});
        s.changed();
        return HttpResponse::json(keyAuthReply(s, userId));
    });
}

} // namespace localserver
