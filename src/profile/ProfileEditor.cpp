#include "ProfileEditor.h"

#include "models/Blanks.h"
#include "util/ImageShared.h"

#include <QFile>
#include <QImageReader>

ProfileEditor::ProfileEditor(QObject *parent) : QObject(parent) {}

void ProfileEditor::setStore(Store *store)
{
    if (m_store == store)
        return;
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
    return !trimmed.isEmpty() && trimmed != meName();
}

void ProfileEditor::updateAvatarUrl()
{
    QUrl url;
    if (m_store && m_store->me())
        url = m_store->avatarURL(m_store->me()->id).value_or(QUrl());
    if (url == m_avatarUrl)
        return;
    m_avatarUrl = url;
    emit avatarUrlChanged();
}

QStringList ProfileEditor::nameFilters()
{
    QStringList patterns;
    for (const QByteArray &format : QImageReader::supportedImageFormats())
        patterns << QStringLiteral("*.") + QString::fromLatin1(format);
    return {QStringLiteral("Images (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')')};
}

void ProfileEditor::fillDrafts()
{
    const std::optional<User> me = m_store ? m_store->me() : std::nullopt;
    setNameDraft(me ? me->username : QString());
    m_addressDraft = me ? me->address.value_or(QString()) : QString();
    m_competenceDraft = me ? me->competence.value_or(QString()) : QString();
    m_experienceDraft = me ? me->experience.value_or(QString()) : QString();
    m_emailDraft = me ? me->email.value_or(QString()) : QString();
    m_phoneDraft = me ? me->phone.value_or(QString()) : QString();
    emit draftsChanged();
}

void ProfileEditor::saveName()
{
    const QString trimmed = trimBlanks(m_nameDraft);
    if (trimmed.isEmpty() || (m_store && m_store->me() && trimmed == m_store->me()->username)) {
        setEditingName(false);
        return;
    }
    runRename(trimmed);
}

QCoro::Task<> ProfileEditor::runRename(QString name)
{
    QPointer self = this;
    setBusy(true);
    bool ok = false;
    if (m_store)
        ok = co_await m_store->updateUsername(name);
    if (!self)
        co_return;
    if (ok) {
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
