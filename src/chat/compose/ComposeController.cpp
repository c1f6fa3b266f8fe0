/*
 * Carries out what the user does in a conversation's compose area: typing, mentions, edits,
 * sending, and staging pictures and files before they go out. Text and captions live in the
 * ComposeState, staged items in two review models, and sending goes through the Store; signals
 * from these recompute the cached mention rows and condition flags. Work that waits runs in
 * coroutines, which keep guarded pointers because the screen or the store may be gone when they
 * resume. Input is taken out of the state before a send, and typed text that fails to go out is
 * offered back to it.
 */
#include "chat/compose/ComposeController.h"

#include "chat/ChatViewModel.h"
#include "chat/Mentions.h"
#include "chat/compose/AttachmentRules.h"
#include "chat/compose/FileReading.h"
#include "chat/compose/HealthPrompts.h"
#include "chat/compose/StagedImageProvider.h"
#include "models/Config.h"
#include "store/Store.h"
#include "util/ImageCodec.h"
#include "util/ImageShared.h"
#include "util/Localization.h"
#include "util/Timing.h"
#include "voice/VoiceRecording.h"

#include <QCoroFuture>
#include <QQuickItem>
#include <QQuickWindow>
#include <QMutex>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

using namespace std::chrono_literals;

namespace {

// Guards encodeThreads, which the pool's workers append to while the main thread may clear or read
// it.
QMutex threadsMutex;
QList<Qt::HANDLE> encodeThreads;

QString notConnectedText() { return L(QStringLiteral("Not connected to this conversation's server — nothing was sent")); }

}  // namespace

// The view model is also the QObject parent, so it deletes this controller with itself.
ComposeController::ComposeController(ChatViewModel *vm)
    : QObject(vm), m_vm(vm), m_state(vm->composeState()), m_store(vm->store()),
      m_images(new ImageReviewModel(this)), m_files(new FileReviewModel(this))
{
    // The draft may already hold text; starting from it keeps the first change from being compared
    // with an empty string.
    m_lastDraft = m_state->draft();
    connect(m_state, &ComposeState::draftChanged, this, &ComposeController::onDraftChanged);
    connect(m_state, &ComposeState::editTargetChanged, this, [this] {
        Q_EMIT editTextChanged();
        Q_EMIT draftBlankChanged();
    });
    connect(m_state, &ComposeState::inputFocusedChanged, this, &ComposeController::readMentions);
    connect(m_state, &ComposeState::canPasteImageChanged, this, &ComposeController::pasteStagesImageChanged);
    connect(m_state, &ComposeState::uploadingMediaChanged, this, &ComposeController::pasteStagesImageChanged);
    // The review models own the staged items, so a change in their counts is passed on as the
    // state's own signal for anyone watching the state.
    connect(m_images, &ImageReviewModel::countChanged, m_state, &ComposeState::pendingImagesChanged);
    connect(m_files, &FileReviewModel::countChanged, m_state, &ComposeState::pendingFilesChanged);
    connect(m_images, &ImageReviewModel::cancelRequested, this, &ComposeController::cancelImages);
    connect(m_files, &FileReviewModel::cancelRequested, this, &ComposeController::cancelFiles);
    if (Store *s = m_store) {
        // Anything that can alter one of the condition flags leads to the same full re-read, which
        // signals only on a real difference, so extra triggers cost little.
        for (auto signal : {&StoreState::ccContextStatsChanged, &StoreState::chatsChanged, &StoreState::meChanged,
                            &StoreState::agentIdChanged, &StoreState::claudeInputHelperOnlineChanged,
                            &StoreState::serverPlatformChanged, &StoreState::messagesChanged})
            connect(s, signal, this, &ComposeController::readConditions);
        connect(s, &Store::ccWorkingChanged, this, &ComposeController::readConditions);
        for (auto signal : {&StoreState::usersChanged, &StoreState::chatsChanged, &StoreState::agentIdChanged})
            connect(s, signal, this, &ComposeController::readMentions);
    }
}

ComposeController::~ComposeController() = default;

// Takes the present draft as the base for the next comparison and recomputes both caches, so they
// match the state and the store as they are now.
void ComposeController::attach()
{
    m_lastDraft = m_state->draft();
    readConditions();
    readMentions();
}

Store *ComposeController::store() const { return m_store; }

// A draft of spaces and line breaks only counts as blank, matching send(), which trims before it
// decides.
bool ComposeController::draftBlank() const { return m_state->draft().trimmed().isEmpty(); }

bool ComposeController::pasteStagesImage() const { return m_state->canPasteImage() && !m_state->uploadingMedia(); }

QString ComposeController::editText() const
{
    const auto &target = m_state->editTarget();
    return target ? target->text : QString();
}

// The gate the user's send actions pass before they clear any input. Without a connection it
// leaves an error for the user; without a store it just refuses, as there is nowhere to put one.
bool ComposeController::ensureCanSend()
{
    Store *s = store();
    if (!s)
        return false;
    if (s->canSendTo(m_vm->chatId()))
        return true;
    s->setLastError(notConnectedText());
    return false;
}

// --- draft, typing, focus, mentions --------------------------------------------------------

void ComposeController::onDraftChanged()
{
    const QString now = m_state->draft();
    // The remembered draft is replaced before any signal goes out, so a slot that changes the
    // draft again is compared with this text and not with the older one.
    const QString before = std::exchange(m_lastDraft, now);
    // Signals only when blankness flips: "a" to "ab" is silent, "" to "a" is not.
    if (before.trimmed().isEmpty() != now.trimmed().isEmpty())
        Q_EMIT draftBlankChanged();
    readMentions();
    // Typing is reported for the user's own changes only, never while editing.
    if (m_quietDraft || now.isEmpty() || now == before || m_state->editTarget())
        return;
    if (Store *s = store())
        s->sendTyping(m_vm->chatId());
}

// Adds the break at the end of the draft, not at a cursor position.
void ComposeController::appendLineBreak()
{
    m_state->setDraft(m_state->draft() + u'\n');
    keepInputFocused();
}

// Asks for focus at once, then looks again after 60, 160, 280 and 420 ms and asks again if it was
// lost meanwhile. The timers are tied to this object, so they do not fire into a deleted
// controller.
void ComposeController::keepInputFocused()
{
    m_state->requestInputFocus();
    for (int delay : {60, 160, 280, 420})
        Timing::instance().singleShot(Timing::ms(delay), this, [this] {
            if (!m_state->inputFocused())
                m_state->requestInputFocus(true);
        });
}

void ComposeController::readMentions()
{
    QVariantList out;
    Store *s = store();
    const QString draft = m_state->draft();
    // An unfocused input with an empty draft gets no rows; the list then empties itself through
    // the comparison below.
    if (s && (m_state->inputFocused() || !draft.isEmpty())) {
        const std::optional<qint64> me = s->me() ? std::optional(s->me()->id) : std::nullopt;
        const QList<User> users = Mentions::mentionCandidates(draft, m_vm->chat(), me, s->agentId(), s->users());
        // At most four candidates are offered, in the order they were returned.
        for (const User &u : users.mid(0, 4)) {
            const auto avatar = s->avatarURL(u.id);
            out.append(QVariantMap{{"userId", u.id},
                                   {"username", u.username},
                                   {"avatarUrl", avatar ? avatar->toString() : QString()},
                                   {"isAgent", s->agentId() && *s->agentId() == u.id}});
        }
    }
    // Runs on each draft change, so equal rows are not signalled again and the view need not
    // rebuild its list.
    if (out != m_mentions) {
        m_mentions = out;
        Q_EMIT mentionsChanged();
    }
}

// Accepts only a user among the rows now on offer; an id that has left the list does nothing.
void ComposeController::applyMention(qint64 userId)
{
    for (const QVariant &v : std::as_const(m_mentions)) {
        const QVariantMap row = v.toMap();
        if (row.value("userId").toLongLong() == userId) {
            m_state->setDraft(Mentions::applyMention(m_state->draft(), row.value("username").toString()));
            // Setting the draft can rebuild m_mentions through onDraftChanged, so the loop must
            // not go on after it.
            return;
        }
    }
}

// The edited text is discarded with its target. Clearing the draft does not report typing, because
// an empty draft never does.
void ComposeController::cancelEdit()
{
    m_state->setEditTarget(std::nullopt);
    m_state->setDraft(QString());
}

// Recomputes the five flags behind the compose area's buttons and chips, and emits one signal for
// them together. Without a store or a chat id the last values stay.
void ComposeController::readConditions()
{
    Store *s = store();
    if (!s || !m_vm->chatId())
        return;
    const qint64 id = m_vm->chatId();
    // Gates three of the flags: the screenshot button and both chips stay hidden in a chat without
    // these tools, whatever else holds.
    const bool mac = s->chatHasMacTools(id);
    const bool reset = s->ccContext(id).has_value();
    const bool health = s->isClaudeSessionChat(m_vm->chat());
    const bool shotButton = s->claudeInputHelperOnline() && mac;
    const bool chrome = mac && s->ccChromeActive(id);
    const bool shotChip = mac && s->ccScreenshotActive(id);
    if (reset == m_showReset && health == m_showHealth && shotButton == m_showScreenshot && chrome == m_chromeChip
        && shotChip == m_screenshotChip)
        return;
    // The fields are all stored before the signal, so a slot never sees a mix of old and new
    // flags.
    m_showReset = reset;
    m_showHealth = health;
    m_showScreenshot = shotButton;
    m_chromeChip = chrome;
    m_screenshotChip = shotChip;
    Q_EMIT conditionsChanged();
}

// --- sending -------------------------------------------------------------------------------

void ComposeController::send(bool priority)
{
    const QString text = m_state->draft().trimmed();
    if (text.isEmpty())
        return;
    // Nothing typed is dropped when it cannot go out: the draft and the edit stay.
    if (!ensureCanSend())
        return;
    // Copied before the state is cleared, since the task needs the target both to send the edit
    // and to restore it on failure.
    const std::optional<Message> edit = m_state->editTarget();
    m_state->setDraft(QString());
    m_state->setEditTarget(std::nullopt);
    keepInputFocused();
    // Priority applies to new messages only; an edit always passes false.
    sendTask(text, edit, edit ? false : priority);
}

// Text and target are taken by value so that they live in the coroutine across the wait, when
// send() has long returned.
QCoro::Task<> ComposeController::sendTask(QString text, std::optional<Message> edit, bool priority)
{
    QPointer<Store> s = store();
    QPointer<ComposeController> self = this;
    const qint64 chatId = m_vm->chatId();
    const quint64 session = s->currentSession();
    if (!s)
        co_return;
    const bool ok = edit ? co_await s->editMessage(*edit, text) : co_await s->sendMessage(chatId, text, std::nullopt, priority);
    // A failure is handed back only while the same session is current; after a change of session
    // the text must not turn up in another one's drafts.
    if (!ok && s && s->currentSession() == session) {
        // With the screen still there the text goes back through the live state, which also keeps
        // an edit tied to its message.
        if (self) {
            if (edit)
                self->returnEdit(text, *edit);
            else
                self->returnText(text);
        } else if (!edit) {
            // The screen is gone: the text goes back to the kept draft of its conversation.
            s->mutateChatDrafts([&](QHash<qint64, QString> &d) {
                // The failed text goes above what is already kept: a failed "one" with "two" kept
                // gives "one", a line break, "two". A blank kept draft is replaced.
                const QString kept = d.value(chatId);
                d.insert(chatId, kept.trimmed().isEmpty() ? text : text + u'\n' + kept);
            });
        }
    }
    if (self)
        Q_EMIT self->workDone();
}

// Puts an unsent text back above anything typed since, so neither is lost.
void ComposeController::returnText(const QString &text)
{
    const QString kept = m_state->draft();
    // Raised only around setDraft, so that onDraftChanged does not report this change as the user
    // typing.
    m_quietDraft = true;
    m_state->setDraft(kept.trimmed().isEmpty() ? text : text + u'\n' + kept);
    m_quietDraft = false;
}

// Restores an edit only into an empty input with no other edit open; otherwise the newer text
// would be sent as a change to the old message.
void ComposeController::returnEdit(const QString &text, const Message &target)
{
    if (!m_state->draft().trimmed().isEmpty() || m_state->editTarget())
        return;
    // The target comes before the text, so the restored text is never in the input as if it were a
    // new message.
    m_state->setEditTarget(target);
    m_quietDraft = true;
    m_state->setDraft(text);
    m_quietDraft = false;
}

// For ready-made requests. The result is not used: this text did not come from the draft, so there
// is nothing to give back. The pointer is guarded because the controller may be deleted during the
// wait.
QCoro::Task<> ComposeController::sendTextTask(QString text)
{
    QPointer<ComposeController> self = this;
    co_await store()->sendMessage(m_vm->chatId(), text);
    if (self)
        Q_EMIT self->workDone();
}

void ComposeController::requestScreenshot()
{
    if (ensureCanSend())
        sendTextTask(HealthPrompts::screenshotRequest());
}

// Maps a number to its prompt and passes it to the overload below; numbers other than 0, 1 and 2
// send nothing.
void ComposeController::sendHealthPrompt(int which)
{
    switch (which) {
    case 0:
        sendHealthPrompt(HealthPrompts::securityCheck());
        break;
    case 1:
        sendHealthPrompt(HealthPrompts::codeHealth());
        break;
    case 2:
        sendHealthPrompt(HealthPrompts::serverHealth());
        break;
    default:
        break;
    }
}

void ComposeController::sendHealthPrompt(const QString &prompt)
{
    if (ensureCanSend())
        sendTextTask(prompt);
}

// Without a summary the seed stays unset, which is distinct from an empty one.
void ComposeController::resetContext(bool keepSummary)
{
    Store *s = store();
    if (!s)
        return;
    // The summary is taken at the moment of the choice.
    std::optional<QString> seed;
    // Must be read before the context is cleared; 50 is the limit passed to the digest.
    if (keepSummary)
        seed = m_vm->recentDigest(50);
    s->ccClearContext(m_vm->chatId(), seed);
}

// --- voice ---------------------------------------------------------------------------------

void ComposeController::startRecording()
{
    // Focus is dropped first, so it is cleared even when no recorder or store is there and
    // recording does not begin.
    m_state->setInputFocused(false);
    Q_EMIT focusCleared();
    VoiceRecording *voice = VoiceRecording::instance();
    Store *s = store();
    if (!voice || !s)
        return;
    // The user's own id goes into the title lookup; it is left unset while the store has no user.
    const std::optional<qint64> me = s->me() ? std::optional(s->me()->id) : std::nullopt;
    voice->begin(m_vm->chatId(), m_vm->chat().displayTitle(me));
}

void ComposeController::cancelVoice()
{
    if (VoiceRecording *voice = VoiceRecording::instance())
        voice->cancel();
}

// --- staging -------------------------------------------------------------------------------

void ComposeController::refreshCanPaste() { m_state->setCanPasteImage(clipboardHasImage()); }

// Asking the clipboard is a round trip to the program that owns it (about 2 ms
// with none, longer with a busy owner): a conversation's first frame does not
// wait for it, the question follows right after.
void ComposeController::refreshCanPasteOnceDrawn(QQuickItem *item)
{
    // With no item there is no frame to wait for, so the clipboard is asked at once.
    if (!item) {
        refreshCanPaste();
        return;
    }
    QQuickWindow *window = item->window();
    // If the item is still without a window when the signal comes, this branch runs again and
    // waits for the next change.
    if (!window) {
        // A view puts its root item in its window after making it: armed again then.
        connect(item, &QQuickItem::windowChanged, this, [this, item] { refreshCanPasteOnceDrawn(item); },
                Qt::SingleShotConnection);
        return;
    }
    // Swapped on the render thread; asked on this one.
    connect(window, &QQuickWindow::frameSwapped, this, &ComposeController::refreshCanPaste,
            Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
}

void ComposeController::pasteImage()
{
    // Reads the clipboard afresh, as its content may have changed since the flag was set. If no
    // image is there now, the flag is corrected.
    if (const std::optional<QByteArray> bytes = clipboardImageData())
        stagePastedImage(*bytes);
    else
        m_state->setCanPasteImage(false);
}

void ComposeController::stagePastedImage(const QByteArray &bytes)
{
    // The first staged image takes the typed text as its caption.
    if (m_images->count() == 0) {
        // The text is moved, not copied: the draft is emptied so it cannot be sent a second time
        // as a message. Later images find the count above zero and leave both draft and caption
        // alone.
        m_state->setImageCaption(m_state->draft());
        m_state->setDraft(QString());
    }
    m_images->append({PendingImage::make(bytes)});
}

// An empty list returns early, so the draft is not turned into a caption for no files.
void ComposeController::stageFiles(const QList<PendingFile> &files)
{
    if (files.isEmpty())
        return;
    // Only the first files take the draft, and only if it holds something; otherwise a caption
    // already there stays.
    if (m_files->count() == 0 && !m_state->draft().isEmpty()) {
        m_state->setFileCaption(m_state->draft());
        m_state->setDraft(QString());
    }
    m_files->append(files);
}

// The list that takeAll returns is dropped on purpose, and the caption is cleared with it so it
// does not show up on the next set.
void ComposeController::cancelImages()
{
    m_images->takeAll();
    m_state->setImageCaption(QString());
}

void ComposeController::cancelFiles()
{
    m_files->takeAll();
    m_state->setFileCaption(QString());
}

// These three start a coroutine and let go of its task, which runs on to its end by itself;
// workDone marks the end of a completed one.
void ComposeController::pickedFiles(const QList<QUrl> &urls) { pickedFilesTask(urls); }
void ComposeController::pickedMedia(const QList<QUrl> &urls) { pickedMediaTask(urls); }
void ComposeController::addFiles(const QList<QUrl> &urls) { addFilesTask(urls); }

// Not coroutines themselves: they hand on the task of readFilesTask, where true stages a new pick
// and false adds to the open sheet.
QCoro::Task<> ComposeController::pickedFilesTask(QList<QUrl> urls) { return readFilesTask(std::move(urls), true); }
QCoro::Task<> ComposeController::addFilesTask(QList<QUrl> urls) { return readFilesTask(std::move(urls), false); }

// Reads the files off the main thread, reports the ones left out, then stages them
// (a new pick) or adds them to the open sheet.
QCoro::Task<> ComposeController::readFilesTask(QList<QUrl> urls, bool stage)
{
    if (urls.isEmpty())
        co_return;
    // Taken before the wait; afterwards no member may be touched until this pointer has been
    // checked.
    QPointer<ComposeController> self = this;
    QPointer<Store> s = store();
    m_state->setReadingFiles(true);
    const FileReading::Result read = co_await FileReading::read(urls);
    if (!self)
        co_return;
    m_state->setReadingFiles(false);
    // The report covers files that could not be taken; the ones that were read are staged all the
    // same.
    if (const QString report = read.report(); !report.isEmpty() && s)
        s->setLastError(report);
    QList<PendingFile> files;
    for (const FileReading::ReadFile &f : read.files)
        files.append(PendingFile::make(f.data, f.name));
    // Staging may turn the draft into the caption; appending to an open sheet leaves draft and
    // caption as they are.
    if (stage)
        stageFiles(files);
    else
        m_files->append(files);
    Q_EMIT workDone();
}

QCoro::Task<> ComposeController::pickedMediaTask(QList<QUrl> urls)
{
    if (urls.isEmpty())
        co_return;
    QPointer<ComposeController> self = this;
    QPointer<Store> s = store();
    // Read before the wait, so the upload goes to the conversation the media was picked in.
    const qint64 chatId = m_vm->chatId();
    m_state->setReadingFiles(true);
    const FileReading::Result read = co_await FileReading::read(urls);
    if (!self || !s)
        co_return;
    m_state->setReadingFiles(false);
    QList<Store::MediaUpload> videos;
    QList<PendingImage> images;
    QList<PendingFile> files;
    for (const FileReading::ReadFile &f : read.files) {
        // One pick can mix kinds. Videos are uploaded at once, while images and other files are
        // only staged for their review sheets.
        const AttachmentRules::PickSort sort = AttachmentRules::sortPicked(f.name);
        switch (sort.kind) {
        case AttachmentRules::PickKind::Video:
            videos.append({f.data, QStringLiteral("video"), sort.uploadExt, QString(), {}, {}, {}});
            break;
        case AttachmentRules::PickKind::Image:
            images.append(PendingImage::make(f.data));
            break;
        case AttachmentRules::PickKind::File:
            files.append(PendingFile::make(f.data, f.name));
            break;
        }
    }
    QString report = read.report();
    if (!videos.isEmpty()) {
        if (s->canSendTo(chatId)) {
            m_state->setUploadingMedia(true);
            co_await s->sendMediaBatch(chatId, videos);
            // Both may have gone during the upload, and the code below uses both.
            if (!self || !s)
                co_return;
            m_state->setUploadingMedia(false);
        } else {
            // Videos cannot be staged, so the user is told they were not sent, on a line above any
            // files that could not be read.
            report = report.isEmpty() ? notConnectedText() : notConnectedText() + u'\n' + report;
        }
    }
    if (!report.isEmpty()) {
        // After a video upload an error now in the store is kept, with the report on a line below
        // it. Without videos the report replaces whatever was there.
        const auto upload = s->lastError();
        s->setLastError(upload && !upload->isEmpty() && !videos.isEmpty() ? *upload + u'\n' + report : report);
    }
    if (!images.isEmpty()) {
        // Picked images always begin a new set.
        if (m_images->count() == 0 && !m_state->draft().isEmpty()) {
            // The draft becomes the caption only when no images were staged before; if some were,
            // the new set starts with an empty caption and the draft stays put.
            m_state->setImageCaption(m_state->draft());
            m_state->setDraft(QString());
        } else {
            m_state->setImageCaption(QString());
        }
        m_images->replace(images);
    }
    // Comes after the images: if they took the draft, it is empty by now and the files do not get
    // the same text as a caption.
    stageFiles(files);
    Q_EMIT workDone();
}

// --- sending staged attachments ------------------------------------------------------------

std::optional<QByteArray> ComposeController::encodeStaged(const QByteArray &bytes, bool original)
{
    {
        // Runs on a pool thread. The lock covers just this append, so the encodings themselves run
        // side by side.
        QMutexLocker lock(&threadsMutex);
        encodeThreads.append(QThread::currentThreadId());
    }
    // Even the original choice is encoded again, only with the higher figures, 4096 and 0.95. An
    // empty result means the image could not be encoded, and sendImagesTask counts it.
    return ImageCodec::encodeJPEG(bytes, original ? 4096 : 1280, original ? 0.95 : 0.6);
}

// Returns a copy made under the lock: one entry per encoding started for the latest image send,
// with an id repeated where a thread did several.
QList<Qt::HANDLE> ComposeController::lastEncodeThreads()
{
    QMutexLocker lock(&threadsMutex);
    return encodeThreads;
}

void ComposeController::sendPendingImages(bool original)
{
    if (m_images->count() == 0)
        return;
    // The sheet stays open with its images and caption when nothing can go out.
    if (!ensureCanSend())
        return;
    // Caption and images are taken out before the task starts, so a second tap finds no images and
    // sends nothing twice.
    const QString caption = m_state->imageCaption().trimmed();
    QList<PendingImage> images = m_images->takeAll();
    m_state->setImageCaption(QString());
    sendImagesTask(std::move(images), caption, original);
}

QCoro::Task<> ComposeController::sendImagesTask(QList<PendingImage> images, QString caption, bool original)
{
    QPointer<ComposeController> self = this;
    // Held apart from the controller, so the state can still be updated after the wait if only the
    // controller is gone.
    QPointer<ComposeState> state = m_state;
    QPointer<Store> s = store();
    const qint64 chatId = m_vm->chatId();
    m_state->setUploadingMedia(true);
    {
        QMutexLocker lock(&threadsMutex);
        // Cleared before any job starts, so the list does not mix two sends started one after the
        // other.
        encodeThreads.clear();
    }
    // One encoding per image on the worker pool; results merged by position here.
    QList<QFuture<std::optional<QByteArray>>> running;
    // Each job gets its own handle on the bytes, so it does not depend on the list.
    for (const PendingImage &image : std::as_const(images))
        running.append(QtConcurrent::run(&ComposeController::encodeStaged, image.data, original));
    QList<std::optional<QByteArray>> encoded;
    // Awaited in list order, not in order of completion, so the pictures go out in the order they
    // were staged. Waiting here does not block the main thread.
    for (auto &future : running)
        encoded.append(co_await future);
    if (!s)
        co_return;
    QList<Store::MediaUpload> items;
    int unreadable = 0;
    for (const auto &result : std::as_const(encoded)) {
        if (!result) {
            ++unreadable;
            continue;
        }
        // Measured on the encoded bytes, since the size sent must describe the picture that goes
        // out, not the one picked.
        const std::optional<QSize> size = imagePixelSize(*result);
        // The caption goes to the first image that was encoded: if the first of three fails, the
        // second carries it.
        Store::MediaUpload item{*result, QStringLiteral("image"), QStringLiteral("jpg"), items.isEmpty() ? caption : QString(),
                                {}, {}, {}};
        if (size) {
            item.width = size->width();
            item.height = size->height();
        }
        items.append(item);
    }
    co_await s->sendMediaBatch(chatId, items);
    if (!s)
        co_return;
    // Unreadable images do not stop the others; they are reported once, as a count, after the
    // upload.
    if (unreadable > 0) {
        const QString report = fillPlaceholders(L(QStringLiteral("%@ image(s) could not be read and were not sent")),
                                                {QString::number(unreadable)});
        const auto now = s->lastError();
        // With no items nothing was uploaded, so an error already in the store is an older one and
        // is replaced, not joined.
        const bool uploadFailed = !items.isEmpty() && now && !now->isEmpty();
        s->setLastError(uploadFailed ? *now + u'\n' + report : report);
    }
    if (state) {
        state->setUploadingMedia(false);
        // The clipboard may have changed during the upload, so the paste flag is read again.
        state->setCanPasteImage(clipboardHasImage());
    }
    if (self)
        Q_EMIT self->workDone();
}

void ComposeController::sendPendingFiles()
{
    // The connection matters only when files are staged. With none, the code goes on to clear the
    // caption and returns below without an error.
    if (m_files->count() > 0 && !ensureCanSend())
        return;
    const QString caption = m_state->fileCaption().trimmed();
    QList<PendingFile> files = m_files->takeAll();
    m_state->setFileCaption(QString());
    if (files.isEmpty())
        return;
    sendFilesTask(std::move(files), caption);
}

// One file and several files take different routes, mainly because of where the caption goes:
// after a single file as a message of its own, or on the first item of a batch.
QCoro::Task<> ComposeController::sendFilesTask(QList<PendingFile> files, QString caption)
{
    QPointer<ComposeController> self = this;
    QPointer<ComposeState> state = m_state;
    QPointer<Store> s = store();
    const qint64 chatId = m_vm->chatId();
    m_state->setUploadingMedia(true);
    if (files.size() == 1) {
        // The reference stays valid across the wait because the list belongs to this coroutine.
        const PendingFile &f = files.first();
        co_await s->sendMedia(chatId, f.data, QStringLiteral("file"), AttachmentRules::uploadExtension(f.name), f.name,
                              std::nullopt, std::nullopt);
        // The caption goes out as text even after a failed upload.
        if (s && !caption.isEmpty())
            co_await s->sendMessage(chatId, caption);
    } else {
        QList<Store::MediaUpload> items;
        // The list is still empty when the first item is built, so that file alone gets the
        // caption. Each item also keeps its file name, and one without an extension is sent as
        // "bin".
        for (const PendingFile &f : std::as_const(files))
            items.append({f.data, QStringLiteral("file"), AttachmentRules::uploadExtension(f.name),
                          items.isEmpty() ? caption : QString(), {}, {}, f.name});
        co_await s->sendMediaBatch(chatId, items);
    }
    // The state is checked by itself, so the uploading flag is lowered even if the controller has
    // been deleted.
    if (state)
        state->setUploadingMedia(false);
    if (self)
        Q_EMIT self->workDone();
}
