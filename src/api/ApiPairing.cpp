// Pairing endpoints and the pairing payload.
#include "Api.h"

#include <QJsonDocument>

// Converts the pairing records to and from JSON and sends the two pairing requests. pairCode asks
// the server for a code, and pair hands in a code with a public key and a label to get a token and
// user. PairingPayload makes the round trip through QR text: qrString writes it and parse reads it
// back.
Api::PairCodeResponse Api::PairCodeResponse::fromJson(const Json::Obj &o)
{
    return {o.req<QString>(u"code"), o.opt<qint64>(u"expiresInSeconds"), o.req<QString>(u"fingerprint")};
}

QJsonObject Api::PairCodeResponse::toJson() const
{
    return Json::Out().put(u"code", code).opt(u"expiresInSeconds", expiresInSeconds).put(u"fingerprint", fingerprint);
}

PairingPayload PairingPayload::fromJson(const Json::Obj &o)
{
    // The values fill the fields in declaration order; url, fp and code are all strings, so a swap
    // would still compile.
    return {o.req<qint64>(u"v"), o.req<QString>(u"url"), o.req<QString>(u"fp"), o.req<QString>(u"code")};
}

QJsonObject PairingPayload::toJson() const
{
    return Json::Out().put(u"v", v).put(u"url", url).put(u"fp", fp).put(u"code", code);
}

QString PairingPayload::qrString() const
{
    return QString::fromUtf8(QJsonDocument(toJson()).toJson(QJsonDocument::Compact));
}

std::optional<PairingPayload> PairingPayload::parse(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (!trimmed.startsWith(QLatin1Char('{')))
        return std::nullopt;
    // A missing key or wrong type throws in decode; here it just means the text is no pairing
    // payload.
    try {
        return Json::decode<PairingPayload>(trimmed.toUtf8());
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

QCoro::Task<Api::PairCodeResponse> Api::pairCode() const
{
    return request<PairCodeResponse>(*this, "POST", QStringLiteral("api/pair/code"), {}, std::nullopt);
}

QCoro::Task<Api::KeyAuthResponse> Api::pair(QString code, QString pubkey, QString label) const
{
    return request<KeyAuthResponse>(*this, "POST", QStringLiteral("api/pair"), {},
                                    Json::Out().put(u"code", code).put(u"pubkey", pubkey).put(u"label", label).obj());
}
