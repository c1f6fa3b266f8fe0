// The forward sheet and the full image viewer with its control panel,
// offscreen over a real Store and the local chat server, with screenshots in
// light and dark.
#include "UiTestKit.h"

#include "QmlPlugins.h"

#include "api/Pins.h"
#include "chat/bubble/ChatBubbleShape.h"
#include "chat/media/VideoFileCache.h"
#include "chat/viewer/FullImageViewerModel.h"

#include <QBuffer>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMouseEvent>
#include <QPainter>
#include <QQuickView>
#include <QTemporaryDir>

namespace {

// One QML file of the chat module alone in a window.
struct View {
    // Made before the constructor's body, which uses its engine at once. The window lives exactly
    // as long as this struct, so leaving a test's scope closes it.
    std::unique_ptr<QQuickView> view = std::make_unique<QQuickView>();

    View(const QString &file, const QVariantMap &properties, QSize size)
    {
        view->engine()->addImportPath(QStringLiteral("qrc:/"));
        view->engine()->addImageProvider(QStringLiteral("icon"), new IconProvider);
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        view->resize(size);
        // Given before setSource, so the root object has its values while it is being created and
        // required properties are satisfied.
        view->setInitialProperties(properties);
        view->setSource(QUrl(QStringLiteral("qrc:/Velloran/Chat/") + file));
        for (const QQmlError &e : view->errors())
            qInfo("%s", qPrintable(e.toString()));
        // Called directly and not through QVERIFY: a failure is recorded, but the constructor runs
        // on and the test is not left here.
        QTest::qVerify(view->status() == QQuickView::Ready, "ready", "", __FILE__, __LINE__);
        view->show();
        QTest::qVerify(QTest::qWaitForWindowExposed(view.get()), "exposed", "", __FILE__, __LINE__);
    }
    QQuickItem *root() const { return view->rootObject(); }
    QQuickItem *find(const QString &name) const
    {
        return qobject_cast<QQuickItem *>(UiTest::findObject(view->rootObject(), name));
    }
    // The check returns from this helper only. With a missing item the failure is recorded and the
    // calling test goes on to its next line.
    void click(const QString &name)
    {
        QQuickItem *item = find(name);
        QVERIFY2(item, qPrintable(name));
        UiTest::click(view.get(), item);
    }
    // A click at an exact (fractional) point of the window.
    void clickAt(QPointF p)
    {
        // Far apart in time from any other click, so no two count as a double click.
        static quint64 stamp = 1'000'000;
        // Events carry their own times, so real speed does not matter. The first click is pressed
        // at 1,010,020 and released at 1,010,040, the next is pressed at 1,020,060: over ten
        // seconds apart. The stamp is static, so it keeps rising across windows.
        stamp += 10'000;
        for (const auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            // The buttons argument is the state after the event, hence the left button on the
            // press and none on the release.
            QMouseEvent e(type, p, view->mapToGlobal(p), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            e.setTimestamp(stamp += 20);
            QCoreApplication::sendEvent(view.get(), &e);
        }
        QTest::qWait(10);
    }
    // The theme is shared by all tests in the process, so the design is set back after the dark
    // shot. The waits let the window repaint in the new colours before it is grabbed.
    void shots(const QString &name)
    {
        QVERIFY(UiTest::saveShot(*view, name + QStringLiteral("_light")));
        Theme::instance()->setDesign(QStringLiteral("Grey"));
        QTest::qWait(50);
        QVERIFY(UiTest::saveShot(*view, name + QStringLiteral("_dark")));
        Theme::instance()->setDesign(QString());
        QTest::qWait(20);
    }
};

// A missing item gives a size no real item has, so a comparison fails with readable values instead
// of crashing on null.
QSizeF size(QQuickItem *item) { return item ? QSizeF(item->width(), item->height()) : QSizeF(-1, -1); }

// The placeholder for a missing item also keeps it apart from an item whose text is empty.
QString text(QQuickItem *item) { return item ? item->property("text").toString() : QStringLiteral("<none>"); }

// Method and path must match exactly, and paths are logged without a leading slash. Other kinds of
// log entry are left out, so the size of the result is the number of requests since the log was
// last cleared.
QList<LocalServer::LogEntry> requests(const LocalServer &server, const QByteArray &method, const QString &path)
{
    QList<LocalServer::LogEntry> out;
    for (const auto &e : server.requestLog())
        if (e.event == QLatin1String("request") && e.method == method && e.path == path)
            out << e;
    return out;
}

// The people and conversations of the forward sheet's scenes.
struct Directory {
    UiTest::Shell shell{options()};
    qint64 ann = 0, agent = 0, bob = 0;

    // Fixed first ids let the tests name conversations and messages by number, such as
    // forwardChat_12 or message 500. Numbers follow the order of creation, so adding or moving a
    // step in the constructor shifts them.
    static LocalServer::Options options()
    {
        LocalServer::Options o = UiTest::Shell::virtualOptions();
        o.firstChatId = 10;
        o.firstMessageId = 500;
        return o;
    }
    // With `full` false there is only ann and her conversation with herself, which then takes id
    // 10; agent and bob stay 0.
    explicit Directory(bool full = true)
    {
        auto &s = *shell.server;
        ann = s.addUser(QStringLiteral("ann"));
        if (!full) {
            s.createDirect(ann, ann);
            return;
        }
        // User ids count up from 1 in order of creation: ann 1, the agent 2, the fillers 3 and 4,
        // bob 5. The tests rely on these numbers.
        agent = s.addUser(QStringLiteral("Claude"));
        s.setAgentUser(agent);
        s.addUser(QStringLiteral("filler1"));
        s.addUser(QStringLiteral("filler2"));
        bob = s.addUser(QStringLiteral("bob"));
        const qint64 direct = s.createDirect(ann, bob);           // 10
        s.postMessage(direct, ann, QStringLiteral("to forward"));  // 500
        const qint64 saved = s.createDirect(ann, ann);             // 11
        const qint64 ops = s.createGroup(QStringLiteral("Ops"), ann, {bob});  // 12
        const qint64 withAgent = s.createDirect(ann, agent);      // 13
        Q_UNUSED(saved);
        s.addUser(QStringLiteral("Zed"));                          // 6
        s.addUser(QStringLiteral("al"));                           // 7
        // Written as a plain E plus a combining accent. By its first code point (U+0045) it would
        // come before Zed, but the sheet test expects it last, where the composed É (U+00C9)
        // belongs.
        s.addUser(QStringLiteral(u"E\u0301mile"));                 // 8
        // The clock moves before each message so that their times differ: "standup" in Ops is 2000
        // later than "ready" in the agent's conversation, which puts Ops above it in the sheet.
        s.advanceClock(7000);
        s.postMessage(withAgent, agent, QStringLiteral("ready"));
        s.advanceClock(2000);
        s.postMessage(ops, bob, QStringLiteral("standup"));
    }
    // The ids 500 and 10 are those of the full directory: bob's conversation and the message
    // posted there. In the small directory 10 is ann's own conversation and no message is posted.
    View sheet()
    {
        return View(QStringLiteral("forward/ForwardSheet.qml"),
                    {{QStringLiteral("messageId"), qint64(500)}, {QStringLiteral("chatId"), qint64(10)}}, QSize(380, 520));
    }
};

// A blue picture with a light block in the middle, so a shot shows whether it is placed and scaled
// right. For 1600 by 900 the block starts at 400, 225 and measures 800 by 450.
QByteArray png(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    QPainter p(&image);
    p.fillRect(image.rect(), QColor(40, 90, 160));
    p.fillRect(QRect(w / 4, h / 4, w / 2, h / 2), QColor(230, 230, 230));
    // Painting ends before the image is read for saving.
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Swallows the sound server's complaints while alive: the machine may have no
// sound service, and a missing sound device must not stop the picture. Also
// swallows Qt's note that a reply was given a second error: a handshake refused
// for its key can be followed by the closed socket's error, after the reply has
// already failed with the first.
struct NoSoundServiceNoise {
    // Static because the handler is a plain function pointer and can capture nothing. Only one
    // instance may be alive at a time: a second would store this very handler as the previous one,
    // and it would then call itself without end.
    static inline QtMessageHandler previous = nullptr;
    NoSoundServiceNoise()
    {
        previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &message) {
            if (message.startsWith(QLatin1String("PulseAudioService:"))
                || message.contains(QLatin1String("Failed to connect: Connection refused"))
                || message.startsWith(QLatin1String("QNetworkReplyImplPrivate::error: Internal problem")))
                return;
            // Everything else reaches the handler that was installed before, so other messages are
            // still seen by the test framework.
            previous(type, context, message);
        });
    }
    ~NoSoundServiceNoise() { qInstallMessageHandler(previous); }
};

} // namespace

// Each private slot is one test, run in the order written, with its own window and, where it needs
// one, its own server and store. The tests drive the QML by object names and judge the outcome by
// the models, the store and the server's request log. Theme and environment outlive a slot, so a
// test that changes them sets them back.
class TstAttachmentsUi : public QObject {
    Q_OBJECT
private slots:
    void forwardSheetListsAndForwards()
    {
        Directory d;
        d.shell.signIn(QStringLiteral("ann"));
        Store &store = *d.shell.store;
        // The agent's id reaches the store some time after sign-in, and the sheet can leave the
        // agent out of the contacts only once it is known.
        QTRY_COMPARE(store.agentId(), std::optional<qint64>(2));
        store.setSelectedChatId(10);
        View v = d.sheet();
        // The signal is declared in QML and has no C++ member to point to, so the spy needs the
        // string form.
        QSignalSpy dismissed(v.root(), SIGNAL(dismissed()));
        QCOMPARE(text(v.find(QStringLiteral("forwardTitle"))), QStringLiteral(u"Forward to\u2026"));
        QVERIFY(v.find(QStringLiteral("forwardSavedRow")));
        QVERIFY(!v.find(QStringLiteral("forwardEmpty"))->isVisible());
        // Conversations: Ops (newest), then the agent's; not 10 (the message's) nor 11 (saved).
        QQuickItem *ops = v.find(QStringLiteral("forwardChat_12"));
        QQuickItem *agentChat = v.find(QStringLiteral("forwardChat_13"));
        QVERIFY(ops && agentChat);
        // Rows are compared by their place in the window, since the order in the object tree need
        // not be the order on screen.
        QVERIFY(ops->mapToScene({0, 0}).y() < agentChat->mapToScene({0, 0}).y());
        QVERIFY(!v.find(QStringLiteral("forwardChat_10")));
        QVERIFY(!v.find(QStringLiteral("forwardChat_11")));
        // Contacts in code point order, without ann, the agent and bob.
        QStringList contacts;
        QList<qreal> ys;
        // The ids stand in the expected order from top to bottom: Zed, al, filler1, filler2,
        // Émile. Collecting each row's y in this order leaves only a check that the list rises.
        for (qint64 id : {6, 7, 3, 4, 8}) {
            QQuickItem *row = v.find(QStringLiteral("forwardContact_%1").arg(id));
            QVERIFY2(row, qPrintable(QString::number(id)));
            ys << row->mapToScene({0, 0}).y();
        }
        QVERIFY(std::is_sorted(ys.begin(), ys.end()));
        // These are ann herself, the agent and bob, who already has a conversation with her.
        for (qint64 id : {1, 2, 5})
            QVERIFY(!v.find(QStringLiteral("forwardContact_%1").arg(id)));
        v.shots(QStringLiteral("forward_sheet"));

        // One tap on Ops: one forward request; the sheet closes and Ops is selected.
        d.shell.server->clearLogs();
        // The row found earlier is used for both clicks, with no wait between them, so the second
        // lands while the first forward is still under way.
        UiTest::click(v.view.get(), ops);
        UiTest::click(v.view.get(), ops);  // busy: nothing more is sent
        QTRY_COMPARE(dismissed.count(), 1);
        const auto posts = requests(*d.shell.server, "POST", QStringLiteral("api/chats/12/forward"));
        // Checked after the sheet has closed, so a request sent by the second click would be
        // counted here too.
        QCOMPARE(posts.size(), 1);
        QCOMPARE(QJsonDocument::fromJson(posts.first().body).object(), (QJsonObject{{"messageId", 500}}));
        QCOMPARE(store.selectedChatId(), std::optional<qint64>(12));
    }

    void forwardFailureKeepsSelection()
    {
        Directory d;
        d.shell.signIn(QStringLiteral("ann"));
        Store &store = *d.shell.store;
        store.setSelectedChatId(10);
        // Only the forward to the agent's conversation fails; sign-in and all other requests are
        // answered as usual. The fault must be in place before the click.
        d.shell.server->addFault({.method = "POST", .path = QStringLiteral("api/chats/13/forward"), .status = 500,
                                  .body = R"({"error":"forwarding is off"})"});
        View v = d.sheet();
        QSignalSpy dismissed(v.root(), SIGNAL(dismissed()));
        // The sign-in's own resync may still land and clear the error bar's text
        // afterwards, so every error set is kept.
        QStringList errors;
        QObject watch;  // goes before `errors` does
        // The signal also comes when the error is cleared, and then there is no value to read, so
        // only set errors are kept.
        QObject::connect(&store, &Store::lastErrorChanged, &watch, [&] {
            if (store.lastError())
                errors << *store.lastError();
        });
        v.click(QStringLiteral("forwardChat_13"));
        // The sheet closes after a failure as well; what differs from success is that the
        // selection stays at 10 and the server's own text becomes the error.
        QTRY_COMPARE(dismissed.count(), 1);
        QCOMPARE(store.selectedChatId(), std::optional<qint64>(10));
        // Comparing the whole list also proves that the error was set just once.
        QCOMPARE(errors, QStringList{QStringLiteral("forwarding is off")});
    }

    void forwardSavedAndContact()
    {
        Directory d;
        d.shell.signIn(QStringLiteral("ann"));
        Store &store = *d.shell.store;
        {
            // The inner scope destroys this sheet before the second one opens, so the later
            // lookups and the later spy belong to a fresh window.
            View v = d.sheet();
            QSignalSpy dismissed(v.root(), SIGNAL(dismissed()));
            v.click(QStringLiteral("forwardSavedRow"));
            QTRY_COMPARE(dismissed.count(), 1);
            // 11 is ann's conversation with herself in the full directory. It exists already, so
            // the forward goes straight there.
            QCOMPARE(requests(*d.shell.server, "POST", QStringLiteral("api/chats/11/forward")).size(), 1);
            QCOMPARE(store.selectedChatId(), std::optional<qint64>(11));
        }
        // A contact: the direct conversation is made first, then the message goes there.
        View v = d.sheet();
        QSignalSpy dismissed(v.root(), SIGNAL(dismissed()));
        v.click(QStringLiteral("forwardContact_7"));
        QTRY_COMPARE(dismissed.count(), 1);
        QVERIFY(store.selectedChatId());
        // The server picks the new conversation's id, so it is read from the selection, which
        // moves there once the forward has succeeded. It must be neither the message's own
        // conversation nor Saved Messages.
        const qint64 made = *store.selectedChatId();
        QVERIFY(made != 10 && made != 11);
        QCOMPARE(requests(*d.shell.server, "POST", QStringLiteral("api/chats/%1/forward").arg(made)).size(), 1);
        // The new partner has left the contacts.
        QTRY_VERIFY(!v.find(QStringLiteral("forwardContact_7")));
    }

    void forwardNowhere()
    {
        Directory d(false);
        d.shell.signIn(QStringLiteral("ann"));
        View v = d.sheet();
        // The empty note is waited for, because the sheet may open before the data of the sign-in
        // has settled.
        QTRY_VERIFY(v.find(QStringLiteral("forwardEmpty"))->isVisible());
        QVERIFY(v.find(QStringLiteral("forwardSavedRow"))->isVisible());
        QVERIFY(!v.find(QStringLiteral("forwardChatsHeader"))->isVisible());
        QVERIFY(!v.find(QStringLiteral("forwardContactsHeader"))->isVisible());
        v.shots(QStringLiteral("forward_sheet_empty"));
        // Without Saved Messages and without an own user the row does nothing.
        d.shell.store->setChats({});
        // The row can work from an existing Saved Messages conversation or from the user's own id,
        // so both have to be taken away.
        d.shell.store->setMe(std::nullopt);
        QSignalSpy dismissed(v.root(), SIGNAL(dismissed()));
        d.shell.server->clearLogs();
        v.click(QStringLiteral("forwardSavedRow"));
        // Nothing is expected to happen, so there is no condition to wait for; a fixed pause gives
        // an unwanted request time to show up in the log.
        QTest::qWait(100);
        QCOMPARE(dismissed.count(), 0);
        QCOMPARE(d.shell.server->requestLog().size(), 0);
        // Cancel needs no answer from the server, so the signal has come by the time the click
        // returns.
        v.click(QStringLiteral("forwardCancel"));
        QCOMPARE(dismissed.count(), 1);
    }

    void viewerAndScreenControl()
    {
        UiTest::Shell shell{Directory::options()};
        auto &s = *shell.server;
        const qint64 ann = s.addUser(QStringLiteral("ann"));
        const qint64 bob = s.addUser(QStringLiteral("bob"));
        // The rest of the test selects conversation 10 and reads its request path, so a different
        // id should stop it here.
        QCOMPARE(s.createDirect(ann, bob), 10);
        const QString path = s.addMedia(png(1600, 900), QStringLiteral("png"));
        shell.signIn(QStringLiteral("ann"));
        Store &store = *shell.store;
        store.setSelectedChatId(10);
        const QUrl url(shell.base() + u'/' + path);
        View v(QStringLiteral("viewer/FullImageViewer.qml"),
               {{QStringLiteral("url"), url}, {QStringLiteral("aspect"), 16.0 / 9}}, QSize(1200, 900));
        QSignalSpy closed(v.root(), SIGNAL(closed()));
        auto *model = v.root()->property("model").value<FullImageViewerModel *>();
        QVERIFY(model);
        QQuickItem *area = v.find(QStringLiteral("viewerImageArea"));
        // Turns a fraction of the image into a window point. A 16:9 image in the 1200 by 900 area
        // is 1200 by 675 with 112.5 above it, so 0.5, 0.5 is 600, 450 within the area. The
        // rectangle is read at each call and so follows any change of layout.
        const auto imagePoint = [&](double fx, double fy) {
            const QRectF r = model->imageRect();
            return area->mapToScene(QPointF(r.x() + fx * r.width(), r.y() + fy * r.height()));
        };
        // Control off: the image fills the window; a click marks nothing.
        QCOMPARE(model->imageRect(), QRectF(0, 112.5, 1200, 675));
        QCOMPARE(text(v.find(QStringLiteral("controlToggleText"))), QStringLiteral(u"🎯 Contrôle"));
        // Clicked while control is off, at the same point that sets a marker further down, so the
        // only difference is the mode.
        v.clickAt(imagePoint(0.5, 0.5));
        QVERIFY(!model->hasMarker());
        QVERIFY(!v.find(QStringLiteral("screenControlPanel"))->isVisible());

        v.click(QStringLiteral("controlToggle"));
        QCOMPARE(text(v.find(QStringLiteral("controlToggleText"))), QStringLiteral("Contrôle ON"));
        QVERIFY(v.find(QStringLiteral("screenControlPanel"))->isVisible());
        QCOMPARE(text(v.find(QStringLiteral("controlHint"))), QStringLiteral(u"Touchez l'image à l'endroit voulu."));
        v.clickAt(imagePoint(0.5, 0.5));
        QVERIFY(model->hasMarker());
        QCOMPARE(model->marker(), std::optional<QPointF>(QPointF(0.5, 0.5)));
        QVERIFY(v.find(QStringLiteral("viewerMarker"))->isVisible());
        QCOMPARE(text(v.find(QStringLiteral("sendLabel"))), QStringLiteral("Envoyer (cliquer ici)"));
        // Stores the marked tap as the first step of a sequence; its chip shows the number and a
        // sign for the kind of step.
        v.click(QStringLiteral("addStep"));
        QCOMPARE(model->stepChips(), (QVariantList{QVariantMap{{"number", "1."}, {"text", QStringLiteral(u"👆")}}}));
        QVERIFY(v.find(QStringLiteral("stepChips"))->isVisible());

        v.click(QStringLiteral("typeSegment"));
        QVERIFY(model->typeMode());
        // The image's top left corner is at a y of 112.5. Only a fractional click hits it exactly;
        // a whole pixel would give a marker slightly off zero.
        v.clickAt(imagePoint(0, 0));
        QCOMPARE(model->marker(), std::optional<QPointF>(QPointF(0, 0)));
        // Typed keys go to the item with focus, so the field is clicked first.
        v.click(QStringLiteral("typeField"));
        UiTest::typeText(v.view.get(), QStringLiteral("a \"b\""));
        QCOMPARE(model->text(), QStringLiteral("a \"b\""));
        QCOMPARE(text(v.find(QStringLiteral("controlHint"))), QStringLiteral(u"Le texte sera tapé à l'endroit marqué."));
        // The count is the one stored step plus the one being edited, which has a marker and text
        // but was not added.
        QCOMPARE(text(v.find(QStringLiteral("sendLabel"))), QStringLiteral(u"Envoyer la séquence (2)"));
        // The picture loads over the network, so the shot waits until it is there.
        QTRY_COMPARE(v.find(QStringLiteral("viewerImage"))->property("status").toInt(), 2);  // ready
        v.shots(QStringLiteral("image_viewer_control"));

        // Without a selected conversation the send button changes nothing.
        store.setSelectedChatId(std::nullopt);
        s.clearLogs();
        v.click(QStringLiteral("sendSteps"));
        QCOMPARE(closed.count(), 0);
        // The stored step and the marker survive, so the user can select a conversation and send
        // the same sequence again.
        QCOMPARE(model->stepCount(), 1);
        QVERIFY(model->hasMarker());

        store.setSelectedChatId(10);
        s.clearLogs();
        v.click(QStringLiteral("sendSteps"));
        // The viewer closes at once, without waiting for the server; the request itself is polled
        // for on the next line.
        QCOMPARE(closed.count(), 1);
        QTRY_COMPARE(requests(s, "POST", QStringLiteral("api/chats/10/messages")).size(), 1);
        const auto body = QJsonDocument::fromJson(requests(s, "POST", QStringLiteral("api/chats/10/messages")).first().body).object();
        // Both steps go out as one message: the tap at 0.5, 0.5, then the text at 0, 0.
        // Coordinates have four decimals, and the typed text stands between quotes exactly as
        // entered.
        QCOMPARE(body.value("text").toString(),
                 QStringLiteral(u"🎬 Séquence 👉 👆 0.5000,0.5000 ⟶ ⌨️ 0.0000,0.0000 : \"a \"b\"\""));
        // After sending, the steps and the marker are gone, so a second click could not repeat the
        // sequence.
        QCOMPARE(model->stepCount(), 0);
        QVERIFY(!model->hasMarker());
    }

    // A video plays from the private cache after one pinned GET; nothing is
    // requested before play; a refused key and a 404 show in the frame.
    void videoPlaysFromTheCache()
    {
        QTemporaryDir cacheHome;
        // Sends the cache to an empty folder of this test. A clip left from an earlier run would
        // otherwise be played without the request counted below.
        qputenv("XDG_CACHE_HOME", cacheHome.path().toUtf8());
        NoSoundServiceNoise quiet;
        VideoFileCache::reset();
        LocalServer::Options o = UiTest::Shell::virtualOptions();
        o.tls = true;
        UiTest::Shell shell{o};
        auto &s = *shell.server;
        const QUrl base = s.baseUrl(true);
        // The server's key has to be pinned before sign-in, because that already connects over
        // TLS.
        PinRegistry::shared().setPin(s.fingerprint(), PinRegistry::hostPort(base));
        shell.signIn(QStringLiteral("ann"));
        const QString clip = s.addMedia(TestSupport::fixture(QStringLiteral("media/clip.mp4")), QStringLiteral("mp4"));
        // The extra byte makes this a different file from the first, whose requests must be told
        // apart from its own by path further down.
        const QString second = s.addMedia(TestSupport::fixture(QStringLiteral("media/clip.mp4")) + "2", QStringLiteral("mp4"));
        const QVariantMap sources{{QStringLiteral("first"), base.resolved(QUrl(clip))},
                                  {QStringLiteral("second"), base.resolved(QUrl(second))},
                                  {QStringLiteral("missing"), base.resolved(QUrl(QStringLiteral("media/none.mp4")))}};
        View v(QStringLiteral("media/VideoAttachment.qml"), {{QStringLiteral("source"), sources.value("first")}},
               QSize(300, 260));
        QQuickItem *root = v.root();
        auto *cache = root->property("cache").value<VideoFileCache *>();
        QVERIFY(cache);
        QVERIFY(!root->property("player").value<QObject *>());  // no player before play
        QCOMPARE(size(v.find(QStringLiteral("videoFrame"))), QSizeF(260, 200));
        // No request is expected, so the test can only give one time to appear before it counts.
        QTest::qWait(100);
        QCOMPARE(requests(s, "GET", clip).size(), 0);

        v.click(QStringLiteral("videoPlay"));
        // The long limits leave room for the download and for the media backend to start on a slow
        // machine.
        QTRY_COMPARE_WITH_TIMEOUT(cache->status(), VideoFileCache::Ready, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(root->property("playing").toBool(), true, 10000);
        QObject *player = root->property("player").value<QObject *>();
        QVERIFY(player);
        const auto got = requests(s, "GET", clip);
        // One request fetches the whole clip into the cache. It goes over TLS and carries no
        // Authorization header.
        QCOMPARE(got.size(), 1);
        QVERIFY(got.first().tls);
        QVERIFY(got.first().header("Authorization").isEmpty());
        // The `playing` flag alone does not prove that frames advance; a position past zero does.
        QTRY_VERIFY_WITH_TIMEOUT(player->property("position").toLongLong() > 0, 10000);
        player->setProperty("playbackRate", 0.25);  // slow, so the picture is grabbed while it plays
        QVERIFY(UiTest::saveShot(*v.view, QStringLiteral("video_playing")));

        // Paused, Tab reaches the position slider with its ring; Right and Left seek a step.
        v.click(QStringLiteral("videoPlay"));
        // The same button pauses and resumes. The position must stand still before it is compared
        // with the slider's steps.
        QTRY_VERIFY(!root->property("playing").toBool());
        QQuickItem *slider = v.find(QStringLiteral("videoPosition"));
        QTest::keyClick(v.view.get(), Qt::Key_Tab);
        QTRY_VERIFY(slider->hasActiveFocus());
        QVERIFY(qobject_cast<QQuickItem *>(UiTest::findObject(slider, QStringLiteral("focusRing")))->isVisible());
        // Steps are fixed marks, not distances from the current position. With a step of 100 and a
        // pause at 130, Right would land on 200 and Left on 100: at most a step forward, and then
        // at or below the start.
        const qint64 paused = player->property("position").toLongLong();
        const qint64 step = qint64(slider->property("stepSize").toReal());
        QVERIFY(step > 0);
        // The slider lands on its steps: forward by at most a step, back below where it was.
        QTest::keyClick(v.view.get(), Qt::Key_Right);
        QTRY_VERIFY(player->property("position").toLongLong() > paused);
        const qint64 forward = player->property("position").toLongLong();
        QVERIFY(forward <= paused + step);
        QCOMPARE(qint64(slider->property("value").toReal()), forward);
        QTest::keyClick(v.view.get(), Qt::Key_Left);
        QTRY_VERIFY(player->property("position").toLongLong() < forward);
        QVERIFY(player->property("position").toLongLong() <= paused);
        for (int i = 0; i < 4; ++i)
            QTest::keyClick(v.view.get(), Qt::Key_Right);
        // On the chat's background, as in a conversation.
        v.view->setColor(Theme::instance()->chatBackground());
        QVERIFY(UiTest::saveShot(*v.view, QStringLiteral("video_paused_focused_light")));
        Theme::instance()->setDesign(QStringLiteral("Grey"));
        // The window's colour is a copied value, not a binding, so it has to be set again after
        // each change of design.
        v.view->setColor(Theme::instance()->chatBackground());
        QVERIFY(UiTest::saveShot(*v.view, QStringLiteral("video_paused_focused_dark")));
        Theme::instance()->setDesign(shell.store->design().rawValue());
        v.click(QStringLiteral("videoPlay"));
        QTRY_COMPARE_WITH_TIMEOUT(root->property("playing").toBool(), true, 10000);
        // Back to normal speed, or the clip might not reach its end within the limit below.
        player->setProperty("playbackRate", 1.0);
        // To its end, then play again: no new request.
        QTRY_VERIFY_WITH_TIMEOUT(!root->property("playing").toBool(), 10000);
        v.click(QStringLiteral("videoPlay"));
        QTRY_COMPARE_WITH_TIMEOUT(root->property("playing").toBool(), true, 10000);
        // The log has not been cleared since the first play, so this one request covers the whole
        // test so far, replay included.
        QCOMPARE(requests(s, "GET", clip).size(), 1);

        // Another key on the server: refused before any request, the network's text in the frame.
        QVERIFY(s.setTlsKey(QStringLiteral("p256-b")).isEmpty());
        // The pin still holds the first key's fingerprint, so a new connection to the server is
        // refused. Clearing the log leaves only what comes after the change.
        s.clearLogs();
        root->setProperty("source", sources.value("second"));
        v.click(QStringLiteral("videoPlay"));  // pauses the first
        v.click(QStringLiteral("videoPlay"));
        QTRY_COMPARE_WITH_TIMEOUT(cache->status(), VideoFileCache::Failed, 10000);
        QVERIFY(!text(v.find(QStringLiteral("videoError"))).isEmpty());
        QVERIFY(v.find(QStringLiteral("videoError"))->isVisible());
        // None for the clip (the store's own requests may still pass on a connection
        // opened before the key changed).
        QCOMPARE(requests(s, "GET", second).size(), 0);

        // With the pinned key back the connection succeeds, and the missing file gets as far as
        // the server's 404.
        QVERIFY(s.setTlsKey(QStringLiteral("p256-a")).isEmpty());
        root->setProperty("source", sources.value("missing"));
        v.click(QStringLiteral("videoPlay"));
        QTRY_COMPARE_WITH_TIMEOUT(text(v.find(QStringLiteral("videoError"))), QStringLiteral("HTTP 404"), 10000);
        // The variable belongs to the whole process and the folder is deleted with this test, so
        // later tests must not see it.
        qunsetenv("XDG_CACHE_HOME");
    }

    // The bubble outline: the user's own with its tail at the bottom right in
    // the accent colour, another person's with its tail at the bottom left.
    void bubbleOutline()
    {
        // Makes any warning fail the test, including those QML prints for a bad import or binding.
        TestSupport::failOnAnyWarning();
        QQuickView view;
        view.engine()->addImportPath(QStringLiteral("qrc:/"));
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.resize(320, 200);
        QQmlComponent component(view.engine());
        // Each item is 7 wider than its 200 body to hold the tail. The user's own has it on the
        // right; the other starts at 20 - 7 so that its body begins at 20. The address given at
        // the end is only the base for the inline text.
        component.setData(R"(
            import QtQuick
            import Velloran.Components
            import Velloran.Chat
            Rectangle {
                color: Theme.chatBackground
                ChatBubbleShapeItem {
                    objectName: "own"; x: 90; y: 20; width: 200 + 7; height: 60
                    isMine: true; fillColor: Theme.accentColor
                }
                ChatBubbleShapeItem {
                    objectName: "other"; x: 20 - 7; y: 110; width: 200 + 7; height: 60
                    isMine: false; fillColor: Theme.dark ? Qt.rgba(1, 1, 1, 0.09) : "white"
                }
            })", QUrl(QStringLiteral("qrc:/bubbles.qml")));
        QQuickItem *root = qobject_cast<QQuickItem *>(component.create());
        QVERIFY2(root, qPrintable(component.errorString()));
        // Shows an object that is already built, together with the component that made it, instead
        // of loading a file.
        view.setContent(QUrl(), &component, root);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        auto *own = root->findChild<ChatBubbleShapeItem *>(QStringLiteral("own"));
        auto *other = root->findChild<ChatBubbleShapeItem *>(QStringLiteral("other"));
        QCOMPARE(own->outline().boundingRect(), QRectF(0, 0, 207, 60));
        QCOMPARE(other->outline().boundingRect(), QRectF(0, 0, 207, 60));
        // The tails: own bottom right, other bottom left.
        QVERIFY(own->outline().contains(QPointF(204, 59.5)));
        // At y 59.5, just inside the lower edge of 60, the corner without a tail is rounded away,
        // so a point close to it lies outside the outline.
        QVERIFY(!own->outline().contains(QPointF(2, 59.5)));
        QVERIFY(other->outline().contains(QPointF(3, 59.5)));
        QVERIFY(!other->outline().contains(QPointF(205, 59.5)));
        const QImage shot = view.grabWindow();
        // The same region checked as drawn: 205, 59 in the item is 295, 79 in the window, inside
        // the tail, and must have the exact accent colour.
        QCOMPARE(shot.pixelColor(90 + 205, 20 + 59).rgb(), Theme::instance()->accentColor().rgb());
        QVERIFY(UiTest::saveShot(view, QStringLiteral("bubble_outline_light")));
        Theme::instance()->setDesign(QStringLiteral("Grey"));
        QTest::qWait(50);
        QVERIFY(UiTest::saveShot(view, QStringLiteral("bubble_outline_dark")));
        Theme::instance()->setDesign(QString());
        // Deleted while the component and the view, both locals of this test, still exist.
        delete root;
    }

    void viewerZoomAndEmpty()
    {
        UiTest::Shell shell;
        shell.signIn(QStringLiteral("ann"));
        View v(QStringLiteral("viewer/FullImageViewer.qml"),
               {{QStringLiteral("url"), QUrl(shell.base() + QStringLiteral("/media/none.png"))},
                {QStringLiteral("aspect"), 0.0}, {QStringLiteral("startInControl"), true}},
               QSize(700, 500));
        auto *model = v.root()->property("model").value<FullImageViewerModel *>();
        // No aspect: the zero rectangle, no marker, the top bar still works.
        QCOMPARE(model->imageRect(), QRectF());
        // The viewer starts in control mode here, so the click would set a marker if there were an
        // image rectangle to hit.
        v.clickAt(QPointF(350, 200));
        QVERIFY(!model->hasMarker());
        // Control was on from the start, so one click turns it off.
        v.click(QStringLiteral("controlToggle"));
        QVERIFY(!model->control());
        // Ctrl+= zooms by 1.25, the reset button appears and brings it back.
        model->setAspect(1.5);
        QVERIFY(!v.find(QStringLiteral("zoomReset"))->isVisible());
        QTest::keyClick(v.view.get(), Qt::Key_Equal, Qt::ControlModifier);
        QCOMPARE(model->scale(), 1.25);
        QVERIFY(v.find(QStringLiteral("zoomReset"))->isVisible());
        QTest::keyClick(v.view.get(), Qt::Key_Minus, Qt::ControlModifier);
        // The first Minus brings 1.25 back to 1; the second would go below 1 and is held there.
        QTest::keyClick(v.view.get(), Qt::Key_Minus, Qt::ControlModifier);
        QCOMPARE(model->scale(), 1.0);  // below 1 settles at 1
        // Two steps in, to 1.25 and then 1.5625, so the reset is seen to go straight back to 1 and
        // not just one step.
        QTest::keyClick(v.view.get(), Qt::Key_Equal, Qt::ControlModifier);
        QTest::keyClick(v.view.get(), Qt::Key_Equal, Qt::ControlModifier);
        v.click(QStringLiteral("zoomReset"));
        QCOMPARE(model->scale(), 1.0);
        QTRY_VERIFY(!v.find(QStringLiteral("zoomReset"))->isVisible());
        QSignalSpy closed(v.root(), SIGNAL(closed()));
        v.click(QStringLiteral("viewerClose"));
        QCOMPARE(closed.count(), 1);
    }
};

// Provides main() and runs the slots. The moc include after it is needed because the class with
// Q_OBJECT is declared in this source file and not in a header.
QTEST_MAIN(TstAttachmentsUi)
#include "tst_attachments_ui.moc"
