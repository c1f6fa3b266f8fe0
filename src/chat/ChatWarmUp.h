// Builds the conversation screen once, unseen, before the user opens the first
// conversation: its types load and its components are made and drawn while the
// window is idle, so the first opening costs what a later one does.
//
// The screen is made over a stand-in conversation (ChatViewModel::standInChatId)
// that no store holds: it reads nothing of a real conversation, sends nothing and
// marks nothing read. It begins after the list has drawn: the screen's types load
// in the background, then it is made in one piece, placed in `host` (an item that
// shows nothing: no opacity, no input, clipped to nothing), kept for one swapped
// frame and deleted.
#pragma once

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>

#include <memory>

class QQmlComponent;

class ChatWarmUp : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *host READ host WRITE setHost NOTIFY hostChanged)
    Q_PROPERTY(bool done READ done NOTIFY doneChanged)
public:
    explicit ChatWarmUp(QObject *parent = nullptr);
    ~ChatWarmUp() override;

    QQuickItem *host() const { return m_host; }
    void setHost(QQuickItem *host);
    bool done() const { return m_done; }

    // Starts once the host is in a window, the store holds conversations to list
    // (or its bootstrap found none), the window has swapped its next frame and the
    // events queued by then have run; later calls do nothing.
    Q_INVOKABLE void start();

    // The screen the warm-up builds.
    static const QUrl &screenUrl();

Q_SIGNALS:
    void hostChanged();
    void doneChanged();
    // The stand-in screen was part of a swapped frame; it is deleted right after.
    void drawn();

private:
    void load();
    void create();
    void placed();
    void finish();

    QPointer<QQuickItem> m_host;
    QPointer<QQuickItem> m_item;
    QQmlComponent *m_component = nullptr;
    QMetaObject::Connection m_waiting;
    QMetaObject::Connection m_waitingToo;
    bool m_started = false;
    bool m_done = false;
};
