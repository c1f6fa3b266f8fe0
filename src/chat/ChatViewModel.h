// The state of one opening of one conversation: the screen's fields, the
// opening task, the kept draft, read marking, older pages and the values of the
// header and the bars. The detail column makes a fresh one per selected id.
#pragma once

#include "chat/EffortKeyFilter.h"
#include "chat/PendingAttachments.h"
#include "chat/TimelineModel.h"
#include "chat/compose/ComposeController.h"
#include "models/Chats.h"
#include "models/Replies.h"
#include "store/AppTypes.h"

#include <QCoro/QCoroTask>

#include <QColor>
#include <QUrl>
#include <QVariantList>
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
    // The screen's state fields.
    Q_PROPERTY(QString draft READ draft WRITE setDraft NOTIFY draftChanged)
    Q_PROPERTY(QVariant editTargetId READ editTargetId NOTIFY editTargetChanged)
    Q_PROPERTY(QVariant scrollTarget READ scrollTarget WRITE setScrollTarget NOTIFY scrollTargetChanged)
    Q_PROPERTY(bool atBottom MEMBER m_atBottom NOTIFY atBottomChanged)
    Q_PROPERTY(bool appeared READ appeared NOTIFY appearedChanged)
    Q_PROPERTY(bool inputFocused READ inputFocused WRITE setInputFocused NOTIFY inputFocusedChanged)
    Q_PROPERTY(bool canPasteImage READ canPasteImage WRITE setCanPasteImage NOTIFY canPasteImageChanged)
    Q_PROPERTY(int pendingImageCount READ pendingImageCount NOTIFY pendingImagesChanged)
    Q_PROPERTY(QString imageCaption READ imageCaption WRITE setImageCaption NOTIFY imageCaptionChanged)
    Q_PROPERTY(int pendingFileCount READ pendingFileCount NOTIFY pendingFilesChanged)
    Q_PROPERTY(QString fileCaption READ fileCaption WRITE setFileCaption NOTIFY fileCaptionChanged)
    Q_PROPERTY(bool uploadingMedia READ uploadingMedia NOTIFY uploadingMediaChanged)
    Q_PROPERTY(bool readingFiles READ readingFiles NOTIFY readingFilesChanged)
    Q_PROPERTY(bool showClearConfirm READ showClearConfirm WRITE setShowClearConfirm NOTIFY showClearConfirmChanged)
    Q_PROPERTY(ComposeController *compose READ compose CONSTANT)
    Q_PROPERTY(bool stopRequested READ stopRequested NOTIFY stopRequestedChanged)
    Q_PROPERTY(bool idleResetDismissed READ idleResetDismissed WRITE setIdleResetDismissed NOTIFY barsChanged)
    // Header and bars.
    Q_PROPERTY(QString title READ title NOTIFY headerChanged)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY headerChanged)
    Q_PROPERTY(bool isSession READ isSession NOTIFY headerChanged)
    Q_PROPERTY(bool isGroup READ isGroup NOTIFY headerChanged)
    Q_PROPERTY(QUrl avatarUrl READ avatarUrl NOTIFY headerChanged)
    Q_PROPERTY(bool working READ working NOTIFY barsChanged)
    Q_PROPERTY(QString typingLine READ typingLine NOTIFY typingLineChanged)
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY hasMoreChanged)
    Q_PROPERTY(QString contextText READ contextText NOTIFY barsChanged)
    Q_PROPERTY(int contextPercent READ contextPercent NOTIFY barsChanged)
    Q_PROPERTY(double contextFraction READ contextFraction NOTIFY barsChanged)
    Q_PROPERTY(QColor contextColor READ contextColor NOTIFY barsChanged)
    Q_PROPERTY(bool buildVisible READ buildVisible NOTIFY barsChanged)
    Q_PROPERTY(QString buildLine READ buildLine NOTIFY barsChanged)
    Q_PROPERTY(QString buildSymbol READ buildSymbol NOTIFY barsChanged)
    Q_PROPERTY(int buildPercent READ buildPercent NOTIFY barsChanged)
    Q_PROPERTY(bool buildWaiting READ buildWaiting NOTIFY barsChanged)
    Q_PROPERTY(bool buildActive READ buildActive NOTIFY barsChanged)
    Q_PROPERTY(QString statusLine READ statusLine NOTIFY barsChanged)
    Q_PROPERTY(int backlogCount READ backlogCount NOTIFY barsChanged)
    Q_PROPERTY(QVariant firstBacklogId READ firstBacklogId NOTIFY barsChanged)
    Q_PROPERTY(bool showIdleReset READ showIdleReset NOTIFY barsChanged)
    Q_PROPERTY(bool deployShown READ deployShown NOTIFY barsChanged)
    Q_PROPERTY(bool deployUnseen READ deployUnseen NOTIFY barsChanged)
    Q_PROPERTY(bool deployIsApp READ deployIsApp NOTIFY barsChanged)
    Q_PROPERTY(bool contextShown READ contextShown NOTIFY barsChanged)
    // The pinned card.
    Q_PROPERTY(bool pinnedShown READ pinnedShown NOTIFY pinnedChanged)
    Q_PROPERTY(QString pinnedSender READ pinnedSender NOTIFY pinnedChanged)
    Q_PROPERTY(QString pinnedText READ pinnedText NOTIFY pinnedChanged)
    // The model and effort menu: the badge, the two submenus' titles and items
    // (items are maps {value, text, selected}).
    Q_PROPERTY(QString badgeModel READ badgeModel NOTIFY prefsChanged)
    Q_PROPERTY(QString badgeEffort READ badgeEffort NOTIFY prefsChanged)
    Q_PROPERTY(QString modelMenuTitle READ modelMenuTitle NOTIFY prefsChanged)
    Q_PROPERTY(QString effortMenuTitle READ effortMenuTitle NOTIFY prefsChanged)
    Q_PROPERTY(QString effortIcon READ effortIcon NOTIFY prefsChanged)
    Q_PROPERTY(QVariantList modelItems READ modelItems NOTIFY prefsChanged)
    Q_PROPERTY(QVariantList effortItems READ effortItems NOTIFY prefsChanged)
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

    QString draft() const { return m_draft; }
    void setDraft(const QString &text);
    QVariant editTargetId() const;
    QVariant scrollTarget() const;
    void setScrollTarget(const QVariant &id);
    bool appeared() const { return m_appeared; }
    int pendingImageCount() const;
    int pendingFileCount() const;
    bool inputFocused() const { return m_inputFocused; }
    void setInputFocused(bool on);
    // Sets the focus flag and asks the field to take the keyboard focus.
    void requestInputFocus();
    bool canPasteImage() const { return m_canPasteImage; }
    void setCanPasteImage(bool on);
    QString imageCaption() const { return m_imageCaption; }
    void setImageCaption(const QString &text);
    QString fileCaption() const { return m_fileCaption; }
    void setFileCaption(const QString &text);
    bool uploadingMedia() const { return m_uploadingMedia; }
    void setUploadingMedia(bool on);
    bool readingFiles() const { return m_readingFiles; }
    void setReadingFiles(bool on);
    bool showClearConfirm() const { return m_showClearConfirm; }
    void setShowClearConfirm(bool on);
    const std::optional<Message> &editTarget() const { return m_editTarget; }
    void setEditTarget(const std::optional<Message> &message);
    ComposeController *compose() const { return m_compose; }
    Store *storeForCompose() const { return m_store; }
    bool stopRequested() const { return m_stopRequested; }
    bool idleResetDismissed() const { return m_idleResetDismissed; }
    void setIdleResetDismissed(bool on);

    QString title() const;
    QString subtitle() const;
    bool isSession() const;
    bool isGroup() const { return m_chat.isGroup(); }
    QUrl avatarUrl() const;
    bool working() const { return m_working; }
    QString typingLine() const { return m_typingLine; }
    bool hasMore() const;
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
    QString statusLine() const { return m_statusLine; }
    int backlogCount() const { return int(m_backlog.size()); }
    QVariant firstBacklogId() const;
    bool showIdleReset() const;
    bool deployShown() const { return m_deploy.has_value(); }
    bool deployUnseen() const { return m_deployUnseen; }
    bool deployIsApp() const { return m_deploy && m_deploy->isApp(); }
    bool contextShown() const { return m_hasContext || isSession(); }

    // The conversation's pinned message, as the store holds it.
    std::optional<Message> pinnedMessage() const { return m_pinned; }
    bool pinnedShown() const { return pinnedMessage().has_value(); }
    QString pinnedSender() const;
    QString pinnedText() const;

    QString badgeModel() const;
    QString badgeEffort() const;
    QString selectedModelName() const;
    QString modelMenuTitle() const;
    QString effortMenuTitle() const;
    QString effortIcon() const;
    QVariantList modelItems() const;
    QVariantList effortItems() const;

    std::optional<WebPreviewRequest> activePreview() const;
    bool previewShown() const { return activePreview().has_value(); }
    QUrl previewUrl() const;
    QString previewName() const;
    QString previewKey() const;
    bool settingsShown() const;
    bool docked() const { return previewShown() || settingsShown(); }

    const ChatSummary &chat() const { return m_chat; }
    void stageImages(const QList<PendingImage> &images);
    void stageFiles(const QList<PendingFile> &files);

    // Runs the opening: open the history, bring the first unread message into
    // view, mark read, focus the input. Started once the timeline shows.
    Q_INVOKABLE void start();
    // Asks for the previous page when the spinner comes into view.
    Q_INVOKABLE void loadOlder();
    // Sends the draft, or edits the target (the compose bar's Return).
    Q_INVOKABLE void sendDraft();
    Q_INVOKABLE void stop();
    Q_INVOKABLE void editBacklog(qint64 messageId);
    Q_INVOKABLE void clearImages();
    Q_INVOKABLE void clearFiles();
    // The header's click docks the settings; a second click keeps them open.
    Q_INVOKABLE void openSettings();
    Q_INVOKABLE void closeSettings();
    // Called by the screen's own scroll once a scroll request was carried out.
    Q_INVOKABLE void clearScrollTarget() { setScrollTarget({}); }
    Q_INVOKABLE void focusInput();
    // The deploy chip's tap: a website docks the preview, an app goes to the
    // system opener; the deploy counts as seen either way.
    Q_INVOKABLE void tapDeploy();
    // The chip menu's "Installer" / "Ouvrir dans Safari".
    Q_INVOKABLE void openDeployExternally();
    // The idle bar's buttons: clear the agent's context, with the digest of the
    // newest messages as its seed when `keepDigest`.
    Q_INVOKABLE void resetContext(bool keepDigest);
    // The digest of the last `limit` shown messages.
    Q_INVOKABLE QString recentDigest(int limit = 50) const;
    // The pinned card: a click brings the message into view; its button unpins.
    Q_INVOKABLE void tapPinned();
    Q_INVOKABLE void unpin();
    // The model and effort menu's choices.
    Q_INVOKABLE void chooseModel(const QString &modelId);
    Q_INVOKABLE void chooseEffort(const QString &effort);
    // The preview's own close; the docked bar's "Retour" closes both panels.
    Q_INVOKABLE void closePreview();
    Q_INVOKABLE void closeDocked();

Q_SIGNALS:
    void chatIdChanged();
    void draftChanged();
    void editTargetChanged();
    void scrollTargetChanged();
    void atBottomChanged();
    void appearedChanged();
    void inputFocusedChanged();
    void canPasteImageChanged();
    void pendingImagesChanged();
    void imageCaptionChanged();
    void pendingFilesChanged();
    void fileCaptionChanged();
    void stopRequestedChanged();
    void uploadingMediaChanged();
    void readingFilesChanged();
    void showClearConfirmChanged();
    void headerChanged();
    void barsChanged();
    void typingLineChanged();
    void hasMoreChanged();
    void pinnedChanged();
    void prefsChanged();
    void dockChanged();
    // The timeline puts the top edge of `row` at the top of the visible area.
    void anchorRow(int row);
    // The input should take the keyboard focus.
    void focusRequested();

private:
    QCoro::Task<> opening(qint64 chatId);
    QCoro::Task<> focusing();
    void readBars();
    void scheduleBars();
    void armIdleTimer();
    void onNewest();
    Store *store() const;

    QPointer<Store> m_store;
    qint64 m_chatId = 0;
    bool m_complete = false;
    bool m_started = false;
    ChatSummary m_chat;
    TimelineModel *m_timeline = nullptr;
    EffortKeyFilter *m_keys = nullptr;

    QString m_draft;
    std::optional<Message> m_editTarget;
    std::optional<qint64> m_scrollTarget;
    bool m_atBottom = true;
    bool m_appeared = false;
    bool m_inputFocused = false;
    bool m_canPasteImage = false;
    QString m_imageCaption;
    QString m_fileCaption;
    bool m_uploadingMedia = false;
    bool m_readingFiles = false;
    bool m_showClearConfirm = false;
    ComposeController *m_compose = nullptr;
    bool m_stopRequested = false;
    bool m_idleResetDismissed = false;

    // The opening's progress: the read watch waits while openChat runs.
    bool m_openingRuns = false;
    bool m_watchArmed = false;
    qint64 m_lastNewest = 0;

    // Bar values, read once per event-loop turn.
    bool m_barsQueued = false;
    bool m_working = false;
    QString m_typingLine;
    QString m_statusLine;
    std::optional<BuildStatus> m_build;
    qint64 m_ctx = 0;
    QList<Message> m_backlog;
    bool m_hasContext = false;
    qint64 m_activity = 0;
    QObject *m_idleTimer = nullptr;
    std::optional<DeployTarget> m_deploy;
    bool m_deployUnseen = false;
    std::optional<Message> m_pinned;
};
