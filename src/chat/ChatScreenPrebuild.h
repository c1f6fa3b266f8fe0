// The conversation screen's QML types (ChatView.qml and every type it uses: the
// timeline, its bubbles, the bars, the compose area), loaded in the background
// and kept for the engine's lifetime. The first conversation opened in a process
// then finds them ready, as a later one does, instead of loading them on the
// user's click. Nothing is created or shown.
#pragma once

#include <QObject>
#include <QPointer>

class QQmlComponent;
class QQmlEngine;
class QQuickWindow;

namespace ChatScreenPrebuild {

// The screen's address, as the detail area loads it.
inline constexpr const char *kChatViewUrl = "qrc:/Velloran/Chat/ChatView.qml";

// Starts loading the types now, asynchronously; the component (owned by the
// engine) holds them. Once per engine: a second call returns the first component.
QQmlComponent *start(QQmlEngine *engine);

// Starts it once `window` shows the conversation list ("chatList") with rows
// (looked for every 250 ms after the first frame) and a further `delayMs` have
// passed, so the loading competes neither with the first frame nor with the
// list's first rows. A window that never shows the list never loads them.
void afterListShown(QQmlEngine *engine, QQuickWindow *window, int delayMs = 300);

} // namespace ChatScreenPrebuild
