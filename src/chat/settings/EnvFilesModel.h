// The .env files of one conversation's working folder, as the settings sheet
// lists them, and the reference to the one being edited.
#pragma once

#include <QCoro/QCoroTask>

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUuid>
#include <QtQml/qqml.h>

class Store;

// The file to edit: a fresh id for every reference, so the same name picked twice
// opens two editors.
class EnvFileRef {
    Q_GADGET
    QML_VALUE_TYPE(envFileRef)
    Q_PROPERTY(QString id READ idText CONSTANT)
    Q_PROPERTY(QString name MEMBER name CONSTANT)
public:
    EnvFileRef() = default;
    explicit EnvFileRef(QString fileName) : id(QUuid::createUuid()), name(std::move(fileName)) {}
    QString idText() const { return id.toString(QUuid::WithoutBraces); }
    bool operator==(const EnvFileRef &) const = default;

    QUuid id;
    QString name;
};

class EnvFilesModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the settings sheet")
    Q_PROPERTY(QStringList files READ files NOTIFY filesChanged)
    Q_PROPERTY(bool loaded READ loaded NOTIFY loadedChanged)
    Q_PROPERTY(bool loadFailed READ loadFailed NOTIFY loadFailedChanged)
public:
    EnvFilesModel(qint64 chatId, Store *store, QObject *parent = nullptr);

    QStringList files() const { return m_files; }
    bool loaded() const { return m_loaded; }
    bool loadFailed() const { return m_loadFailed; }
    qint64 chatId() const { return m_chatId; }

    // Fetches the list once; the last load to finish wins.
    Q_INVOKABLE void load();

    // The name a "New env file" entry opens, or "" when it is dropped: blanks
    // trimmed; it must begin with ".env" and hold no "/", NUL or line break.
    Q_INVOKABLE static QString acceptedName(const QString &typed);

Q_SIGNALS:
    void filesChanged();
    void loadedChanged();
    void loadFailedChanged();

private:
    QCoro::Task<> loading();
    void setLoadFailed(bool on);

    qint64 m_chatId = 0;
    QPointer<Store> m_store;
    QStringList m_files;
    bool m_loaded = false;
    bool m_loadFailed = false;
};
