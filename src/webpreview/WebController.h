// The website preview's controller of its one web view: the navigation state
// the bars show, the page calls of feedback mode, the page's pin messages and
// the snapshot that goes with the remarks. The view is reached through its
// QObject interface only, so the web engine loads with the first preview.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>

// One confirmed remark on a previewed page; x and y are fractions of the
// visible page.
struct WebFeedbackItem {
    QString id;
    QString url;
    QString selector;
    QString snippet;
    double x = 0;
    double y = 0;
    QString text;

    bool operator==(const WebFeedbackItem &) const = default;
};

// The object the page reaches as "vl" through the web channel.
class WebBridge : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    Q_INVOKABLE void post(const QVariant &message) { emit posted(message); }
signals:
    void posted(const QVariant &message);
};

class WebController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool canGoBack READ canGoBack NOTIFY navigationChanged)
    Q_PROPERTY(bool canGoForward READ canGoForward NOTIFY navigationChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(QString pageTitle READ pageTitle NOTIFY navigationChanged)
    Q_PROPERTY(QString urlString READ urlString NOTIFY navigationChanged)
    // The preview's one WebEngineView, set by the sheet when it is made.
    Q_PROPERTY(QQuickItem *view READ view WRITE setView NOTIFY viewChanged)
    Q_PROPERTY(QObject *bridge READ bridge CONSTANT)
    // The page script (installed at document end, main world, main frame).
    Q_PROPERTY(QString injectedJS READ injectedJS CONSTANT)
    // The web channel client and the "vl" message handler (at document creation).
    Q_PROPERTY(QString bridgeJS READ bridgeJS CONSTANT)
    // Why no web view can start in this process (the sheet then shows this text
    // in place of the page), or empty.
    Q_PROPERTY(QString blockedText READ currentBlockedText CONSTANT)

public:
    struct Snapshot {
        QByteArray jpeg;
        int width = 0;
        int height = 0;
    };

    explicit WebController(QObject *parent = nullptr);

    bool canGoBack() const { return m_canGoBack; }
    bool canGoForward() const { return m_canGoForward; }
    bool isLoading() const { return m_isLoading; }
    QString pageTitle() const { return m_pageTitle; }
    QString urlString() const { return m_urlString; }
    QQuickItem *view() const { return m_view; }
    void setView(QQuickItem *view);
    QObject *bridge() const { return m_bridge; }
    static QString injectedJS();
    // The web engine's helper processes refuse to start sandboxed for the root
    // user and end the whole app: as root, the preview runs only when the user
    // turned the sandbox off (QTWEBENGINE_DISABLE_SANDBOX=1, or --no-sandbox in
    // QTWEBENGINE_CHROMIUM_FLAGS); otherwise this says why it cannot.
    static QString blockedText(bool root, const QByteArray &disableSandbox, const QByteArray &chromiumFlags);
    // The same for this process and its environment.
    QString currentBlockedText() const;
    static QString bridgeJS();
    bool feedback() const { return m_feedback; }

    Q_INVOKABLE void goBack();
    Q_INVOKABLE void goForward();
    Q_INVOKABLE void reload();
    Q_INVOKABLE void setFeedback(bool on);
    Q_INVOKABLE void finalizePin(const QString &id, int number);
    Q_INVOKABLE void removePin(const QString &id);
    void renumber(const QList<WebFeedbackItem> &items);

    // Opens the page shown (an http or https address with a host), else
    // `fallback` when it is one, in the system's browser; false when nothing opened.
    Q_INVOKABLE bool openInBrowser(const QUrl &fallback) const;
    static std::optional<QUrl> browserTarget(const QString &current, const QUrl &fallback);

    // The view's load events, as the sheet relays them.
    Q_INVOKABLE void loadStarted();
    Q_INVOKABLE void loadSucceeded();
    Q_INVOKABLE void loadEnded();
    // Copies the view's back/forward, title and address.
    Q_INVOKABLE void syncNav();

    // A page message: only a map whose "type" is exactly "pin" and whose "id" has
    // the page script's form counts, and only while feedback mode is on. The
    // selector and snippet are made one line and capped; the address is the view's.
    void receive(const QVariant &message);
    static constexpr int kMaxSelectorLength = 200;
    static constexpr int kMaxSnippetLength = 80;
    // `text` without line breaks or control characters (each run one space),
    // trimmed, at most `maxLength` UTF-16 units.
    static QString pageText(const QString &text, int maxLength);

    // A JPEG (quality 80) of the view as drawn, pins included, at its pixel
    // size; none without a view, when the grab fails or takes longer than the timeout.
    virtual QCoro::Task<std::optional<Snapshot>> snapshot();
    // Encodes on a worker thread; an empty result on failure.
    static QByteArray encodeJpeg(const QImage &image);
    std::chrono::milliseconds snapshotTimeout{5000};

signals:
    void navigationChanged();
    void isLoadingChanged();
    void viewChanged();
    void pinReported(const QString &id, double x, double y, const QString &sel, const QString &snippet,
                     const QString &url);
    // Every text handed to the page, in order (tests read it).
    void evaluated(const QString &js);

protected:
    // Runs `js` in the page's main world, without a callback; nothing without a view.
    virtual void evaluate(const QString &js);

private:
    void setLoading(bool on);
    QString currentAddress() const;

    QPointer<QQuickItem> m_view;
    WebBridge *m_bridge = nullptr;
    bool m_canGoBack = false;
    bool m_canGoForward = false;
    bool m_isLoading = true;
    QString m_pageTitle;
    QString m_urlString;
    bool m_feedback = false;
};
