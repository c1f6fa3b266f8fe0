// Keeps the store's active flag, the connections and the launcher badge in
// step with the application's activation and the window's scene phase.
#pragma once

#include <QObject>
#include <QPointer>

class Store;
class QQuickWindow;

class AppActivation : public QObject {
    Q_OBJECT
public:
    enum class Phase { Active, Inactive, Background };

    AppActivation(Store *store, QObject *parent = nullptr);

    // Follows `window` for the scene phase.
    void setWindow(QQuickWindow *window);

    // The application became active or left that state.
    void applicationStateChanged(Qt::ApplicationState state);
    // The window's scene phase changed (called on change only).
    void scenePhaseChanged(Phase phase);

    static Phase phaseOf(const QQuickWindow *window);

private:
    void readPhase();

    QPointer<Store> m_store;
    QPointer<QQuickWindow> m_window;
    Phase m_phase = Phase::Background;
    bool m_appActive = false;
};
