// The website preview in the whole window against the real web engine: the
// device frames around one web view, navigation, feedback pins and remarks,
// the send with its snapshot and its failure, and forged page messages. Pages
// come from the local server's test site; clicks into the page are real mouse
// events at the window point mapped from page coordinates.
#include "GermanLocale.h"
#include "KeyboardKit.h"
#include "UiTestKit.h"

#include "QmlPlugins.h"

#include "DevicePresets.h"
#include "FeedbackModel.h"
#include "PageCalls.h"
#include "WebController.h"

#include <QDesktopServices>
#include <QJSEngine>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QUrlQuery>

#include <algorithm>
#include <clocale>
#include <unistd.h>

namespace {

LocalServer::Options demoOptions()
{
    LocalServer::Options o = UiTest::Shell::virtualOptions();
    o.demo = true;
    return o;
}

constexpr qint64 kShop = 10006;

QString field(const QJsonArray &pins, int pin, int index)
{
    return pins.at(pin).toArray().at(index).toString();
}

struct Preview {
    UiTest::Shell shell{demoOptions()};
    QQuickItem *sheet = nullptr;
    QQuickItem *web = nullptr;
    WebController *ctl = nullptr;
    FeedbackModel *fb = nullptr;

    Preview()
    {
        shell.signIn(QStringLiteral("ann"));
        QTest::qVerify(shell.load() != nullptr, "load", "", __FILE__, __LINE__);
        shell.window->resize(1180, 760);
        // Keys go to the focused item only in the active window.
        shell.window->requestActivate();
        (void)QTest::qWaitForWindowActive(shell.window);
        shell.store->setSelectedChatId(kShop);
    }

    QString url(const QString &page) const { return shell.base() + QStringLiteral("/preview-site/") + page; }

    bool open(const QString &page, const QString &name = QStringLiteral("Boutique"))
    {
        // The engine's QML types complain once per process as they register.
        static bool registered = false;
        if (!registered) {
            for (const char *type : {"QWebEngineCertificateError", "QWebEngineFullScreenRequest", "QWebEngineLoadingInfo"})
                QTest::ignoreMessage(QtWarningMsg, qPrintable(QString::fromLatin1(type) + QStringLiteral(
                    " is neither a QObject, nor default- and copy-constructible. You should not use it as a QML type.")));
            registered = true;
        }
        shell.store->setPreviewRequest(WebPreviewRequest::make(QUrl(url(page)), name, kShop));
        if (!QTest::qWaitFor([&] { return shell.find(QStringLiteral("previewWeb")) != nullptr; }, 10000))
            return false;
        sheet = shell.find(QStringLiteral("webPreviewSheet"));
        web = shell.find(QStringLiteral("previewWeb"));
        ctl = sheet->property("controller").value<WebController *>();
        fb = sheet->property("feedback").value<FeedbackModel *>();
        return ctl && fb && loaded();
    }
    bool loaded() const
    {
        return QTest::qWaitFor([&] { return !ctl->isLoading() && !ctl->urlString().isEmpty(); }, 30000);
    }

    // Runs `js` in the page and gives its result (test side only).
    QVariant js(const QString &code) const
    {
        QJSEngine *engine = qjsEngine(web);
        QJSValue box = engine->newArray();
        QJSValue make = engine->evaluate(QStringLiteral("(function (box) { return function (r) { box.push(r) } })"));
        QJSValue callback = make.call({box});
        QMetaObject::invokeMethod(web, "runJavaScript", Q_ARG(QString, code), Q_ARG(QJSValue, callback));
        (void)QTest::qWaitFor([&] { return box.property(QStringLiteral("length")).toInt() > 0; }, 10000);
        return box.property(0).toVariant();
    }
    QString text(const QString &code) const { return js(code).toString(); }
    // The page's pins: [id, label, background] each.
    QJsonArray pins() const
    {
        return QJsonDocument::fromJson(
                   text(QStringLiteral(
                            "JSON.stringify(Array.from(document.querySelectorAll('[data-vlid]')).map(function (d) {"
                            " return [d.dataset.vlid, d.textContent, d.style.backgroundColor, d.style.width] }))"))
                       .toUtf8())
            .array();
    }

    QQuickItem *find(const QString &name) const { return shell.find(name); }
    QString textOf(const QString &name) const
    {
        QQuickItem *item = find(name);
        return item ? item->property("text").toString() : QStringLiteral("<none>");
    }
    void tap(const QString &name) const
    {
        QQuickItem *item = find(name);
        QTest::qVerify(item != nullptr, qPrintable(name), "", __FILE__, __LINE__);
        UiTest::click(shell.window, item);
        // Let the bars lay out again before the next tap aims at them.
        QTest::qWait(100);
    }
    // A real click at a point of the page, through the frame's scale.
    void clickPage(QPointF pagePoint) const
    {
        const QPoint p = web->mapToScene(pagePoint).toPoint();
        QTest::mouseMove(shell.window, p);
        QTest::mouseClick(shell.window, Qt::LeftButton, {}, p);
    }
    QString presetId() const { return sheet->property("preset").value<DevicePreset>().id; }
    QSizeF frameSize() const
    {
        QQuickItem *frame = find(QStringLiteral("deviceFrame"));
        return {frame->width(), frame->height()};
    }
    // Sizes the window so that the device area is exactly `size`.
    void fitArea(QSizeF size)
    {
        QQuickItem *area = find(QStringLiteral("deviceArea"));
        for (int i = 0; i < 3; ++i) {
            const QSize by((size - QSizeF(area->width(), area->height())).toSize());
            if (by.isNull())
                break;
            shell.window->resize(shell.window->size() + by);
            (void)QTest::qWaitFor([&] { return QSizeF(area->width(), area->height()) == size; }, 2000);
        }
    }
    // A pin and its remark, through the page and the remark entry.
    void remark(QPointF pagePoint, const QString &text)
    {
        QSignalSpy pins(ctl, &WebController::pinReported);
        clickPage(pagePoint);
        QTest::qVerify(pins.wait(5000), "pin", "", __FILE__, __LINE__);
        QObject *dialog = nullptr;
        QTest::qWaitFor([&] { return (dialog = shell.findAny(QStringLiteral("remarkDialog"))) != nullptr; }, 10000);
        QTest::qVerify(dialog != nullptr, "dialog", "", __FILE__, __LINE__);
        if (!dialog)
            return;
        QTest::qWaitFor([&] { return dialog->property("opened").toBool(); }, 3000);
        UiTest::typeText(shell.window, text);
        QTest::keyClick(shell.window, Qt::Key_Return);
        QTest::qWaitFor([&] { return !dialog->property("visible").toBool(); }, 3000);
        // The remark's new row makes the feedback bar taller and so the page smaller: the
        // next click aims once the list has the row and the bars have laid out again.
        (void)removeButtons();
        QTest::qWait(100);
    }
    // The remark rows' remove buttons from the top, once the list shows one for each
    // remark: the list makes a new row when it next lays out, not as the remark is added.
    QList<QQuickItem *> removeButtons() const
    {
        QList<QQuickItem *> buttons;
        (void)QTest::qWaitFor([&] {
            buttons = UiTest::itemsNamed(find(QStringLiteral("remarkList")), QStringLiteral("removeRemark"));
            buttons.removeIf([](QQuickItem *b) { return !b->isVisible(); });
            return buttons.size() == fb->items()->rowCount();
        }, 5000);
        std::sort(buttons.begin(), buttons.end(),
                  [](QQuickItem *a, QQuickItem *b) { return a->mapToScene({}).y() < b->mapToScene({}).y(); });
        return buttons;
    }
    void shoot(const QString &name)
    {
        QTest::qWait(200);
        QVERIFY(UiTest::saveShot(*shell.window, name + QStringLiteral("_light")));
        Theme::instance()->setDesign(QStringLiteral("Grey"));
        QTest::qWait(200);
        QVERIFY(UiTest::saveShot(*shell.window, name + QStringLiteral("_dark")));
        Theme::instance()->setDesign(QString());
        QTest::qWait(30);
    }
    int gets(const QString &path) const
    {
        int n = 0;
        for (const auto &e : shell.server->requestLog())
            n += e.event == QLatin1String("request") && e.method == "GET" && e.path == path;
        return n;
    }
    QList<LocalServer::LogEntry> posts(const QString &path) const
    {
        QList<LocalServer::LogEntry> out;
        for (const auto &e : shell.server->requestLog())
            if (e.event == QLatin1String("request") && e.method == "POST" && e.path == path)
                out << e;
        return out;
    }
};

// The page's own report of its viewport. The engine rounds the scaled view's
// size up by at most one CSS pixel; the report is logged for the record.
bool viewportNear(const Preview &p, int w, int h)
{
    const QStringList parts = p.text(QStringLiteral("document.getElementById('size').textContent")).split(QChar(0xD7));
    if (parts.size() != 2)
        return false;
    qInfo("viewport for %d×%d: %s×%s", w, h, qPrintable(parts[0]), qPrintable(parts[1]));
    return qAbs(parts[0].toInt() - w) <= 1 && qAbs(parts[1].toInt() - h) <= 1;
}

// Receives what QDesktopServices would hand the desktop for one scheme.
class SchemeCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl &url) { urls << url; }
};

} // namespace

class TstWebPreview : public QObject {
    Q_OBJECT

public:
    // What main.cpp sets before the application object, for the web engine.
    static void initMain()
    {
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
        // The engine's helper processes refuse to start sandboxed as root.
        if (::geteuid() == 0)
            qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }

private slots:
    void init() { VELLORAN_REQUIRE_SYSTEM_ENV(); }

    // First, before any web view has started the engine in this process: as
    // root without the sandbox turned off, the preview opens with the reason in
    // its panel and no web view, and the app goes on.
    void asRootWithTheSandboxOn()
    {
        if (::geteuid() != 0)
            QSKIP("only the root user is refused by the web engine");
        const QByteArray kept = qgetenv("QTWEBENGINE_DISABLE_SANDBOX");
        qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
        const auto restore = qScopeGuard([kept] { qputenv("QTWEBENGINE_DISABLE_SANDBOX", kept); });
        Preview p;
        p.shell.store->setPreviewRequest(WebPreviewRequest::make(QUrl(p.url(QStringLiteral("viewport.html"))),
                                                                 QStringLiteral("Boutique"), kShop));
        QQuickItem *blocked = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((blocked = p.shell.find(QStringLiteral("previewBlocked"))) && blocked->isVisible(), 10000);
        QVERIFY(blocked->property("text").toString().contains(QLatin1String("root")));
        QTest::qWait(500);
        QVERIFY(!p.shell.find(QStringLiteral("previewWeb")));
        QVERIFY(p.shell.find(QStringLiteral("navBar")));
        QVERIFY(UiTest::saveShot(*p.shell.window, QStringLiteral("webpreview_as_root")));
        Theme::instance()->setDesign(QStringLiteral("Grey"));
        QTest::qWait(50);
        QVERIFY(UiTest::saveShot(*p.shell.window, QStringLiteral("webpreview_as_root_dark")));
        Theme::instance()->setDesign(QString());
    }

    void framesAroundOneWebView()
    {
        Preview p;
        QVERIFY(p.open(QStringLiteral("viewport.html")));
        QCOMPARE(p.sheet->property("deviceClass").toString(), QStringLiteral("computer"));
        QCOMPARE(p.presetId(), QStringLiteral("desktop"));
        QVERIFY(p.find(QStringLiteral("class_computer"))->property("current").toBool());
        QVERIFY(p.find(QStringLiteral("variant_desktop"))->property("current").toBool());
        for (const char *id : {"laptop", "desktop", "imac"})
            QVERIFY(p.find(QStringLiteral("variant_") + QLatin1String(id)));
        QVERIFY(!p.find(QStringLiteral("variant_phone-se")));
        QCOMPARE(p.frameSize(), QSizeF(1472, 1104));
        p.fitArea(QSizeF(736, 552));
        QCOMPARE(p.sheet->property("scale_").toDouble(), 0.5);
        QQuickItem *wrapper = p.find(QStringLiteral("deviceWrapper"));
        QCOMPARE(QSizeF(wrapper->width(), wrapper->height()), QSizeF(736, 552));
        QVERIFY(QTest::qWaitFor([&] { return viewportNear(p, 1440, 900); }, 10000));
        p.shoot(QStringLiteral("webpreview_desktop"));

        p.tap(QStringLiteral("class_phone"));
        QCOMPARE(p.presetId(), QStringLiteral("phone-se"));
        QCOMPARE(p.frameSize(), QSizeF(403, 699));
        QCOMPARE(p.find(QStringLiteral("phoneIsland"))->width(), 105.0);
        QVERIFY(QTest::qWaitFor([&] { return viewportNear(p, 375, 667); }, 10000));
        p.shoot(QStringLiteral("webpreview_phone"));

        p.tap(QStringLiteral("variant_phone-max"));
        p.tap(QStringLiteral("class_computer"));
        QCOMPARE(p.presetId(), QStringLiteral("desktop"));
        p.tap(QStringLiteral("class_phone"));
        QCOMPARE(p.presetId(), QStringLiteral("phone-max"));
        p.tap(QStringLiteral("class_computer"));
        p.tap(QStringLiteral("variant_laptop"));
        QCOMPARE(p.frameSize(), QSizeF(1368, 848));
        p.shoot(QStringLiteral("webpreview_laptop"));
        p.tap(QStringLiteral("class_tablet"));
        QCOMPARE(p.presetId(), QStringLiteral("ipad"));
        QCOMPARE(p.frameSize(), QSizeF(886, 1164));
        p.tap(QStringLiteral("class_computer"));
        QCOMPARE(p.presetId(), QStringLiteral("laptop"));
        // The keyboard: Tab goes from class to class and on to the variants with
        // the focus ring; Space presses the focused button.
        p.find(QStringLiteral("class_phone"))->forceActiveFocus(Qt::TabFocusReason);
        for (const char *name : {"class_tablet", "class_computer", "variant_laptop", "variant_desktop"}) {
            QTest::keyClick(p.shell.window, Qt::Key_Tab);
            QQuickItem *button = p.find(QLatin1String(name));
            QTRY_VERIFY2(button->hasActiveFocus(), name);
            QVERIFY2(qobject_cast<QQuickItem *>(UiTest::findObject(button, QStringLiteral("focusRing")))->isVisible(), name);
        }
        p.shoot(QStringLiteral("webpreview_keyboard"));
        QTest::keyClick(p.shell.window, Qt::Key_Space);
        QTRY_COMPARE(p.presetId(), QStringLiteral("desktop"));
        QTest::keyClick(p.shell.window, Qt::Key_Backtab);
        QTest::keyClick(p.shell.window, Qt::Key_Space);
        QTRY_COMPARE(p.presetId(), QStringLiteral("laptop"));
        // Every change only resized: the page was fetched once.
        QCOMPARE(p.gets(QStringLiteral("preview-site/viewport.html")), 1);

        // The history survives: follow the link, back, forward.
        QVERIFY(!p.ctl->canGoBack());
        p.clickPage(QPointF(60, 215));
        QTRY_COMPARE_WITH_TIMEOUT(p.ctl->pageTitle(), QStringLiteral("P2"), 10000);
        QTRY_VERIFY(p.ctl->canGoBack());
        QVERIFY(!p.ctl->canGoForward());
        p.tap(QStringLiteral("class_phone"));
        p.tap(QStringLiteral("navBack"));
        QTRY_COMPARE_WITH_TIMEOUT(p.ctl->pageTitle(), QStringLiteral("Viewport"), 10000);
        QTRY_VERIFY(p.ctl->canGoForward());
    }

    void pinsSelectorsAndRemarkEntry()
    {
        Preview p;
        QVERIFY(p.open(QStringLiteral("p1.html")));
        p.fitArea(QSizeF(736, 552));
        p.tap(QStringLiteral("feedbackToggle"));
        QVERIFY(p.sheet->property("feedbackMode").toBool());
        QCOMPARE(p.textOf(QStringLiteral("feedbackToggleText")), QStringLiteral("Feedback"));
        QCOMPARE(p.find(QStringLiteral("feedbackToggleText"))->property("color").value<QColor>(), Theme::instance()->red());
        QVERIFY(!p.find(QStringLiteral("variantBar"))->isVisible());
        // No remarks yet: the hint and a grey, disabled "Envoyer".
        QVERIFY(p.find(QStringLiteral("feedbackHint"))->isVisible());
        QCOMPARE(p.textOf(QStringLiteral("sendFeedbackText")), QStringLiteral("Envoyer"));
        QVERIFY(!p.find(QStringLiteral("sendFeedback"))->isEnabled());

        QSignalSpy pins(p.ctl, &WebController::pinReported);
        p.clickPage(QPointF(100, 55));
        QVERIFY(pins.wait(5000));
        QCOMPARE(pins.last().at(3).toString(), QStringLiteral("a#next"));
        QCOMPARE(p.fb->pending().value(QStringLiteral("sel")).toString(), QStringLiteral("a#next"));
        QObject *dialog = p.shell.findAny(QStringLiteral("remarkDialog"));
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->property("opened").toBool());
        QCOMPARE(dialog->property("title").toString(), QStringLiteral("Retour"));
        QCOMPARE(UiTest::findObject(dialog, QStringLiteral("remarkMessage"))->property("text").toString(),
                 QStringLiteral("Élément : « Page 2 »"));
        // The link was not followed; a grey 24 px pin sits at the click.
        QCOMPARE(p.ctl->pageTitle(), QStringLiteral("P1"));
        QJsonArray page = p.pins();
        QCOMPARE(page.size(), 1);
        QCOMPARE(field(page, 0, 2), QStringLiteral("rgb(138, 138, 142)"));
        QCOMPARE(field(page, 0, 3), QStringLiteral("24px"));
        QCOMPARE(p.text(QStringLiteral("document.querySelector('[data-vlid]').style.left")), QStringLiteral("100px"));
        p.shoot(QStringLiteral("webpreview_remark_entry"));

        UiTest::typeText(p.shell.window, QStringLiteral("  Lien trop discret "));
        QTest::keyClick(p.shell.window, Qt::Key_Return);
        QTRY_VERIFY(!dialog->property("visible").toBool());
        QCOMPARE(p.fb->items()->rowCount(), 1);
        QTRY_COMPARE(p.textOf(QStringLiteral("remarkNumber")), QStringLiteral("1."));
        QCOMPARE(p.textOf(QStringLiteral("remarkText")), QStringLiteral("Lien trop discret"));
        QCOMPARE(p.textOf(QStringLiteral("remarkSnippet")), QStringLiteral("« Page 2 »"));
        QTRY_COMPARE(field(p.pins(), 0, 2), QStringLiteral("rgb(227, 52, 47)"));
        QCOMPARE(field(p.pins(), 0, 1), QStringLiteral("1"));

        // Only an aria-label: its selector is the tag, its text the label; "Annuler" drops it.
        p.clickPage(QPointF(1300, 300));
        QVERIFY(pins.wait(5000));
        QCOMPARE(pins.last().at(3).toString(), QStringLiteral("div"));
        QTRY_VERIFY(dialog->property("opened").toBool());
        QCOMPARE(UiTest::findObject(dialog, QStringLiteral("remarkMessage"))->property("text").toString(),
                 QStringLiteral("Élément : « Fermer le panneau »"));
        QCOMPARE(p.pins().size(), 2);
        UiTest::click(p.shell.window, qobject_cast<QQuickItem *>(UiTest::findObject(dialog, QStringLiteral("remarkCancel"))));
        QTRY_VERIFY(!dialog->property("visible").toBool());
        QTRY_COMPARE(p.pins().size(), 1);
        QCOMPARE(p.fb->items()->rowCount(), 1);

        // Feedback off: the link is followed and no pin is reported; the remark stays.
        p.tap(QStringLiteral("feedbackToggle"));
        QVERIFY(p.find(QStringLiteral("variantBar"))->isVisible());
        const int before = int(pins.size());
        p.clickPage(QPointF(100, 55));
        QTRY_COMPARE_WITH_TIMEOUT(p.ctl->pageTitle(), QStringLiteral("P2"), 10000);
        QCOMPARE(int(pins.size()), before);
        QCOMPARE(p.fb->items()->rowCount(), 1);
    }

    void deletingRenumbers()
    {
        Preview p;
        QVERIFY(p.open(QStringLiteral("p1.html")));
        p.fitArea(QSizeF(736, 552));
        p.tap(QStringLiteral("feedbackToggle"));
        p.remark(QPointF(720, 450), QStringLiteral("un"));
        p.remark(QPointF(90, 450), QStringLiteral("deux"));
        p.remark(QPointF(370, 630), QStringLiteral("trois"));
        QCOMPARE(p.fb->items()->rowCount(), 3);
        const QString first = p.fb->items()->index(0).data(FeedbackItems::IdRole).toString();
        const QList<QQuickItem *> remove = p.removeButtons();
        QCOMPARE(remove.size(), 3);
        UiTest::click(p.shell.window, remove.first());
        QTRY_COMPARE(p.fb->items()->rowCount(), 2);
        // The rows' numbers from the top, once the list has settled on the two rows left.
        const auto shownNumbers = [&p] {
            QList<QQuickItem *> numbers = UiTest::itemsNamed(p.find(QStringLiteral("remarkList")),
                                                             QStringLiteral("remarkNumber"));
            std::sort(numbers.begin(), numbers.end(), [](QQuickItem *a, QQuickItem *b) {
                return a->mapToScene({}).y() < b->mapToScene({}).y();
            });
            QStringList texts;
            for (QQuickItem *n : numbers)
                texts << n->property("text").toString();
            return texts;
        };
        QTRY_COMPARE(shownNumbers(), (QStringList{QStringLiteral("1."), QStringLiteral("2.")}));
        QTRY_COMPARE(p.pins().size(), 2);
        const QJsonArray page = p.pins();
        for (const auto &pin : page)
            QVERIFY(pin.toArray().at(0).toString() != first);
        QCOMPARE(field(page, 0, 1), QStringLiteral("1"));
        QCOMPARE(field(page, 1, 1), QStringLiteral("2"));
    }

    void sendsOneMessageWithSnapshot()
    {
        // The coordinates do not follow the process's locale.
        std::string locale;
        const bool german = GermanLocale::apply(&locale);
        if (german)
            QLocale::setDefault(QLocale(QLocale::German));
        auto restore = qScopeGuard([&] {
            GermanLocale::restore(locale);
            QLocale::setDefault(QLocale::c());
        });
        Preview p;
        QVERIFY(p.open(QStringLiteral("p1.html")));
        p.fitArea(QSizeF(736, 552));
        p.tap(QStringLiteral("feedbackToggle"));
        QList<QPointF> reported;
        connect(p.ctl, &WebController::pinReported, this,
                [&](const QString &, double x, double y) { reported << QPointF(x, y); });
        p.remark(QPointF(720, 450), QStringLiteral("Bouton trop petit"));
        p.remark(QPointF(1296, 90), QStringLiteral("Logo flou"));
        QCOMPARE(p.textOf(QStringLiteral("sendFeedbackText")), QStringLiteral("Envoyer les retours (2)"));
        p.shoot(QStringLiteral("webpreview_two_remarks"));
        const int before = int(p.shell.store->messages().value(kShop).size());
        p.tap(QStringLiteral("sendFeedback"));
        QTRY_VERIFY_WITH_TIMEOUT(!p.shell.store->previewRequest(), 15000);
        const QString media = QStringLiteral("api/chats/%1/media").arg(kShop);
        const auto uploads = p.posts(media);
        QCOMPARE(uploads.size(), 1);
        const QUrlQuery query(QUrl(QString::fromUtf8(uploads[0].target)).query());
        QCOMPARE(query.queryItemValue("kind"), QStringLiteral("image"));
        QCOMPARE(query.queryItemValue("ext"), QStringLiteral("jpg"));
        QCOMPARE(query.queryItemValue("w"), QStringLiteral("1440"));
        QCOMPARE(query.queryItemValue("h"), QStringLiteral("900"));
        QVERIFY(uploads[0].body.startsWith("\xFF\xD8"));
        const QString page = p.url(QStringLiteral("p1.html"));
        // The page reports where the engine delivered each click; within a CSS pixel of the aim.
        QCOMPARE(reported.size(), 2);
        for (const auto &[at, aim] : {std::pair{reported[0], QPointF(0.5, 0.5)}, std::pair{reported[1], QPointF(0.9, 0.1)}})
            QVERIFY2(qAbs(at.x() - aim.x()) < 0.002 && qAbs(at.y() - aim.y()) < 0.002,
                     qPrintable(QStringLiteral("reported (%1, %2)").arg(at.x()).arg(at.y())));
        const QString expected = QStringLiteral("🌐 Retours site — Boutique\n"
                                                "1. (%2,%3) [button.btn.primary « Acheter »] : \"Bouton trop petit\" — %1\n"
                                                "2. (%4,%5) [img.logo] : \"Logo flou\" — %1")
                                     .arg(page, FeedbackModel::fmt(reported[0].x()), FeedbackModel::fmt(reported[0].y()),
                                          FeedbackModel::fmt(reported[1].x()), FeedbackModel::fmt(reported[1].y()));
        qInfo("caption: %s", qPrintable(query.queryItemValue("caption", QUrl::FullyDecoded)));
        QCOMPARE(query.queryItemValue("caption", QUrl::FullyDecoded), expected);
        QTRY_VERIFY(p.shell.store->messages().value(kShop).size() > before);
        QTRY_VERIFY(std::any_of(p.shell.store->messages().value(kShop).cbegin(), p.shell.store->messages().value(kShop).cend(),
                                [&](const Message &m) { return m.text == expected; }));
        QTRY_VERIFY(!p.find(QStringLiteral("webPreviewSheet")));
        if (!german)
            qInfo("de_DE.UTF-8 is not installed: the coordinates were checked in the C locale only");
    }

    void doublePressAndFailure()
    {
        Preview p;
        QVERIFY(p.open(QStringLiteral("p1.html")));
        p.fitArea(QSizeF(736, 552));
        p.tap(QStringLiteral("feedbackToggle"));
        p.remark(QPointF(720, 450), QStringLiteral("un"));
        p.remark(QPointF(90, 450), QStringLiteral("deux"));
        const QString media = QStringLiteral("api/chats/%1/media").arg(kShop);
        LocalServer::Fault full;
        full.method = "POST";
        full.path = media;
        full.status = 500;
        full.body = R"({"error":"disk full"})";
        p.shell.server->addFault(full);

        QQuickItem *send = p.find(QStringLiteral("sendFeedback"));
        QTest::mouseDClick(p.shell.window, Qt::LeftButton, {}, UiTest::centre(send));
        QTRY_COMPARE_WITH_TIMEOUT(p.shell.store->lastError(), std::optional<QString>(QStringLiteral("disk full")), 15000);
        QTRY_VERIFY(!p.fb->sending());
        QTest::qWait(300);
        QCOMPARE(p.posts(media).size(), 1);
        QVERIFY(p.shell.store->previewRequest());
        QCOMPARE(p.fb->items()->rowCount(), 2);
        QCOMPARE(p.pins().size(), 2);
        QTRY_COMPARE(p.textOf(QStringLiteral("errorText")), QStringLiteral("disk full"));
        QCOMPARE(UiTest::itemsNamed(p.shell.window->contentItem(), QStringLiteral("errorText")).size(), 1);
        QCOMPARE(p.textOf(QStringLiteral("sendFeedbackText")), QStringLiteral("Envoyer les retours (2)"));
        QVERIFY(send->isEnabled());

        p.tap(QStringLiteral("sendFeedback"));
        QTRY_VERIFY_WITH_TIMEOUT(!p.shell.store->previewRequest(), 15000);
        QCOMPARE(p.posts(media).size(), 2);

        // No snapshot: the same remarks go as a plain message.
        QVERIFY(p.open(QStringLiteral("p1.html")));
        p.fitArea(QSizeF(736, 552));
        p.tap(QStringLiteral("feedbackToggle"));
        p.remark(QPointF(720, 450), QStringLiteral("un"));
        p.remark(QPointF(90, 450), QStringLiteral("deux"));
        const QString text = p.fb->messageText();
        p.ctl->setView(nullptr);
        p.tap(QStringLiteral("sendFeedback"));
        QTRY_VERIFY_WITH_TIMEOUT(!p.shell.store->previewRequest(), 15000);
        QCOMPARE(p.posts(media).size(), 2);
        const auto messages = p.posts(QStringLiteral("api/chats/%1/messages").arg(kShop));
        QVERIFY(!messages.isEmpty());
        QCOMPARE(QJsonDocument::fromJson(messages.last().body).object().value("text").toString(), text);
    }

    // The page's own scripts reach neither the bridge nor the page script: the page
    // world has no channel, no mode switch and no message handler, so a message the
    // page posts itself is never delivered; the user's next click is the only pin.
    void forgedMessagesAreDropped()
    {
        Preview p;
        QVERIFY(p.open(QStringLiteral("forge.html")));
        p.fitArea(QSizeF(736, 552));
        QCOMPARE(p.text(QStringLiteral("[typeof qt, typeof window.__vlSetMode, typeof window.__vlPins, typeof window.webkit]"
                                       ".join()")),
                 QStringLiteral("undefined,undefined,undefined,undefined"));
        p.tap(QStringLiteral("feedbackToggle"));
        QSignalSpy pins(p.ctl, &WebController::pinReported);
        // The page's listener takes this click and posts its own message.
        p.clickPage(QPointF(200, 130));
        // The page's background: a real pin, which comes after anything the click above made.
        p.clickPage(QPointF(700, 400));
        QVERIFY(pins.wait(5000));
        QCOMPARE(pins.first().at(3).toString(), QStringLiteral("body"));
        QObject *dialog = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((dialog = p.shell.findAny(QStringLiteral("remarkDialog"))) != nullptr, 10000);
        QTRY_VERIFY(dialog->property("opened").toBool());
        QCOMPARE(pins.size(), 1);
        QCOMPARE(p.text(QStringLiteral("document.title")), QStringLiteral("Forge"));
    }

    // A hostile page: its try at switching feedback on and a link of an unknown scheme
    // do nothing; clicks it dispatches itself make no pin; a real click on an element
    // whose id is long and spans lines reports a one-line selector of 200 characters.
    void hostilePage()
    {
        SchemeCatcher catcher;
        QDesktopServices::setUrlHandler(QStringLiteral("vltest-scheme"), &catcher, "open");
        auto unset = qScopeGuard([] { QDesktopServices::unsetUrlHandler(QStringLiteral("vltest-scheme")); });
        Preview p;
        QVERIFY(p.open(QStringLiteral("hostile.html")));
        p.fitArea(QSizeF(736, 552));
        QSignalSpy pins(p.ctl, &WebController::pinReported);
        // Feedback off: "Arm" calls the mode switch if the page can reach it; the custom
        // link would go to the desktop's opener; then a plain link is followed.
        p.clickPage(QPointF(600, 130));
        p.clickPage(QPointF(1000, 130));
        p.clickPage(QPointF(1000, 330));
        QTRY_COMPARE_WITH_TIMEOUT(p.ctl->pageTitle(), QStringLiteral("P2"), 10000);
        QCOMPARE(pins.size(), 0);
        QCOMPARE(catcher.urls, QList<QUrl>());
        QVERIFY(p.shell.opener->opened.isEmpty());

        p.tap(QStringLiteral("navBack"));
        QTRY_COMPARE_WITH_TIMEOUT(p.ctl->pageTitle(), QStringLiteral("Hostile"), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!p.ctl->isLoading(), 10000);
        p.tap(QStringLiteral("feedbackToggle"));
        // "Relay" makes the page dispatch three clicks on the target first: only the real one counts.
        p.clickPage(QPointF(200, 130));
        QVERIFY(pins.wait(5000));
        QCOMPARE(pins.last().at(3).toString(), QStringLiteral("button#relay"));
        QCOMPARE(pins.size(), 1);
        QObject *dialog = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((dialog = p.shell.findAny(QStringLiteral("remarkDialog"))) != nullptr, 10000);
        QTRY_VERIFY(dialog->property("opened").toBool());
        UiTest::click(p.shell.window, qobject_cast<QQuickItem *>(UiTest::findObject(dialog, QStringLiteral("remarkCancel"))));
        QTRY_VERIFY(!dialog->property("visible").toBool());

        p.clickPage(QPointF(250, 340));
        QVERIFY(pins.wait(5000));
        QCOMPARE(pins.size(), 2);
        const QString sel = pins.last().at(3).toString();
        QCOMPARE(sel.size(), WebController::kMaxSelectorLength);
        QVERIFY2(sel.startsWith(QStringLiteral("div#x line yyy")), qPrintable(sel.left(20)));
        QCOMPARE(pins.last().at(4).toString(), QStringLiteral("Line one second line"));
        QCOMPARE(pins.last().at(5).toString(), p.url(QStringLiteral("hostile.html")));
        QTRY_VERIFY(dialog->property("opened").toBool());
        QCOMPARE(UiTest::findObject(dialog, QStringLiteral("remarkMessage"))->property("text").toString(),
                 QStringLiteral("Élément : « Line one second line »"));
    }

    // The keyboard: the preview has it as it opens; Tab goes round the navigation
    // and device bars, and in feedback mode the remarks' remove buttons and the
    // send button, each with a focus ring; Space and Return press the focused
    // button; Escape closes the remark question first, then the preview.
    void keyboard()
    {
        using namespace KeyboardKit;
        Preview p;
        // The conversation has opened and its message field has the keyboard.
        QObject *chat = nullptr;
        QTRY_VERIFY((chat = p.find(QStringLiteral("chatLoader"))->property("item").value<QObject *>())
                    && chat->property("vm").value<QObject *>()
                    && chat->property("vm").value<QObject *>()->property("appeared").toBool());
        QTRY_VERIFY(p.find(QStringLiteral("composeInput")) && p.find(QStringLiteral("composeInput"))->hasActiveFocus());
        // The opening asks for the field again 80 ms later when it lost the keyboard
        // meanwhile: a user opens the preview later than that.
        QTest::qWait(300);
        QVERIFY(p.open(QStringLiteral("p1.html")));
        p.fitArea(QSizeF(736, 552));
        QTRY_VERIFY(p.sheet->hasActiveFocus());
        QString fault = tabRound(p.shell.window, p.sheet,
                                 {"navReload", "feedbackToggle", "openInBrowser", "previewClose", "class_phone",
                                  "class_tablet", "class_computer", "variant_laptop", "variant_desktop", "variant_imac"});
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        QVERIFY(tabTo(p.shell.window, QStringLiteral("class_phone")));
        QTest::keyClick(p.shell.window, Qt::Key_Space);
        QTRY_COMPARE(p.presetId(), QStringLiteral("phone-se"));
        QVERIFY(tabTo(p.shell.window, QStringLiteral("variant_phone-max")));
        QTest::keyClick(p.shell.window, Qt::Key_Return);
        QTRY_COMPARE(p.presetId(), QStringLiteral("phone-max"));
        p.shoot(QStringLiteral("webpreview_keyboard_variant"));
        QVERIFY(tabTo(p.shell.window, QStringLiteral("class_computer")));
        QTest::keyClick(p.shell.window, Qt::Key_Return);
        QTRY_COMPARE(p.presetId(), QStringLiteral("desktop"));

        QVERIFY(tabTo(p.shell.window, QStringLiteral("feedbackToggle")));
        QTest::keyClick(p.shell.window, Qt::Key_Return);
        QTRY_VERIFY(p.sheet->property("feedbackMode").toBool());
        // As after a tap: the bars lay out again before the page is aimed at.
        QTest::qWait(100);
        p.remark(QPointF(100, 55), QStringLiteral("Lien trop discret"));
        QCOMPARE(p.fb->items()->rowCount(), 1);
        QCOMPARE(p.removeButtons().size(), 1);
        // The page had the click: Tab from the sheet again.
        p.sheet->forceActiveFocus();
        fault = tabRound(p.shell.window, p.sheet, {"feedbackToggle", "previewClose", "removeRemark", "sendFeedback"});
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        QVERIFY(tabTo(p.shell.window, QStringLiteral("removeRemark")));
        p.shoot(QStringLiteral("webpreview_keyboard_remarks"));
        QTest::keyClick(p.shell.window, Qt::Key_Space);
        QTRY_COMPARE(p.fb->items()->rowCount(), 0);

        // A question over the preview: Escape closes it and leaves the preview.
        QSignalSpy pins(p.ctl, &WebController::pinReported);
        p.clickPage(QPointF(100, 55));
        QVERIFY(pins.wait(5000));
        QObject *dialog = p.shell.findAny(QStringLiteral("remarkDialog"));
        QTRY_VERIFY(opened(dialog));
        QTest::keyClick(p.shell.window, Qt::Key_Escape);
        QTRY_VERIFY(!visible(dialog));
        QVERIFY(p.shell.store->previewRequest());
        p.sheet->forceActiveFocus();
        QTest::keyClick(p.shell.window, Qt::Key_Escape);
        QTRY_VERIFY(!p.shell.store->previewRequest());
    }

    void navigationBar()
    {
        Preview p;
        QVERIFY(p.open(QStringLiteral("p1.html")));
        p.fitArea(QSizeF(736, 552));
        QVERIFY(!p.find(QStringLiteral("navBack"))->isEnabled());
        QVERIFY(!p.find(QStringLiteral("navForward"))->isEnabled());
        QVERIFY(p.find(QStringLiteral("navReload"))->isVisible());
        QVERIFY(!p.find(QStringLiteral("navSpinner"))->isVisible());
        QCOMPARE(p.textOf(QStringLiteral("previewName")), QStringLiteral("P1"));
        p.clickPage(QPointF(100, 55));
        QTRY_COMPARE_WITH_TIMEOUT(p.textOf(QStringLiteral("previewName")), QStringLiteral("P2"), 10000);
        QTRY_VERIFY(p.find(QStringLiteral("navBack"))->isEnabled());
        p.tap(QStringLiteral("navBack"));
        QTRY_COMPARE_WITH_TIMEOUT(p.textOf(QStringLiteral("previewName")), QStringLiteral("P1"), 10000);
        QTRY_VERIFY(p.find(QStringLiteral("navForward"))->isEnabled());
        // While a load runs the reload slot shows a spinner.
        QTRY_VERIFY_WITH_TIMEOUT(!p.ctl->isLoading(), 10000);
        QTest::qWait(200);
        QSignalSpy loading(p.ctl, &WebController::isLoadingChanged);
        bool spinnerSeen = false;
        connect(p.ctl, &WebController::isLoadingChanged, this, [&] {
            if (p.ctl->isLoading()) {
                QCoreApplication::processEvents();
                spinnerSeen = p.find(QStringLiteral("navSpinner"))->isVisible()
                              && !p.find(QStringLiteral("navReload"))->isVisible();
            }
        });
        p.tap(QStringLiteral("navReload"));
        QTRY_VERIFY_WITH_TIMEOUT(loading.size() >= 2, 5000);
        QVERIFY(spinnerSeen);
        QTRY_VERIFY_WITH_TIMEOUT(!p.ctl->isLoading(), 10000);
        QVERIFY(p.find(QStringLiteral("navReload"))->isVisible());

        QVERIFY(p.open(QStringLiteral("untitled.html")));
        QCOMPARE(p.textOf(QStringLiteral("previewName")), QStringLiteral("Boutique"));
        p.tap(QStringLiteral("openInBrowser"));
        QCOMPARE(p.shell.opener->opened, QList<QUrl>{QUrl(p.url(QStringLiteral("untitled.html")))});
        p.tap(QStringLiteral("previewClose"));
        QVERIFY(!p.shell.store->previewRequest());
    }
};

QTEST_MAIN(TstWebPreview)
#include "tst_webpreview.moc"
