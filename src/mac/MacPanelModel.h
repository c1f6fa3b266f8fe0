// The Mac panel's derived values: its title, the link state's text, and the
// input helper's state, read once per change for everything that shows it.
// While `active` (the panel on screen) it refreshes the host status at once
// and 8 s after each refresh ended; going inactive stops it between refreshes
// and never aborts one.
#pragma once

#include "store/Store.h"

#include "ViewLoop.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class MacPanelModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Store *store READ store WRITE setStore NOTIFY storeChanged REQUIRED)
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(int linkStatus READ linkStatus NOTIFY changed)
    Q_PROPERTY(QString linkLabel READ linkLabel NOTIFY changed)
    Q_PROPERTY(bool helperOnline READ helperOnline NOTIFY changed)
    Q_PROPERTY(QString helperText READ helperText NOTIFY changed)
    Q_PROPERTY(ViewLoop *loop READ loop CONSTANT)

public:
    explicit MacPanelModel(QObject *parent = nullptr);
    ~MacPanelModel() override;

    Store *store() const { return m_store; }
    void setStore(Store *store);
    bool active() const { return m_active; }
    void setActive(bool active);

    // The host name as reported (also when empty), else "No Mac yet".
    QString title() const;
    int linkStatus() const;
    QString linkLabel() const;
    bool helperOnline() const { return m_helperOnline; }
    QString helperText() const;
    ViewLoop *loop() const { return m_loop; }

Q_SIGNALS:
    void storeChanged();
    void activeChanged();
    void changed();

private:
    void update();
    QCoro::Task<> refreshCycle();

    QPointer<Store> m_store;
    bool m_active = false;
    bool m_helperOnline = false;
    ViewLoop *m_loop = nullptr;
};
