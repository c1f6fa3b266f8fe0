#include "AppController.h"

#include "platform/DesktopWebAuthSession.h"

#include "ShellText.h"
#include "VoiceRecording.h"
#include "MacUpdater.h"

#include "util/CrashReporter.h"

#include <QDebug>
#include <QGuiApplication>
#include <QJSEngine>
#include <QLoggingCategory>
#include <QQuickWindow>
#include <QUrl>

#if VELLORAN_HAVE_XCB
#include <xcb/xcb.h>

#include <cstdlib>
#endif

Q_LOGGING_CATEGORY(lcApp, "velloran.app")

namespace {
QPointer<AppController> &current()
{
    static QPointer<AppController> app;
    return app;
}
constexpr int maxOutsideUrlBytes = 8 * 1024;
constexpr int crashMessageLength = 600;

#if VELLORAN_HAVE_XCB
// Asks the X window manager to activate `window` the way a pager or task bar does.
// A window manager refuses (or turns into a blinking task-bar entry) an
// application's own request stamped with a time older than the user's last action
// in another window: the browser that has just handed a link back, say. A pager's
// request stands for the user's own choice and is honoured.
void activateLikePager(QWindow *window)
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *c = x11 ? x11->connection() : nullptr;
    if (!c)
        return;
    static const char name[] = "_NET_ACTIVE_WINDOW";
    xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr);
    if (!atom)
        return;
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (screen) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = xcb_window_t(window->winId());
        event.type = atom->atom;
        event.data.data32[0] = 2;  // the request's source: a pager
        event.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(c, 0, screen->root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char *>(&event));
        xcb_flush(c);
    }
    std::free(atom);
}
#endif
} // namespace

AppController::AppController(Store *store, VoiceRecording *voice, QObject *parent)
    : QObject(parent), m_store(store), m_voice(voice)
{
    if (store) {
        connect(store, &StoreState::lastCrashReportChanged, this, &AppController::currentAlertChanged);
        connect(store, &Store::pendingJoinChanged, this, &AppController::currentAlertChanged);
        connect(store, &StoreState::tokenChanged, this, &AppController::updateKeyringNotice);
    }
    updateKeyringNotice();
}

AppController::~AppController() = default;

void AppController::setInstance(AppController *app)
{
    current() = app;
    if (app)
        QJSEngine::setObjectOwnership(app, QJSEngine::CppOwnership);
}

AppController *AppController::instance()
{
    return current();
}

AppController *AppController::create(QQmlEngine *, QJSEngine *)
{
    AppController *app = current();
    if (app)
        QJSEngine::setObjectOwnership(app, QJSEngine::CppOwnership);
    return app;
}

QString AppController::currentAlert() const
{
    if (!m_store)
        return {};
    if (m_store->lastCrashReport())
        return QStringLiteral("crash");
    if (m_keyringNoticeDue)
        return QStringLiteral("keyring");
    if (m_store->pendingJoin())
        return QStringLiteral("join");
    return {};
}

QString AppController::crashMessage() const
{
    if (!m_store || !m_store->lastCrashReport())
        return {};
    return ShellText::firstGraphemes(*m_store->lastCrashReport(), crashMessageLength);
}

QString AppController::pendingJoinAddress() const
{
    return m_store && m_store->pendingJoin() ? m_store->pendingJoin()->address : QString();
}

QString AppController::pendingJoinKind() const
{
    if (!m_store || !m_store->pendingJoin())
        return {};
    switch (m_store->pendingJoin()->kind) {
    case Store::PendingJoin::AddServer:
        return QStringLiteral("addServer");
    case Store::PendingJoin::SignOutAndJoin:
        return QStringLiteral("signOutAndJoin");
    case Store::PendingJoin::Join:
        return QStringLiteral("join");
    }
    return {};
}

void AppController::confirmJoin()
{
    if (m_store)
        m_store->confirmPendingJoin();
}

void AppController::declineJoin()
{
    if (m_store)
        m_store->declinePendingJoin();
}

void AppController::contentBuilt()
{
    if (m_voice && m_store)
        m_voice->setStore(m_store);
}

void AppController::runStartupTasks()
{
    if (m_startupDone || !m_store)
        return;
    m_startupDone = true;
    // The game-controller keyboard the original touches at start has no
    // counterpart here: nothing to do for that step.
    m_store->ensureConnected();
    CrashLog::install();
    if (const auto report = CrashLog::pendingReport())
        m_store->setLastCrashReport(report);
}

void AppController::copyCrashReport()
{
    if (!m_store)
        return;
    Clipboard::copy(m_store->lastCrashReport().value_or(QString()));
    m_store->setLastCrashReport(std::nullopt);
}

void AppController::dismissCrashReport()
{
    if (m_store)
        m_store->setLastCrashReport(std::nullopt);
}

void AppController::updateKeyringNotice()
{
    // Once per run: the first time a token is held while no keyring keeps it.
    if (m_keyringNoticeGiven || !m_store || !m_store->token() || !m_store->signInNotRemembered())
        return;
    m_keyringNoticeGiven = true;
    m_keyringNoticeDue = true;
    emit currentAlertChanged();
}

void AppController::dismissKeyringNotice()
{
    if (!m_keyringNoticeDue)
        return;
    m_keyringNoticeDue = false;
    emit currentAlertChanged();
}

void AppController::checkForUpdates()
{
    MacUpdater::checkFromMenu();
}

void AppController::openUrlFromOutside(const QString &text)
{
    if (!m_store || !text.startsWith(QLatin1String("velloran:")) || text.toUtf8().size() > maxOutsideUrlBytes) {
        qCDebug(lcApp) << "outside URL ignored";
        return;
    }
    const QUrl url(text);
    // A pending browser sign-in takes its callback first; join links always go on.
    if (m_webAuth && url.host() != QLatin1String("join") && m_webAuth->offerCallback(url))
        return;
    m_store->openInviteLink(url);
}

void AppController::setWindow(QQuickWindow *window)
{
    m_window = window;
}

void AppController::raiseWindow()
{
    if (!m_window)
        return;
    if (m_window->visibility() == QWindow::Minimized || !m_window->isVisible())
        m_window->showNormal();
    m_window->raise();
    m_window->requestActivate();
#if VELLORAN_HAVE_XCB
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        activateLikePager(m_window);
#endif
}
