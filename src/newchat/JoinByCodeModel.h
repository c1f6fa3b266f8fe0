// The logic of the invite-code view: the typed code, one join at a time, and
// whether it ended without an error.
#pragma once

#include "store/Store.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

class JoinByCodeModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Store *store READ store WRITE setStore NOTIFY storeChanged REQUIRED)
    // Adding a conversation to a signed-in account (true) or joining as a guest.
    Q_PROPERTY(bool adding READ adding WRITE setAdding NOTIFY addingChanged)
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY codeChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    // A join may start: not busy and the code holds more than blanks.
    Q_PROPERTY(bool canJoin READ canJoin NOTIFY canJoinChanged)

public:
    explicit JoinByCodeModel(QObject *parent = nullptr);
    ~JoinByCodeModel() override;

    Store *store() const { return m_store; }
    void setStore(Store *store);
    bool adding() const { return m_adding; }
    void setAdding(bool adding);
    QString code() const { return m_code; }
    void setCode(const QString &code);
    bool busy() const { return m_busy; }
    bool canJoin() const;

    // Fills the field with `prefill` when it is empty.
    Q_INVOKABLE void applyPrefill(const QString &prefill);
    // Joins with the code trimmed of blanks (not of line breaks); nothing when
    // it is empty or a join runs.
    Q_INVOKABLE void join();
    // The view closes: the error its last join left, which it showed under its
    // button, goes with it (when the store still holds it), so the app's error
    // bar does not show it a second time. Also done when the model goes away.
    Q_INVOKABLE void dropShownError();

signals:
    void storeChanged();
    void addingChanged();
    void codeChanged();
    void busyChanged();
    void canJoinChanged();
    // A join ended and left no error.
    void done();

private:
    QCoro::Task<> run(QString code, bool adding);
    void setBusy(bool busy);

    QPointer<Store> m_store;
    bool m_adding = false;
    QString m_code;
    bool m_busy = false;
    bool m_canJoin = false;
    std::optional<QString> m_shownError;
};
