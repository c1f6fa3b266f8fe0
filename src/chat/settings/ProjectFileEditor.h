// One editor of a project file on the conversation's host: CLAUDE.md, or the
// .env file `name` when it is set. It reads the whole file when load() runs and
// writes the whole edited text back on save(); nothing is kept on this machine.
// File contents never reach a log.
#pragma once

#include <QCoro/QCoroTask>

#include <QObject>
#include <QPointer>
#include <QtQml/qqml.h>

class Store;
class EnvFilesModel;

class ProjectFileEditor : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qint64 chatId READ chatId WRITE setChatId NOTIFY inputsChanged)
    // "" for CLAUDE.md, else the .env file's name.
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY inputsChanged)
    // The list to reload once a save is confirmed (also after "Close").
    Q_PROPERTY(QObject *envModel READ envModel WRITE setEnvModel NOTIFY inputsChanged)

    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(QString original READ original NOTIFY stateChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
    Q_PROPERTY(bool loadFailed READ loadFailed NOTIFY stateChanged)
    Q_PROPERTY(bool saving READ saving NOTIFY stateChanged)
    Q_PROPERTY(bool saveFailed READ saveFailed NOTIFY stateChanged)
    // The read stopped at its request limit: the text is shown but never written back.
    Q_PROPERTY(bool readOnly READ readOnly NOTIFY stateChanged)
    // A write was not confirmed: the host's copy may hold any prefix of it.
    Q_PROPERTY(bool hostUnknown READ hostUnknown NOTIFY stateChanged)
    Q_PROPERTY(bool copied READ copied NOTIFY stateChanged)
    Q_PROPERTY(bool dirty READ dirty NOTIFY stateChanged)
    Q_PROPERTY(bool canSave READ canSave NOTIFY stateChanged)

public:
    explicit ProjectFileEditor(QObject *parent = nullptr);

    qint64 chatId() const { return m_chatId; }
    void setChatId(qint64 id);
    QString name() const { return m_name; }
    void setName(const QString &name);
    QObject *envModel() const;
    void setEnvModel(QObject *model);

    QString text() const { return m_text; }
    void setText(const QString &text);
    QString original() const { return m_original; }
    bool loading() const { return m_loading; }
    bool loadFailed() const { return m_loadFailed; }
    bool saving() const { return m_saving; }
    bool saveFailed() const { return m_saveFailed; }
    bool readOnly() const { return m_readOnly; }
    bool hostUnknown() const { return m_hostUnknown; }
    bool copied() const { return m_copied; }
    bool dirty() const { return m_text != m_original; }
    bool canSave() const;

    // Reads the file afresh (the first time when the editor is shown, then "Retry").
    Q_INVOKABLE void load();
    // Writes the text as it is now; a confirmed save emits `saved`, then asks to close.
    Q_INVOKABLE void save();
    // Puts the whole text on the clipboard, marked as a secret for clipboard managers.
    Q_INVOKABLE void copyAll();
    // Asks to close at once; a read or write under way finishes on its own.
    Q_INVOKABLE void close();

Q_SIGNALS:
    void inputsChanged();
    void textChanged();
    void stateChanged();
    void closeRequested();
    void saved();

private:
    QCoro::Task<> loadingTask();
    QCoro::Task<> savingTask();

    QPointer<Store> m_store;
    QPointer<EnvFilesModel> m_envModel;
    qint64 m_chatId = 0;
    QString m_name;
    QString m_text, m_original;
    bool m_loading = true;
    bool m_loadFailed = false;
    bool m_saving = false;
    bool m_saveFailed = false;
    bool m_readOnly = false;
    bool m_hostUnknown = false;
    bool m_copied = false;
    bool m_closed = false;
    // Counts loads so that only the newest one's answer is used.
    quint64 m_loadGeneration = 0;
};
