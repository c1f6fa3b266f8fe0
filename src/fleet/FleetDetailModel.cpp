/*
 * Turns one watched site's record and status into the texts, links and rows QML binds to, and the
 * store's selection into the pane's mode. In the detail model, setStore() and setSiteId() end in
 * reload(), which copies the matching project; the getters compute from that copy and the store's
 * live status whenever changed() makes bindings read again. The pane model likewise reloads on
 * store signals, but signals only when its mode or site id differs.
 */
#include "FleetDetailModel.h"

#include "FleetLogic.h"

#include "models/BuildConfig.h"
#include "platform/ExternalOpener.h"
#include "platform/ServiceAddresses.h"
#include "platform/SiteThumbnails.h"
#include "util/ImageShared.h"
#include "util/Timing.h"

using namespace std::chrono_literals;

FleetDetailModel::FleetDetailModel(QObject *parent)
    : QObject(parent)
{
}

void FleetDetailModel::setStore(Store *store)
{
    if (m_store == store)
        return;
    // Without this a former store would go on driving the model. A null store leaves no
    // connections, and reload() then clears the project.
    for (const auto &c : m_storeConnections)
        disconnect(c);
    m_storeConnections.clear();
    m_store = store;
    if (store) {
        m_storeConnections << connect(store, &Store::fleetProjectsChanged, this, &FleetDetailModel::reload);
        m_storeConnections << connect(store, &Store::fleetStatusChanged, this, &FleetDetailModel::changed);
        m_storeConnections << connect(store, &Store::fleetLastCheckedChanged, this, &FleetDetailModel::changed);
    }
    Q_EMIT storeChanged();
    reload();
}

void FleetDetailModel::setSiteId(const QString &id)
{
    // Text that is no UUID parses to the null id, which reload() matches to no site. Comparing
    // parsed ids also makes the forms with and without braces equal.
    const QUuid next(id);
    if (next == m_siteId)
        return;
    m_siteId = next;
    // Otherwise the button would show "Copied" for a site whose server was not copied; reload()
    // below emits the change.
    m_copied = false;
    Q_EMIT siteIdChanged();
    reload();
}

void FleetDetailModel::reload()
{
    // Cleared before the search, so a site removed from the store leaves no project and exists()
    // turns false. The match is held as a copy and does not depend on the store's list staying
    // unchanged.
    m_project.reset();
    if (m_store && !m_siteId.isNull())
        for (const FleetProject &p : m_store->fleetProjects())
            if (p.id == m_siteId) {
                m_project = p;
                break;
            }
    Q_EMIT changed();
}

FleetStatus FleetDetailModel::currentStatus() const
{
    if (!m_store || !m_project)
        return FleetStatus::loading();
    // An id the store holds no status for yields a default-constructed FleetStatus.
    return m_store->fleetStatus().value(m_project->id);
}

QString FleetDetailModel::websiteUrl() const
{
    if (!m_project)
        return {};
    // An address that is not http or https with a host gives no link at all. The fully encoded
    // form is what openLink() can parse again in strict mode.
    const auto site = m_project->websiteURL();
    return site && FleetLogic::isWebLink(*site) ? site->toString(QUrl::FullyEncoded) : QString();
}

QString FleetDetailModel::thumbnailUrl() const
{
    if (!m_project || websiteUrl().isEmpty())
        return {};
    // Without a screenshot service the app renders the thumbnail itself ("sitethumb:" addresses).
    QString base = ServiceAddresses::captureBase();
    if (base.isEmpty())
        base = QString::fromLatin1(SiteThumbnailRenderer::kScheme) + QLatin1Char(':');
    // The clock is read at each evaluation, so a new six-hour window reaches the view only once
    // changed() makes the binding read again.
    const auto url = FleetLogic::previewURL(*m_project, currentStatus(), Timing::instance().now(), base);
    return url ? url->toString(QUrl::FullyEncoded) : QString();
}

QString FleetDetailModel::status() const
{
    // With no default label, a compiler that warns about unhandled enum values can point here when
    // a kind is added.
    switch (currentStatus().kind()) {
    case FleetStatus::Case::online: return QStringLiteral("online");
    case FleetStatus::Case::offline: return QStringLiteral("offline");
    case FleetStatus::Case::loading: break;
    }
    return QStringLiteral("loading");
}

QString FleetDetailModel::headerWord() const
{
    switch (currentStatus().kind()) {
    case FleetStatus::Case::online: return QStringLiteral("Online");
    case FleetStatus::Case::offline: return QStringLiteral("Offline");
    case FleetStatus::Case::loading: break;
    }
    return QStringLiteral("Checking\u2026");
}

bool FleetDetailModel::detailed() const
{
    const FleetStatus s = currentStatus();
    // isOnline() has to come first: health() is dereferenced only when it holds.
    return s.isOnline() && s.health()->isDetailed();
}

QString FleetDetailModel::serverButtonText() const
{
    if (!m_project)
        return {};
    if (m_copied)
        return QStringLiteral("Copied ") + m_project->serverIP().value_or(QString());
    return m_project->server.value_or(QString());
}

QString FleetDetailModel::verifiedText() const
{
    if (!m_store || !m_project)
        return {};
    // A site with no recorded check gives an empty line, not "Verified" with nothing behind it.
    const auto it = m_store->fleetLastChecked().constFind(m_project->id);
    if (it == m_store->fleetLastChecked().constEnd())
        return {};
    return QStringLiteral("Verified ") + fleetRelative(*it);
}

QVariantList FleetDetailModel::rows() const
{
    QVariantList out;
    // Taken once, so the test and all the rows rest on the same status.
    const FleetStatus s = currentStatus();
    if (!s.isOnline() || !s.health()->isDetailed())
        return out;
    const FleetHealth &h = *s.health();
    const auto row = [&](const QString &icon, const QString &label, const QString &value, const QString &link = {}) {
        out << QVariantMap{{QStringLiteral("icon"), icon},
                           {QStringLiteral("label"), label},
                           {QStringLiteral("value"), value},
                           {QStringLiteral("link"), link}};
    };
    // Tests whether a count is present, not its value, so 0 visitors still makes a row.
    if (h.visitors && h.visitors->today)
        row(QStringLiteral("eye.fill"), QStringLiteral("Visitors today"), QString::number(*h.visitors->today));
    row(QStringLiteral("clock.arrow.circlepath"), QStringLiteral("Last deploy"), fleetRelative(fleetParseDate(h.startedAt)));
    if (h.version && h.version->commit)
        row(QStringLiteral("number"), QStringLiteral("Version"), *h.version->commit);
    {
        // This row is made even without backup data. A readable date wins and shows its age;
        // without one, kind "s3" gets its own text and anything else a dash. The icon and label
        // follow the date alone, so "s3" with a date still reads "Last backup".
        const auto at = h.backup ? fleetParseDate(h.backup->lastAt) : std::nullopt;
        QString value;
        if (at)
            value = fleetRelative(at);
        else if (h.backup && h.backup->kind == QStringLiteral("s3"))
            value = QStringLiteral("S3 (no SQL DB)");
        else
            value = QStringLiteral("\u2014");
        // webLink() returns an empty QUrl for anything but a web address, which becomes an empty
        // link string.
        const QUrl link = h.backup ? FleetLogic::webLink(h.backup->url) : QUrl();
        row(at ? QStringLiteral("externaldrive.badge.checkmark") : QStringLiteral("externaldrive"),
            at ? QStringLiteral("Last backup") : QStringLiteral("Backup"), value, link.toString(QUrl::FullyEncoded));
    }
    if (h.env)
        row(QStringLiteral("gearshape.fill"), QStringLiteral("Environment"), *h.env);
    return out;
}

QString FleetDetailModel::gitName() const
{
    return m_project ? m_project->repoName().value_or(QString()) : QString();
}

QString FleetDetailModel::gitLink() const
{
    if (!m_project)
        return {};
    const auto url = m_project->repoURL();
    return url && FleetLogic::isWebLink(*url) ? url->toString(QUrl::FullyEncoded) : QString();
}

void FleetDetailModel::copyServer()
{
    if (!m_project)
        return;
    const auto ip = m_project->serverIP();
    if (!ip)
        return;
    // Comes before the m_copied test, so a second click during the confirmation still copies.
    copyToPasteboard(*ip);
    if (m_copied)
        return;  // the confirmation already shown ends 1.6 s after the first click
    m_copied = true;
    Q_EMIT changed();
    Timing::instance().singleShot(1600ms, this, [this] {
        m_copied = false;
        Q_EMIT changed();
    });
}

void FleetDetailModel::check()
{
    // Nothing is returned here: the getters see a result once the store's status signal, connected
    // in setStore(), emits changed().
    if (m_store && m_project)
        m_store->refreshFleetProject(m_project->id);
}

bool FleetDetailModel::openLink(const QString &url)
{
    // The string comes from QML, so it is parsed strictly and checked again; other schemes never
    // reach the opener. False also means that no opener is set.
    const QUrl u(url, QUrl::StrictMode);
    if (!FleetLogic::isWebLink(u))
        return false;
    ExternalOpener *opener = ExternalOpener::shared();
    return opener && opener->open(u);
}

// --- the pane's choice -----------------------------------------------------------------------

void FleetPaneModel::setStore(Store *store)
{
    if (m_store == store)
        return;
    for (const auto &c : m_storeConnections)
        disconnect(c);
    m_storeConnections.clear();
    m_store = store;
    if (store) {
        m_storeConnections << connect(store, &Store::selectedMachineChanged, this, &FleetPaneModel::reload);
        // The project list matters too: removing the selected site must bring the pane back to
        // "none" though the selection itself did not change.
        m_storeConnections << connect(store, &Store::fleetProjectsChanged, this, &FleetPaneModel::reload);
    }
    Q_EMIT storeChanged();
    reload();
}

void FleetPaneModel::reload()
{
    // Stays "none" unless a branch below finds something, which covers a selected site that is no
    // longer in the list.
    QString mode = QStringLiteral("none");
    QString site;
    if (m_store && m_store->selectedMachine()) {
        const MachineSelection &sel = *m_store->selectedMachine();
        if (sel.isMac()) {
            mode = QStringLiteral("mac");
        } else {
            for (const FleetProject &p : m_store->fleetProjects())
                if (p.id == *sel.siteId()) {
                    mode = QStringLiteral("site");
                    site = p.id.toString(QUuid::WithoutBraces);
                    break;
                }
        }
    }
    // Edits to the project list often leave both values as they were, and then the pane is not
    // disturbed. Both are compared because moving from one site to another keeps the mode "site".
    if (mode == m_mode && site == m_siteId)
        return;
    m_mode = mode;
    m_siteId = site;
    Q_EMIT changed();
}
