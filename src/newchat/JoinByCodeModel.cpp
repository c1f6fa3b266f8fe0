/*
 * Runs one invite-code request at a time against the store. join() trims the code and hands it to
 * run(), which holds the busy flag across the await and then keeps a copy of the store's error, so
 * that dropShownError() can later clear that one and no other.
 */
#include "JoinByCodeModel.h"

#include "models/Blanks.h"

JoinByCodeModel::JoinByCodeModel(QObject *parent) : QObject(parent) {}

JoinByCodeModel::~JoinByCodeModel() { dropShownError(); }

void JoinByCodeModel::dropShownError()
{
    // An error with a different text, set since by something else, stays in the store.
    if (m_store && m_shownError && m_store->lastError() == m_shownError)
        m_store->setLastError(std::nullopt);
    m_shownError.reset();
}

void JoinByCodeModel::setStore(Store *store)
{
    if (m_store == store)
        return;
    m_store = store;
    emit storeChanged();
}

void JoinByCodeModel::setAdding(bool adding)
{
    if (m_adding == adding)
        return;
    m_adding = adding;
    emit addingChanged();
}

void JoinByCodeModel::setCode(const QString &code)
{
    if (m_code == code)
        return;
    // canJoin() is computed from the code and the busy flag, so it is compared before and after:
    // "" to "a" emits both signals, "a" to "ab" only codeChanged.
    const bool could = canJoin();
    m_code = code;
    emit codeChanged();
    if (could != canJoin())
        emit canJoinChanged();
}

bool JoinByCodeModel::canJoin() const
{
    return !m_busy && !trimBlanks(m_code).isEmpty();
}

void JoinByCodeModel::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    const bool could = canJoin();
    m_busy = busy;
    emit busyChanged();
    if (could != canJoin())
        emit canJoinChanged();
}

void JoinByCodeModel::applyPrefill(const QString &prefill)
{
    if (m_code.isEmpty() && !prefill.isEmpty())
        setCode(prefill);
}

void JoinByCodeModel::join()
{
    const QString code = trimBlanks(m_code);
    if (code.isEmpty() || m_busy || !m_store)
        return;
    run(code, m_adding);
}

QCoro::Task<> JoinByCodeModel::run(QString code, bool adding)
{
    // The model and the store may both be destroyed during the await, so each is held by a guarded
    // pointer and tested afterwards.
    QPointer self = this;
    QPointer<Store> store = m_store;
    setBusy(true);
    if (adding)
        co_await store->addConversationByCode(code);
    else
        co_await store->joinByCode(code);
    if (!self)
        co_return;
    setBusy(false);
    m_shownError = store ? store->lastError() : std::nullopt;
    if (store && !store->lastError())
        emit done();
}
