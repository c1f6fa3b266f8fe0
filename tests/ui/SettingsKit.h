// Shared by the settings sheet's ui tests: the sheet alone in a window of its
// own over a real Store, and the conversations the tests seed.
#pragma once

#include "ChatViewKit.h"
#include "TableResolver.h"

#include "ChatSettingsController.h"
#include "QrImageProvider.h"

namespace SettingsKit {

// The settings sheet of one conversation, alone in a window.
struct Sheet {
    std::unique_ptr<QQuickView> view;
    ChatSettingsController *ctl = nullptr;

    explicit Sheet(qint64 chatId, QSize size = QSize(420, 900))
    {
        view = std::make_unique<QQuickView>();
        view->engine()->addImportPath(QStringLiteral("qrc:/"));
        view->engine()->addImageProvider(QStringLiteral("icon"), new IconProvider);
        view->engine()->addImageProvider(QStringLiteral("qr"), new QrImageProvider);
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        view->resize(size);
        view->setInitialProperties({{QStringLiteral("chatId"), chatId}});
        view->setSource(QUrl(QStringLiteral("qrc:/Velloran/Chat/ChatSettingsSheet.qml")));
        for (const QQmlError &e : view->errors())
            qInfo("%s", qPrintable(e.toString()));
        QTest::qVerify(view->status() == QQuickView::Ready, "ready", "", __FILE__, __LINE__);
        ctl = view->rootObject() ? view->rootObject()->property("controller").value<ChatSettingsController *>() : nullptr;
        view->show();
        QTest::qVerify(QTest::qWaitForWindowExposed(view.get()), "exposed", "", __FILE__, __LINE__);
    }
    QQuickItem *find(const QString &name) const
    {
        return qobject_cast<QQuickItem *>(UiTest::findObject(view->rootObject(), name));
    }
    // Objects in the window's overlay (menus, alerts) too.
    QObject *findAny(const QString &name) const
    {
        if (QObject *o = UiTest::findObject(view->contentItem(), name))
            return o;
        return UiTest::findObject(view.get(), name);
    }
    void click(const QString &name) { UiTest::click(view.get(), find(name)); }
};

// The users of ChatViewKit::Crew plus the bot "webshop": the agent session W
// (ann and webshop), the group "Crew" (ann owner, bob, the agent user), Saved
// Messages and a direct conversation ann–bob. The table resolver answers for
// the sheet's address lookups.
struct World {
    ChatViewKit::Crew c{false};
    std::shared_ptr<TableResolver> resolver = std::make_shared<TableResolver>();
    qint64 webshop = 0, W = 0, crew = 0, saved = 0, direct = 0;

    World()
    {
        Timing::instance().ccReplyInterval = std::chrono::milliseconds(3);
        auto &s = *c.shell.server;
        webshop = s.addUser(QStringLiteral("webshop"), true);
        W = s.createDirect(c.ann, webshop);
        crew = s.createGroup(QStringLiteral("Crew"), c.ann, {c.ann, c.bob, c.claude});
        saved = s.createDirect(c.ann, c.ann);
        direct = s.createDirect(c.ann, c.bob);
        HostResolver::setShared(resolver);
    }
    ~World()
    {
        HostResolver::setShared(nullptr);
        Timing::instance().ccReplyInterval = std::chrono::milliseconds(400);
    }
    LocalServer &server() { return *c.shell.server; }
    Store &store() { return *c.shell.store; }
    void signIn(const QString &name = QStringLiteral("ann")) { c.shell.signIn(name); }
    // "getprefs" requests the app posted for `chat`.
    int getprefs(qint64 chat) const
    {
        int n = 0;
        for (const QJsonObject &r : ChatViewKit::controlRequests(*c.shell.server, chat))
            n += r.value(QStringLiteral("op")).toString() == QLatin1String("getprefs");
        return n;
    }
};

} // namespace SettingsKit
