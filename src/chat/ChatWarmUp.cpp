#include "chat/ChatWarmUp.h"

#include "StoreForeign.h"
#include "chat/ChatViewModel.h"
#include "store/Store.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <functional>

namespace {

// Calls `then` once, on the GUI thread, after the window's next swapped frame.
void afterNextFrame(QQuickWindow *window, QObject *context, std::function<void()> then)
{
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(window, &QQuickWindow::frameSwapped, context, [connection, then] {
        QObject::disconnect(*connection);
        then();
    }, Qt::QueuedConnection);
    window->update();
}

} // namespace

ChatWarmUp::ChatWarmUp(QObject *parent) : QObject(parent) {}

ChatWarmUp::~ChatWarmUp()
{
    delete m_item.data();
}

const QUrl &ChatWarmUp::screenUrl()
{
    static const QUrl url(QStringLiteral("qrc:/Velloran/Chat/ChatView.qml"));
    return url;
}

void ChatWarmUp::setHost(QQuickItem *host)
{
    if (m_host == host)
        return;
    m_host = host;
    Q_EMIT hostChanged();
}

void ChatWarmUp::start()
{
    if (m_started || !m_host || !qmlEngine(m_host))
        return;
    if (!m_host->window()) {
        // Not in a window yet (a screen still being made): once it is.
        disconnect(m_waiting);
        m_waiting = connect(m_host, &QQuickItem::windowChanged, this, &ChatWarmUp::start, Qt::SingleShotConnection);
        return;
    }
    Store *store = StoreForeign::instance();
    if (store && store->chats().isEmpty() && !store->didBootstrap()) {
        // Once the list has rows to draw, or the account turned out to have none.
        disconnect(m_waiting);
        disconnect(m_waitingToo);
        m_waiting = connect(store, &StoreState::chatsChanged, this, &ChatWarmUp::start, Qt::SingleShotConnection);
        m_waitingToo = connect(store, &StoreState::didBootstrapChanged, this, &ChatWarmUp::start, Qt::SingleShotConnection);
        return;
    }
    disconnect(m_waiting);
    disconnect(m_waitingToo);
    m_started = true;
    // After the frame, the events it queued (the list's own work among them) run first.
    afterNextFrame(m_host->window(), this, [this] { QTimer::singleShot(0, this, &ChatWarmUp::load); });
}

void ChatWarmUp::load()
{
    QQmlEngine *engine = m_host ? qmlEngine(m_host) : nullptr;
    if (!engine)
        return finish();
    m_component = new QQmlComponent(engine, screenUrl(), QQmlComponent::Asynchronous, this);
    if (m_component->isLoading())
        connect(m_component, &QQmlComponent::statusChanged, this, [this] {
            if (!m_component->isLoading())
                create();
        });
    else
        create();
}

void ChatWarmUp::create()
{
    if (!m_host || !m_component->isReady()) {
        if (m_component->isError())
            qWarning("[Velloran] The conversation screen could not be prepared: %s",
                     qPrintable(m_component->errorString()));
        return finish();
    }
    // A host whose screen is being torn down (its context already invalid, the items
    // deleted later) gets nothing made in it.
    QQmlContext *context = qmlContext(m_host);
    if (!context || !context->isValid())
        return finish();
    // Made in one piece: its types are loaded by now, and a creation left half done
    // when the window goes would outlive the engine.
    QObject *made = m_component->createWithInitialProperties(
        {{QStringLiteral("chatId"), ChatViewModel::standInChatId}, {QStringLiteral("title"), QString()}},
        context);
    m_item = qobject_cast<QQuickItem *>(made);
    if (!m_item)
        delete made;
    placed();
}

void ChatWarmUp::placed()
{
    if (!m_item || !m_host || !m_host->window())
        return finish();
    // The host shows nothing and takes no input or keyboard focus: fully transparent
    // (no renderer draws it), disabled, a focus scope of its own, clipped to nothing.
    m_host->setOpacity(0);
    m_host->setEnabled(false);
    m_host->setFlag(QQuickItem::ItemIsFocusScope);
    m_host->setClip(true);
    m_host->setSize(QSizeF(0, 0));
    // Laid out at the window's size, as an opened conversation is.
    QQuickWindow *window = m_host->window();
    m_item->setParentItem(m_host);
    m_item->setSize(window->size());
    afterNextFrame(window, this, [this] {
        Q_EMIT drawn();
        finish();
    });
}

void ChatWarmUp::finish()
{
    if (m_done)
        return;
    delete m_item.data();
    // Possibly inside its own signal.
    if (m_component)
        m_component->deleteLater();
    m_component = nullptr;
    m_done = true;
    Q_EMIT doneChanged();
}
