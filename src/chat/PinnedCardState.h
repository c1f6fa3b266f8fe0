// The pinned message's card over the timeline for one opening of one
// conversation: the store's copy of the pin, its sender and one line of text,
// and the card's two actions. Held by the screen's ChatViewModel.
#pragma once

#include "models/Message.h"

#include <QObject>
#include <QtQml/qqml.h>

#include <optional>

class ChatViewModel;

class PinnedCardState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Held by the conversation screen's model")
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QString sender READ sender NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)
public:
    explicit PinnedCardState(ChatViewModel *vm);

    // Follows the own user (the sender reads "You" for one's own pin).
    void attach();

    // The conversation's pinned message, as the store holds it.
    const std::optional<Message> &message() const { return m_message; }
    // Takes the store's copy: a pin or unpin made anywhere shows at once.
    void setMessage(const std::optional<Message> &message);

    bool shown() const { return m_message.has_value(); }
    QString sender() const;
    QString text() const;

    // A click brings the message into view.
    Q_INVOKABLE void tap();
    // The card's button. Nothing changes here before the answer: the card goes
    // with the server's copy.
    Q_INVOKABLE void unpin();

Q_SIGNALS:
    void changed();

private:
    ChatViewModel *m_vm;
    std::optional<Message> m_message;
};
