/*
 * Lets a coroutine put a question to the user through QML and wait for the button. show() appends
 * a request under a fresh id and suspends; the getters read the head of the queue, and answer()
 * removes that head and emits answered, which wakes the show() with the same id. current() holds
 * the one instance in a QPointer, so it turns null when the presenter is deleted.
 */
#include "QmlAlertPresenter.h"

#include <QJSEngine>

#include <QCoro/QCoroSignal>

namespace {
QPointer<QmlAlertPresenter> &current()
{
    static QPointer<QmlAlertPresenter> p;
    return p;
}
} // namespace

QmlAlertPresenter::QmlAlertPresenter(QObject *parent) : QObject(parent) {}

QmlAlertPresenter::~QmlAlertPresenter()
{
    // Waiting tasks hear a dismissal rather than hang.
    const auto queue = m_queue;
    // Emptied before the signals go out, so a task resumed by one finds nothing pending.
    m_queue.clear();
    for (const Request &r : queue)
        emit answered(r.id, -1);
}

void QmlAlertPresenter::setInstance(QmlAlertPresenter *presenter)
{
    current() = presenter;
    if (presenter)
        QJSEngine::setObjectOwnership(presenter, QJSEngine::CppOwnership);
}

QmlAlertPresenter *QmlAlertPresenter::instance() { return current(); }

QmlAlertPresenter *QmlAlertPresenter::create(QQmlEngine *, QJSEngine *)
{
    // A window made without one handed over still gets a (silent) presenter.
    if (!current())
        current() = new QmlAlertPresenter(nullptr);
    QmlAlertPresenter *p = current();
    QJSEngine::setObjectOwnership(p, QJSEngine::CppOwnership);
    return p;
}

QCoro::Task<int> QmlAlertPresenter::show(Style style, QString text, QString informative, QStringList buttons)
{
    if (buttons.isEmpty())
        buttons = {QStringLiteral("OK")};
    const quint64 id = m_nextId++;
    m_queue.append(Request{id, style, std::move(text), std::move(informative), std::move(buttons)});
    // Only a request that becomes the head changes what is shown; a later one is announced by
    // answer() when it moves up.
    if (m_queue.size() == 1)
        emit currentChanged();
    QPointer<QmlAlertPresenter> self = this;
    while (true) {
        const auto [answeredId, button] = co_await qCoro(this, &QmlAlertPresenter::answered);
        // An answer wakes every waiting show(): with ids 1 and 2 queued, the answer to 1 ends the
        // first and sends the second back to waiting.
        if (answeredId == id)
            co_return button;
        if (!self)
            co_return -1;
    }
}

bool QmlAlertPresenter::warning() const
{
    return !m_queue.isEmpty() && m_queue.first().style == Style::Warning;
}

QString QmlAlertPresenter::text() const { return m_queue.isEmpty() ? QString() : m_queue.first().text; }

QString QmlAlertPresenter::informative() const
{
    return m_queue.isEmpty() ? QString() : m_queue.first().informative;
}

QStringList QmlAlertPresenter::buttons() const
{
    return m_queue.isEmpty() ? QStringList() : m_queue.first().buttons;
}

void QmlAlertPresenter::answer(int button)
{
    if (m_queue.isEmpty())
        return;
    const Request shown = m_queue.takeFirst();
    // An index outside the buttons counts as a dismissal: with two buttons, 2 becomes -1.
    if (button < -1 || button >= shown.buttons.size())
        button = -1;
    emit currentChanged();
    emit answered(shown.id, button);
}
