// The message bubble inside the conversation screen, offscreen over a real
// Store and the local chat server: tables and emoji, styling and links, the
// layout variants (with screenshots in light and dark), click and menu, remote
// pictures, the run badge of queued prompts and the time marks.
#include "UiTestKit.h"

#include "QmlPlugins.h"

#include "api/RemoteImageStore.h"
#include "chat/ChatViewModel.h"
#include "chat/TimelineModel.h"
#include "util/Timing.h"

#include <QAbstractItemModelTester>
#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QJsonArray>
#include <QQuickView>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

// Test harness around one chat view. It owns the QQuickView, while vm is a borrowed pointer read
// from the root object and is valid no longer than the view. Items are looked up by objectName, so
// renaming one in QML breaks the tests and not the build. The slots build it after signing in and
// selecting the chat.
struct Screen {
    std::unique_ptr<QQuickView> view;
    ChatViewModel *vm = nullptr;

    explicit Screen(qint64 chatId, QSize size = QSize(1000, 1400))
    {
        view = std::make_unique<QQuickView>();
        view->engine()->addImportPath(u"qrc:/"_s);
        // The engine takes ownership of the provider, so the bare new does not leak. Import path
        // and provider must be in place before setSource(), because the QML is loaded there.
        view->engine()->addImageProvider(u"icon"_s, new IconProvider);
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        view->resize(size);
        // Initial properties reach the root object while it is being created, so they have to be
        // set before setSource(). Set later, the view would start without its chatId.
        view->setInitialProperties({{u"chatId"_s, chatId}, {u"title"_s, QString()}});
        view->setSource(QUrl(u"qrc:/Velloran/Chat/ChatView.qml"_s));
        // The QML errors are printed before the status check, so a failed load shows its reason in
        // the test output.
        for (const QQmlError &e : view->errors())
            qInfo("%s", qPrintable(e.toString()));
        // Calling qVerify directly records a failure without leaving the constructor. The next
        // line therefore still runs after a failed load and has to cope with a missing root
        // object.
        QTest::qVerify(view->status() == QQuickView::Ready, "ready", "", __FILE__, __LINE__);
        vm = view->rootObject() ? view->rootObject()->property("vm").value<ChatViewModel *>() : nullptr;
        view->show();
        QTest::qVerify(QTest::qWaitForWindowExposed(view.get()), "exposed", "", __FILE__, __LINE__);
    }
    // Lets the opening of the chat run to its end. Each round gives the event loop 20 ms of real
    // time and moves the virtual clock by 40 ms, until the view model reports that it has
    // appeared. Twelve rounds make at most 240 ms real and 480 ms virtual. Running out of rounds
    // is not reported here, and the virtual clock from init() must be on.
    void finishOpening()
    {
        for (int i = 0; i < 12 && !vm->appeared(); ++i) {
            QTest::qWait(20);
            Timing::instance().advance(40ms);
        }
        // Eight steps of 80 ms move the virtual clock on by another 640 ms, for timers that begin
        // once the chat has appeared.
        for (int i = 0; i < 8; ++i)
            Timing::instance().advance(80ms);
        // Advancing the virtual clock does not replace the event loop. This real wait lets the
        // work queued by the steps above be processed.
        QTest::qWait(30);
    }
    // Gives null when nothing has that name and also when the object found is not a QQuickItem.
    QQuickItem *find(const QString &name) const
    {
        return qobject_cast<QQuickItem *>(UiTest::findObject(view->rootObject(), name));
    }
    // Every bubble shown now.
    QList<QQuickItem *> bubbles() const
    {
        QList<QQuickItem *> out;
        // A std::function is used because the lambda has to call itself. It follows childItems(),
        // the visual tree, and adds an item before its children. Hidden bubbles are collected too;
        // bubble() filters them out.
        std::function<void(QQuickItem *)> walk = [&](QQuickItem *i) {
            if (i->objectName() == u"bubble")
                out.append(i);
            for (QQuickItem *c : i->childItems())
                walk(c);
        };
        walk(view->rootObject());
        return out;
    }
    // The bubble whose shown text is `text`, scrolled into view.
    QQuickItem *bubble(const QString &text, qint64 id = 0) const
    {
        // With the default id of 0 nothing is scrolled, and the message must already have a
        // delegate. For a real id the row is looked up first and a negative row is skipped. Mode 1
        // is ListView.Center.
        if (id) {
            const int row = vm->timeline()->rowForMessage(id);
            if (auto *list = find(u"timelineList"_s); list && row >= 0)
                QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, row), Q_ARG(int, 1));
        }
        // Pending events are handled before the search, so delegates and bindings changed by the
        // last step are up to date. It also makes the method fit for polling inside QTRY_VERIFY.
        QCoreApplication::processEvents();
        // The comparison is exact and uses the message's source text, Markdown included. If two
        // visible bubbles have the same text, the first in tree order wins, so the tests give
        // their messages distinct texts.
        for (QQuickItem *b : bubbles())
            if (b->property("text").toString() == text && b->isVisible())
                return b;
        return nullptr;
    }
    // The message must already be in the timeline and the list must exist, as neither is checked
    // here. Scrolling can destroy delegates, so look bubbles up after this call and do not keep
    // pointers across it.
    void scrollTo(qint64 id) const
    {
        const int row = vm->timeline()->rowForMessage(id);
        QMetaObject::invokeMethod(find(u"timelineList"_s), "positionViewAtIndex", Q_ARG(int, row), Q_ARG(int, 1));
        // Real time for the list to create and lay out the delegates at the new position.
        QTest::qWait(30);
    }
};

QQuickItem *child(QQuickItem *root, const QString &name)
{
    return qobject_cast<QQuickItem *>(UiTest::findObject(root, name));
}

// Collects in tree order, parent before children, with the root itself and hidden items included.
// The table test relies on that order when it picks cells by index.
QList<QQuickItem *> named(QQuickItem *root, const QString &name)
{
    QList<QQuickItem *> out;
    std::function<void(QQuickItem *)> walk = [&](QQuickItem *i) {
        if (i->objectName() == name)
            out.append(i);
        for (QQuickItem *c : i->childItems())
            walk(c);
    };
    walk(root);
    return out;
}

// Clicks the first point of a text item that lies on a link to `href` (an
// empty `href`: on no link at all).
bool clickLink(QQuickWindow *window, QQuickItem *text, const QString &href)
{
    // Scans a grid from the top left, every 4 px down and every 2 px across, and asks the text
    // item itself which link lies there. The tests need no knowledge of fonts or line breaks this
    // way. False means that no grid point matched, so callers wrap the call in QVERIFY.
    for (qreal y = 3; y < text->height(); y += 4)
        for (qreal x = 2; x < text->width(); x += 2) {
            QString at;
            QMetaObject::invokeMethod(text, "linkAt", Q_RETURN_ARG(QString, at), Q_ARG(qreal, x), Q_ARG(qreal, y));
            if (at == href) {
                // The click goes one pixel to the right of the point that matched. mapToScene() is
                // needed because mouseClick() takes window coordinates, while the scan works in
                // those of the text item.
                QTest::mouseClick(window, Qt::LeftButton, {}, text->mapToScene(QPointF(x + 1, y)).toPoint());
                return true;
            }
        }
    return false;
}

// The point is in the item's own coordinates, so callers can give positions relative to a bubble
// wherever the list has put it.
void clickAt(QQuickWindow *window, QQuickItem *item, QPointF local, Qt::MouseButton button = Qt::LeftButton)
{
    QTest::mouseClick(window, button, {}, item->mapToScene(local).toPoint());
}

// Makes a single-colour PNG in memory, so the tests need no picture files. The buffer writes
// straight into bytes, which therefore has to outlive it.
QByteArray png(int w, int h, QColor color)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The path is given without its leading slash, which is added here: "media/gone.png" becomes
// "/media/gone.png". Width and height are what the message claims about the picture; nothing
// compares them with the real file.
QJsonObject picture(const QString &path, int w, int h)
{
    return QJsonObject{{u"kind"_s, u"image"_s}, {u"url"_s, u"/"_s + path}, {u"width"_s, w}, {u"height"_s, h}};
}

// The common cast: three people who share a group, an agent user and a bot, all on a fresh server
// for each test. The bot and the agent are not put into the group. The shell is declared first
// because the constructor body creates the users through its server.
struct People {
    // The options are built in a lambda called on the spot, since the shell needs them at
    // construction and cannot take them afterwards in the constructor body.
    UiTest::Shell shell{[] {
        LocalServer::Options o = UiTest::Shell::virtualOptions();
        o.firstChatId = 40;
        o.firstMessageId = 1;
        return o;
    }()};
    qint64 ann = 0, alice = 0, bob = 0, claude = 0, bot = 0, group = 0;

    People()
    {
        auto &s = *shell.server;
        ann = s.addUser(u"ann"_s);
        alice = s.addUser(u"alice"_s);
        bob = s.addUser(u"bob"_s);
        claude = s.addUser(u"Claude Code"_s);
        s.setAgentUser(claude);
        bot = s.addUser(u"proj-bot"_s, true);
        group = s.createGroup(u"Team"_s, ann, {ann, alice, bob});
    }
    // Posts straight on the server, bypassing the client, and returns the new message's id for
    // scrollTo() or a reply. Whatever is in extra goes along with the message, such as media,
    // album, replyTo or transcript. An answer without a numeric id would give 0.
    qint64 post(qint64 chat, qint64 from, const QString &text, const QJsonObject &extra = {})
    {
        return shell.server->postMessage(chat, from, text, extra).value(u"id"_s).toInteger();
    }
};

// Saves the current state twice, as name_light and name_dark. Theme is a singleton that outlives
// the test, so the design is set back to the default at the end. The waits give the scene time to
// be drawn in the new colours. A failed QVERIFY leaves this helper, not the calling test.
void shots(Screen &screen, const QString &name)
{
    QTest::qWait(50);
    QVERIFY(UiTest::saveShot(*screen.view, name + u"_light"_s));
    Theme::instance()->setDesign(u"Grey"_s);
    QTest::qWait(50);
    QVERIFY(UiTest::saveShot(*screen.view, name + u"_dark"_s));
    Theme::instance()->setDesign(QString());
    QTest::qWait(20);
}

} // namespace

// QTest runs each private slot as a test of its own, with init() before it and cleanup() after it.
// The slots declare People before Screen, so the view is destroyed first, while the store and
// server it uses still exist. The usual order is: post messages, sign in, select the chat, build
// the Screen, wait for rows, finishOpening().
class TstBubble : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        // The clock, the picture store and the clipboard are shared by the whole process. Without
        // this reset, a picture loaded by an earlier test could change the request count in
        // remotePictures(), and old clipboard text would break the checks that nothing was copied.
        Timing::instance().setVirtual(true, QDateTime::currentDateTimeUtc());
        RemoteImageStore::shared().clear();
        QGuiApplication::clipboard()->clear();
    }
    void cleanup() { Timing::instance().setVirtual(false); }

    // Puts one message of each layout variant into the group and then checks them from the top
    // down, scrolling where needed.
    void tablesEmojiAndLayout()
    {
        People p;
        auto &s = *p.shell.server;
        const QString landscape = s.addMedia(png(1000, 500, QColor(80, 140, 200)), u"png"_s);
        // Two edge cases in one table. The escaped pipe in the first row must not split its cell,
        // and the second row has one cell where the header has two, so the missing one must be
        // filled in.
        const qint64 tableId = p.post(p.group, p.alice, u"Results:\n\n| Name | Score |\n|:---|---:|\n| a\\|b | 1 |\n| c |\n\nDone"_s);
        const qint64 twoId = p.post(p.group, p.alice, u"| A | B |\n|---|---|\n| 1 | 2 |\n| C | D |\n|---|---|\n| 3 | 4 |"_s);
        p.post(p.group, p.alice, u"a | b"_s);
        // The smallest table: one column, a header and a delimiter row, no body.
        const qint64 oneColId = p.post(p.group, p.alice, u"x|\n-|"_s);
        p.post(p.group, p.alice, u"👍 🎉"_s);
        p.post(p.group, p.alice, u"\u2764"_s);
        // Three code points, the digit 1, the variation selector and the combining keycap, which
        // display as a single emoji.
        const qint64 keycapId = p.post(p.group, p.alice, u"1\uFE0F\u20E3"_s);
        // Eight and nine emoji lie on either side of the limit for the large size.
        p.post(p.group, p.alice, u"😀😀😀😀😀😀😀😀"_s);
        p.post(p.group, p.alice, u"😀😀😀😀😀😀😀😀😀"_s);
        p.post(p.group, p.bob, u"deploy notes"_s, {{u"forwardedFrom"_s, QJsonObject{{u"senderId"_s, p.bob}, {u"senderName"_s, u"bob"_s}}}});
        p.post(p.group, p.alice, u"sure"_s,
               {{u"replyTo"_s, QJsonObject{{u"id"_s, tableId}, {u"senderId"_s, p.alice}, {u"senderName"_s, u"alice"_s},
                                           {u"text"_s, u"Results:"_s}}}});
        const qint64 picId = p.post(p.group, p.alice, QString(), {{u"media"_s, picture(landscape, 1000, 500)}});
        p.post(p.group, p.alice, u"the view from here"_s, {{u"media"_s, picture(landscape, 1000, 500)}});
        // An album message has its pictures under "album" and none under "media". The search for
        // the single picture further down has to tell the two apart.
        QJsonArray three;
        for (int i = 0; i < 3; ++i)
            three.append(picture(landscape, 1000, 500));
        p.post(p.group, p.alice, QString(), {{u"album"_s, three}});
        p.post(p.group, p.ann, u"k"_s);
        p.post(p.group, p.ann, u"mine | with a | pipe\n--|--|--\nx | y | z"_s);
        p.shell.signIn(u"ann"_s);
        p.shell.store->setSelectedChatId(p.group);
        Screen screen(p.group);
        // Checks the model's signals and indexes against each other for as long as it lives, and
        // reports a violation as a test failure. It is declared after the screen, so it is gone
        // before the model.
        QAbstractItemModelTester tester(screen.vm->timeline(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Sixteen messages were posted. More than ten rows is a loose bound which shows that the
        // history has arrived.
        QTRY_VERIFY(screen.vm->timeline()->rowCount() > 10);
        screen.finishOpening();

        // Text, table, text; the time in the corner band.
        screen.scrollTo(tableId);
        QQuickItem *table = screen.bubble(u"Results:\n\n| Name | Score |\n|:---|---:|\n| a\\|b | 1 |\n| c |\n\nDone"_s);
        QVERIFY(table);
        const QVariantList blocks = table->property("blocks").toList();
        QCOMPARE(blocks.size(), 3);
        // Column alignments from the delimiter row: ":---" gives 0 for left and "---:" gives 2 for
        // right.
        QCOMPARE(blocks[1].toMap().value(u"aligns"_s).toList(), (QVariantList{0, 2}));
        const auto headers = named(table, u"tableHeaderCell"_s);
        QCOMPARE(headers.size(), 2);
        QVERIFY(headers[0]->property("text").toString().contains(u">Name<"_s));
        const auto cells = named(table, u"tableCell"_s);
        QCOMPARE(cells.size(), 4);
        QVERIFY(cells[0]->property("text").toString().contains(u"a|b"_s));
        // Cells run row by row: "a|b", "1", "c" and then the one filled in for the short row,
        // whose span is empty.
        QVERIFY(cells[3]->property("text").toString().contains(u"white-space:pre-wrap\"></span>"_s));
        QCOMPARE(table->property("bottomPad").toReal(), 19.0);
        QQuickItem *corner = child(table, u"cornerTimeMarks"_s);
        QVERIFY(corner && corner->isVisible());
        // Gap between the right edge of the marks and that of the bubble. x() and y() are relative
        // to the parent item, so these sums hold as long as the marks sit directly in the bubble
        // or in an item at its origin.
        QCOMPARE(table->width() - (corner->x() + corner->width()), 10.0);
        QCOMPARE(table->height() - (corner->y() + corner->height()), 5.0);
        QVERIFY(!child(table, u"inlineTimeMarks"_s)->isVisible());

        // Back-to-back tables are one; a pipe alone is text with the time inline.
        screen.scrollTo(twoId);
        // The second header and its delimiter count as ordinary rows of the first table: 1|2, C|D,
        // ---|---, 3|4 make four rows of two, so 8 cells. Two separate tables would give 4.
        QCOMPARE(named(screen.bubble(u"| A | B |\n|---|---|\n| 1 | 2 |\n| C | D |\n|---|---|\n| 3 | 4 |"_s),
                          u"tableCell"_s).size(), 8);
        QQuickItem *pipe = screen.bubble(u"a | b"_s);
        QVERIFY(pipe);
        QVERIFY(child(pipe, u"inlineTimeMarks"_s)->isVisible());
        QCOMPARE(pipe->property("bottomPad").toReal(), 7.0);
        screen.scrollTo(oneColId);
        QQuickItem *oneCol = screen.bubble(u"x|\n-|"_s);
        QCOMPARE(named(oneCol, u"tableHeaderCell"_s).size(), 1);
        QCOMPARE(named(oneCol, u"tableCell"_s).size(), 0);

        // Emoji alone at 44 px; a heart without its selector is text.
        QQuickItem *emoji = screen.bubble(u"👍 🎉"_s);
        QVERIFY(emoji);
        QQuickItem *big = child(emoji, u"emojiText"_s);
        QVERIFY(big->isVisible());
        QCOMPARE(big->property("font").value<QFont>().pixelSize(), 44);
        QQuickItem *heart = screen.bubble(u"\u2764"_s);
        QVERIFY(heart && !child(heart, u"emojiText"_s)->isVisible());
        // A keycap and eight emoji are big too; nine are text at the normal size.
        screen.scrollTo(keycapId);
        for (const QString &big : {u"1\uFE0F\u20E3"_s, u"😀😀😀😀😀😀😀😀"_s}) {
            QQuickItem *b = screen.bubble(big);
            QVERIFY2(b && child(b, u"emojiText"_s)->isVisible(), qPrintable(big));
            QCOMPARE(child(b, u"emojiText"_s)->property("font").value<QFont>().pixelSize(), 44);
        }
        QQuickItem *nine = screen.bubble(u"😀😀😀😀😀😀😀😀😀"_s);
        QVERIFY(nine && !child(nine, u"emojiText"_s)->isVisible());

        // Forwarded line, reply quote.
        QQuickItem *forwarded = screen.bubble(u"deploy notes"_s);
        QVERIFY(child(forwarded, u"forwardedLine"_s)->isVisible());
        QQuickItem *reply = screen.bubble(u"sure"_s);
        QCOMPARE(child(reply, u"quoteTitle"_s)->property("text").toString(), u"alice"_s);
        QCOMPARE(child(reply, u"quoteText"_s)->property("text").toString(), u"Results:"_s);

        // A picture without text: the time on the dark capsule, 8 from the corner.
        screen.scrollTo(picId);
        QQuickItem *pic = nullptr;
        // An album without text is also mediaOnly, hence the second condition. If several bubbles
        // match, the last one is taken.
        for (QQuickItem *b : screen.bubbles())
            if (b->property("mediaOnly").toBool() && b->property("album").toList().isEmpty())
                pic = b;
        QVERIFY(pic);
        QCOMPARE(pic->property("bottomPad").toReal(), 4.0);
        QQuickItem *capsule = child(pic, u"cornerTimeMarks"_s);
        QCOMPARE(pic->width() - (capsule->x() + capsule->width()), 8.0);
        QCOMPARE(pic->height() - (capsule->y() + capsule->height()), 8.0);
        // The picture arrives over the network, so its status is polled. The width is checked
        // after that: the 1000 px picture is scaled down to a bubble of 266.
        QTRY_COMPARE(child(pic, u"attachmentPicture"_s)->property("status").toInt(), 2);  // Ready
        QCOMPARE(pic->width(), 266.0);

        // ann's one-letter bubble is 104 wide, on the trailing side, in the accent colour.
        QQuickItem *k = screen.bubble(u"k"_s);
        QVERIFY(k);
        QCOMPARE(k->width(), 104.0);
        QVERIFY(k->mapToScene(QPointF(k->width(), 0)).x() > screen.view->width() - 30);
        QCOMPARE(child(k, u"bubbleFill"_s)->property("fillColor").value<QColor>(), Theme::instance()->accentColor());
        shots(screen, u"bubble_variants"_s);
        QQuickItem *list = screen.find(u"timelineList"_s);
        QMetaObject::invokeMethod(list, "positionViewAtBeginning");
        shots(screen, u"bubble_variants_top"_s);
    }

    // Follows each kind of link from the message text through the generated rich text to its
    // effect: clipboard, profile or opener.
    void stylingAndLinks()
    {
        People p;
        // One sentence with a mention that ends in a dot, a mail address, a code span with a
        // space, a slash and a non-ASCII letter, and a web address in mixed case.
        const QString sample = u"Ping @bob. Mail x@example.com, run `ls -la src/\u00e9` and see HTTPS://WWW.Example.COM/Docs/Page now"_s;
        p.post(p.group, p.alice, sample);
        p.post(p.group, p.alice, u"[docs](https://x.example/a) [mail](mailto:a@example.org) [x](javascript:alert(1)) `100%`"_s);
        p.post(p.group, p.alice, u"ask @Bob"_s);
        p.shell.signIn(u"ann"_s);
        Store &store = *p.shell.store;
        store.setSelectedChatId(p.group);
        Screen screen(p.group, QSize(1000, 700));
        QTRY_VERIFY(screen.vm->timeline()->rowCount() > 2);
        screen.finishOpening();
        QQuickItem *b = screen.bubble(u"Ping @bob. Mail x@example.com, run `ls -la src/\u00e9` and see HTTPS://WWW.Example.COM/Docs/Page now"_s);
        QVERIFY(b);
        QQuickItem *text = child(b, u"blockText"_s);
        QVERIFY(text);
        // The copied text travels inside the link, percent-encoded: the space becomes %20, the
        // hyphen %2D and the slash %2F, while the accented letter stays as it is. The click must
        // decode it back to the exact original.
        QVERIFY(text->property("text").toString().contains(u"href=\"velloran://copy/ls%20%2Dla%20src%2F\u00e9\""_s));
        QVERIFY(text->property("text").toString().contains(u"href=\"velloran://user/bob.\""_s));

        // The mention matches nobody called "bob.": nothing happens.
        QVERIFY(clickLink(screen.view.get(), text, u"velloran://user/bob."_s));
        // Nothing signals that a click had no effect, so the negative checks wait a fixed short
        // time before they look.
        QTest::qWait(20);
        QVERIFY(!store.profileUser());
        // The code span copies its text with the toast.
        QVERIFY(clickLink(screen.view.get(), text, u"velloran://copy/ls%20%2Dla%20src%2F\u00e9"_s));
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), u"ls -la src/\u00e9"_s);
        QCOMPARE(store.toast(), std::optional<QString>(u"Copié"_s));
        // The web link goes to the opener as the detector gave it.
        QVERIFY(clickLink(screen.view.get(), text, u"https://www.example.com/Docs/Page"_s));
        // The shell's opener records addresses in a list that grows during the test, which is why
        // the later checks expect sizes 2 and 3.
        QTRY_COMPARE(p.shell.opener->opened.size(), 1);
        QCOMPARE(p.shell.opener->opened[0].toString(), u"https://www.example.com/Docs/Page"_s);
        // A click elsewhere copies nothing: the bubble has a web link.
        QGuiApplication::clipboard()->clear();
        QVERIFY(clickLink(screen.view.get(), text, QString()));
        QTest::qWait(20);
        QCOMPARE(QGuiApplication::clipboard()->text(), QString());

        // Markdown links: http and mailto open, javascript is plain text; 100% copies as written.
        QQuickItem *md = screen.bubble(u"[docs](https://x.example/a) [mail](mailto:a@example.org) [x](javascript:alert(1)) `100%`"_s);
        QQuickItem *mdText = child(md, u"blockText"_s);
        // The word must not occur anywhere in the rich text, so the refused target is dropped
        // altogether and not shown beside its label.
        QVERIFY(!mdText->property("text").toString().contains(u"javascript"_s));
        QVERIFY(clickLink(screen.view.get(), mdText, u"https://x.example/a"_s));
        QTRY_COMPARE(p.shell.opener->opened.size(), 2);
        QCOMPARE(p.shell.opener->opened[1].toString(), u"https://x.example/a"_s);
        QVERIFY(clickLink(screen.view.get(), mdText, u"mailto:a@example.org"_s));
        QTRY_COMPARE(p.shell.opener->opened.size(), 3);
        QCOMPARE(p.shell.opener->opened[2].toString(), u"mailto:a@example.org"_s);
        // The percent sign is itself encoded as %25. Left bare, it would be read as the start of
        // an escape when the link is decoded.
        QVERIFY(clickLink(screen.view.get(), mdText, u"velloran://copy/100%25"_s));
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), u"100%"_s);

        // "@Bob" opens bob's profile, whatever the case; the click copies nothing.
        QGuiApplication::clipboard()->clear();
        QQuickItem *ask = screen.bubble(u"ask @Bob"_s);
        // The link keeps the spelling of the message, "Bob"; the lookup of the user is what
        // ignores case, and the profile shows the real username "bob".
        QVERIFY(clickLink(screen.view.get(), child(ask, u"blockText"_s), u"velloran://user/Bob"_s));
        QTRY_VERIFY(store.profileUser());
        QCOMPARE(store.profileUser()->username, u"bob"_s);
        QCOMPARE(QGuiApplication::clipboard()->text(), QString());
        shots(screen, u"bubble_links"_s);
    }

    // Covers left and right clicks on a text bubble, a picture and a message that has not been
    // sent yet.
    void clickAndMenu()
    {
        People p;
        p.post(p.group, p.ann, u"deploy at 5"_s);
        const QString landscape = p.shell.server->addMedia(png(400, 300, Qt::darkGreen), u"png"_s);
        p.post(p.group, p.alice, QString(), {{u"media"_s, picture(landscape, 400, 300)}});
        p.shell.signIn(u"ann"_s);
        Store &store = *p.shell.store;
        store.setSelectedChatId(p.group);
        Screen screen(p.group, QSize(1000, 700));
        QTRY_VERIFY(screen.vm->timeline()->rowCount() > 1);
        screen.finishOpening();
        QQuickItem *b = screen.bubble(u"deploy at 5"_s);
        QVERIFY(b);
        clickAt(screen.view.get(), b, QPointF(20, b->height() / 2));
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), u"deploy at 5"_s);
        QCOMPARE(store.toast(), std::optional<QString>(u"Copié"_s));
        // The right click opens the menu with one row; the row copies without a toast.
        QGuiApplication::clipboard()->clear();
        // The left click above has set the toast. It is cleared so that the check after the menu
        // copy proves that the row shows none.
        store.setToast(std::nullopt);
        clickAt(screen.view.get(), b, QPointF(20, b->height() / 2), Qt::RightButton);
        QObject *menu = UiTest::findObject(b, u"bubbleMenu"_s);
        QVERIFY(menu);
        QTRY_VERIFY(menu->property("opened").toBool());
        // The row is searched from the menu's contentItem, because a popup's content is shown
        // outside the visual tree of the bubble.
        auto *row = qobject_cast<QQuickItem *>(UiTest::findObject(menu->property("contentItem").value<QQuickItem *>(),
                                                                  u"copyMenuRow"_s));
        QVERIFY(row && row->isVisible());
        QTest::qWait(50);
        shots(screen, u"bubble_menu"_s);
        UiTest::click(screen.view.get(), row);
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), u"deploy at 5"_s);
        QTRY_VERIFY(!menu->property("opened").toBool());
        QVERIFY(!store.toast());

        // A picture without text: no copy on click, an empty menu.
        QQuickItem *pic = nullptr;
        for (QQuickItem *x : screen.bubbles())
            if (x->property("mediaOnly").toBool())
                pic = x;
        QVERIFY(pic);
        clickAt(screen.view.get(), pic, QPointF(pic->width() / 2, pic->height() / 2), Qt::RightButton);
        QObject *picMenu = UiTest::findObject(pic, u"bubbleMenu"_s);
        QTRY_VERIFY(picMenu->property("opened").toBool());
        // The row exists in the picture's menu but is hidden, so visibility is checked and not
        // absence.
        QVERIFY(!qobject_cast<QQuickItem *>(UiTest::findObject(picMenu->property("contentItem").value<QQuickItem *>(),
                                                               u"copyMenuRow"_s))->isVisible());
        // The menu is closed first so that the next click is meant for the picture and not for an
        // open popup.
        QMetaObject::invokeMethod(picMenu, "close");
        // The picture's click opens it over the window.
        clickAt(screen.view.get(), pic, QPointF(pic->width() / 2, pic->height() / 2));
        QTRY_COMPARE(store.modalKind(), u"image"_s);

        // An unsent copy ignores clicks and right clicks.
        store.dismissModal();
        QGuiApplication::clipboard()->clear();
        // The server accepts the request and never answers, which keeps the message in its unsent
        // state for the rest of the test. The star stands for the chat id.
        p.shell.server->addFault({.method = "POST", .path = u"api/chats/*/messages"_s, .hang = true});
        screen.vm->composeState()->setDraft(u"not yet"_s);
        screen.vm->sendDraft();
        QTRY_VERIFY(screen.bubble(u"not yet"_s));
        QQuickItem *pending = screen.bubble(u"not yet"_s);
        QCOMPARE(pending->opacity(), 0.65);
        QVERIFY(child(pending, u"clockMark"_s)->isVisible());
        clickAt(screen.view.get(), pending, QPointF(20, pending->height() / 2));
        clickAt(screen.view.get(), pending, QPointF(20, pending->height() / 2), Qt::RightButton);
        QTest::qWait(30);
        QCOMPARE(QGuiApplication::clipboard()->text(), QString());
        // The popover is made on a right click that opens it: none here, or a closed one.
        const QObject *pendingMenu = UiTest::findObject(pending, u"bubbleMenu"_s);
        QVERIFY(!pendingMenu || !pendingMenu->property("opened").toBool());
    }

    // Covers one address used by two bubbles, two kinds of failure, and reuse of a loaded picture.
    void remotePictures()
    {
        People p;
        auto &s = *p.shell.server;
        const QString path = s.addMedia(png(1000, 500, Qt::darkCyan), u"png"_s);
        LocalServer::Fault notFound;
        notFound.method = "GET";
        notFound.path = u"media/gone.png"_s;
        notFound.status = 404;
        // This 404 is needed twice, for the "missing" bubble and for the last step of the test.
        // The refusal in runBadgeAndTimeMarks() leaves times at its default and is gone after one
        // request.
        notFound.times = 0;
        s.addFault(notFound);
        LocalServer::Fault html;
        html.method = "GET";
        html.path = u"media/page.png"_s;
        html.status = 200;
        // The length matters: the reply has status 200 but is no picture, and its 1234 bytes
        // reappear in the expected text "decode failed (1234 B)".
        html.body = QByteArray(1234, 'h');
        html.headers = {{"Content-Type", "text/html"}};
        html.times = 0;
        s.addFault(html);
        p.post(p.group, p.alice, u"one"_s, {{u"media"_s, picture(path, 1000, 500)}});
        p.post(p.group, p.alice, u"two"_s, {{u"media"_s, picture(path, 1000, 500)}});
        p.post(p.group, p.alice, u"missing"_s, {{u"media"_s, picture(u"media/gone.png"_s, 1000, 500)}});
        p.post(p.group, p.alice, u"page"_s, {{u"media"_s, picture(u"media/page.png"_s, 1000, 500)}});
        p.shell.signIn(u"ann"_s);
        p.shell.store->setSelectedChatId(p.group);
        Screen screen(p.group);
        QTRY_VERIFY(screen.vm->timeline()->rowCount() > 3);
        screen.finishOpening();
        // Looks the picture up anew at each poll, so a delegate replaced in the meantime does no
        // harm.
        auto image = [&](const QString &text) { return child(screen.bubble(text), u"attachmentPicture"_s); };
        QTRY_COMPARE(image(u"one"_s)->property("status").toInt(), 2);
        QTRY_COMPARE(image(u"two"_s)->property("status").toInt(), 2);
        int requests = 0;
        for (const auto &e : s.requestLog())
            if (e.event == u"request"_s && e.path.contains(path))
                ++requests;
        QVERIFY2(requests <= 2, qPrintable(QString::number(requests)));  // both may have started before the first arrived
        QTRY_COMPARE(image(u"missing"_s)->property("failure").toString(), u"HTTP 404"_s);
        QTRY_COMPARE(image(u"page"_s)->property("failure").toString(), u"decode failed (1234 B)"_s);
        shots(screen, u"bubble_pictures"_s);

        // A view shown after the load finished takes the cache: no request.
        s.clearLogs();
        // The component uses the view's own engine, so it finds the same imports. The object made
        // from it has no parent and belongs to the unique_ptr.
        QQmlComponent later(screen.view->engine());
        later.setData("import QtQuick\nimport Velloran.Components\nRemoteImage { width: 100; height: 50 }", QUrl());
        std::unique_ptr<QObject> again(later.create());
        QVERIFY(again);
        again->setProperty("source", s.baseUrl().resolved(QUrl(path)));
        // A plain compare without waiting: a cached picture must be ready by the time
        // setProperty() returns.
        QCOMPARE(again->property("status").toInt(), 2);
        // A new address that fails keeps the old picture and shows no failure.
        again->setProperty("source", s.baseUrl().resolved(QUrl(u"media/gone.png"_s)));
        // The logged request shows that the new address was really tried. The extra 100 ms let the
        // failed answer reach the item before the old state is checked.
        QTRY_VERIFY(!s.requestLog().isEmpty());
        QTest::qWait(100);
        QCOMPARE(again->property("status").toInt(), 2);
        QCOMPARE(again->property("failure").toString(), QString());
    }

    // Compares a bot's message in a group, which shows a sender line, with a direct chat with the
    // agent, which shows none.
    void sendersAndAvatarSlots()
    {
        People p;
        auto &s = *p.shell.server;
        s.postMessage(p.group, p.bot, u"starting a run"_s);
        const qint64 direct = s.createDirect(p.ann, p.claude);
        s.postMessage(direct, p.claude, u"agent says"_s);
        s.postMessage(direct, p.claude, u"agent again"_s);
        s.postMessage(direct, p.ann, u"ann says"_s);
        // Nothing puts this audio file on the server. The test needs just the voice bubble and its
        // transcript.
        p.post(direct, p.claude, QString(),
               {{u"media"_s, QJsonObject{{u"kind"_s, u"audio"_s}, {u"url"_s, u"/media/none.m4a"_s}}},
                {u"transcript"_s, u"hello there"_s}});
        p.shell.signIn(u"ann"_s);
        Store &store = *p.shell.store;
        {
            // The inner scope destroys this first screen before the direct chat is selected.
            store.setSelectedChatId(p.group);
            Screen screen(p.group, QSize(800, 500));
            QTRY_VERIFY(screen.bubble(u"starting a run"_s));
            QQuickItem *b = screen.bubble(u"starting a run"_s);
            QQuickItem *line = child(b, u"senderLine"_s);
            QVERIFY(line->isVisible());
            QCOMPARE(b->property("displayName").toString(), u"Claude"_s);
            QCOMPARE(b->property("isBot").toBool(), true);
        }
        store.setSelectedChatId(direct);
        Screen screen(direct, QSize(800, 500));
        QTRY_VERIFY(screen.bubble(u"ann says"_s));
        screen.finishOpening();
        // In the direct conversation with the agent only its bubbles get the avatar slot.
        auto rowOf = [&](const QString &text) { return screen.bubble(text)->parentItem()->parentItem(); };
        QVERIFY(rowOf(u"agent says"_s)->property("hasAvatarSlot").toBool());
        QVERIFY(rowOf(u"agent again"_s)->property("hasAvatarSlot").toBool());
        QVERIFY(!rowOf(u"ann says"_s)->property("hasAvatarSlot").toBool());
        QVERIFY(!child(screen.bubble(u"agent says"_s), u"senderLine"_s)->isVisible());
        // A voice message with a transcript: no copy on click, "Copy" copies the transcript.
        QQuickItem *voiceBubble = nullptr;
        for (QQuickItem *x : screen.bubbles())
            if (x->property("media").toMap().value(u"kind"_s) == u"audio"_s)
                voiceBubble = x;
        QVERIFY(voiceBubble);
        QGuiApplication::clipboard()->clear();
        // The same point, 20 from the right and 6 from the bottom edge, is used for both buttons:
        // the left one must copy nothing, the right one must open the menu.
        clickAt(screen.view.get(), voiceBubble, QPointF(voiceBubble->width() - 20, voiceBubble->height() - 6));
        QTest::qWait(30);
        QCOMPARE(QGuiApplication::clipboard()->text(), QString());
        clickAt(screen.view.get(), voiceBubble, QPointF(voiceBubble->width() - 20, voiceBubble->height() - 6),
                Qt::RightButton);
        QObject *menu = UiTest::findObject(voiceBubble, u"bubbleMenu"_s);
        QTRY_VERIFY(menu->property("opened").toBool());
        auto *row = qobject_cast<QQuickItem *>(
            UiTest::findObject(menu->property("contentItem").value<QQuickItem *>(), u"copyMenuRow"_s));
        QVERIFY(row->isVisible());
        UiTest::click(screen.view.get(), row);
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), u"hello there"_s);
        shots(screen, u"bubble_agent_direct"_s);
    }

    // Walks a queue of prompts to a bot through its states: running, queued, expanded, cancelled,
    // edited, sent now and released.
    void runBadgeAndTimeMarks()
    {
        People p;
        auto &s = *p.shell.server;
        const qint64 session = s.createDirect(p.ann, p.bot);
        // Holding the turns keeps the first prompt in "processing", so those after it stay queued
        // until the release near the end.
        s.holdTurns(session, true);
        p.shell.signIn(u"ann"_s);
        Store &store = *p.shell.store;
        store.setSelectedChatId(session);
        Screen screen(session);
        screen.finishOpening();
        auto send = [&](const QString &text) {
            screen.vm->composeState()->setDraft(text);
            screen.vm->sendDraft();
        };
        send(u"P1"_s);
        // Each prompt must be confirmed before the next is sent. This fixes their order in the
        // queue, and with it which one runs first.
        QTRY_VERIFY(screen.bubble(u"P1"_s) && screen.bubble(u"P1"_s)->property("pending").toBool() == false);
        const QString five = u"line 1\nline 2\nline 3\nline 4\nline 5"_s;
        send(five);
        QTRY_VERIFY(screen.bubble(five) && !screen.bubble(five)->property("pending").toBool());
        send(u"third"_s);
        QTRY_VERIFY(screen.bubble(u"third"_s) && !screen.bubble(u"third"_s)->property("pending").toBool());
        // The literal is in two pieces because a hex escape takes every hex digit that follows,
        // and the two Cs would be read as part of it. The marker in front is not shown: the
        // bubble's text is just "urgent", and its badge gets the bolt.
        s.postMessage(session, p.ann, u"\x02" "CCNOWurgent"_s);
        QTRY_VERIFY(screen.bubble(u"urgent"_s));
        auto badgeOf = [&](const QString &text) {
            QQuickItem *b = screen.bubble(text);
            // The badge is a sibling of the bubble, so the search starts at their common parent.
            // The result is null while the bubble does not exist.
            return b ? child(b->parentItem(), u"runBadge"_s) : nullptr;
        };
        QTRY_COMPARE(badgeOf(u"P1"_s)->property("ccStatus").toString(), u"processing"_s);
        QVERIFY(child(badgeOf(u"P1"_s), u"runWorking"_s)->isVisible());
        QCOMPARE(child(badgeOf(u"P1"_s), u"runWorking"_s)->height(), 12.0);
        QTRY_COMPARE(badgeOf(five)->property("ccStatus").toString(), u"pending"_s);
        QVERIFY(child(badgeOf(five), u"queuedBadge"_s)->isVisible());
        QVERIFY(!child(badgeOf(five), u"priorityBolt"_s)->isVisible());
        QTRY_COMPARE(badgeOf(u"urgent"_s)->property("ccStatus").toString(), u"pending"_s);
        QVERIFY(child(badgeOf(u"urgent"_s), u"priorityBolt"_s)->isVisible());

        // Collapsed to three lines; the chevron shows all and back.
        QQuickItem *fiveText = child(screen.bubble(five), u"blockText"_s);
        const qreal collapsed = fiveText->height();
        // implicitHeight() is the height of all five lines, so a smaller height() means the text
        // is cut.
        QVERIFY(collapsed < fiveText->implicitHeight());
        UiTest::click(screen.view.get(), child(badgeOf(five), u"expandButton"_s));
        QTRY_COMPARE(fiveText->height(), fiveText->implicitHeight());
        QCOMPARE(badgeOf(five)->property("expanded").toBool(), true);
        shots(screen, u"bubble_queued"_s);
        // Scrolled away and back, still expanded.
        screen.scrollTo(screen.vm->timeline()->newestMessageId());
        QMetaObject::invokeMethod(screen.find(u"timelineList"_s), "positionViewAtBeginning");
        QTest::qWait(30);
        QTRY_VERIFY(screen.bubble(five));
        QVERIFY(badgeOf(five)->property("expanded").toBool());
        fiveText = child(screen.bubble(five), u"blockText"_s);
        UiTest::click(screen.view.get(), child(badgeOf(five), u"expandButton"_s));
        QTRY_VERIFY(fiveText->height() < fiveText->implicitHeight());

        // Cancel refused: the bubble stays and the error is the server's.
        LocalServer::Fault refuse;
        refuse.method = "DELETE";
        refuse.path = u"api/messages/*"_s;
        refuse.status = 403;
        refuse.body = R"({"error":"not yours"})";
        refuse.headers = {{"Content-Type", "application/json"}};
        s.addFault(refuse);
        UiTest::click(screen.view.get(), child(badgeOf(u"third"_s), u"cancelQueuedButton"_s));
        QTRY_COMPARE(store.lastError(), std::optional<QString>(u"not yours"_s));
        QVERIFY(screen.bubble(u"third"_s));
        // Cancel answered: the row goes, no reset.
        QSignalSpy resets(screen.vm->timeline(), &QAbstractItemModel::modelReset);
        // The same button again: the refusal was used up by the first click, so this request
        // reaches the real handler.
        UiTest::click(screen.view.get(), child(badgeOf(u"third"_s), u"cancelQueuedButton"_s));
        QTRY_VERIFY(!screen.bubble(u"third"_s));
        QCOMPARE(resets.size(), 0);

        // Edit loads the queued prompt into the input as the edit target.
        UiTest::click(screen.view.get(), child(badgeOf(u"urgent"_s), u"editQueuedButton"_s));
        QTRY_COMPARE(screen.vm->composeState()->draft(), u"urgent"_s);
        QVERIFY(screen.vm->composeState()->editTargetId().isValid());

        // Send now posts the control request with the prompt's id; its button is the theme's orange.
        QCOMPARE(child(badgeOf(five), u"sendNowButton"_s)->property("tint").value<QColor>(), QColor(0xFF, 0x95, 0x00));
        // Old requests are dropped so that the search below can match nothing but the one caused
        // by this click.
        s.clearLogs();
        UiTest::click(screen.view.get(), child(badgeOf(five), u"sendNowButton"_s));
        // The lambda is called inside the macro, so the log is read afresh at each poll.
        QTRY_VERIFY([&] {
            // The control request is JSON carried as a string inside a JSON body, so its quotes
            // arrive escaped. The pattern therefore matches op\":\"now with the backslashes.
            for (const auto &e : s.requestLog())
                if (e.event == u"request"_s && e.body.contains("op\\\":\\\"now"))
                    return true;
            return false;
        }());

        // Time marks: one checkmark for an unread own message.
        QQuickItem *p1 = screen.bubble(u"P1"_s);
        QVERIFY(child(p1, u"checkMarks"_s)->isVisible());
        QVERIFY(!child(p1, u"secondCheck"_s)->isVisible());

        // Released, the host takes P2 next: P1's indicator goes, P2 leaves the queue,
        // each by changes of named roles, never a reset.
        QSignalSpy changes(screen.vm->timeline(), &QAbstractItemModel::dataChanged);
        s.holdTurns(session, false);
        QTRY_VERIFY(badgeOf(u"P1"_s)->property("ccStatus").toString() != u"processing"_s);
        QVERIFY(!child(badgeOf(u"P1"_s), u"runWorking"_s)->isVisible());
        QTRY_VERIFY(badgeOf(five)->property("ccStatus").toString() != u"pending"_s);
        QVERIFY(!child(badgeOf(five), u"queuedBadge"_s)->isVisible());
        QCOMPARE(resets.size(), 0);
        QVERIFY(!changes.isEmpty());
        // The third argument of dataChanged is the list of changed roles. An empty list means that
        // everything may have changed and makes the view refresh the whole row.
        for (const auto &args : std::as_const(changes))
            QVERIFY(!args.at(2).value<QList<int>>().isEmpty());
    }
};

// Supplies main() with an application object and runs the slots. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TstBubble)
#include "tst_bubble.moc"
