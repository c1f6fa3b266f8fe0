// The forward sheet's logic: the offered destinations (following the store
// while the sheet is open), and one forward at a time to a conversation, a
// contact or Saved Messages. Every started forward ends by asking to close;
// only a successful one selects the destination.
#pragma once

#include "models/Message.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

class Store;
struct User;

class ForwardController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Store *store READ store WRITE setStore NOTIFY storeChanged)
    // The message to forward: its id and its conversation.
    Q_PROPERTY(QVariant messageId READ messageIdVariant WRITE setMessageIdVariant NOTIFY messageChanged)
    Q_PROPERTY(QVariant chatId READ chatIdVariant WRITE setChatIdVariant NOTIFY messageChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    // [{id, title, isGroup, avatarUrl}] and [{id, title, avatarUrl}].
    Q_PROPERTY(QVariantList chats READ chats NOTIFY listsChanged)
    Q_PROPERTY(QVariantList contacts READ contacts NOTIFY listsChanged)
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY listsChanged)

public:
    explicit ForwardController(QObject *parent = nullptr);

    Store *store() const { return m_store; }
    void setStore(Store *store);
    QVariant messageIdVariant() const { return m_messageId; }
    void setMessageIdVariant(const QVariant &id);
    QVariant chatIdVariant() const { return m_chatId; }
    void setChatIdVariant(const QVariant &id);
    bool busy() const { return m_busy; }
    QVariantList chats() const;
    QVariantList contacts() const;
    bool isEmpty() const;

    // Each returns false when it started nothing (busy, no store, nobody to send to).
    Q_INVOKABLE bool forwardToChat(const QVariant &chatId);
    Q_INVOKABLE bool forwardToUser(const QVariant &userId);
    // Saved Messages: its conversation when the store has one, else the own user.
    Q_INVOKABLE bool forwardToSaved();

signals:
    void storeChanged();
    void messageChanged();
    void busyChanged();
    void listsChanged();
    void dismissRequested();

private:
    Message message() const;
    bool beginForward();
    QCoro::Task<> runToChat(Message message, qint64 chatId);
    QCoro::Task<> runToUser(Message message, User user);
    void finish(std::optional<qint64> selected);
    void setBusy(bool busy);

    QPointer<Store> m_store;
    QVariant m_messageId;
    QVariant m_chatId;
    bool m_busy = false;
};
