// The compose area's state for one opening of one conversation: the draft
// (kept per conversation by the screen), the queued message being edited, the
// input's focus, the clipboard check, the staged attachments' counts and
// captions, the upload and file-reading marks and the reset confirmation. The
// compose bar, its icon row and the review sheets read and write it; the
// ComposeController works on it. Held by the screen's ChatViewModel.
#pragma once

#include "models/Message.h"

#include <QObject>
#include <QVariant>
#include <QtQml/qqml.h>

#include <optional>

class ChatViewModel;

class ComposeState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Held by the conversation screen's model")
    Q_PROPERTY(QString draft READ draft WRITE setDraft NOTIFY draftChanged)
    Q_PROPERTY(QVariant editTargetId READ editTargetId NOTIFY editTargetChanged)
    Q_PROPERTY(bool inputFocused READ inputFocused WRITE setInputFocused NOTIFY inputFocusedChanged)
    Q_PROPERTY(bool canPasteImage READ canPasteImage WRITE setCanPasteImage NOTIFY canPasteImageChanged)
    Q_PROPERTY(int pendingImageCount READ pendingImageCount NOTIFY pendingImagesChanged)
    Q_PROPERTY(QString imageCaption READ imageCaption WRITE setImageCaption NOTIFY imageCaptionChanged)
    Q_PROPERTY(int pendingFileCount READ pendingFileCount NOTIFY pendingFilesChanged)
    Q_PROPERTY(QString fileCaption READ fileCaption WRITE setFileCaption NOTIFY fileCaptionChanged)
    Q_PROPERTY(bool uploadingMedia READ uploadingMedia NOTIFY uploadingMediaChanged)
    Q_PROPERTY(bool readingFiles READ readingFiles NOTIFY readingFilesChanged)
    Q_PROPERTY(bool showClearConfirm READ showClearConfirm WRITE setShowClearConfirm NOTIFY showClearConfirmChanged)
public:
    explicit ComposeState(ChatViewModel *vm);

    QString draft() const { return m_draft; }
    // Every change is kept for the conversation at once.
    void setDraft(const QString &text);
    // The kept draft of a newly opened conversation: taken as it is, nothing written back.
    void restoreDraft(const QString &text) { m_draft = text; }
    const std::optional<Message> &editTarget() const { return m_editTarget; }
    void setEditTarget(const std::optional<Message> &message);
    QVariant editTargetId() const;
    bool inputFocused() const { return m_inputFocused; }
    void setInputFocused(bool on);
    // Asks the field to take the keyboard focus, setting the focus flag at once. A
    // late request (made some time after the action that asked for it) leaves the
    // flag to the field, which declines it where the user has put the keyboard since.
    void requestInputFocus(bool late = false);
    bool canPasteImage() const { return m_canPasteImage; }
    void setCanPasteImage(bool on);
    int pendingImageCount() const;
    QString imageCaption() const { return m_imageCaption; }
    void setImageCaption(const QString &text);
    int pendingFileCount() const;
    QString fileCaption() const { return m_fileCaption; }
    void setFileCaption(const QString &text);
    bool uploadingMedia() const { return m_uploadingMedia; }
    void setUploadingMedia(bool on);
    bool readingFiles() const { return m_readingFiles; }
    void setReadingFiles(bool on);
    bool showClearConfirm() const { return m_showClearConfirm; }
    void setShowClearConfirm(bool on);

Q_SIGNALS:
    void draftChanged();
    void editTargetChanged();
    void inputFocusedChanged();
    void canPasteImageChanged();
    void pendingImagesChanged();
    void imageCaptionChanged();
    void pendingFilesChanged();
    void fileCaptionChanged();
    void uploadingMediaChanged();
    void readingFilesChanged();
    void showClearConfirmChanged();
    // The input should take the keyboard focus (see requestInputFocus()).
    void focusRequested(bool late);

private:
    ChatViewModel *m_vm;
    QString m_draft;
    std::optional<Message> m_editTarget;
    bool m_inputFocused = false;
    bool m_canPasteImage = false;
    QString m_imageCaption;
    QString m_fileCaption;
    bool m_uploadingMedia = false;
    bool m_readingFiles = false;
    bool m_showClearConfirm = false;
};
