// The read-only viewer of one host file: reads it as text chunk by chunk, up to
// a cap, and tells a binary or unreadable file apart.
#pragma once

#include "store/Store.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

class FileViewerModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Store *store READ store WRITE setStore NOTIFY storeChanged REQUIRED)
    Q_PROPERTY(double chatId READ chatIdNumber WRITE setChatIdNumber NOTIFY chatIdChanged)
    // The file on the host and its name (the title).
    Q_PROPERTY(QString path READ path WRITE setPath NOTIFY pathChanged)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QString content READ content NOTIFY contentChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    // Empty, "binary", the host's error text or "unreachable"; set only while
    // nothing was read.
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
    // The reading stopped at the cap before the end of the file.
    Q_PROPERTY(bool truncated READ truncated NOTIFY truncatedChanged)
    Q_PROPERTY(qint64 cap READ cap CONSTANT)
    // The cap's size label ("512 KB").
    Q_PROPERTY(QString capText READ capText CONSTANT)

public:
    static constexpr qint64 kCap = 524288;

    explicit FileViewerModel(QObject *parent = nullptr);

    Store *store() const { return m_store; }
    void setStore(Store *store);
    qint64 chatId() const { return m_chatId; }
    void setChatId(qint64 chatId);
    // QML numbers: global ids fit a double's exact range.
    double chatIdNumber() const { return double(m_chatId); }
    void setChatIdNumber(double chatId) { setChatId(qint64(chatId)); }
    QString path() const { return m_path; }
    void setPath(const QString &path);
    QString name() const { return m_name; }
    void setName(const QString &name);
    QString content() const { return m_content; }
    bool loading() const { return m_loading; }
    QString error() const { return m_error; }
    bool truncated() const { return m_truncated; }
    qint64 cap() const { return kCap; }
    QString capText() const;

    // Starts reading; only the first call on a viewer does anything.
    Q_INVOKABLE void load();
    // The entry the save button hands to the saver.
    Q_INVOKABLE QVariantList entries() const;

    // Appends one chunk of text as the loop does (the benchmark feeds it).
    void appendText(const QString &text);

signals:
    void storeChanged();
    void chatIdChanged();
    void pathChanged();
    void nameChanged();
    void contentChanged();
    // One chunk of text was added at the end (the view inserts it, rather than
    // laying out the whole text again).
    void appended(const QString &text);
    void loadingChanged();
    void errorChanged();
    void truncatedChanged();

private:
    QCoro::Task<> run(qint64 chatId, QString path);
    void finish();

    QPointer<Store> m_store;
    qint64 m_chatId = 0;
    QString m_path;
    QString m_name;
    QString m_content;
    bool m_loading = true;
    QString m_error;
    bool m_truncated = false;
    bool m_started = false;
    qint64 m_size = 0;  // the file's size as the host reported it (0: not known)
};
