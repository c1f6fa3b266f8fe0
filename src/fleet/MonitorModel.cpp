/*
 * Flattens the check rows of each site in the store into one list and merges each new version into
 * the shown one by key. Site and status signals both lead to one queued rebuild of the whole list,
 * because a status decides how many rows a site has as well as what they say. While the model is
 * active, a loop asks the store to check the fleet, with an interval of 15 seconds.
 */
#include "MonitorModel.h"

#include "ViewLoop.h"

#include "platform/ExternalOpener.h"
#include "util/KeyedList.h"
#include "util/Timing.h"

using namespace std::chrono_literals;

namespace {
QString dotName(MonitorRows::Dot d)
{
    switch (d) {
    case MonitorRows::Dot::grey: return QStringLiteral("grey");
    case MonitorRows::Dot::green: return QStringLiteral("green");
    case MonitorRows::Dot::red: return QStringLiteral("red");
    case MonitorRows::Dot::none: break;
    }
    return QStringLiteral("none");
}
} // namespace

MonitorModel::MonitorModel(QObject *parent)
    : QAbstractListModel(parent)
    , m_loop(new ViewLoop(this))
{
    m_loop->setInterval(15s);
    m_loop->setBody([this]() -> QCoro::Task<> {
        // The store is copied into a guarded local before the wait, so the coroutine does not read
        // the model after it resumes.
        QPointer<Store> store = m_store;
        if (store)
            co_await store->refreshFleet();
    });
}

MonitorModel::~MonitorModel() = default;

int MonitorModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant MonitorModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row &r = m_rows.at(index.row());
    switch (role) {
    case KeyRole: return r.key;
    case SiteIdRole: return r.siteId.toString(QUuid::WithoutBraces);
    case SiteNameRole: return r.siteName;
    case FirstInSectionRole: return r.firstInSection;
    case LabelRole: return r.row.label;
    case KindRole: return r.row.kind;
    case IconRole: return r.row.icon;
    case DisplayValueRole: return r.row.displayValue;
    case DotRole: return dotName(r.row.dot);
    case ValueIsRedRole: return r.row.valueIsRed;
    // An empty URL gives an empty string, so QML can tell from the text whether the row is a link.
    case LinkUrlRole: return r.row.linkUrl.toString(QUrl::FullyEncoded);
    default: return {};
    }
}

QHash<int, QByteArray> MonitorModel::roleNames() const
{
    return {{KeyRole, "rowKey"},     {SiteIdRole, "siteId"},       {SiteNameRole, "siteName"},
            {FirstInSectionRole, "firstInSection"}, {LabelRole, "label"}, {KindRole, "kind"},
            {IconRole, "icon"},      {DisplayValueRole, "displayValue"}, {DotRole, "dot"},
            {ValueIsRedRole, "valueIsRed"},         {LinkUrlRole, "linkUrl"}};
}

void MonitorModel::setStore(Store *store)
{
    if (m_store == store)
        return;
    for (const auto &c : m_storeConnections)
        disconnect(c);
    m_storeConnections.clear();
    m_store = store;
    if (store) {
        m_storeConnections << connect(store, &Store::fleetProjectsChanged, this, &MonitorModel::scheduleRebuild);
        m_storeConnections << connect(store, &Store::fleetStatusChanged, this, &MonitorModel::scheduleRebuild);
    }
    Q_EMIT storeChanged();
    rebuild();
}

void MonitorModel::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    if (active)
        m_loop->start();
    else
        m_loop->stop();
    Q_EMIT activeChanged();
}

void MonitorModel::scheduleRebuild()
{
    if (m_rebuildQueued)
        return;
    m_rebuildQueued = true;
    QMetaObject::invokeMethod(this, [this] { rebuild(); }, Qt::QueuedConnection);
}

void MonitorModel::rebuild()
{
    m_rebuildQueued = false;
    QList<Row> next;
    int sites = 0;
    if (m_store) {
        // Read once, so all relative times of this pass are measured from the same moment.
        const QDateTime now = Timing::instance().now();
        for (const FleetProject &p : m_store->fleetProjects()) {
            ++sites;
            // A site without a status entry gets a default-constructed status from value().
            const auto rows = MonitorRows::monitorRows(p, m_store->fleetStatus().value(p.id), now);
            const QString id = p.id.toString(QUuid::WithoutBraces);
            // The key holds the position, not the label. If uptime, visitors, deploy shrinks to
            // uptime, deploy, then key "/1" stays with new content and "/2" is the one removed.
            for (int i = 0; i < int(rows.size()); ++i)
                next << Row{id + QLatin1Char('/') + QString::number(i), p.id, p.name, i == 0, rows[i]};
        }
    }
    const int before = count();
    // siteCount shares the countChanged signal, so it is compared on its own: one site with two
    // rows replaced by two sites with one row each keeps count at 2 but moves siteCount from 1 to
    // 2.
    const bool sitesChanged = sites != m_siteCount;
    m_siteCount = sites;
    KeyedList::apply(*this, m_rows, next, [](const auto &row) { return row.key; });
    if (count() != before || sitesChanged)
        Q_EMIT countChanged();
}

bool MonitorModel::open(int row)
{
    if (row < 0 || row >= count())
        return false;
    const QUrl url = m_rows.at(row).row.linkUrl;
    if (url.isEmpty())
        return false;
    ExternalOpener *opener = ExternalOpener::shared();
    // True needs both an existing opener and its success with the address.
    return opener && opener->open(url);
}

void MonitorModel::checkSite(const QString &siteId)
{
    const QUuid id(siteId);
    if (m_store && !id.isNull())
        m_store->refreshFleetProject(id);
}

void MonitorModel::refresh()
{
    if (m_store)
        m_store->refreshFleet();
}
