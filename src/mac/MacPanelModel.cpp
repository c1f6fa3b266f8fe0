/*
 * Derives the panel's texts from the store and polls the store for usage while the panel is
 * active. Store signals lead to update(), which caches the helper flag and emits one shared change
 * signal. The loop needs both a store and the active flag, and either may be set first.
 */
#include "MacPanelModel.h"

#include "util/Localization.h"

using namespace std::chrono_literals;

MacPanelModel::MacPanelModel(QObject *parent)
    : QObject(parent)
    , m_loop(new ViewLoop(this))
{
    m_loop->setInterval(8s);
    m_loop->setBody([this] { return refreshCycle(); });
}

MacPanelModel::~MacPanelModel() = default;

void MacPanelModel::setStore(Store *store)
{
    if (m_store == store)
        return;
    if (m_store)
        disconnect(m_store.data(), nullptr, this, nullptr);
    m_store = store;
    if (m_store) {
        for (auto signal : {&StoreState::claudeHostNameChanged, &StoreState::claudeHostOnlineChanged,
                            &StoreState::claudeInputHelperOnlineChanged})
            connect(m_store.data(), signal, this, &MacPanelModel::update);
        connect(m_store.data(), &Store::macLinkStatusChanged, this, &MacPanelModel::update);
    }
    Q_EMIT storeChanged();
    update();
    // Covers a panel that became active before it had a store. A loop already running is left
    // alone, since refreshCycle() looks up the store anew each time.
    if (m_active && m_store && !m_loop->running())
        m_loop->start();
}

void MacPanelModel::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    // Becoming active without a store takes the stop branch; setStore() then starts the loop.
    if (active && m_store)
        m_loop->start();
    else
        m_loop->stop();
    Q_EMIT activeChanged();
}

QString MacPanelModel::title() const
{
    if (m_store && m_store->claudeHostName())
        return *m_store->claudeHostName();
    return L(QStringLiteral("No Mac yet"));
}

int MacPanelModel::linkStatus() const
{
    return m_store ? m_store->macLinkStatusIndex() : int(MacLinkStatus::unknown);
}

QString MacPanelModel::linkLabel() const
{
    return MacLinkStatus(MacLinkStatus::Value(linkStatus())).label();
}

QString MacPanelModel::helperText() const
{
    return m_helperOnline ? L(QStringLiteral("Helper online")) : L(QStringLiteral("Helper offline"));
}

void MacPanelModel::update()
{
    m_helperOnline = m_store && m_store->claudeInputHelperOnline();
    // Sent even when the flag is unchanged, because the title and link status are read straight
    // from the store and share this signal.
    Q_EMIT changed();
}

QCoro::Task<> MacPanelModel::refreshCycle()
{
    // With the store cleared, a cycle does nothing and the loop goes on.
    QPointer<Store> store = m_store;
    if (store)
        co_await store->refreshClaudeUsage();
}
