// Shared by the conversation screen's ui tests: one ChatView in a window of its
// own over a real Store, the crew of users the tests seed, and small readers of
// the server's logs.
#pragma once

#include "UiTestKit.h"

#include "QmlPlugins.h"

#include "chat/ChatViewModel.h"
#include "util/Timing.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickView>
#include <QTemporaryDir>
#include <QWheelEvent>

namespace ChatViewKit {

using namespace std::chrono_literals;

inline LocalServer::Options crewOptions()
{
    LocalServer::Options o = UiTest::Shell::virtualOptions();
    o.firstChatId = 42;
    o.firstMessageId = 1;
    return o;
}

// One ChatView in a window of its own.
struct Screen {
    std::unique_ptr<QQuickView> view;
    ChatViewModel *vm = nullptr;

    explicit Screen(qint64 chatId, QSize size = QSize(1000, 700), const QUrl &previewPage = QUrl())
    {
        view = std::make_unique<QQuickView>();
        view->engine()->addImportPath(QStringLiteral("qrc:/"));
        view->engine()->addImageProvider(QStringLiteral("icon"), new IconProvider);
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        view->resize(size);
        QVariantMap initial{{QStringLiteral("chatId"), chatId}, {QStringLiteral("title"), QString()}};
        if (previewPage.isValid())
            initial.insert(QStringLiteral("previewPage"), previewPage);
        view->setInitialProperties(initial);
        view->setSource(QUrl(QStringLiteral("qrc:/Velloran/Chat/ChatView.qml")));
        for (const QQmlError &e : view->errors())
            qInfo("%s", qPrintable(e.toString()));
        QTest::qVerify(view->status() == QQuickView::Ready, "ready", "", __FILE__, __LINE__);
        vm = view->rootObject() ? view->rootObject()->property("vm").value<ChatViewModel *>() : nullptr;
        view->show();
        QTest::qVerify(QTest::qWaitForWindowExposed(view.get()), "exposed", "", __FILE__, __LINE__);
    }
    QQuickItem *find(const QString &name) const
    {
        return qobject_cast<QQuickItem *>(UiTest::findObject(view->rootObject(), name));
    }
    // Runs the opening's sleeps in virtual time.
    void finishOpening(int steps = 12)
    {
        for (int i = 0; i < steps && !vm->appeared(); ++i) {
            QTest::qWait(20);
            Timing::instance().advance(40ms);
        }
        for (int i = 0; i < 8; ++i)
            Timing::instance().advance(80ms);
        QTest::qWait(30);
    }
};

inline QString textOf(QQuickItem *item) { return item ? item->property("text").toString() : QStringLiteral("<none>"); }

// Requests the server logged whose path and body hold the given texts.
inline int requestsWith(const LocalServer &server, const QString &path, const QByteArray &body = {})
{
    int n = 0;
    for (const auto &e : server.requestLog())
        n += e.event == QLatin1String("request") && e.path.contains(path) && e.body.contains(body);
    return n;
}

// Saves the window in the light design and in the grey (dark) one.
inline void shootBoth(QQuickWindow &view, const QString &name)
{
    QVERIFY(UiTest::saveShot(view, name + QStringLiteral("_light")));
    Theme::instance()->setDesign(QStringLiteral("Grey"));
    QTest::qWait(30);
    QVERIFY(UiTest::saveShot(view, name + QStringLiteral("_dark")));
    Theme::instance()->setDesign(QString());
    QTest::qWait(10);
}

struct Crew {
    UiTest::Shell shell{crewOptions()};
    qint64 ann = 0, alice = 0, bob = 0, cleo = 0, dan = 0, claude = 0, bot = 0, crew = 0;

    // withCrew false: the users only, so the test's own first conversation takes 42.
    explicit Crew(bool withCrew = true)
    {
        auto &s = *shell.server;
        ann = s.addUser(QStringLiteral("ann"));
        alice = s.addUser(QStringLiteral("alice"));
        bob = s.addUser(QStringLiteral("bob"));
        cleo = s.addUser(QStringLiteral("cleo"));
        dan = s.addUser(QStringLiteral("dan"));
        claude = s.addUser(QStringLiteral("Claude Code"));
        s.setAgentUser(claude);
        bot = s.addUser(QStringLiteral("proj-bot"), true);
        if (withCrew)
            crew = s.createGroup(QStringLiteral("Crew"), ann, {ann, bob, cleo, dan});
    }
};

// The control requests the app posted (into whichever conversation carries
// them) that name `chat`, oldest first.
inline QList<QJsonObject> controlRequests(const LocalServer &server, qint64 chat)
{
    static const QString prefix = QStringLiteral("\x02" "CCCTL");
    QList<QJsonObject> out;
    for (const auto &e : server.requestLog()) {
        if (e.event != QLatin1String("request") || e.method != "POST" || !e.path.startsWith(QLatin1String("api/chats/"))
            || !e.path.endsWith(QLatin1String("/messages")))
            continue;
        const QString text = QJsonDocument::fromJson(e.body).object().value(QStringLiteral("text")).toString();
        if (!text.startsWith(prefix))
            continue;
        const QJsonObject request = QJsonDocument::fromJson(text.mid(prefix.size()).toUtf8()).object();
        if (request.value(QStringLiteral("chatId")).toInteger() == chat)
            out << request;
    }
    return out;
}

// A small page with a text field standing in for the docked web view; written
// into `dir`, given the address as `url`.
inline QUrl standInPreviewPage(const QTemporaryDir &dir)
{
    QFile page(dir.filePath(QStringLiteral("Page.qml")));
    if (!page.open(QIODevice::WriteOnly))
        return {};
    page.write("import QtQuick\nimport QtQuick.Controls.Basic\n"
               "Rectangle {\n  id: page\n  property url url\n  property string name\n  property double chatId\n"
               "  signal closed()\n  color: \"#f4f4f4\"\n"
               "  Text { x: 16; y: 16; text: parent.url; textFormat: Text.PlainText }\n"
               "  TextField { objectName: \"note\"; x: 16; y: 48; width: 200 }\n"
               "  Rectangle { objectName: \"previewClose\"; anchors.right: parent.right; width: 24; height: 24;"
               " color: \"#888888\"; TapHandler { onTapped: page.closed() } }\n}\n");
    return QUrl::fromLocalFile(page.fileName());
}

// Read frames the server took from the app for one conversation and message.
inline int readFrames(const LocalServer &server, qint64 chat, qint64 message)
{
    int n = 0;
    for (const auto &f : server.frameLog()) {
        if (f.dir != QLatin1String("in"))
            continue;
        const QJsonObject o = QJsonDocument::fromJson(f.payload).object();
        n += o.value(QStringLiteral("type")).toString() == QLatin1String("read")
             && o.value(QStringLiteral("chatId")).toInteger() == chat
             && o.value(QStringLiteral("messageId")).toInteger() == message;
    }
    return n;
}

// Any read frame at all for the conversation.
inline int readFrames(const LocalServer &server, qint64 chat)
{
    int n = 0;
    for (const auto &f : server.frameLog()) {
        const QJsonObject o = QJsonDocument::fromJson(f.payload).object();
        n += f.dir == QLatin1String("in") && o.value(QStringLiteral("type")).toString() == QLatin1String("read")
             && o.value(QStringLiteral("chatId")).toInteger() == chat;
    }
    return n;
}

// A mouse wheel turn over `pos` (positive: towards the top of the content).
inline void wheel(QQuickWindow *window, QPointF pos, int dy)
{
    // Flickable reads the speed from the events' times: each turn comes 50 ms later.
    static ulong stamp = 0;
    stamp += 50;
    QWheelEvent e(pos, window->mapToGlobal(pos), QPoint(), QPoint(0, dy), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    e.setTimestamp(stamp);
    QCoreApplication::sendEvent(window, &e);
}

// The row's delegate in the timeline's list, when it is built.
inline QQuickItem *rowItem(QQuickItem *list, int row)
{
    QQuickItem *item = nullptr;
    QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, item), Q_ARG(int, row));
    return item;
}

} // namespace ChatViewKit
