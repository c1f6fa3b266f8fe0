// One clock for every animation drawn per frame (the working indicator's bars):
// it ticks with the animation driver while at least one item on screen uses it,
// and costs nothing while none does.
#pragma once

#include <QAbstractAnimation>
#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

class FrameClock : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // Seconds since a fixed origin; only its fraction matters to its users.
    Q_PROPERTY(double seconds READ seconds NOTIFY ticked)
    Q_PROPERTY(int users READ users NOTIFY usersChanged)

public:
    static FrameClock *instance();
    static FrameClock *create(QQmlEngine *, QJSEngine *);

    double seconds() const { return m_seconds; }
    int users() const { return m_users; }
    // An item that starts or stops drawing with the clock; calls are paired.
    Q_INVOKABLE void acquire();
    Q_INVOKABLE void release();

signals:
    void ticked();
    void usersChanged();

private:
    class Driver : public QAbstractAnimation {
    public:
        explicit Driver(FrameClock *clock) : QAbstractAnimation(clock), m_clock(clock) {}
        int duration() const override { return -1; }

    protected:
        void updateCurrentTime(int) override { m_clock->advance(); }

    private:
        FrameClock *m_clock;
    };

    explicit FrameClock(QObject *parent = nullptr);
    void advance();

    Driver *m_driver;
    double m_seconds = 0;
    int m_users = 0;
};
