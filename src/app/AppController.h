// The application: owns nothing but drives the window's start-up tasks, the
// crash-report alert, the keyring notice, the update command and the URLs that
// reach the app from outside. One instance, made by main() after the store.
#pragma once

#include <memory>

#include "store/Store.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;
class QQuickWindow;
class VoiceRecording;

class DesktopWebAuthSession;

class AppController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // The one alert open now, in order of precedence: "crash", "keyring", "join" or "".
    Q_PROPERTY(QString currentAlert READ currentAlert NOTIFY currentAlertChanged)
    // The crash alert's message: the first 600 user-perceived characters of the report.
    Q_PROPERTY(QString crashMessage READ crashMessage NOTIFY currentAlertChanged)
    // The join link waiting for confirmation: its address and "addServer",
    // "signOutAndJoin", "join" or "" (none).
    Q_PROPERTY(QString pendingJoinAddress READ pendingJoinAddress NOTIFY currentAlertChanged)
    Q_PROPERTY(QString pendingJoinKind READ pendingJoinKind NOTIFY currentAlertChanged)

public:
    AppController(Store *store, VoiceRecording *voice, QObject *parent = nullptr);
    ~AppController() override;

    static void setInstance(AppController *app);
    // The browser sign-in that outside "velloran:" URLs (other than join links) complete.
    void setWebAuth(std::shared_ptr<DesktopWebAuthSession> session) { m_webAuth = std::move(session); }
    static AppController *instance();
    static AppController *create(QQmlEngine *, QJSEngine *);

    QString currentAlert() const;
    QString crashMessage() const;
    QString pendingJoinAddress() const;
    QString pendingJoinKind() const;

    // Start-up tasks 2–4, once per run: the first time the window is exposed.
    void runStartupTasks();
    // Start-up task 1; it runs again after each rebuild of the window content.
    Q_INVOKABLE void contentBuilt();

    Q_INVOKABLE void copyCrashReport();
    Q_INVOKABLE void dismissCrashReport();
    Q_INVOKABLE void dismissKeyringNotice();
    Q_INVOKABLE void confirmJoin();
    Q_INVOKABLE void declineJoin();
    Q_INVOKABLE void checkForUpdates();
    // A URL from the command line or a second instance; only "velloran:" URLs
    // of at most 8 KiB reach the join-link handling.
    Q_INVOKABLE void openUrlFromOutside(const QString &text);

    // The window the app raises for a second instance or a notification click.
    void setWindow(QQuickWindow *window);
    void raiseWindow();

signals:
    void currentAlertChanged();

private:
    std::shared_ptr<DesktopWebAuthSession> m_webAuth;
    void updateKeyringNotice();

    QPointer<Store> m_store;
    QPointer<VoiceRecording> m_voice;
    QPointer<QQuickWindow> m_window;
    bool m_startupDone = false;
    bool m_keyringNoticeDue = false;
    bool m_keyringNoticeGiven = false;
};
