// Opening the direct conversation with a user from the people screen and the
// profile sheet: one task per click, held by the store rather than by the view
// that started it. On success the conversation is selected first and the
// conversation section shown second; without a conversation nothing changes
// (the store reports a failed request in its error text).
#pragma once

#include "store/Store.h"

#include <QPointer>

#include <QCoro/QCoroTask>

namespace DirectOpener {

QCoro::Task<> openDirect(QPointer<Store> store, User user);

} // namespace DirectOpener
