/*
 * Sends the three rescue commands through the store and tracks the progress of each separately.
 * The public calls go through start(), which refuses a command that is still in flight or marked
 * as sent, and then run(), a coroutine that sets and clears those flags. A rollback can first be
 * parked in m_confirmSteps until it is confirmed or cancelled.
 */
#include "RescueModel.h"

#include "util/Localization.h"
#include "util/Timing.h"

using namespace std::chrono_literals;

RescueModel::RescueModel(QObject *parent) : QObject(parent) {}

void RescueModel::setStore(Store *store)
{
    if (m_store == store)
        return;
    m_store = store;
    Q_EMIT storeChanged();
}

QStringList RescueModel::rollbackOptions() const
{
    QStringList out;
    for (int n = 1; n <= kMaxSteps; ++n)
        out << optionLabel(n);
    return out;
}

QString RescueModel::optionLabel(int steps)
{
    if (steps == 1)
        return L(QStringLiteral("Previous version (−1)"));
    return L(QStringLiteral("Go back")) + QStringLiteral(" −") + QString::number(steps);
}

QString RescueModel::dialogTitle(int steps)
{
    // 0 reads like 1 because confirmRollback() also treats no choice as one step.
    if (steps <= 1)
        return L(QStringLiteral("Roll back to the previous version?"));
    return L(QStringLiteral("Roll back")) + QStringLiteral(" −") + QString::number(steps) + QLatin1Char('?');
}

RescueModel::Command &RescueModel::command(Kind kind)
{
    switch (kind) {
    case Kind::relaunch:
        return m_relaunch;
    case Kind::restart:
        return m_restart;
    case Kind::rollback:
        break;
    }
    return m_rollback;
}

void RescueModel::relaunch() { start(Kind::relaunch, 0); }
void RescueModel::restart() { start(Kind::restart, 0); }
void RescueModel::rollback(int steps) { start(Kind::rollback, steps); }

void RescueModel::askRollback(int steps)
{
    if (steps < 1 || steps > kMaxSteps || m_confirmSteps == steps)
        return;
    m_confirmSteps = steps;
    Q_EMIT changed();
}

void RescueModel::confirmRollback()
{
    // Read before cancelRollback() zeroes it: after askRollback(3), steps is 3, the member returns
    // to 0 and rollback(3) is sent.
    const int steps = m_confirmSteps > 0 ? m_confirmSteps : 1;
    cancelRollback();
    rollback(steps);
}

void RescueModel::cancelRollback()
{
    if (m_confirmSteps == 0)
        return;
    m_confirmSteps = 0;
    Q_EMIT changed();
}

void RescueModel::start(Kind kind, int steps)
{
    const Command &c = command(kind);
    // The sent flag blocks too, so a repeat within the 8 s after a success is ignored.
    if (!m_store || c.inFlight || c.sent)
        return;
    run(kind, steps);
}

QCoro::Task<> RescueModel::run(Kind kind, int steps)
{
    // The coroutine does not keep the model alive, so this guard is checked after each wait before
    // members are touched.
    QPointer self = this;
    QPointer<Store> store = m_store;
    // Set before the first suspension, so a second click handled meanwhile already finds the
    // command busy.
    command(kind).inFlight = true;
    Q_EMIT changed();
    bool ok = false;
    switch (kind) {
    case Kind::relaunch:
        ok = co_await store->relaunchMac();
        break;
    case Kind::restart:
        ok = co_await store->restartMac();
        break;
    case Kind::rollback:
        ok = co_await store->rollbackMac(steps);
        break;
    }
    if (!self)
        co_return;
    command(kind).inFlight = false;
    // On failure both flags end up false and the command can be tried again at once.
    command(kind).sent = ok;
    Q_EMIT changed();
    if (!ok)
        co_return;
    co_await Timing::instance().sleep(8s);
    if (!self)
        co_return;
    command(kind).sent = false;
    Q_EMIT changed();
}
