// Saves host files to this computer: downloads them one after another into the
// private host-file folder, then asks where they go (a save panel for one file,
// a folder panel for several) and copies them there. The private copies are
// removed once copied, or once the panel is cancelled. A save that landed says
// so (a notice over the host view naming what was saved where, for a few
// seconds); one that did not shows the alert with its reason. Cancelling a panel
// ends the run quietly.
#pragma once

#include "store/Store.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <memory>

class FilePanels;

class FileSaver : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Store *store READ store WRITE setStore NOTIFY storeChanged REQUIRED)
    // Some run is downloading: the overlay is shown.
    Q_PROPERTY(bool saving READ saving NOTIFY savingChanged)
    // "Saving…" or "Saving n of m…".
    Q_PROPERTY(QString progressText READ progressText NOTIFY progressTextChanged)
    // The last run saved nothing, or not everything (nothing fetched, a file refused
    // as too large or for want of room, a write failed): the alert is shown until
    // dismissed.
    Q_PROPERTY(bool failed READ failed NOTIFY failedChanged)
    // The alert's message: why, one line per reason.
    Q_PROPERTY(QString failureText READ failureText NOTIFY failedChanged)
    // A save or folder panel is open.
    Q_PROPERTY(bool choosing READ choosing NOTIFY choosingChanged)
    // What the last run saved where ("Saved “a.txt” to ~/Downloads"), for a few
    // seconds after it; empty otherwise.
    Q_PROPERTY(QString savedText READ savedText NOTIFY savedTextChanged)

public:
    explicit FileSaver(QObject *parent = nullptr);

    Store *store() const { return m_store; }
    void setStore(Store *store);
    bool saving() const { return m_runs > 0; }
    QString progressText() const { return m_progress.isEmpty() ? QStringLiteral("Saving\u2026") : m_progress; }
    bool failed() const { return m_failed; }
    QString failureText() const { return m_failureText; }
    bool choosing() const { return m_choosing > 0; }
    QString savedText() const { return m_savedText; }

    // Saves the entries ({name, path, size} maps) of conversation `chatId`, in their
    // order; a copy stops at the entry's size.
    Q_INVOKABLE void save(qint64 chatId, const QVariantList &entries);
    void save(qint64 chatId, const QList<CCEntry> &entries);
    Q_INVOKABLE void dismissFailure();

    // Copies `source` to `destination` through a temporary file beside it, replacing
    // a file there only once the copy is complete. A symbolic link there is replaced
    // itself (its target is never written); a directory there is left alone. On
    // failure `error` (when given) says why.
    static bool copyInto(const QString &source, const QString &destination, QString *error = nullptr);
    // `name`, or the first of "name 2", "name 3"… (before the extension) not in `taken`:
    // two host files of the same name saved into one folder keep both.
    static QString distinctName(const QString &name, const QStringList &taken);
    // Why the copy of the host file `name` was refused, as the alert says it.
    static QString refusalText(const QString &name, const Store::HostFileCopy &copy);

signals:
    void storeChanged();
    void savingChanged();
    void progressTextChanged();
    void failedChanged();
    void choosingChanged();
    void savedTextChanged();

private:
    QCoro::Task<> run(qint64 chatId, QList<CCEntry> entries);
    // `asked` entries were asked for; `files` are the ones that arrived, `refusals`
    // the reasons some were refused.
    QCoro::Task<> saveToDisk(QStringList files, qsizetype asked, QStringList refusals);
    void setProgress(const QString &text);
    void fail(const QString &text);
    void setChoosing(bool on);
    void setSavedText(const QString &text);
    std::shared_ptr<FilePanels> panels();

    QPointer<Store> m_store;
    int m_runs = 0;
    QString m_progress;
    bool m_failed = false;
    QString m_failureText;
    int m_choosing = 0;
    QString m_savedText;
    int m_savedGeneration = 0;
    std::shared_ptr<FilePanels> m_ownPanels;
};
