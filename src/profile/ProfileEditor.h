// The own-profile editor's logic: the drafts filled from the own user when
// the editor comes on screen, the rename, and the photo read, encoded as the
// avatar JPEG and uploaded. `error` is what the editor shows under its card.
#pragma once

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
    Q_PROPERTY(QString addressDraft MEMBER m_addressDraft NOTIFY draftsChanged)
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

private:
    QCoro::Task<> runRename(QString name);
    QCoro::Task<> runUpload(QByteArray bytes);
    void setBusy(bool busy);
    void setError(const QString &error);
    void setEditingName(bool editing);
    void errorFromStore();
    void updateAvatarUrl();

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
};
