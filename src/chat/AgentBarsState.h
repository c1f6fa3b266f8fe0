// The values of the bars under an agent conversation's timeline for one
// opening: the idle context-reset bar, the context gauge with the model and
// effort badge and its menu, the build bar, the agent status bar with its stop
// button and the queued-messages bar. Held by the screen's ChatViewModel, which
// has them re-read once per event-loop turn after a change in the store.
#pragma once

#include "models/Message.h"
#include "models/Replies.h"

#include <QColor>
#include <QObject>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqml.h>

#include <optional>

class ChatViewModel;

class AgentBarsState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Held by the conversation screen's model")
    Q_PROPERTY(bool isSession READ isSession NOTIFY sessionChanged)
    Q_PROPERTY(bool working READ working NOTIFY changed)
    Q_PROPERTY(QString statusLine READ statusLine NOTIFY changed)
    Q_PROPERTY(bool stopRequested READ stopRequested NOTIFY stopRequestedChanged)
    Q_PROPERTY(bool contextShown READ contextShown NOTIFY changed)
    Q_PROPERTY(QString contextText READ contextText NOTIFY changed)
    Q_PROPERTY(int contextPercent READ contextPercent NOTIFY changed)
    Q_PROPERTY(double contextFraction READ contextFraction NOTIFY changed)
    Q_PROPERTY(QColor contextColor READ contextColor NOTIFY changed)
    Q_PROPERTY(bool buildVisible READ buildVisible NOTIFY changed)
    Q_PROPERTY(QString buildLine READ buildLine NOTIFY changed)
    Q_PROPERTY(QString buildSymbol READ buildSymbol NOTIFY changed)
    Q_PROPERTY(int buildPercent READ buildPercent NOTIFY changed)
    Q_PROPERTY(bool buildWaiting READ buildWaiting NOTIFY changed)
    Q_PROPERTY(bool buildActive READ buildActive NOTIFY changed)
    Q_PROPERTY(int backlogCount READ backlogCount NOTIFY changed)
    Q_PROPERTY(QVariant firstBacklogId READ firstBacklogId NOTIFY changed)
    Q_PROPERTY(bool showIdleReset READ showIdleReset NOTIFY changed)
    Q_PROPERTY(bool idleResetDismissed READ idleResetDismissed WRITE setIdleResetDismissed NOTIFY changed)
    // The model and effort menu: the badge, the two submenus' titles and items
    // (items are maps {value, text, selected}).
    Q_PROPERTY(QString badgeModel READ badgeModel NOTIFY prefsChanged)
    Q_PROPERTY(QString badgeEffort READ badgeEffort NOTIFY prefsChanged)
    Q_PROPERTY(QString modelMenuTitle READ modelMenuTitle NOTIFY prefsChanged)
    Q_PROPERTY(QString effortMenuTitle READ effortMenuTitle NOTIFY prefsChanged)
    Q_PROPERTY(QString effortIcon READ effortIcon NOTIFY prefsChanged)
    Q_PROPERTY(QVariantList modelItems READ modelItems NOTIFY prefsChanged)
    Q_PROPERTY(QVariantList effortItems READ effortItems NOTIFY prefsChanged)
public:
    explicit AgentBarsState(ChatViewModel *vm);

    // Follows the language and the agent preferences (the rest is read by read()).
    void attach();
    // Re-reads the bars' values from the store, whether the conversation is an
    // agent session included; notifies only on a change.
    void read();

    bool isSession() const { return m_session; }
    bool working() const { return m_working; }
    QString statusLine() const { return m_statusLine; }
    bool stopRequested() const { return m_stopRequested; }
    bool contextShown() const { return m_hasContext || isSession(); }
    QString contextText() const;
    int contextPercent() const;
    double contextFraction() const;
    QColor contextColor() const;
    bool buildVisible() const { return m_build.has_value(); }
    QString buildLine() const;
    QString buildSymbol() const;
    int buildPercent() const;
    bool buildWaiting() const { return m_build && m_build->isWaiting(); }
    bool buildActive() const { return m_build && m_build->isActive(); }
    int backlogCount() const { return int(m_backlog.size()); }
    QVariant firstBacklogId() const;
    bool showIdleReset() const;
    bool idleResetDismissed() const { return m_idleResetDismissed; }
    void setIdleResetDismissed(bool on);

    QString badgeModel() const;
    QString badgeEffort() const;
    QString selectedModelName() const;
    QString modelMenuTitle() const;
    QString effortMenuTitle() const;
    QString effortIcon() const;
    QVariantList modelItems() const;
    QVariantList effortItems() const;

    // The agent status bar's stop button; the request shows until the agent stops.
    Q_INVOKABLE void stop();
    // The idle bar's buttons: clear the agent's context, with the digest of the
    // newest messages as its seed when `keepDigest`.
    Q_INVOKABLE void resetContext(bool keepDigest);
    // The model and effort menu's choices.
    Q_INVOKABLE void chooseModel(const QString &modelId);
    Q_INVOKABLE void chooseEffort(const QString &effort);

Q_SIGNALS:
    void changed();
    void sessionChanged();
    void stopRequestedChanged();
    void prefsChanged();

private:
    void armIdleTimer();

    ChatViewModel *m_vm;
    bool m_session = false;
    bool m_working = false;
    QString m_statusLine;
    std::optional<BuildStatus> m_build;
    qint64 m_ctx = 0;
    bool m_hasContext = false;
    QList<Message> m_backlog;
    bool m_stopRequested = false;
    bool m_idleResetDismissed = false;
    qint64 m_activity = 0;
    QObject *m_idleTimer = nullptr;
};
