// The new-conversation sheet's choice between the machine picker and the
// invite-code view, and its finishing step.
#pragma once

#include "store/Store.h"

#include <QPointer>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

class NewChatSheetModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Store *store READ store WRITE setStore NOTIFY storeChanged REQUIRED)
    // The user asked to join by invite code; nothing sets it back.
    Q_PROPERTY(bool joinByCode READ joinByCode WRITE setJoinByCode NOTIFY joinByCodeChanged)
    // The picker shows: a machine is known, not a guest, not joining by code.
    Q_PROPERTY(bool showsPicker READ showsPicker NOTIFY showsPickerChanged)

public:
    explicit NewChatSheetModel(QObject *parent = nullptr);

    Store *store() const { return m_store; }
    void setStore(Store *store);
    bool joinByCode() const { return m_joinByCode; }
    void setJoinByCode(bool on);
    bool showsPicker() const { return m_showsPicker; }

    // A session start ended: selects the new conversation when an id came.
    Q_INVOKABLE void finish(const QVariant &id);

signals:
    void storeChanged();
    void joinByCodeChanged();
    void showsPickerChanged();

private:
    void update();

    QPointer<Store> m_store;
    bool m_joinByCode = false;
    bool m_showsPicker = false;
};
