// One level of the host file browser: the listing of one folder of a
// conversation's working tree, asked of the host once, with the marks of the
// selection mode.
#pragma once

#include "store/Store.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

class FileLevelModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Store *store READ store WRITE setStore NOTIFY storeChanged REQUIRED)
    Q_PROPERTY(double chatId READ chatIdNumber WRITE setChatIdNumber NOTIFY chatIdChanged)
    // The folder asked for ("" is the conversation's working folder) and the level's title.
    Q_PROPERTY(QString path READ path WRITE setPath NOTIFY pathChanged)
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY titleChanged)
    // "loading", "unreachable" or "listing".
    Q_PROPERTY(QString state READ state NOTIFY stateChanged)
    // The path the host reports for the folder.
    Q_PROPERTY(QString listingPath READ listingPath NOTIFY stateChanged)
    Q_PROPERTY(bool blocked READ blocked NOTIFY stateChanged)
    Q_PROPERTY(bool truncated READ truncated NOTIFY stateChanged)
    // Listed, with no entries and not blocked.
    Q_PROPERTY(bool empty READ empty NOTIFY stateChanged)
    Q_PROPERTY(bool hasFiles READ hasFiles NOTIFY stateChanged)
    Q_PROPERTY(bool selecting READ selecting WRITE setSelecting NOTIFY selectingChanged)
    Q_PROPERTY(int markedCount READ markedCount NOTIFY markedCountChanged)

public:
    enum Role { NameRole = Qt::UserRole + 1, PathRole, IsDirRole, SizeRole, SizeTextRole, IconRole, MarkedRole };
    Q_ENUM(Role)

    explicit FileLevelModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    Store *store() const { return m_store; }
    void setStore(Store *store);
    qint64 chatId() const { return m_chatId; }
    void setChatId(qint64 chatId);
    // QML numbers: global ids fit a double's exact range.
    double chatIdNumber() const { return double(m_chatId); }
    void setChatIdNumber(double chatId) { setChatId(qint64(chatId)); }
    QString path() const { return m_path; }
    void setPath(const QString &path);
    QString title() const { return m_title; }
    void setTitle(const QString &title);
    QString state() const;
    QString listingPath() const { return m_listing ? m_listing->path : QString(); }
    bool blocked() const { return m_listing && m_listing->blocked; }
    bool truncated() const { return m_listing && m_listing->truncated; }
    bool empty() const { return m_listing && m_listing->entries.isEmpty() && !m_listing->blocked; }
    bool hasFiles() const;
    bool selecting() const { return m_selecting; }
    void setSelecting(bool selecting);
    int markedCount() const;

    // Asks the host for the listing unless one is held or a request runs.
    Q_INVOKABLE void load();
    // Marks or unmarks a file row while selecting; folders are never marked.
    Q_INVOKABLE void toggle(int row);
    // A row chosen (click or Return): marks a file while selecting, else asks to
    // open the entry (openRequested).
    Q_INVOKABLE void activate(int row);
    // The marked files in listing order; leaves selection mode.
    Q_INVOKABLE QVariantList takeMarked();
    // The entry of a row as {name, path, isDir, size}.
    Q_INVOKABLE QVariantMap entry(int row) const;
    // The marked files, in listing order, as entry maps.
    Q_INVOKABLE QVariantList markedEntries() const;
    // Asks the Mac to open its privacy settings; nothing is reported.
    Q_INVOKABLE void openPrivacySettings();

    // Shows a listing as if the host had sent it (the benchmark and tests).
    void applyListing(std::optional<CCDirListing> listing);

signals:
    void storeChanged();
    void chatIdChanged();
    void pathChanged();
    void titleChanged();
    void stateChanged();
    void selectingChanged();
    void markedCountChanged();
    // A folder (push its level) or a file (push the viewer) was chosen.
    void openRequested(const QVariantMap &entry);

private:
    QCoro::Task<> fetch(qint64 chatId, QString path);

    QPointer<Store> m_store;
    qint64 m_chatId = 0;
    QString m_path;
    QString m_title;
    std::optional<CCDirListing> m_listing;
    QList<QString> m_sizeTexts;
    QList<QString> m_icons;
    QList<bool> m_marked;
    bool m_loading = true;
    bool m_running = false;
    bool m_selecting = false;
};
