// System tests of the real app under the harness's X server: running helper
// programs, finding the app's window, starting the app over an installation of
// its own, and finding a drawn control on the screen by its fill colour.
// (There is no window manager under Xvfb: keyboard focus is set on a window
// directly with "xdotool windowfocus". A test that needs one starts WindowManager.)
#pragma once

#include "ScreenGrab.h"

#include "models/BuildConfig.h"
#include "util/Defaults.h"

#include <QColor>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QVariant>
#include <QPoint>

#include <csignal>
#include <utility>

#ifndef VELLORAN_APP_PATH
#error "RealApp.h needs VELLORAN_APP_PATH (the app binary)"
#endif

namespace RealApp {

// Runs a program to its end (killed after timeoutMs) and returns its standard output.
inline QString run(const QString &program, const QStringList &args, int timeoutMs = 10000)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
    }
    return QString::fromUtf8(p.readAllStandardOutput());
}

inline QString xdotool(const QStringList &args) { return run(QStringLiteral("xdotool"), args); }

// The X window id of the app's main window, or empty.
inline QString appWindow()
{
    return xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                    QStringLiteral("^Velloran$")})
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
        .value(0);
}

// Waits up to `ms` for the app's window. A search can come back empty while other
// windows come and go, so one empty answer is not taken as the last word.
inline QString waitForWindow(int ms)
{
    QElapsedTimer t;
    t.start();
    do {
        const QString w = appWindow();
        if (!w.isEmpty())
            return w;
        QTest::qWait(100);
    } while (t.elapsed() < ms);
    return {};
}

// The window's place on the screen (no window manager: its own position).
inline QRect windowRect(const QString &window)
{
    const QString g = xdotool({QStringLiteral("getwindowgeometry"), window});
    const auto pos = QRegularExpression(QStringLiteral("Position: (-?\\d+),(-?\\d+)")).match(g);
    const auto size = QRegularExpression(QStringLiteral("Geometry: (\\d+)x(\\d+)")).match(g);
    if (!pos.hasMatch() || !size.hasMatch())
        return {};
    return {pos.captured(1).toInt(), pos.captured(2).toInt(), size.captured(1).toInt(), size.captured(2).toInt()};
}

// Removes the app's secrets under `keys` from the harness's keyring. That keyring is
// shared by every app a run starts, and a secret found there wins over the settings.
inline void clearSecrets(const QStringList &keys)
{
    for (const QString &key : keys)
        QProcess::execute(QStringLiteral("secret-tool"),
                          {QStringLiteral("clear"), QStringLiteral("server"), Config::appId(), QStringLiteral("user"), key});
}

inline QString lookupSecret(const QString &key)
{
    return run(QStringLiteral("secret-tool"),
               {QStringLiteral("lookup"), QStringLiteral("server"), Config::appId(), QStringLiteral("user"), key})
        .trimmed();
}

// The bounding box of the rows holding a run of at least `minRun` pixels of `fill`
// (each channel within `tolerance`), or an empty rect. A filled button wider than
// anything else of its colour is found this way whatever the layout puts above it.
inline QRect findFill(const QImage &image, const QColor &fill, int minRun, int tolerance = 6)
{
    const QImage img = image.convertToFormat(QImage::Format_RGB32);
    const auto near = [&](QRgb p) {
        return qAbs(qRed(p) - fill.red()) <= tolerance && qAbs(qGreen(p) - fill.green()) <= tolerance
            && qAbs(qBlue(p) - fill.blue()) <= tolerance;
    };
    QRect box;
    for (int y = 0; y < img.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(img.constScanLine(y));
        int start = -1;
        for (int x = 0; x <= img.width(); ++x) {
            if (x < img.width() && near(line[x])) {
                if (start < 0)
                    start = x;
                continue;
            }
            if (start >= 0 && x - start >= minRun)
                box |= QRect(start, y, x - start, 1);
            start = -1;
        }
    }
    return box;
}

// Grabs the screen into <build>/system-shots/<name>.png and looks for `fill` as findFill
// does, inside `area` (the whole screen when empty: it is black around the window); the
// box is in screen coordinates.
inline QRect findOnScreen(const QString &name, const QColor &fill, int minRun, const QRect &area = {})
{
    const QString file = TestSupport::grabScreen(name);
    if (file.isEmpty())
        return {};
    const QImage screen(file);
    const QRect within = area.isEmpty() ? screen.rect() : area & screen.rect();
    const QRect box = findFill(screen.copy(within), fill, minRun);
    return box.isEmpty() ? QRect() : box.translated(within.topLeft());
}

// Grabs the screen into <build>/system-shots/<name>.png once two grabs in a row are the
// same (the window has finished drawing what it was given), or after `ms` whatever it
// shows. Returns the file, or empty when grabbing failed.
inline QString settledShot(const QString &name, int ms = 15000)
{
    QElapsedTimer t;
    t.start();
    QImage previous;
    QString file;
    do {
        file = TestSupport::grabScreen(name);
        if (file.isEmpty())
            return {};
        const QImage now(file);
        if (!previous.isNull() && now == previous)
            break;
        previous = now;
        QTest::qWait(200);
    } while (t.elapsed() < ms);
    return file;
}

// How many pixels differ between two grabs of the same size (all when the sizes differ).
inline qsizetype pixelsDiffering(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return qsizetype(a.width()) * a.height();
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    qsizetype n = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto *p = reinterpret_cast<const QRgb *>(x.constScanLine(row));
        const auto *q = reinterpret_cast<const QRgb *>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col)
            n += p[col] != q[col] ? 1 : 0;
    }
    return n;
}

// Waits up to `ms` for the screen to differ from `before` in at least `minPixels` pixels
// (more than a blinking text cursor), then saves it once it has settled, as settledShot.
// Returns the file, or empty when nothing changed or grabbing failed.
inline QString shotOnceChanged(const QString &name, const QImage &before, qsizetype minPixels = 2000, int ms = 30000)
{
    const bool changed = QTest::qWaitFor([&] {
        const QString file = TestSupport::grabScreen(name);
        return !file.isEmpty() && pixelsDiffering(QImage(file), before) >= minPixels;
    }, ms);
    return changed ? settledShot(name) : QString();
}

// A mouse click at a point of the screen (the window under it receives it).
inline void clickAt(QPoint p)
{
    xdotool({QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y()), QStringLiteral("click"),
             QStringLiteral("1")});
}

// A click at (x, y) of `window`, after giving it the keyboard focus.
inline void clickIn(const QString &window, int x, int y)
{
    xdotool({QStringLiteral("windowfocus"), window});
    xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QString::number(x), QString::number(y),
             QStringLiteral("click"), QStringLiteral("1")});
}

// Keys typed into `window`, after giving it the keyboard focus.
inline void keys(const QString &window, const QStringList &names)
{
    xdotool({QStringLiteral("windowfocus"), window});
    for (const QString &k : names)
        xdotool({QStringLiteral("key"), k});
}

struct Reply {
    int status = 0;
    QByteArray body;
    QJsonObject json;
};

// One HTTP request, waited for (up to 20 s).
inline Reply http(const QByteArray &method, const QString &url, const QByteArray &body, const QString &token = {},
                  const QByteArray &contentType = "application/json")
{
    QNetworkAccessManager nam;
    QNetworkRequest req{QUrl(url)};
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (!body.isEmpty())
        req.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    if (!token.isEmpty())
        req.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    QNetworkReply *r = nam.sendCustomRequest(req, method, body);
    (void)QTest::qWaitFor([r] { return r->isFinished(); }, 20000);
    Reply out;
    out.status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    out.body = r->readAll();
    out.json = QJsonDocument::fromJson(out.body).object();
    delete r;
    return out;
}

// The same with a JSON body (none for a GET without one).
inline Reply http(const QByteArray &method, const QString &url, const QJsonObject &body = {}, const QString &token = {})
{
    const bool none = body.isEmpty() && method == "GET";
    return http(method, url, none ? QByteArray() : QJsonDocument(body).toJson(QJsonDocument::Compact), token);
}

// The velloran-localserver program (as scripts/run starts it), with its HTTP controls.
struct ServerProcess {
    QString program;
    QProcess process;
    QString base;  // "http://127.0.0.1:<port>", no trailing "/"
    quint16 port = 0;
    QByteArray output;

    explicit ServerProcess(QString path) : program(std::move(path)) {}
    // Starts with `args` (its --listen among them) and reads the port from the first line.
    bool start(const QStringList &args)
    {
        output.clear();
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.setStandardErrorFile(QProcess::nullDevice());  // one line per request
        process.start(program, args);
        if (!process.waitForStarted(10000))
            return false;
        (void)QTest::qWaitFor([&] { return process.canReadLine() || process.state() == QProcess::NotRunning; }, 30000);
        output = process.readLine();
        const auto m = QRegularExpression(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+) ")).match(QString::fromUtf8(output));
        if (!m.hasMatch())
            return false;
        port = quint16(m.captured(1).toUInt());
        base = QStringLiteral("http://127.0.0.1:%1").arg(port);
        return true;
    }
    Reply control(const QString &route, const QJsonObject &body = {}, const QByteArray &method = "POST") const
    {
        return http(method, base + QStringLiteral("/__control/") + route, body);
    }
    // The request log (entries of event "request" only).
    QList<QJsonObject> requests() const
    {
        QList<QJsonObject> out;
        for (const auto &v : control(QStringLiteral("log"), {}, "GET").json.value(QStringLiteral("log")).toArray())
            if (v.toObject().value(QStringLiteral("event")).toString() == QLatin1String("request"))
                out.append(v.toObject());
        return out;
    }
    // Ends the program as the desktop would (SIGTERM: it saves its data file).
    void stop()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(process.processId()), SIGTERM);
        if (!process.waitForFinished(15000)) {
            process.kill();
            process.waitForFinished();
        }
    }
    ~ServerProcess() { stop(); }
};

// The requests `s` logged with `method` whose target starts with `prefix`.
inline QList<QJsonObject> logged(const ServerProcess &s, const QByteArray &method, const QString &prefix)
{
    QList<QJsonObject> out;
    for (const QJsonObject &e : s.requests())
        if (e.value("method").toString() == QLatin1String(method) && e.value("target").toString().startsWith(prefix))
            out.append(e);
    return out;
}

// The id of the server's conversation titled `title`, or 0.
inline qint64 chatId(const ServerProcess &s, const QString &title)
{
    for (const auto &c : s.control(QStringLiteral("state"), {}, "GET").json.value("chats").toArray())
        if (c.toObject().value("title").toString() == title)
            return c.toObject().value("id").toInteger();
    return 0;
}

// Control requests ("getprefs" and the like) the app posted naming `chat`.
inline int controlOps(const ServerProcess &s, const QString &op, qint64 chat)
{
    int n = 0;
    for (const QJsonObject &e : s.requests()) {
        const QString body = e.value("body").toString();
        n += e.value("method").toString() == QLatin1String("POST") && body.contains(op)
             && body.contains(QStringLiteral("chatId\\\":%1").arg(chat));
    }
    return n;
}

// A window manager (openbox) on the harness's X server for as long as this lives, as a
// desktop has one: it frames and stacks the windows, keeps the active window in
// _NET_ACTIVE_WINDOW and decides on the programs' activation requests. Start it before
// the app. The harness has none otherwise, so only the tests that need it run one.
struct WindowManager {
    QProcess process;
    QTemporaryDir home;  // its own settings folder: the system's rc.xml, no user files
    bool started = false;

    // Whether the screen has a window manager: the root names its check window and that
    // window exists (a window manager that ended may leave the name behind).
    static bool running()
    {
        const QString check = run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
        const auto id = QRegularExpression(QStringLiteral("window id # (0x[0-9a-fA-F]+)")).match(check);
        return id.hasMatch()
               && run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id.captured(1)}).contains(QStringLiteral("Window id"));
    }
    bool start()
    {
        if (running())
            return false;  // another window manager: not this test's to drive
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
        e.insert(QStringLiteral("XDG_CACHE_HOME"), home.path());
        process.setProcessEnvironment(e);
        // (It complains of the missing Debian menu file; nothing it says matters here.)
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        process.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        if (!process.waitForStarted(10000))
            return false;
        started = true;
        return QTest::qWaitFor([&] { return running() || process.state() == QProcess::NotRunning; }, 20000)
               && process.state() == QProcess::Running;
    }
    // The client windows from the bottom of the stack to its top, as X window ids in decimal.
    static QStringList stacking()
    {
        QStringList ids;
        const QString list = run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING")});
        static const QRegularExpression id(QStringLiteral("0x[0-9a-fA-F]+"));
        for (auto it = id.globalMatch(list); it.hasNext();)
            ids << QString::number(it.next().captured(0).toULongLong(nullptr, 16));
        return ids;
    }
    // Ends it; the windows go back to the root window unframed, and the root loses the
    // window manager's properties, so later programs see a screen without one.
    void stop()
    {
        if (!std::exchange(started, false))
            return;
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(10000)) {
                process.kill();
                process.waitForFinished();
            }
        }
        for (const char *atom : {"_NET_SUPPORTING_WM_CHECK", "_NET_SUPPORTED", "_NET_ACTIVE_WINDOW", "_NET_CLIENT_LIST",
                                 "_NET_CLIENT_LIST_STACKING"})
            QProcess::execute(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("-remove"), QLatin1String(atom)});
    }
    ~WindowManager() { stop(); }
};

// The real app over an installation of its own: settings, runtime folder (so an app
// another test left running is not this one's instance), and extra environment.
struct App {
    QTemporaryDir config;
    QTemporaryDir runtime;
    QProcess process;
    QMap<QString, QString> env;  // added to the environment; an empty value removes the variable
    QString program = QStringLiteral(VELLORAN_APP_PATH);  // the executable start() and second() run

    QProcessEnvironment environment() const
    {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
        e.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        for (auto it = env.begin(); it != env.end(); ++it) {
            if (it.value().isEmpty())
                e.remove(it.key());
            else
                e.insert(it.key(), it.value());
        }
        return e;
    }
    QString settingsFile() const { return config.path() + QStringLiteral("/Velloran/settings.vdat"); }

    // Seeds the settings of the app's installation; the seeded keys are cleared from the
    // shared keyring first.
    void seed(const QMap<QString, QVariant> &values)
    {
        clearSecrets(values.keys());
        withSettings([&](Defaults &d) {
            for (auto it = values.begin(); it != values.end(); ++it)
                d.setValue(it.key(), it.value());
            d.flush();
        });
    }
    // Runs `f` on the app's settings file (read it after the app has ended).
    template<typename F>
    void withSettings(F &&f) const
    {
        const QString previous = Defaults::filePath();
        Defaults::setFilePath(settingsFile());
        {
            Defaults d;
            f(d);
        }
        Defaults::closeStandard();
        Defaults::setFilePath(previous);
    }
    bool start(const QStringList &args = {}, QProcess::ProcessChannelMode channels = QProcess::ForwardedChannels)
    {
        process.setProcessEnvironment(environment());
        process.setProcessChannelMode(channels);
        process.start(program, args);
        return process.waitForStarted();
    }
    // A second start of the app with `args`: its exit code and how long it took.
    std::pair<int, qint64> second(const QStringList &args)
    {
        QProcess p;
        p.setProcessEnvironment(environment());
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        QElapsedTimer t;
        t.start();
        p.start(program, args);
        if (!p.waitForFinished(15000)) {
            p.kill();
            p.waitForFinished();
            return {-1, t.elapsed()};
        }
        return {p.exitCode(), t.elapsed()};
    }
    // Ends the app (terminate, then kill); true when it ended of its own after the request.
    bool stop()
    {
        if (process.state() == QProcess::NotRunning)
            return true;
        process.terminate();
        if (process.waitForFinished(15000))
            return true;
        process.kill();
        process.waitForFinished();
        return false;
    }
    ~App() { stop(); }
};

// Known places in the app's 1000 × 700 window (the left column is 320 wide): the
// list's "+" (12 in from the column's right edge, on the title row), its search
// field and first row, and the conversation header's avatar at the detail area's
// top left.
namespace Place {
inline constexpr QPoint plus(299, 78);
inline constexpr QPoint searchField(160, 114);
inline constexpr QPoint firstRow(160, 167);
inline constexpr QPoint headerAvatar(320 + 30, 67);
} // namespace Place

#ifdef LOCALSERVER_PATH
// The opening steps of a walk through the real app on the server program's demo:
// the server (and, with `extra`, a second one it lists as linked, as `scripts/run
// --extra` sets them up), ann signed in through the app's settings, the window
// with its list; then a conversation opened from the list and its settings docked.
// Each step takes a screenshot named after `prefix`; a step that fails says why in
// `failure`.
struct DemoSession {
    QTemporaryDir data;
    ServerProcess server{QStringLiteral(LOCALSERVER_PATH)};
    ServerProcess extra{QStringLiteral(LOCALSERVER_PATH)};
    App app;
    QString prefix;
    QString token;
    QString window;
    QRect win;
    QString shot;  // the last screenshot
    QString failure;

    explicit DemoSession(QString shotPrefix) : prefix(std::move(shotPrefix)) {}

    QString dataFile() const { return data.filePath(QStringLiteral("demo.json")); }
    QString shotName(const QString &step) const { return prefix + QLatin1Char('-') + step; }
    bool fail(const QString &why)
    {
        failure = why;
        return false;
    }

    // The demo server (on its own data file, with its HTTP controls) and ann's token.
    bool startServer(bool withExtra = false)
    {
        QStringList args{"--listen", "127.0.0.1:0", "--data", dataFile(), "--demo", "--control"};
        if (withExtra) {
            if (!extra.start({"--listen", "127.0.0.1:0", "--data", data.filePath(QStringLiteral("extra.json")), "--demo",
                              "--control", "--demo-profile", "extra"}))
                return fail(QStringLiteral("the second server did not start"));
            args << QStringLiteral("--linked") << extra.base;
        }
        if (!server.start(args))
            return fail(QStringLiteral("the server did not start"));
        token = server.control(QStringLiteral("token"), {{"username", "ann"}}).json.value("token").toString();
        return token.isEmpty() ? fail(QStringLiteral("no token for ann")) : true;
    }
    // The app signed in as ann (nothing of an earlier app in the shared keyring), its
    // window, and the list once the bootstrap is answered and the window has settled.
    bool startApp(QProcess::ProcessChannelMode channels = QProcess::ForwardedChannels)
    {
        clearSecrets({QStringLiteral("serverTokens"), QStringLiteral("fleetTokens"), QStringLiteral("cloudAccountToken")});
        app.seed({{QStringLiteral("primaryBaseURL"), server.base}, {QStringLiteral("token"), token}});
        if (!app.start({}, channels))
            return fail(QStringLiteral("the app did not start"));
        window = waitForWindow(60000);
        if (window.isEmpty())
            return fail(QStringLiteral("the app showed no window"));
        if (!QTest::qWaitFor([&] { return !logged(server, "GET", QStringLiteral("/api/bootstrap")).isEmpty(); }, 60000))
            return fail(QStringLiteral("the app asked for no bootstrap"));
        shot = settledShot(shotName(QStringLiteral("list")));
        win = windowRect(window);
        if (shot.isEmpty() || !win.isValid())
            return fail(QStringLiteral("no screenshot of the list"));
        return true;
    }
    bool start(bool withExtra = false) { return startServer(withExtra) && startApp(); }

    // `title` typed into the list's search field, then the first row: true once the
    // conversation `chat` of `on` (the primary server when null) asked for its history.
    bool openChat(const QString &title, qint64 chat, const ServerProcess *on = nullptr)
    {
        const ServerProcess &s = on ? *on : server;
        clickAt(win.topLeft() + Place::searchField);
        keys(window, {QStringLiteral("ctrl+a"), QStringLiteral("BackSpace")});
        xdotool({QStringLiteral("type"), title});
        const QString searched = shotOnceChanged(shotName(QStringLiteral("search")), QImage(shot), 200);
        if (searched.isEmpty())
            return fail(QStringLiteral("the search for %1 changed nothing").arg(title));
        const QString history = QStringLiteral("/api/chats/%1/messages").arg(chat);
        const int before = int(logged(s, "GET", history).size());
        clickAt(win.topLeft() + Place::firstRow);
        if (!QTest::qWaitFor([&] { return logged(s, "GET", history).size() > before; }, 30000))
            return fail(QStringLiteral("%1 did not open").arg(title));
        shot = settledShot(shotName(QStringLiteral("session")));
        return !shot.isEmpty() || fail(QStringLiteral("no screenshot of %1").arg(title));
    }
    // The open conversation's settings docked by the header's avatar; an agent
    // session's (`session`) sheet asks its host for the preferences.
    bool dockSettings(qint64 session = 0)
    {
        const int prefs = session ? controlOps(server, QStringLiteral("getprefs"), session) : 0;
        clickAt(win.topLeft() + Place::headerAvatar);
        if (session
            && !QTest::qWaitFor([&] { return controlOps(server, QStringLiteral("getprefs"), session) > prefs; }, 30000))
            return fail(QStringLiteral("the settings did not open"));
        const QString docked = shotOnceChanged(shotName(QStringLiteral("docked")), QImage(shot));
        if (docked.isEmpty())
            return fail(QStringLiteral("the settings did not dock"));
        shot = docked;
        return true;
    }
};
#endif

} // namespace RealApp
