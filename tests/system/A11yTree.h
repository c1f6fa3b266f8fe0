// The real app's accessibility tree, read over AT-SPI as a screen reader reads it:
// the names, roles and places of what the window shows. A system test finds a
// control by its accessible name, clicks it where it is drawn, and sees what a
// sheet that opened holds.
//
// The harness's session bus starts no services of its own, so this starts the
// accessibility bus launcher (which registers org.a11y.Bus there); the app, started
// after it with QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1, puts its tree on that bus.
#pragma once

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRect>
#include <QTest>

#include <csignal>
#include <optional>

namespace A11y {

inline const QString kRootPath = QStringLiteral("/org/a11y/atspi/accessible/root");
inline const QString kAccessible = QStringLiteral("org.a11y.atspi.Accessible");

struct Ref {
    QString service;
    QString path;
    bool operator==(const Ref &) const = default;
};

struct Node {
    Ref ref;
    QString name;
    QString role;  // AT-SPI's role name: "push button", "menu item", "label", ...
    bool showing = false;
    int parent = -1;  // index in the list, -1 for the app's root
};

// AT-SPI state bits (the first word of GetState).
inline constexpr int kShowing = 25;

class Tree {
public:
    Tree() = default;
    Tree(const Tree &) = delete;
    Tree &operator=(const Tree &) = delete;
    // Ends the launcher and what it started (the accessibility bus's daemon and the
    // registry that daemon started), each by its process id.
    ~Tree()
    {
        QDBusConnection::disconnectFromBus(QStringLiteral("velloran-a11y"));
        if (m_launcher.state() == QProcess::NotRunning)
            return;
        const QList<qint64> started = descendants(m_launcher.processId());
        m_launcher.terminate();
        if (!m_launcher.waitForFinished(5000)) {
            m_launcher.kill();
            m_launcher.waitForFinished();
        }
        for (const qint64 pid : started)
            ::kill(pid_t(pid), SIGTERM);
    }

    // Starts the accessibility bus and connects to it; empty when it works, else why not.
    QString start()
    {
        QDBusConnection session = QDBusConnection::sessionBus();
        if (!session.isConnected())
            return QStringLiteral("no session bus");
        if (session.interface()->isServiceRegistered(QStringLiteral("org.a11y.Bus")))
            return QStringLiteral("another accessibility bus runs on the session bus");
        // Its daemons keep what they inherit: not the test's output, which the test
        // runner reads to its end.
        m_launcher.setStandardOutputFile(QProcess::nullDevice());
        m_launcher.setStandardErrorFile(QProcess::nullDevice());
        m_launcher.start(QStringLiteral("/usr/libexec/at-spi-bus-launcher"), {QStringLiteral("--launch-immediately")});
        if (!m_launcher.waitForStarted(10000))
            return QStringLiteral("at-spi-bus-launcher did not start");
        if (!QTest::qWaitFor([&] { return session.interface()->isServiceRegistered(QStringLiteral("org.a11y.Bus")); },
                             20000))
            return QStringLiteral("the accessibility bus was not registered");
        const QDBusReply<QString> address = session.call(QDBusMessage::createMethodCall(
            QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"), QStringLiteral("org.a11y.Bus"),
            QStringLiteral("GetAddress")));
        if (!address.isValid() || address.value().isEmpty())
            return QStringLiteral("the accessibility bus has no address: ") + address.error().message();
        m_bus = QDBusConnection::connectToBus(address.value(), QStringLiteral("velloran-a11y"));
        return m_bus.isConnected() ? QString() : QStringLiteral("could not connect to the accessibility bus");
    }

    // Waits for an application on the bus whose root holds a window named `window`.
    bool attach(const QString &window, int ms)
    {
        return QTest::qWaitFor([&] {
            const QDBusReply<QStringList> names = m_bus.interface()->registeredServiceNames();
            for (const QString &name : names.value()) {
                if (!name.startsWith(QLatin1Char(':')) || name == m_bus.baseService())
                    continue;
                const Ref root{name, kRootPath};
                for (const Ref &child : children(root, 1000))
                    if (nameOf(child, 1000) == window) {
                        m_app = root;
                        return true;
                    }
            }
            return false;
        }, ms);
    }

    // The whole tree under the app's root, level by level (the calls of a level go out
    // together, so the walk costs one round trip per level, not per node).
    QList<Node> nodes() const
    {
        QList<Node> out;
        QList<int> level;  // indices into `out` of the current level
        for (const Ref &r : children(m_app))
            out.append(Node{r, {}, {}, false, -1}), level.append(int(out.size()) - 1);
        for (int depth = 0; !level.isEmpty() && depth < 64; ++depth) {
            struct Pending {
                QDBusPendingCall name, role, state, kids;
            };
            QList<Pending> pending;
            for (int i : level) {
                const Ref &r = out[i].ref;
                pending.append({m_bus.asyncCall(property(r, QStringLiteral("Name"))),
                                m_bus.asyncCall(call(r, kAccessible, QStringLiteral("GetRoleName"))),
                                m_bus.asyncCall(call(r, kAccessible, QStringLiteral("GetState"))),
                                m_bus.asyncCall(call(r, kAccessible, QStringLiteral("GetChildren")))});
            }
            QList<int> next;
            for (qsizetype k = 0; k < level.size(); ++k) {
                Pending &p = pending[k];
                for (QDBusPendingCall *c : {&p.name, &p.role, &p.state, &p.kids})
                    c->waitForFinished();
                Node &n = out[level[k]];
                n.name = variantText(p.name.reply());
                n.role = firstText(p.role.reply());
                n.showing = stateBit(p.state.reply(), kShowing);
                for (const Ref &r : refs(p.kids.reply())) {
                    out.append(Node{r, {}, {}, false, level[k]});
                    next.append(int(out.size()) - 1);
                }
            }
            level = next;
        }
        return out;
    }

    // Where a node is drawn, in screen coordinates.
    QRect extents(const Ref &r) const
    {
        QDBusMessage m = call(r, QStringLiteral("org.a11y.atspi.Component"), QStringLiteral("GetExtents"));
        m << quint32(0);  // ATSPI_COORD_TYPE_SCREEN
        const QDBusMessage reply = m_bus.call(m, QDBus::Block, 5000);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return {};
        const QDBusArgument arg = reply.arguments().first().value<QDBusArgument>();
        int x = 0, y = 0, w = 0, h = 0;
        arg.beginStructure();
        arg >> x >> y >> w >> h;
        arg.endStructure();
        return {x, y, w, h};
    }

    // The text a text field or editor holds.
    QString text(const Ref &r) const
    {
        QDBusMessage m = call(r, QStringLiteral("org.a11y.atspi.Text"), QStringLiteral("GetText"));
        m << qint32(0) << qint32(-1);
        return firstText(m_bus.call(m, QDBus::Block, 5000));
    }

    bool attached() const { return !m_app.service.isEmpty(); }

private:
    // The processes below `root`, from /proc (children first found, then theirs).
    static QList<qint64> descendants(qint64 root)
    {
        QList<qint64> out{root};
        for (qsizetype i = 0; i < out.size(); ++i) {
            const QDir proc(QStringLiteral("/proc"));
            for (const QString &entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
                bool number = false;
                const qint64 pid = entry.toLongLong(&number);
                if (!number)
                    continue;
                QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
                if (!stat.open(QIODevice::ReadOnly))
                    continue;
                const QByteArray line = stat.readAll();
                const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
                if (fields.size() > 1 && fields.at(1).toLongLong() == out.at(i) && !out.contains(pid))
                    out.append(pid);
            }
        }
        out.removeFirst();
        return out;
    }
    static QDBusMessage call(const Ref &r, const QString &interface, const QString &method)
    {
        return QDBusMessage::createMethodCall(r.service, r.path, interface, method);
    }
    static QDBusMessage property(const Ref &r, const QString &name)
    {
        QDBusMessage m = call(r, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        m << kAccessible << name;
        return m;
    }
    static QList<Ref> refs(const QDBusMessage &reply)
    {
        QList<Ref> out;
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return out;
        const QDBusArgument arg = reply.arguments().first().value<QDBusArgument>();
        arg.beginArray();
        while (!arg.atEnd()) {
            QString service;
            QDBusObjectPath path;
            arg.beginStructure();
            arg >> service >> path;
            arg.endStructure();
            out.append(Ref{service, path.path()});
        }
        arg.endArray();
        return out;
    }
    static QString variantText(const QDBusMessage &reply)
    {
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return {};
        return qvariant_cast<QDBusVariant>(reply.arguments().first()).variant().toString();
    }
    static QString firstText(const QDBusMessage &reply)
    {
        return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
                   ? reply.arguments().first().toString()
                   : QString();
    }
    static bool stateBit(const QDBusMessage &reply, int bit)
    {
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return false;
        const QList<uint> words = qdbus_cast<QList<uint>>(reply.arguments().first());
        return !words.isEmpty() && (words.first() >> bit) & 1u;
    }
    QList<Ref> children(const Ref &r, int timeout = 5000) const
    {
        return refs(m_bus.call(call(r, kAccessible, QStringLiteral("GetChildren")), QDBus::Block, timeout));
    }
    QString nameOf(const Ref &r, int timeout) const
    {
        return variantText(m_bus.call(property(r, QStringLiteral("Name")), QDBus::Block, timeout));
    }

    QProcess m_launcher;
    QDBusConnection m_bus{QStringLiteral("velloran-a11y-none")};
    Ref m_app;
};

} // namespace A11y
