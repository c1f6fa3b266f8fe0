// Sign-in and device-key endpoints.
#include "Api.h"

#include "DeviceKey.h"

QCoro::Task<LoginResponse> Api::login(QString username) const
{
    return request<LoginResponse>(*this, "POST", QStringLiteral("api/login"), {},
                                  Json::Out().put(u"username", username).obj());
}

QCoro::Task<LoginResponse> Api::loginGuest(QString name, QString code) const
{
    return request<LoginResponse>(*this, "POST", QStringLiteral("api/login/guest"), {},
                                  Json::Out().put(u"name", name).put(u"code", code).obj());
}

QCoro::Task<Api::ServerIdentityResponse> Api::serverIdentity() const
{
    return request<ServerIdentityResponse>(*this, "GET", QStringLiteral("api/server-identity"), {}, std::nullopt);
}

QCoro::Task<Api::KeyAuthResponse> Api::keyRegister(QString pubkey, QString label) const
{
    return request<KeyAuthResponse>(*this, "POST", QStringLiteral("api/key/register"), {},
                                    Json::Out().put(u"pubkey", pubkey).put(u"label", label).obj());
}

namespace {
// Gives request() a type to decode the challenge reply into. The nonce is required, so a reply
// without it fails to decode and nothing gets signed.
struct Challenge {
    QString nonce;
    static Challenge fromJson(const Json::Obj &o) { return {o.req<QString>(u"nonce")}; }
    QJsonObject toJson() const { return Json::Out().put(u"nonce", nonce); }
};

// Proves possession of the device key in three steps: read the public key, fetch a nonce for it,
// send back the signed nonce. The Api is a copy held in the frame across these waits.
QCoro::Task<Api::KeyAuthResponse> keyLoginFlow(Api api)
{
    const auto pubkey = co_await DeviceKey::publicKeyB64();
    if (!pubkey)
        throw ApiError(QStringLiteral("no device key"));
    const auto challenge = co_await Api::request<Challenge>(api, "POST", QStringLiteral("api/key/challenge"), {},
                                                            Json::Out().put(u"pubkey", *pubkey).obj());
    // The signature covers the UTF-8 bytes of the nonce text as received, with no base64 or hex
    // decoding first.
    const auto signature = co_await DeviceKey::sign(challenge.nonce.toUtf8());
    // sign() looks the key up again by itself, so it can fail even though the public key was found
    // above.
    if (!signature)
        throw ApiError(QStringLiteral("device key can't sign"));
    co_return co_await Api::request<Api::KeyAuthResponse>(
        api, "POST", QStringLiteral("api/key/login"), {},
        Json::Out().put(u"pubkey", *pubkey).put(u"signature", *signature).obj());
}
} // namespace

// Hands over a copy of this object, so the running login doesn't depend on the caller's Api
// staying alive.
QCoro::Task<Api::KeyAuthResponse> Api::keyLogin() const
{
    return keyLoginFlow(*this);
}
