// Feedback mode of the website preview: the pending pin and its remark entry,
// the numbered remarks, and their send as one message with a snapshot.
#pragma once

#include "WebController.h"
#include "store/Store.h"

#include <QAbstractListModel>
#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

// The confirmed remarks, in order; a row's number is its position plus one.
class FeedbackItems : public QAbstractListModel {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
public:
    enum Role { NumberRole = Qt::UserRole + 1, TextRole, SnippetRole, IdRole };
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_items.size()); }
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QList<WebFeedbackItem> &items() const { return m_items; }
    void append(const WebFeedbackItem &item);
    // Removes every row with this id; false when none had it.
    bool removeId(const QString &id);

signals:
    void countChanged();

private:
    QList<WebFeedbackItem> m_items;
};

class FeedbackModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Store *store READ store WRITE setStore NOTIFY storeChanged REQUIRED)
    Q_PROPERTY(WebController *controller READ controller WRITE setController NOTIFY controllerChanged)
    // The site's name (the message's heading) and the conversation it goes to.
    Q_PROPERTY(QString name MEMBER m_name NOTIFY nameChanged)
    Q_PROPERTY(double chatId READ chatIdNumber WRITE setChatIdNumber NOTIFY chatIdChanged)
    Q_PROPERTY(FeedbackItems *items READ items CONSTANT)
    // The pin waiting for its remark: {id, x, y, sel, snippet, url}, empty when none.
    Q_PROPERTY(QVariantMap pending READ pending NOTIFY pendingChanged)
    Q_PROPERTY(bool hasPending READ hasPending NOTIFY pendingChanged)
    Q_PROPERTY(QString pendingSnippet READ pendingSnippet NOTIFY pendingChanged)
    Q_PROPERTY(QString pendingText READ pendingText WRITE setPendingText NOTIFY pendingTextChanged)
    Q_PROPERTY(bool showTextEntry READ showTextEntry WRITE setShowTextEntry NOTIFY showTextEntryChanged)
    // A send runs: the send button waits for its end.
    Q_PROPERTY(bool sending READ sending NOTIFY sendingChanged)

public:
    struct Pending {
        QString id;
        double x = 0;
        double y = 0;
        QString sel;
        QString snippet;
        QString url;
    };

    explicit FeedbackModel(QObject *parent = nullptr);

    Store *store() const { return m_store; }
    void setStore(Store *store);
    WebController *controller() const { return m_controller; }
    void setController(WebController *controller);
    FeedbackItems *items() const { return m_items; }
    QVariantMap pending() const;
    bool hasPending() const { return m_pending.has_value(); }
    QString pendingSnippet() const { return m_pending ? m_pending->snippet : QString(); }
    QString pendingText() const { return m_pendingText; }
    void setPendingText(const QString &text);
    bool showTextEntry() const { return m_showTextEntry; }
    void setShowTextEntry(bool on);
    bool sending() const { return m_sending; }
    double chatIdNumber() const { return double(m_chatId); }
    void setChatIdNumber(double id)
    {
        if (qint64(id) == m_chatId)
            return;
        m_chatId = qint64(id);
        emit chatIdChanged();
    }

    // The page reported a tap: it becomes the pending pin and the entry opens.
    void pinReported(const QString &id, double x, double y, const QString &sel, const QString &snippet,
                     const QString &url);
    Q_INVOKABLE void confirmPending();
    Q_INVOKABLE void cancelPending();
    Q_INVOKABLE void remove(const QString &id);
    // Posts the remarks to the conversation; nothing without remarks or while a send runs.
    Q_INVOKABLE void send();
    Q_INVOKABLE QString messageText() const { return messageText(m_name, m_items->items()); }

    static QString messageText(const QString &name, const QList<WebFeedbackItem> &items);
    // printf's "%.3f" in the C locale, whatever the process locale.
    static QString fmt(double value);

signals:
    void storeChanged();
    void controllerChanged();
    void nameChanged();
    void chatIdChanged();
    void pendingChanged();
    void pendingTextChanged();
    void showTextEntryChanged();
    void sendingChanged();
    // The store reported the message stored: the preview closes.
    void sent();

private:
    QCoro::Task<> post(qint64 chatId, QString text);
    void clearPending();
    void setSending(bool on);

    QPointer<Store> m_store;
    QPointer<WebController> m_controller;
    QString m_name;
    qint64 m_chatId = 0;
    FeedbackItems *m_items = nullptr;
    std::optional<Pending> m_pending;
    QString m_pendingText;
    bool m_showTextEntry = false;
    bool m_sending = false;
};
