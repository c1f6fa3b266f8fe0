/*
 * Keeps editable drafts of the signed-in user's fields beside the store's record and decides from
 * their difference when saving is offered. A save passes a trimmed copy to a coroutine that raises
 * the busy flag, awaits the store, shows the store's last error and lowers the flag. Address text
 * also drives a completer, and a flag tells a picked suggestion from typing so that a pick starts
 * no new lookup.
 */
#include "ProfileEditor.h"

#include "models/Blanks.h"
#include "util/ImageShared.h"

#include <QFile>
#include <QImageReader>

ProfileEditor::ProfileEditor(QObject *parent) : QObject(parent), m_completer(new AddressCompleter(this))
{
    // The save and suggestion states are computed on reading, so a change in the drafts, the own
    // record or the suggestions must announce them.
    connect(this, &ProfileEditor::draftsChanged, this, &ProfileEditor::fieldsStateChanged);
    connect(this, &ProfileEditor::meChanged, this, &ProfileEditor::fieldsStateChanged);
    connect(m_completer, &AddressCompleter::suggestionsChanged, this, &ProfileEditor::fieldsStateChanged);
}

void ProfileEditor::setStore(Store *store)
{
    if (m_store == store)
        return;
    // Without this the old store would go on triggering updates here.
    if (m_store)
        disconnect(m_store, nullptr, this, nullptr);
    m_store = store;
    if (m_store) {
        connect(m_store, &StoreState::meChanged, this, &ProfileEditor::meChanged);
        connect(m_store, &StoreState::meChanged, this, &ProfileEditor::showSaveChanged);
        // The address prefers the known users' copy of the own record, which the
        // store replaces after `me`.
        connect(m_store, &StoreState::meChanged, this, &ProfileEditor::updateAvatarUrl);
        connect(m_store, &StoreState::usersChanged, this, &ProfileEditor::updateAvatarUrl);
    }
    // Sent for a null store too, so that bindings drop the previous user's values.
    emit storeChanged();
    emit meChanged();
    emit showSaveChanged();
    updateAvatarUrl();
}

void ProfileEditor::setNameDraft(const QString &text)
{
    if (m_nameDraft == text)
        return;
    m_nameDraft = text;
    emit nameDraftChanged();
    emit showSaveChanged();
}

QString ProfileEditor::meName() const
{
    return m_store && m_store->me() ? m_store->me()->username : QString();
}

bool ProfileEditor::showSave() const
{
    const QString trimmed = trimBlanks(m_nameDraft);
    // An empty name is never offered for saving, nor one that differs from the stored name only in
    // surrounding blanks.
    return !trimmed.isEmpty() && trimmed != meName();
}

void ProfileEditor::updateAvatarUrl()
{
    QUrl url;
    if (m_store && m_store->me())
        url = m_store->avatarURL(m_store->me()->id).value_or(QUrl());
    // Both store signals lead here, often with the same address; the comparison avoids a needless
    // notification.
    if (url == m_avatarUrl)
        return;
    m_avatarUrl = url;
    emit avatarUrlChanged();
}

QStringList ProfileEditor::nameFilters()
{
    QStringList patterns;
    // Formats png and jpg would give the single filter "Images (*.png *.jpg)".
    for (const QByteArray &format : QImageReader::supportedImageFormats())
        patterns << QStringLiteral("*.") + QString::fromLatin1(format);
    return {QStringLiteral("Images (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')')};
}

void ProfileEditor::fillDrafts()
{
    // A copy, so the values stay the same while the setters below emit signals.
    const std::optional<User> me = m_store ? m_store->me() : std::nullopt;
    setNameDraft(me ? me->username : QString());
    // Through the setter: the fill is a change of the address like any other.
    setAddressDraft(me ? me->address.value_or(QString()) : QString());
    // Set directly and announced together by the one draftsChanged at the end.
    m_competenceDraft = me ? me->competence.value_or(QString()) : QString();
    m_experienceDraft = me ? me->experience.value_or(QString()) : QString();
    m_emailDraft = me ? me->email.value_or(QString()) : QString();
    m_phoneDraft = me ? me->phone.value_or(QString()) : QString();
    emit draftsChanged();
}

void ProfileEditor::saveName()
{
    const QString trimmed = trimBlanks(m_nameDraft);
    // Nothing to save: the editor closes without a request to the store.
    if (trimmed.isEmpty() || (m_store && m_store->me() && trimmed == m_store->me()->username)) {
        setEditingName(false);
        return;
    }
    runRename(trimmed);
}

QCoro::Task<> ProfileEditor::runRename(QString name)
{
    // The editor may be destroyed while the store is awaited, so self is checked before any member
    // is touched again. The name is taken by value because a reference could dangle after the
    // suspension.
    QPointer self = this;
    setBusy(true);
    bool ok = false;
    if (m_store)
        ok = co_await m_store->updateUsername(name);
    if (!self)
        co_return;
    if (ok) {
        // Editing ends only on success; after a failure the field stays open with the draft kept.
        setEditingName(false);
        setError(QString());
    } else {
        errorFromStore();
    }
    setBusy(false);
}

void ProfileEditor::choosePhoto(const QUrl &file)
{
    QFile f(file.toLocalFile());
    QByteArray bytes;
    bool read = file.isLocalFile() && f.open(QIODevice::ReadOnly);
    if (read) {
        bytes = f.readAll();
        // readAll() returns whatever it got even when reading fails midway, so the file's error
        // state decides.
        read = f.error() == QFileDevice::NoError;
    }
    if (!read) {
        setError(QStringLiteral("Could not read file"));
        return;
    }
    upload(bytes);
}

void ProfileEditor::upload(const QByteArray &bytes)
{
    runUpload(bytes);
}

QCoro::Task<> ProfileEditor::runUpload(QByteArray bytes)
{
    QPointer self = this;
    setBusy(true);
    // Converted before any request; an image that cannot be converted ends here, and this exit
    // must lower the busy flag itself.
    const std::optional<QByteArray> jpeg = makeAvatarJPEG(bytes);
    if (!jpeg) {
        setError(QStringLiteral("Unsupported image format"));
        setBusy(false);
        co_return;
    }
    if (m_store)
        co_await m_store->uploadAvatar(*jpeg);
    if (!self)
        co_return;
    // Run after success and failure alike: when the store holds no error, this clears an older
    // message.
    errorFromStore();
    setBusy(false);
}

void ProfileEditor::logout()
{
    if (m_store)
        m_store->logout();
}

void ProfileEditor::errorFromStore()
{
    setError(m_store ? m_store->lastError().value_or(QString()) : QString());
}

void ProfileEditor::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    emit busyChanged();
}

void ProfileEditor::setError(const QString &error)
{
    if (m_error == error)
        return;
    m_error = error;
    emit errorChanged();
}

void ProfileEditor::setEditingName(bool editing)
{
    if (m_editingName == editing)
        return;
    m_editingName = editing;
    emit editingNameChanged();
}

// --- detail, contact and address fields ------------------------------------------------------

namespace {
QString ownField(const Store *store, std::optional<QString> User::*field)
{
    // A missing store, user or field reads as an empty string, so an empty draft then counts as
    // unchanged.
    if (!store || !store->me())
        return {};
    return ((*store->me()).*field).value_or(QString());
}
} // namespace

void ProfileEditor::setAddressDraft(const QString &text)
{
    if (m_addressDraft == text)
        return;
    m_addressDraft = text;
    emit draftsChanged();
    // Called last, once the new draft is stored and announced; fillDrafts() and pickSuggestion()
    // also come through here.
    addressTextChanged(text);
}

void ProfileEditor::setAddressFocused(bool focused)
{
    if (m_addressFocused == focused)
        return;
    m_addressFocused = focused;
    emit fieldsStateChanged();
}

bool ProfileEditor::showSaveProfileInfo() const
{
    // Compared as typed: a trailing space counts as a change here, although saveProfileInfo()
    // trims it before sending.
    return m_competenceDraft != ownField(m_store, &User::competence)
        || m_experienceDraft != ownField(m_store, &User::experience);
}

bool ProfileEditor::showSaveContact() const
{
    return m_emailDraft != ownField(m_store, &User::email) || m_phoneDraft != ownField(m_store, &User::phone);
}

bool ProfileEditor::addressSaveEnabled() const
{
    return m_addressDraft != ownField(m_store, &User::address);
}

bool ProfileEditor::showSuggestions() const
{
    return m_addressFocused && !m_completer->suggestions().isEmpty();
}

QVariantList ProfileEditor::shownSuggestions() const
{
    // At most five are shown, and none once the field loses focus, even if the completer still
    // holds some.
    return showSuggestions() ? m_completer->suggestionsForQml().mid(0, 5) : QVariantList();
}

void ProfileEditor::addressTextChanged(const QString &text)
{
    // The flag covers exactly one text change, the one made by the pick, and is cleared here so
    // that the next keystroke is looked up again.
    if (m_pickedSuggestion) {
        m_pickedSuggestion = false;
        emit fieldsStateChanged();
        return;
    }
    // Filling the drafts while the field is not focused therefore starts no lookup.
    if (m_addressFocused)
        m_completer->update(text);
}

void ProfileEditor::saveProfileInfo()
{
    runProfileInfo(m_competenceDraft.trimmed(), m_experienceDraft.trimmed());
}

void ProfileEditor::saveContact()
{
    runContact(m_emailDraft.trimmed(), m_phoneDraft.trimmed());
}

void ProfileEditor::saveAddress()
{
    const QString trimmed = trimBlanks(m_addressDraft);
    // Dropping the focus and clearing the completer closes the suggestion list before the save
    // begins.
    setAddressFocused(false);
    m_completer->clear();
    runAddress(trimmed);
}

void ProfileEditor::pickSuggestion(int index)
{
    const QList<AddressSuggestion> &list = m_completer->suggestions();
    if (index < 0 || index >= list.size())
        return;
    // Copied, because list refers to the completer's own data, which clear() below may change.
    const AddressSuggestion picked = list.at(index);
    // Must be set before setAddressDraft(), which calls addressTextChanged() before it returns.
    m_pickedSuggestion = true;
    emit fieldsStateChanged();
    // Title "Main Street 5" and subtitle "Brussels" become "Main Street 5, Brussels"; without a
    // subtitle the title stands alone.
    const QString text = picked.subtitle.isEmpty() ? picked.title
                                                   : picked.title + QStringLiteral(", ") + picked.subtitle;
    // An unchanged draft fires no change, so the flag must not outlive this pick.
    if (text == m_addressDraft) {
        m_pickedSuggestion = false;
        emit fieldsStateChanged();
    }
    setAddressDraft(text);
    m_completer->clear();
    // A pick is saved at once, with no separate press of the save button.
    saveAddress();
}

QCoro::Task<> ProfileEditor::runProfileInfo(QString competence, QString experience)
{
    QPointer self = this;
    setBusy(true);
    if (m_store)
        co_await m_store->updateProfileInfo(competence, experience);
    // The same check as in runRename(): after the wait, nothing of this object may be used if it
    // is gone.
    if (!self)
        co_return;
    errorFromStore();
    setBusy(false);
}

QCoro::Task<> ProfileEditor::runContact(QString email, QString phone)
{
    QPointer self = this;
    setBusy(true);
    if (m_store)
        co_await m_store->updateContact(email, phone);
    if (!self)
        co_return;
    errorFromStore();
    setBusy(false);
}

QCoro::Task<> ProfileEditor::runAddress(QString address)
{
    QPointer self = this;
    setBusy(true);
    if (m_store)
        co_await m_store->updateAddress(address);
    if (!self)
        co_return;
    // The update's outcome is taken from the store's last error, not from a returned value.
    errorFromStore();
    setBusy(false);
}
