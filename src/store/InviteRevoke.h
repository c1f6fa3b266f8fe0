// Revoking a conversation's invite code with its outcome: true once the
// conversation's server removed the code; a refusal or a network failure sets
// the store's lastError ("Couldn't revoke the invite code: " and the server's or
// the network's text) and gives false, as does a conversation the store has no
// route to. Store::revokeInvite is the same request with the outcome dropped.
#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>

#include <optional>

class Store;

QCoro::Task<bool> revokeInviteChecked(QPointer<Store> store, qint64 chatId);

// A new invite code for the conversation in its shareable form, as
// Store::rotateInvite; a refusal (an invite for a direct conversation, say) or
// a network failure also sets the store's lastError: `failed` (what did not
// happen, "Couldn't create an invite code"), ": " and the reason.
QCoro::Task<std::optional<QString>> rotateInviteChecked(QPointer<Store> store, qint64 chatId, QString failed);
