#include "AppActivation.h"

#include "platform/MacPermissions.h"
#include "store/Store.h"

#include <QGuiApplication>
#include <QQuickWindow>

AppActivation::AppActivation(Store *store, QObject *parent) : QObject(parent), m_store(store)
{
    m_appActive = QGuiApplication::applicationState() == Qt::ApplicationActive;
    connect(qApp, &QGuiApplication::applicationStateChanged, this, &AppActivation::applicationStateChanged);
}

void AppActivation::setWindow(QQuickWindow *window)
{
    if (m_window)
        disconnect(m_window, nullptr, this, nullptr);
    m_window = window;
    if (!window)
        return;
    m_phase = phaseOf(window);
    connect(window, &QWindow::activeChanged, this, &AppActivation::readPhase);
    connect(window, &QWindow::visibilityChanged, this, &AppActivation::readPhase);
}

AppActivation::Phase AppActivation::phaseOf(const QQuickWindow *window)
{
    if (!window || !window->isVisible() || window->visibility() == QWindow::Minimized
        || window->visibility() == QWindow::Hidden)
        return Phase::Background;
    return window->isActive() && window->isExposed() ? Phase::Active : Phase::Inactive;
}

void AppActivation::readPhase()
{
    const Phase phase = phaseOf(m_window);
    if (phase == m_phase)
        return;
    m_phase = phase;
    scenePhaseChanged(phase);
}

void AppActivation::applicationStateChanged(Qt::ApplicationState state)
{
    const bool active = state == Qt::ApplicationActive;
    if (!m_store)
        return;
    if (active) {
        m_store->setAppActive(true);
        m_store->ensureConnected();
        m_store->refreshBadge();
        // The first activation after installation asks once for the permissions.
        MacPermissions::shared().requestInitialIfNeeded();
    } else if (m_appActive) {
        m_store->setAppActive(false);
    }
    m_appActive = active;
}

void AppActivation::scenePhaseChanged(Phase phase)
{
    if (!m_store)
        return;
    m_store->setAppActive(phase == Phase::Active
                          && QGuiApplication::applicationState() == Qt::ApplicationActive);
    if (phase == Phase::Active) {
        m_store->ensureConnected();
        m_store->refreshBadge();
    }
}
