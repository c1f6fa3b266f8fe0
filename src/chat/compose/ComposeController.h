// The compose area's operations for one opening of one conversation: sending
// (plain, priority, edit), the typing report, focus keeping, voice start and
// cancel, pasting and staging images, reading picked files, the two senders of
// staged attachments, the screenshot request, the health prompts and the
// context reset. It works on the screen's compose state; the screen's
// ChatViewModel holds both.
#pragma once

#include "chat/PendingAttachments.h"
#include "chat/compose/ReviewModels.h"
#include "models/Message.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqml.h>

class ChatViewModel;
class ComposeState;
class QQuickItem;
class Store;

class ComposeController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Held by the conversation screen's model")
    Q_PROPERTY(ImageReviewModel *images READ images CONSTANT)
    Q_PROPERTY(FileReviewModel *files READ files CONSTANT)
    // The trimmed draft is empty.
    Q_PROPERTY(bool draftBlank READ draftBlank NOTIFY draftBlankChanged)
    // Ctrl+V stages the clipboard's image rather than pasting text.
    Q_PROPERTY(bool pasteStagesImage READ pasteStagesImage NOTIFY pasteStagesImageChanged)
    // The users offered for the "@" being typed: {userId, username, avatarUrl, isAgent}, at most 4.
    Q_PROPERTY(QVariantList mentions READ mentions NOTIFY mentionsChanged)
    // The edit banner's subtitle.
    Q_PROPERTY(QString editText READ editText NOTIFY editTextChanged)
    // The icon row's and chips' conditions.
    Q_PROPERTY(bool showReset READ showReset NOTIFY conditionsChanged)
    Q_PROPERTY(bool showHealth READ showHealth NOTIFY conditionsChanged)
    Q_PROPERTY(bool showScreenshot READ showScreenshot NOTIFY conditionsChanged)
    Q_PROPERTY(bool chromeChip READ chromeChip NOTIFY conditionsChanged)
    Q_PROPERTY(bool screenshotChip READ screenshotChip NOTIFY conditionsChanged)
public:
    explicit ComposeController(ChatViewModel *vm);
    ~ComposeController() override;
    // Called once the screen knows its conversation and kept draft.
    void attach();

    ImageReviewModel *images() const { return m_images; }
    FileReviewModel *files() const { return m_files; }
    bool draftBlank() const;
    bool pasteStagesImage() const;
    QVariantList mentions() const { return m_mentions; }
    QString editText() const;
    bool showReset() const { return m_showReset; }
    bool showHealth() const { return m_showHealth; }
    bool showScreenshot() const { return m_showScreenshot; }
    bool chromeChip() const { return m_chromeChip; }
    bool screenshotChip() const { return m_screenshotChip; }

    // Return, Ctrl+Return and the send icon: sends the trimmed draft, or saves the edit.
    Q_INVOKABLE void send(bool priority = false);
    // Shift+Return: a line break at the end of the draft, focus kept.
    Q_INVOKABLE void appendLineBreak();
    // Focuses the field now and again at 60, 160, 280 and 420 ms if it lost it.
    Q_INVOKABLE void keepInputFocused();
    Q_INVOKABLE void applyMention(qint64 userId);
    Q_INVOKABLE void cancelEdit();
    Q_INVOKABLE void startRecording();
    Q_INVOKABLE void cancelVoice();
    // Ctrl+V with an image on the clipboard.
    Q_INVOKABLE void pasteImage();
    void stagePastedImage(const QByteArray &bytes);
    // The review sheets' send actions.
    Q_INVOKABLE void sendPendingImages(bool original);
    Q_INVOKABLE void sendPendingFiles();
    // The review sheets' cancel (also Escape).
    Q_INVOKABLE void cancelImages();
    Q_INVOKABLE void cancelFiles();
    // Picker completions.
    Q_INVOKABLE void pickedFiles(const QList<QUrl> &urls);
    Q_INVOKABLE void pickedMedia(const QList<QUrl> &urls);
    // The file sheet's add button.
    Q_INVOKABLE void addFiles(const QList<QUrl> &urls);
    Q_INVOKABLE void requestScreenshot();
    // 0: security check, 1: code health, 2: server health.
    Q_INVOKABLE void sendHealthPrompt(int which);
    void sendHealthPrompt(const QString &prompt);
    Q_INVOKABLE void resetContext(bool keepSummary);
    // Re-reads whether the clipboard holds an image (activation).
    Q_INVOKABLE void refreshCanPaste();
    // The same on first show: once `item`'s window has drawn its next frame.
    Q_INVOKABLE void refreshCanPasteOnceDrawn(QQuickItem *item);

    // The work started by the operations above, for callers that await it (tests).
    QCoro::Task<> sendTask(QString text, std::optional<Message> edit, bool priority);
    QCoro::Task<> sendImagesTask(QList<PendingImage> images, QString caption, bool original);
    QCoro::Task<> sendFilesTask(QList<PendingFile> files, QString caption);
    QCoro::Task<> pickedFilesTask(QList<QUrl> urls);
    QCoro::Task<> pickedMediaTask(QList<QUrl> urls);
    QCoro::Task<> addFilesTask(QList<QUrl> urls);
    QCoro::Task<> readFilesTask(QList<QUrl> urls, bool stage);
    QCoro::Task<> sendTextTask(QString text);

    // The re-encoding of one staged image at a quality choice (any thread).
    static std::optional<QByteArray> encodeStaged(const QByteArray &bytes, bool original);
    // Threads that ran encodings of the last image send (tests check the main thread is not among them).
    static QList<Qt::HANDLE> lastEncodeThreads();

Q_SIGNALS:
    void draftBlankChanged();
    void pasteStagesImageChanged();
    void mentionsChanged();
    void editTextChanged();
    void conditionsChanged();
    // The field should give up the keyboard focus (a recording starts).
    void focusCleared();
    // Emitted when a started task ends (tests wait for it).
    void workDone();

private:
    Store *store() const;
    bool ensureCanSend();
    void onDraftChanged();
    void readConditions();
    void readMentions();
    void returnText(const QString &text);
    void returnEdit(const QString &text, const Message &target);
    void stageFiles(const QList<PendingFile> &files);

    ChatViewModel *m_vm;
    ComposeState *m_state;
    QPointer<Store> m_store;
    ImageReviewModel *m_images;
    FileReviewModel *m_files;
    QString m_lastDraft;
    bool m_quietDraft = false;
    QVariantList m_mentions;
    bool m_showReset = false;
    bool m_showHealth = false;
    bool m_showScreenshot = false;
    bool m_chromeChip = false;
    bool m_screenshotChip = false;
};
