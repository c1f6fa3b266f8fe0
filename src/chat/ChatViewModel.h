// One opening of one conversation: the conversation's record, the opening task,
// read marking, older pages, the scroll requests, the kept draft and the docked
// panels. What the screen's parts read sits in small objects it holds: the
// header, the agent bars, the pinned card and the compose state. The detail
// column makes a fresh one per selected id.
#pragma once

#include "chat/AgentBarsState.h"
#include "chat/ChatHeaderState.h"
#include "chat/EffortKeyFilter.h"
#include "chat/PendingAttachments.h"
#include "chat/PinnedCardState.h"
#include "chat/TimelineModel.h"
#include "chat/compose/ComposeController.h"
#include "chat/compose/ComposeState.h"
#include "models/Chats.h"
#include "models/Replies.h"
#include "store/AppTypes.h"

#include <QCoro/QCoroTask>

#include <QUrl>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QtQml/qqml.h>

class Store;

class ChatViewModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QVariant chatId READ chatIdVariant WRITE setChatIdVariant NOTIFY chatIdChanged)
    Q_PROPERTY(TimelineModel *timeline READ timeline NOTIFY chatIdChanged)
    // The parts' own values.
    Q_PROPERTY(ChatHeaderState *header READ header CONSTANT)
    Q_PROPERTY(AgentBarsState *bars READ bars CONSTANT)
    Q_PROPERTY(PinnedCardState *pinned READ pinned CONSTANT)
    Q_PROPERTY(ComposeState *composeState READ composeState CONSTANT)
    Q_PROPERTY(ComposeController *compose READ compose CONSTANT)
    // The timeline: scroll requests, its end in view, the opening's end, the
    // loading row and the typing line.
    Q_PROPERTY(QVariant scrollTarget READ scrollTarget WRITE setScrollTarget NOTIFY scrollTargetChanged)
    Q_PROPERTY(bool atBottom MEMBER m_atBottom NOTIFY atBottomChanged)
    Q_PROPERTY(bool appeared READ appeared NOTIFY appearedChanged)
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY hasMoreChanged)
    Q_PROPERTY(QString typingLine READ typingLine NOTIFY typingLineChanged)
    // The docked panels: this conversation's website preview, else its settings.
    Q_PROPERTY(bool previewShown READ previewShown NOTIFY dockChanged)
    Q_PROPERTY(QUrl previewUrl READ previewUrl NOTIFY dockChanged)
    Q_PROPERTY(QString previewName READ previewName NOTIFY dockChanged)
    Q_PROPERTY(QString previewKey READ previewKey NOTIFY dockChanged)
    Q_PROPERTY(bool settingsShown READ settingsShown NOTIFY dockChanged)
    Q_PROPERTY(bool docked READ docked NOTIFY dockChanged)
public:
    explicit ChatViewModel(QObject *parent = nullptr);
    ~ChatViewModel() override;

    // The id of the screen built ahead of the first opening (ChatWarmUp): no
    // conversation has it, and a screen over it opens nothing, marks nothing read,
    // installs no hotkeys and leaves no trace in the store when it goes.
    static constexpr qint64 standInChatId = -1;
    bool isStandIn() const { return m_chatId == standInChatId; }

    void classBegin() override {}
    void componentComplete() override;

    qint64 chatId() const { return m_chatId; }
    QVariant chatIdVariant() const { return m_chatId ? QVariant(m_chatId) : QVariant(); }
    void setChatIdVariant(const QVariant &id) { setChatId(id.toLongLong()); }
    void setChatId(qint64 id);
    TimelineModel *timeline() const { return m_timeline; }
    Store *store() const { return m_store; }
    const ChatSummary &chat() const { return m_chat; }
    bool isSession() const;

    ChatHeaderState *header() const { return m_header; }
    AgentBarsState *bars() const { return m_bars; }
    PinnedCardState *pinned() const { return m_pinned; }
    ComposeState *composeState() const { return m_composeState; }
    ComposeController *compose() const { return m_compose; }

    QVariant scrollTarget() const;
    void setScrollTarget(const QVariant &id);
    bool appeared() const { return m_appeared; }
    bool hasMore() const;
    QString typingLine() const { return m_typingLine; }

    std::optional<WebPreviewRequest> activePreview() const;
    bool previewShown() const { return activePreview().has_value(); }
    QUrl previewUrl() const;
    QString previewName() const;
    QString previewKey() const;
    bool settingsShown() const;
    bool docked() const { return previewShown() || settingsShown(); }

    // Writes the draft into the store's kept drafts under this conversation.
    void keepDraft(const QString &text);
    void stageImages(const QList<PendingImage> &images);
    void stageFiles(const QList<PendingFile> &files);

    // Runs the opening: open the history, bring the first unread message into
    // view, mark read, focus the input. Started once the timeline shows.
    Q_INVOKABLE void start();
    // Asks for the previous page when the spinner comes into view.
    Q_INVOKABLE void loadOlder();
    // Sends the draft, or edits the target (the compose bar's Return).
    Q_INVOKABLE void sendDraft();
    // A queued message's edit: it becomes the edit target and its text the draft.
    Q_INVOKABLE void editBacklog(qint64 messageId);
    Q_INVOKABLE void clearImages();
    Q_INVOKABLE void clearFiles();
    // The header's click docks the settings; a second click keeps them open.
    Q_INVOKABLE void openSettings();
    Q_INVOKABLE void closeSettings();
    // Called by the screen's own scroll once a scroll request was carried out.
    Q_INVOKABLE void clearScrollTarget() { setScrollTarget({}); }
    Q_INVOKABLE void focusInput();
    // The digest of the last `limit` shown messages.
    Q_INVOKABLE QString recentDigest(int limit = 50) const;
    // The preview's own close; the docked bar's "Retour" closes both panels.
    Q_INVOKABLE void closePreview();
    Q_INVOKABLE void closeDocked();

Q_SIGNALS:
    void chatIdChanged();
    void scrollTargetChanged();
    void atBottomChanged();
    void appearedChanged();
    void typingLineChanged();
    void hasMoreChanged();
    void dockChanged();
    // The store's record of the conversation changed (and once when it is set).
    void chatChanged();
    // The timeline puts the top edge of `row` at the top of the visible area.
    void anchorRow(int row);

private:
    QCoro::Task<> opening(qint64 chatId);
    QCoro::Task<> focusing();
    void readBars();
    void scheduleBars();
    void onNewest();
    void onDock();

    QPointer<Store> m_store;
    qint64 m_chatId = 0;
    bool m_complete = false;
    bool m_started = false;
    ChatSummary m_chat;
    TimelineModel *m_timeline = nullptr;
    EffortKeyFilter *m_keys = nullptr;
    ChatHeaderState *m_header = nullptr;
    AgentBarsState *m_bars = nullptr;
    PinnedCardState *m_pinned = nullptr;
    ComposeState *m_composeState = nullptr;
    ComposeController *m_compose = nullptr;

    std::optional<qint64> m_scrollTarget;
    bool m_atBottom = true;
    bool m_appeared = false;
    // A panel was docked at the last change: its closing gives the keyboard back.
    bool m_wasDocked = false;

    // The opening's progress: the read watch waits while openChat runs.
    bool m_openingRuns = false;
    bool m_watchArmed = false;
    qint64 m_lastNewest = 0;

    // The typing line and the parts' store values, read once per event-loop turn.
    bool m_barsQueued = false;
    QString m_typingLine;
};
