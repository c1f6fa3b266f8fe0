/*
 * Holds the compose area's bindable state: a setter stores its new value before emitting, so a
 * handler reads the updated state, and an unchanged plain value emits nothing, which also ends
 * two-way binding loops. Draft changes are handed on to the view model, and the attachment counts
 * are read through it from the review models.
 */
#include "chat/compose/ComposeState.h"

#include "chat/ChatViewModel.h"
#include "chat/compose/ComposeController.h"

ComposeState::ComposeState(ChatViewModel *vm) : QObject(vm), m_vm(vm) {}

void ComposeState::setDraft(const QString &text)
{
    if (text == m_draft)
        return;
    m_draft = text;
    // Handed over before the signal, so the view model has the new text by the time handlers run.
    m_vm->keepDraft(text);
    Q_EMIT draftChanged();
}

void ComposeState::setEditTarget(const std::optional<Message> &message)
{
    // Only clearing an already empty target is skipped. Messages are not compared, so setting the
    // same one again still emits.
    if (!message && !m_editTarget)
        return;
    m_editTarget = message;
    Q_EMIT editTargetChanged();
}

QVariant ComposeState::editTargetId() const { return m_editTarget ? QVariant(m_editTarget->id) : QVariant(); }

void ComposeState::setInputFocused(bool on)
{
    if (on == m_inputFocused)
        return;
    m_inputFocused = on;
    Q_EMIT inputFocusedChanged();
}

void ComposeState::requestInputFocus(bool late)
{
    if (!late)
        setInputFocused(true);
    // Emitted even when the flag was already true, so a repeated request still reaches the field.
    Q_EMIT focusRequested(late);
}

void ComposeState::setCanPasteImage(bool on)
{
    if (on == m_canPasteImage)
        return;
    m_canPasteImage = on;
    Q_EMIT canPasteImageChanged();
}

int ComposeState::pendingImageCount() const
{
    const ComposeController *compose = m_vm->compose();
    // Reads as 0 while the view model has no controller.
    return compose ? compose->images()->count() : 0;
}

int ComposeState::pendingFileCount() const
{
    const ComposeController *compose = m_vm->compose();
    return compose ? compose->files()->count() : 0;
}

void ComposeState::setImageCaption(const QString &text)
{
    if (text == m_imageCaption)
        return;
    m_imageCaption = text;
    Q_EMIT imageCaptionChanged();
}

void ComposeState::setFileCaption(const QString &text)
{
    if (text == m_fileCaption)
        return;
    m_fileCaption = text;
    Q_EMIT fileCaptionChanged();
}

void ComposeState::setUploadingMedia(bool on)
{
    if (on == m_uploadingMedia)
        return;
    m_uploadingMedia = on;
    Q_EMIT uploadingMediaChanged();
}

void ComposeState::setReadingFiles(bool on)
{
    if (on == m_readingFiles)
        return;
    m_readingFiles = on;
    Q_EMIT readingFilesChanged();
}

void ComposeState::setShowClearConfirm(bool on)
{
    if (on == m_showClearConfirm)
        return;
    m_showClearConfirm = on;
    Q_EMIT showClearConfirmChanged();
}
