// Alerts of the update check shown by the window's UpdateAlertDialog: requests
// queue here and the dialog shows the first, one at a time, in the order asked.
// One instance, made in C++ and handed over with setInstance.
#pragma once

#include "AlertPresenter.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

class QmlAlertPresenter : public QObject, public AlertPresenter {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // True while an alert waits to be shown or is shown.
    Q_PROPERTY(bool pending READ pending NOTIFY currentChanged)
    Q_PROPERTY(bool warning READ warning NOTIFY currentChanged)
    Q_PROPERTY(QString text READ text NOTIFY currentChanged)
    Q_PROPERTY(QString informative READ informative NOTIFY currentChanged)
    // The button titles, the first one the default; never empty while pending.
    Q_PROPERTY(QStringList buttons READ buttons NOTIFY currentChanged)

public:
    // Not default-constructible, so QML takes the instance handed over by setInstance.
    explicit QmlAlertPresenter(QObject *parent);
    ~QmlAlertPresenter() override;

    static void setInstance(QmlAlertPresenter *presenter);
    static QmlAlertPresenter *instance();
    static QmlAlertPresenter *create(QQmlEngine *, QJSEngine *);

    QCoro::Task<int> show(Style style, QString text, QString informative, QStringList buttons) override;

    bool pending() const { return !m_queue.isEmpty(); }
    bool warning() const;
    QString text() const;
    QString informative() const;
    QStringList buttons() const;

    // The dialog's answer to the alert shown: a button's index, or -1 (Escape).
    Q_INVOKABLE void answer(int button);

signals:
    void currentChanged();
    void answered(quint64 id, int button);

private:
    struct Request {
        quint64 id;
        Style style;
        QString text;
        QString informative;
        QStringList buttons;
    };
    QList<Request> m_queue;
    quint64 m_nextId = 1;
};
