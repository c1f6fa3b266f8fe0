/*
 * Drives the preview's web view from C++: it runs script calls in the page, mirrors the navigation
 * state, checks the messages the page posts and takes snapshots. The view is reached through
 * property and method names looked up at run time, and without a view the page calls do nothing.
 * The feedback flag is kept here because each new document starts without it; loadSucceeded()
 * applies it again. Messages come in through the bridge to receive(), which passes on well-formed
 * pins only.
 */
#include "WebController.h"

#include "PageCalls.h"
#include "platform/ExternalOpener.h"
#include "util/InvisibleText.h"
#include "util/Timing.h"

#include <QBuffer>
#include <QFile>
#include <QJsonObject>
#include <QImageWriter>
#include <QQuickItemGrabResult>
#include <QRegularExpression>
#include <QUrl>
#include <memory>
#ifdef Q_OS_UNIX
#include <unistd.h>
#endif
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroSignal>

namespace {

// A resource that cannot be opened gives an empty text and no error.
QString resourceText(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

// Tests the stored type, not whether a conversion would work: a text "12" or a boolean is no
// number here, although QVariant could convert both.
bool isNumber(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

// The fallback covers a missing key as well as a value of another type.
QString textOr(const QVariantMap &m, const QString &key, const QString &fallback)
{
    const QVariant v = m.value(key);
    return v.typeId() == QMetaType::QString ? v.toString() : fallback;
}

double numberOr0(const QVariantMap &m, const QString &key)
{
    const QVariant v = m.value(key);
    return isNumber(v) ? v.toDouble() : 0.0;
}

// The ids the page script makes: "p", the time in milliseconds, "_", the click's
// rounded x and y.
bool isPinId(const QString &id)
{
    // The whole id must match, not just a part: "p1000_12_-3" passes, "p1000_12" and
    // "xp1000_12_-3" do not.
    static const QRegularExpression shape(
        QRegularExpression::anchoredPattern(QStringLiteral("p[0-9]{1,16}_-?[0-9]{1,7}_-?[0-9]{1,7}")));
    return shape.match(id).hasMatch();
}

// The script world of the page script, the bridge and the calls (WebEngineScript.ApplicationWorld).
constexpr uint kScriptWorld = 1;

} // namespace

// Returns an empty text when the web engine may start. For root that takes one of two settings: a
// disable value other than empty or "0" after trimming, or the flag "--no-sandbox" as a whole
// space-separated word. A longer word that merely begins with it does not count.
QString WebController::blockedText(bool root, const QByteArray &disableSandbox, const QByteArray &chromiumFlags)
{
    if (!root)
        return {};
    const QByteArray disable = disableSandbox.trimmed();
    if (!disable.isEmpty() && disable != "0")
        return {};
    if (chromiumFlags.split(' ').contains("--no-sandbox"))
        return {};
    return QStringLiteral("L’aperçu ne peut pas s’ouvrir : l’app tourne sous l’utilisateur root, et le moteur web "
                          "refuse d’y démarrer avec son bac à sable. Relancez l’app avec votre compte habituel, ou "
                          "avec QTWEBENGINE_DISABLE_SANDBOX=1 pour le désactiver.");
}

QString WebController::currentBlockedText() const
{
#ifdef Q_OS_UNIX
    // The effective user counts, so a process started by another user but running with root's
    // rights is treated as root.
    const bool root = ::geteuid() == 0;
#else
    const bool root = false;
#endif
    return blockedText(root, qgetenv("QTWEBENGINE_DISABLE_SANDBOX"), qgetenv("QTWEBENGINE_CHROMIUM_FLAGS"));
}

WebController::WebController(QObject *parent)
    : QObject(parent)
    , m_bridge(new WebBridge(this))
{
    connect(m_bridge, &WebBridge::posted, this, &WebController::receive);
}

void WebController::setView(QQuickItem *view)
{
    if (m_view == view)
        return;
    m_view = view;
    emit viewChanged();
}

// The resource is read once, on the first call, and the text is kept for the life of the process.
QString WebController::injectedJS()
{
    static const QString text = resourceText(QStringLiteral(":/Velloran/WebPreview/resources/pagescript.js"));
    return text;
}

QString WebController::bridgeJS()
{
    // The Qt channel library comes first, so that it is defined by the time the bridge script
    // runs. The line break keeps the library's last line apart from the bridge's first.
    static const QString text = resourceText(QStringLiteral(":/qtwebchannel/qwebchannel.js")) + QLatin1Char('\n')
                                + resourceText(QStringLiteral(":/Velloran/WebPreview/resources/vlbridge.js"));
    return text;
}

void WebController::goBack()
{
    if (m_view)
        QMetaObject::invokeMethod(m_view, "goBack");
}

void WebController::goForward()
{
    if (m_view)
        QMetaObject::invokeMethod(m_view, "goForward");
}

void WebController::reload()
{
    if (m_view)
        QMetaObject::invokeMethod(m_view, "reload");
}

// The flag is stored even without a view, so the next successful load turns the mode on. It also
// decides whether receive() accepts anything.
void WebController::setFeedback(bool on)
{
    m_feedback = on;
    evaluate(PageCalls::setMode(on));
}

void WebController::finalizePin(const QString &id, int number)
{
    evaluate(PageCalls::finalize(id, number));
}

void WebController::removePin(const QString &id)
{
    evaluate(PageCalls::remove(id));
}

void WebController::renumber(const QList<WebFeedbackItem> &items)
{
    QStringList ids;
    ids.reserve(items.size());
    for (const auto &item : items)
        ids << item.id;
    evaluate(PageCalls::renumber(ids));
}

// A call made without a view is dropped, not queued, and `evaluated` is not emitted for it. The
// method is looked up by name and argument types, so the world id has to be passed as a uint; a
// mismatch would show only at run time.
void WebController::evaluate(const QString &js)
{
    if (!m_view)
        return;
    emit evaluated(js);
    QMetaObject::invokeMethod(m_view, "runJavaScript", Q_ARG(QString, js), Q_ARG(uint, kScriptWorld));
}

// Takes the current address when it is a web address with a host, else the fallback under the same
// test. With "about:blank" as the current address, the fallback is used; if that fails too, there
// is no target.
std::optional<QUrl> WebController::browserTarget(const QString &current, const QUrl &fallback)
{
    const auto web = [](const QUrl &u) {
        return u.isValid() && (u.scheme() == QLatin1String("http") || u.scheme() == QLatin1String("https"))
               && !u.host().isEmpty();
    };
    const QUrl shown(current, QUrl::StrictMode);
    if (web(shown))
        return shown;
    if (web(fallback))
        return fallback;
    return std::nullopt;
}

// False when there is no usable address, when no opener is set, or when the opener itself reports
// failure.
bool WebController::openInBrowser(const QUrl &fallback) const
{
    const auto target = browserTarget(m_urlString, fallback);
    ExternalOpener *opener = ExternalOpener::shared();
    return target && opener && opener->open(*target);
}

void WebController::setLoading(bool on)
{
    if (m_isLoading == on)
        return;
    m_isLoading = on;
    emit isLoadingChanged();
}

void WebController::loadStarted()
{
    setLoading(true);
}

void WebController::loadSucceeded()
{
    setLoading(false);
    syncNav();
    // The new document's page script starts with the mode off.
    evaluate(PageCalls::setMode(m_feedback));
}

// Only the loading flag changes here; the navigation state and the page's mode are left alone,
// unlike in loadSucceeded().
void WebController::loadEnded()
{
    setLoading(false);
}

void WebController::syncNav()
{
    if (!m_view)
        return;
    const bool back = m_view->property("canGoBack").toBool();
    const bool forward = m_view->property("canGoForward").toBool();
    const QUrl url = m_view->property("url").toUrl();
    // Without its scheme an address reads "//host/path"; mid(2) drops the two slashes, so a title
    // of "host/path" is recognised as the address too.
    QString title = m_view->property("title").toString();
    // The engine names a page without a title by its address: that is no title.
    if (title == url.toString(QUrl::RemoveScheme).mid(2) || title == url.toString())
        title.clear();
    // While the view has no address, the last known one is kept. The four values share one signal,
    // which is emitted only if at least one of them differs.
    const QString address = url.isEmpty() ? m_urlString : url.toString(QUrl::FullyEncoded);
    if (back == m_canGoBack && forward == m_canGoForward && title == m_pageTitle && address == m_urlString)
        return;
    m_canGoBack = back;
    m_canGoForward = forward;
    m_pageTitle = title;
    m_urlString = address;
    emit navigationChanged();
}

QString WebController::pageText(const QString &text, int maxLength)
{
    // Invisible characters go (a page could make its text read otherwise to the
    // agent than on screen); line breaks and control characters become one space
    // each run, so a page text stays one line in the message; then the length is
    // capped, never splitting a character in two. A start far longer than the
    // cap is all that is looked at.
    const QString visible = InvisibleText::withoutHidden(text.left(qsizetype(maxLength) * 8));
    QString out;
    out.reserve(qMin(visible.size(), qsizetype(maxLength) * 2));
    // A run of control characters only sets this mark, and the space is written when the next
    // visible character comes: "a\r\nb" becomes "a b". A run at the start or end therefore adds
    // nothing.
    bool gap = false;
    for (const QChar c : visible) {
        if (c.category() == QChar::Other_Control || c == QChar(0x2028) || c == QChar(0x2029)) {
            gap = true;
            continue;
        }
        if (out.isEmpty() && c.isSpace())
            continue;
        if (gap && !out.isEmpty())
            out += QLatin1Char(' ');
        gap = false;
        out += c;
        // Stops soon after the cap is passed; the exact cut follows once the ends are trimmed.
        if (out.size() > maxLength + 1)
            break;
    }
    out = out.trimmed();
    if (out.size() > maxLength) {
        // With a cap of 5, a surrogate pair at positions 4 and 5 would lose its second half, so
        // the cut moves back to 4.
        qsizetype cut = maxLength;
        if (out.at(cut - 1).isHighSurrogate())
            --cut;
        out.truncate(cut);
    }
    return out;
}

// The view is asked first because m_urlString can lag behind it until syncNav() runs.
QString WebController::currentAddress() const
{
    if (m_view) {
        const QUrl url = m_view->property("url").toUrl();
        if (!url.isEmpty())
            return url.toString(QUrl::FullyEncoded);
    }
    return m_urlString;
}

void WebController::receive(const QVariant &message)
{
    // Only pins of the page script, which posts one for each click of the user
    // while feedback mode is on; anything else on the bridge is dropped.
    if (!m_feedback)
        return;
    // The bridge may hand over an object as a variant map or as a JSON object; both are read as a
    // map, and any other type is dropped.
    QVariantMap m;
    if (message.typeId() == QMetaType::QVariantMap)
        m = message.toMap();
    else if (message.typeId() == QMetaType::QJsonObject)
        m = message.toJsonObject().toVariantMap();
    else
        return;
    const QVariant type = m.value(QStringLiteral("type"));
    if (type.typeId() != QMetaType::QString || type.toString() != QLatin1String("pin"))
        return;
    // The id is later written into script calls and used to find the remark, so a missing or
    // misshapen one drops the whole message. Missing coordinates or texts do not: they become 0 or
    // empty.
    const QString id = textOr(m, QStringLiteral("id"), QString());
    if (!isPinId(id))
        return;
    // The address is the view's, not what the message says.
    emit pinReported(id, numberOr0(m, QStringLiteral("x")), numberOr0(m, QStringLiteral("y")),
                     pageText(textOr(m, QStringLiteral("sel"), QString()), kMaxSelectorLength),
                     pageText(textOr(m, QStringLiteral("snippet"), QString()), kMaxSnippetLength), currentAddress());
}

// An empty result means a null image or a failed write. JPEG has no transparency, so an image with
// an alpha channel is converted first. The function works on its argument alone, which lets
// snapshot() run it on a worker thread.
QByteArray WebController::encodeJpeg(const QImage &image)
{
    QByteArray out;
    if (image.isNull())
        return out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpg");
    writer.setQuality(80);
    if (!writer.write(image.hasAlphaChannel() ? image.convertToFormat(QImage::Format_RGB32) : image))
        return {};
    return out;
}

// No snapshot is a normal result, and the sender then posts the text alone. After the first wait
// only locals and the static encoder are used, so the rest does not depend on this object still
// existing.
QCoro::Task<std::optional<WebController::Snapshot>> WebController::snapshot()
{
    QPointer<QQuickItem> view = m_view;
    if (!view || view->width() <= 0 || view->height() <= 0)
        co_return std::nullopt;
    const QSize size(qRound(view->width()), qRound(view->height()));
    QSharedPointer<QQuickItemGrabResult> grab = view->grabToImage(size);
    if (!grab)
        co_return std::nullopt;
    // The grab reports `ready` once the next frame is drawn; a grab that never
    // comes is given up after the timeout (its image then stays empty).
    auto timedOut = std::make_shared<bool>(false);
    QPointer<QQuickItemGrabResult> pending = grab.data();
    // Emitting `ready` by hand wakes the wait below, and the flag is set before that so the woken
    // code sees the time-out. If the real frame came first, the flag has been read already and a
    // late timer changes nothing. The weak pointer keeps the timer from prolonging the grab's
    // life.
    Timing::instance().singleShot(snapshotTimeout, grab.data(), [pending, timedOut] {
        if (pending && !*timedOut) {
            *timedOut = true;
            emit pending->ready();
        }
    });
    co_await qCoro(grab.data(), &QQuickItemGrabResult::ready);
    if (*timedOut)
        co_return std::nullopt;
    const QImage image = grab->image();
    if (image.isNull())
        co_return std::nullopt;
    // Encoding runs on a pool thread, so the interface is not held up by a large picture.
    const QByteArray jpeg = co_await QtConcurrent::run(&WebController::encodeJpeg, image);
    if (jpeg.isEmpty())
        co_return std::nullopt;
    // The size reported is that of the grabbed image, which is what the JPEG holds, not the view's
    // own size.
    co_return Snapshot{jpeg, image.width(), image.height()};
}
