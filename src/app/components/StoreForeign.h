// The Store, ChatListModel and MessageListModel as QML types of
// Velloran.Components, registered declaratively so qmllint knows their members.
// main() and the tests hand the one Store over with StoreForeign::setInstance.
#pragma once

#include "store/ChatListModel.h"
#include "store/MessageListModel.h"
#include "store/Store.h"

#include <QtQml/qqml.h>  // QML_FOREIGN needs the full header

class QQmlEngine;
class QJSEngine;

struct StoreForeign {
    Q_GADGET
    QML_FOREIGN(Store)
    QML_NAMED_ELEMENT(Store)
    QML_SINGLETON
public:
    static void setInstance(Store *store);
    static Store *instance();
    // The instance given to setInstance, C++-owned.
    static Store *create(QQmlEngine *, QJSEngine *);
};

struct ChatListModelForeign {
    Q_GADGET
    QML_FOREIGN(ChatListModel)
    QML_NAMED_ELEMENT(ChatListModel)
    QML_UNCREATABLE("made in C++")
};

struct MessageListModelForeign {
    Q_GADGET
    QML_FOREIGN(MessageListModel)
    QML_NAMED_ELEMENT(MessageListModel)
    QML_UNCREATABLE("made in C++")
};
