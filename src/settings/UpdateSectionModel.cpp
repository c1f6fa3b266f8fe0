/*
 * Runs the update check and the install as a small state machine whose phase decides what the
 * getters return. check() leads through checking to up to date, available or failed; install() is
 * accepted only from available and leads to working, then to failed if the task throws. After
 * construction the phase changes only in setPhase(), whose one signal makes bindings read phase,
 * version, build and text again.
 */
#include "UpdateSectionModel.h"

#include "models/BuildConfig.h"
#include "util/Localization.h"

#include <QPointer>

// The caption is put together once, so it keeps the host and language in force when the section is
// made.
UpdateSectionModel::UpdateSectionModel(QObject *parent)
    : QObject(parent),
      m_caption(L(QStringLiteral("Looks for a newer build on ")) + Config::updateHost()
                + L(QStringLiteral(" — the same place iPhone and iPad updates come from.")))
{
}

QString UpdateSectionModel::phase() const
{
    switch (m_phase) {
    case Phase::Idle: return QStringLiteral("idle");
    case Phase::Checking: return QStringLiteral("checking");
    case Phase::UpToDate: return QStringLiteral("upToDate");
    case Phase::Available: return QStringLiteral("available");
    case Phase::Working: return QStringLiteral("working");
    case Phase::Failed: return QStringLiteral("failed");
    }
    return {};
}

QString UpdateSectionModel::version() const { return m_phase == Phase::Available ? m_offer.version : QString(); }

QString UpdateSectionModel::build() const
{
    return m_phase == Phase::Available ? QString::number(m_offer.build) : QString();
}

QString UpdateSectionModel::text() const
{
    switch (m_phase) {
    case Phase::UpToDate:
        // Looked up with its placeholder still in it, so one translation serves every build
        // number.
        return fillPlaceholders(L(QStringLiteral("You're up to date (build %@).")),
                                {QString::number(MacUpdater::currentBuild())});
    case Phase::Available:
        return fillPlaceholders(L(QStringLiteral("Version %@ (build %@) is available.")),
                                {m_offer.version, QString::number(m_offer.build)});
    case Phase::Working:
    case Phase::Failed:
        return m_text;
    case Phase::Idle:
    case Phase::Checking:
        break;
    }
    return {};
}

void UpdateSectionModel::setPhase(Phase phase, QString text)
{
    // Phase and text are both set before the signal, as bindings read them while it is sent. A
    // call without a text empties the old one, so a failure line does not outlast its phase.
    m_phase = phase;
    m_text = std::move(text);
    emit changed();
}

void UpdateSectionModel::check()
{
    // runCheck() sets Checking before it first waits, so a second click ends here. A finished or
    // failed check may be repeated.
    if (m_phase == Phase::Checking || m_phase == Phase::Working)
        return;
    runCheck();
}

void UpdateSectionModel::install()
{
    if (m_phase != Phase::Available)
        return;
    // The task gets its own copy of the offer, which lasts through the wait.
    runInstall(m_offer);
}

QCoro::Task<> UpdateSectionModel::runCheck()
{
    QPointer<UpdateSectionModel> self = this;
    setPhase(Phase::Checking);
    MacUpdater::Manifest manifest;
    std::exception_ptr failure;
    try {
        manifest = co_await MacUpdater::fetchManifest();
    } catch (...) {
        // Kept for later rather than handled here, so that the test of self comes before any
        // member is touched.
        failure = std::current_exception();  // only its reason is shown
    }
    if (!self)
        co_return;
    if (failure) {
        // A record whose signature fails came from a reachable feed.
        setPhase(Phase::Failed, MacUpdater::failureText(failure, false));
        co_return;
    }
    if (MacUpdater::detail::isUpToDate(MacUpdater::currentBuild(), manifest.build)) {
        setPhase(Phase::UpToDate);
        co_return;
    }
    // Stored before the phase changes, because setPhase() emits at once and the getters then read
    // the offer.
    m_offer = manifest;
    setPhase(Phase::Available);
}

QCoro::Task<> UpdateSectionModel::runInstall(MacUpdater::Manifest manifest)
{
    QPointer<UpdateSectionModel> self = this;
    setPhase(Phase::Working, L(QStringLiteral("Downloading…")));
    std::exception_ptr failure;
    try {
        co_await MacUpdater::downloadAndInstall(std::move(manifest));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // On success the app is ending: the section keeps "Downloading…".
    if (failure)
        setPhase(Phase::Failed, MacUpdater::failureText(failure, true));
}
