/*
 * Sends seeded random chat actions to a server on the loopback address and reports to the parent
 * process what the server stored. A timer calls action(), which picks a conversation and one of
 * its members and sends a single HTTP request. Replies feed sentBy, from which later edits and
 * deletions draw, and lower inflight. Lines from standard input set flags that gate action(),
 * while settled() holds back the answer to a pause or the end until inflight reaches zero.
 * Everything runs on one event loop, so the shared state needs no locking.
 */
#include "Driver.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <random>
#include <unistd.h>

namespace {

class Driver : public QObject {
public:
    quint16 port = 0;
    double rate = 20;
    std::mt19937 rng;
    QNetworkAccessManager nam;
    QList<QPair<qint64, QString>> others;               // id, token
    QList<qint64> chats;
    QHash<qint64, QList<int>> chatMembers;              // indexes into others
    QHash<qint64, QList<QPair<qint64, qint64>>> sentBy; // chat -> (message id, sender)
    qint64 sent = 0, received = 0;
    int inflight = 0;
    // paused blocks new actions until a resume, while pauseAsked marks only a pause not yet
    // answered and is cleared once "paused" is written. Nothing clears ending.
    bool paused = false, serverUp = true, ending = false, pauseAsked = false;
    QTimer tick, counts;
    QByteArray input;

    int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

    static void say(const QByteArray &line)
    {
        std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
        std::fputc('\n', stdout);
        // Standard output is a pipe here and would be fully buffered, so without the flush the
        // parent would get lines late and in bursts.
        std::fflush(stdout);
    }

    bool load(const QString &path)
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return false;
        const QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
        port = quint16(o.value("port").toInt());
        rate = o.value("rate").toDouble(20);
        // One generator serves every draw. How many draws an action takes depends on the replies
        // already in, so a seed fixes the sequence of numbers but not the exact traffic.
        rng.seed(quint32(o.value("seed").toInteger()));
        for (const auto &v : o.value("others").toArray())
            others.append({v.toObject().value("id").toInteger(), v.toObject().value("token").toString()});
        for (const auto &v : o.value("chats").toArray()) {
            const qint64 id = v.toObject().value("id").toInteger();
            chats << id;
            QList<int> members;
            for (const auto &m : v.toObject().value("members").toArray())
                members << m.toInt();
            chatMembers.insert(id, members);
        }
        // An unreadable JSON text gives an empty object and so port 0, which fails here. At least
        // one conversation is required because action() draws an index from 0 to size - 1.
        return port != 0 && !chats.isEmpty();
    }

    QNetworkReply *request(const QByteArray &method, const QString &path, const QJsonObject &body, const QString &token)
    {
        QNetworkRequest req(QUrl(QStringLiteral("http://127.0.0.1:%1/%2").arg(port).arg(path)));
        req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        req.setTransferTimeout(30000);
        req.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        // A POST without fields still sends "{}", as typing does; other methods with an empty
        // body, such as DELETE, send no data.
        const QByteArray data = body.isEmpty() && method != "POST" ? QByteArray() : QJsonDocument(body).toJson(QJsonDocument::Compact);
        return nam.sendCustomRequest(req, method, data);
    }

    // One action of another user: a message (most), an edit or deletion of one of
    // their own earlier messages, or typing.
    void action()
    {
        if (paused || ending || !serverUp)
            return;
        const qint64 chat = chats[uniform(0, int(chats.size()) - 1)];
        const auto members = chatMembers.value(chat);
        // A conversation without other members, as Saved Messages is, uses up its tick without any
        // traffic.
        if (members.isEmpty())
            return;
        const int who = members[uniform(0, int(members.size()) - 1)];
        const auto &[uid, token] = others[who];
        // Out of 100 rolls, 0-11 edit, 12-19 delete, 20-24 type and 25-99 send a message. A sender
        // with nothing stored in this conversation cannot edit or delete, so rolls 0-19 then fall
        // through to typing: 25% typing and 75% messages.
        const int roll = uniform(0, 99);
        auto &mine = sentBy[chat];
        QList<int> ofSender;
        for (int i = 0; i < mine.size(); ++i)
            if (mine[i].second == uid)
                ofSender << i;
        QNetworkReply *r = nullptr;
        if (roll < 12 && !ofSender.isEmpty()) {
            const qint64 id = mine[ofSender[uniform(0, int(ofSender.size()) - 1)]].first;
            r = request("PATCH", QStringLiteral("api/messages/%1").arg(id),
                        {{"text", QStringLiteral("edited %1 %2").arg(id).arg(uniform(0, 1 << 30))}}, token);
        } else if (roll < 20 && !ofSender.isEmpty()) {
            const int idx = ofSender[uniform(0, int(ofSender.size()) - 1)];
            const qint64 id = mine[idx].first;
            // Removed before the server answers, so no later action edits or deletes the same
            // message. A failed deletion does not put it back.
            mine.removeAt(idx);
            say("d " + QByteArray::number(id));
            r = request("DELETE", QStringLiteral("api/messages/%1").arg(id), {}, token);
        } else if (roll < 25) {
            r = request("POST", QStringLiteral("api/chats/%1/typing").arg(chat), {}, token);
        } else {
            ++sent;
            r = request("POST", QStringLiteral("api/chats/%1/messages").arg(chat),
                        {{"text", QStringLiteral("peer %1 says %2").arg(uid).arg(sent)}}, token);
            // Connected before the handler below that lowers inflight. Qt runs slots in the order
            // of connection, so the "m" line and the received count are out before settled() can
            // write "paused" or "done".
            connect(r, &QNetworkReply::finished, this, [this, r, chat, uid] {
                // A failed send stays counted in sent but not in received, and its message never
                // becomes a candidate for edits.
                if (r->error() != QNetworkReply::NoError)
                    return;
                ++received;
                const QJsonObject m = QJsonDocument::fromJson(r->peek(1 << 20)).object();
                const qint64 id = m.value("id").toInteger();
                sentBy[chat].append({id, uid});
                say("m " + QByteArray::number(chat) + ' ' + QByteArray::number(id) + ' '
                    + QByteArray::number(m.value("createdAt").toInteger()));
            });
        }
        ++inflight;
        connect(r, &QNetworkReply::finished, this, [this, r] {
            --inflight;
            r->deleteLater();
            settled();
        });
    }

    // Answers a pause or the end once nothing is in flight.
    void settled()
    {
        if (inflight > 0)
            return;
        // The end wins over an unanswered pause: the parent then gets "done" and no "paused".
        if (ending) {
            say("done " + QByteArray::number(sent) + ' ' + QByteArray::number(received));
            QCoreApplication::exit(0);
        } else if (pauseAsked) {
            pauseAsked = false;
            say("paused");
        }
    }

    void command(const QByteArray &line)
    {
        if (line == "pause") {
            paused = pauseAsked = true;
            // Answers at once when nothing is in flight; otherwise the last finished reply does
            // it.
            settled();
        } else if (line == "resume") {
            paused = pauseAsked = false;
        } else if (line == "down") {
            serverUp = false;
        } else if (line == "up") {
            serverUp = true;
        } else if (line == "end") {
            ending = true;
            settled();
            // Requests still open after 40 s are abandoned (they time out at 30 s).
            QTimer::singleShot(40000, this, [this] {
                inflight = 0;
                settled();
            });
        }
    }

    void readInput()
    {
        char buf[256];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        // Zero is the end of the input and a negative value a read error; both end the process
        // with code 1, apart from the 0 of a regular end.
        if (n <= 0) { // the parent is gone
            QCoreApplication::exit(1);
            return;
        }
        input.append(buf, n);
        // One read may bring several commands or only part of one. Whole lines are run in order
        // and the rest stays in input for the next read.
        for (qsizetype at; (at = input.indexOf('\n')) >= 0;) {
            const QByteArray line = input.left(at).trimmed();
            input.remove(0, at + 1);
            command(line);
        }
    }
};

} // namespace

int runSoakDriver(const QString &configPath)
{
    Driver d;
    if (!d.load(configPath))
        return 2;
    QSocketNotifier stdinReady(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&stdinReady, &QSocketNotifier::activated, &d, [&] { d.readInput(); });
    QObject::connect(&d.tick, &QTimer::timeout, &d, [&] { d.action(); });
    QObject::connect(&d.counts, &QTimer::timeout, &d, [&] {
        Driver::say("n " + QByteArray::number(d.sent) + ' ' + QByteArray::number(d.received));
    });
    // The interval in whole milliseconds: a rate of 20 gives 50 ms, 500 gives 2 ms. Rates above
    // 1000 would round down to 0 and are held at 1 ms.
    d.tick.start(std::max(1, int(1000 / d.rate)));
    d.counts.start(1000);
    return QCoreApplication::exec();
}
