// Revoking a conversation's invite code with its outcome: true once the
// conversation's server removed the code; a refusal or a network failure sets
// the store's lastError (the server's or the network's text) and gives false,
// as does a conversation the store has no route to. Store::revokeInvite is
// the same request with the outcome dropped.
#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>

class Store;

QCoro::Task<bool> revokeInviteChecked(QPointer<Store> store, qint64 chatId);
