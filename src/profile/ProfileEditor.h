// The own-profile editor's logic: the drafts filled from the own user when
// the editor comes on screen, the rename, and the photo read, encoded as the
// avatar JPEG and uploaded. `error` is what the editor shows under its card.
#pragma once

#include "AddressCompleter.h"
#include "store/Store.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

class ProfileEditor : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Store *store READ store WRITE setStore NOTIFY storeChanged REQUIRED)
    Q_PROPERTY(QString nameDraft READ nameDraft WRITE setNameDraft NOTIFY nameDraftChanged)
    Q_PROPERTY(QString addressDraft READ addressDraft WRITE setAddressDraft NOTIFY draftsChanged)
    Q_PROPERTY(QString competenceDraft MEMBER m_competenceDraft NOTIFY draftsChanged)
    Q_PROPERTY(QString experienceDraft MEMBER m_experienceDraft NOTIFY draftsChanged)
    Q_PROPERTY(QString emailDraft MEMBER m_emailDraft NOTIFY draftsChanged)
    Q_PROPERTY(QString phoneDraft MEMBER m_phoneDraft NOTIFY draftsChanged)
    // A save or upload runs (one flag for all of them: the first to end lowers it).
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    // The text shown under the card; "" when none.
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
    Q_PROPERTY(bool editingName READ editingName NOTIFY editingNameChanged)
    // The trimmed draft is not empty and differs from the own name.
    Q_PROPERTY(bool showSave READ showSave NOTIFY showSaveChanged)
    // The own name, "" without an own user.
    Q_PROPERTY(QString meName READ meName NOTIFY meChanged)
    // The own picture's address; it changes with the own user's photo version.
    Q_PROPERTY(QUrl avatarUrl READ avatarUrl NOTIFY avatarUrlChanged)
    // The file picker's filters: every image format the reader knows.
    Q_PROPERTY(QStringList nameFilters READ nameFilters CONSTANT)

    // The detail, contact and address fields.
    Q_PROPERTY(AddressCompleter *completer READ completer CONSTANT)
    // Set by pickSuggestion(): the next address change clears it instead of querying.
    Q_PROPERTY(bool pickedSuggestion READ pickedSuggestion NOTIFY fieldsStateChanged)
    // The address field's focus; the field follows it when the editor drops it.
    Q_PROPERTY(bool addressFocused READ addressFocused WRITE setAddressFocused NOTIFY fieldsStateChanged)
    // The drafts as typed differ from the own user's values (absent = "").
    Q_PROPERTY(bool showSaveProfileInfo READ showSaveProfileInfo NOTIFY fieldsStateChanged)
    Q_PROPERTY(bool showSaveContact READ showSaveContact NOTIFY fieldsStateChanged)
    Q_PROPERTY(bool addressSaveEnabled READ addressSaveEnabled NOTIFY fieldsStateChanged)
    Q_PROPERTY(bool showSuggestions READ showSuggestions NOTIFY fieldsStateChanged)
    // The rows the list shows: the first five suggestions, {title, subtitle} each.
    Q_PROPERTY(QVariantList shownSuggestions READ shownSuggestions NOTIFY fieldsStateChanged)

public:
    explicit ProfileEditor(QObject *parent = nullptr);

    Store *store() const { return m_store; }
    void setStore(Store *store);
    QString nameDraft() const { return m_nameDraft; }
    void setNameDraft(const QString &text);
    bool busy() const { return m_busy; }
    QString error() const { return m_error; }
    bool editingName() const { return m_editingName; }
    bool showSave() const;
    QString meName() const;
    QUrl avatarUrl() const { return m_avatarUrl; }
    static QStringList nameFilters();

    // Copies the own user's fields into the drafts ("" for an absent one).
    Q_INVOKABLE void fillDrafts();
    // Sends the trimmed name when there is something to save.
    Q_INVOKABLE void saveName();
    // Reads the picked file and uploads it as the new photo.
    Q_INVOKABLE void choosePhoto(const QUrl &file);
    // Encodes the bytes as the avatar JPEG and hands it to the store.
    Q_INVOKABLE void upload(const QByteArray &bytes);
    // The tab's "Logout": signs out at once.
    Q_INVOKABLE void logout();

    // --- detail, contact and address fields ---
    QString addressDraft() const { return m_addressDraft; }
    void setAddressDraft(const QString &text);
    AddressCompleter *completer() const { return m_completer; }
    bool pickedSuggestion() const { return m_pickedSuggestion; }
    bool addressFocused() const { return m_addressFocused; }
    void setAddressFocused(bool focused);
    bool showSaveProfileInfo() const;
    bool showSaveContact() const;
    bool addressSaveEnabled() const;
    bool showSuggestions() const;
    QVariantList shownSuggestions() const;
    // Sends skills and background, trimmed of white space and line breaks.
    Q_INVOKABLE void saveProfileInfo();
    // Sends e-mail and phone, trimmed of white space and line breaks.
    Q_INVOKABLE void saveContact();
    // The change handler of the address draft (not for its initial value).
    Q_INVOKABLE void addressTextChanged(const QString &text);
    // Saves the address trimmed of blanks, drops the focus and the suggestions.
    Q_INVOKABLE void saveAddress();
    // Writes the suggestion at `index` into the draft and saves it at once.
    Q_INVOKABLE void pickSuggestion(int index);

signals:
    void storeChanged();
    void nameDraftChanged();
    void draftsChanged();
    void busyChanged();
    void errorChanged();
    void editingNameChanged();
    void showSaveChanged();
    void meChanged();
    void avatarUrlChanged();
    void fieldsStateChanged();

private:
    QCoro::Task<> runRename(QString name);
    QCoro::Task<> runUpload(QByteArray bytes);
    void setBusy(bool busy);
    void setError(const QString &error);
    void setEditingName(bool editing);
    void errorFromStore();
    void updateAvatarUrl();
    QCoro::Task<> runProfileInfo(QString competence, QString experience);
    QCoro::Task<> runContact(QString email, QString phone);
    QCoro::Task<> runAddress(QString address);

    QPointer<Store> m_store;
    QString m_nameDraft;
    QString m_addressDraft;
    QString m_competenceDraft;
    QString m_experienceDraft;
    QString m_emailDraft;
    QString m_phoneDraft;
    bool m_busy = false;
    QString m_error;
    bool m_editingName = false;
    QUrl m_avatarUrl;
    AddressCompleter *m_completer = nullptr;
    bool m_pickedSuggestion = false;
    bool m_addressFocused = false;
};
