// A refresh loop bound to a view's visibility: start() when the view shows,
// stop() when it hides or goes. While started it runs its body to the end, then
// waits `interval` (a Timing single shot), then runs the body again.
//
// Timing has no cancellable sleep, so a generation counter stands in for
// cancellation: stop() and a restart move it on, and a wait that ends under an
// older generation is ignored. stop() never aborts a body in flight; the body
// (store work) runs to its end and records its real result.
#pragma once

#include <QCoro/QCoroTask>

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>

class ViewLoop : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by a view model")
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)
public:
    using Body = std::function<QCoro::Task<>()>;

    explicit ViewLoop(QObject *parent = nullptr);
    ~ViewLoop() override;

    void setBody(Body body) { m_body = std::move(body); }
    void setInterval(std::chrono::milliseconds interval) { m_interval = interval; }
    std::chrono::milliseconds interval() const { return m_interval; }

    bool running() const { return m_running; }
    // Cycles begun so far (tests and benchmarks read it).
    int cycles() const { return m_cycles; }

    Q_INVOKABLE void start();
    Q_INVOKABLE void stop();

Q_SIGNALS:
    void runningChanged();
    // A body ended (also after stop(), when it was in flight).
    void cycleEnded();

private:
    QCoro::Task<> cycle(quint64 generation);

    Body m_body;
    std::chrono::milliseconds m_interval{20000};
    quint64 m_generation = 0;
    bool m_running = false;
    int m_cycles = 0;
};
