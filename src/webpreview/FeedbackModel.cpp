/*
 * Collects the remarks pinned on a previewed page and sends them as one message. A pin reported by
 * the controller becomes the pending pin, and confirming it with a text moves it into the list and
 * numbers it on the page. Cancelling or removing a remark also takes its pin off the page. The row
 * order of the list is the one source of numbers for the view, the page's pins and the message.
 * Sending runs as a coroutine that tries to attach a snapshot and otherwise posts the text alone.
 */
#include "FeedbackModel.h"

#include <charconv>
#include <cmath>

// The number is worked out from the row and not stored, so a removal shifts it by itself; views
// only have to be told to read it again.
QVariant FeedbackItems::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    const WebFeedbackItem &item = m_items.at(index.row());
    switch (role) {
    case NumberRole:
        return index.row() + 1;
    case TextRole:
        return item.text;
    case SnippetRole:
        return item.snippet;
    case IdRole:
        return item.id;
    default:
        return {};
    }
}

QHash<int, QByteArray> FeedbackItems::roleNames() const
{
    return {{NumberRole, "number"}, {TextRole, "text"}, {SnippetRole, "snippet"}, {IdRole, "id"}};
}

void FeedbackItems::append(const WebFeedbackItem &item)
{
    const int row = int(m_items.size());
    beginInsertRows({}, row, row);
    m_items.append(item);
    endInsertRows();
    emit countChanged();
}

bool FeedbackItems::removeId(const QString &id)
{
    bool removed = false;
    // Walks from the last row to the first, so that a removal does not shift the rows still to be
    // checked. Each removed row gets its own begin/end pair, as matching rows need not be
    // adjacent.
    for (int row = int(m_items.size()) - 1; row >= 0; --row) {
        if (m_items.at(row).id != id)
            continue;
        beginRemoveRows({}, row, row);
        m_items.removeAt(row);
        endRemoveRows();
        removed = true;
    }
    // An emptied list has no first or last row to name in dataChanged, so only the count is
    // announced then.
    if (removed) {
        // The numbers of the rows after the removed ones changed.
        if (!m_items.isEmpty())
            emit dataChanged(index(0), index(int(m_items.size()) - 1), {NumberRole});
        emit countChanged();
    }
    return removed;
}

FeedbackModel::FeedbackModel(QObject *parent)
    : QObject(parent)
    , m_items(new FeedbackItems(this))
{
}

void FeedbackModel::setStore(Store *store)
{
    if (m_store == store)
        return;
    m_store = store;
    emit storeChanged();
}

void FeedbackModel::setController(WebController *controller)
{
    if (m_controller == controller)
        return;
    // Without this, pins of the former controller would still arrive here. The pending pin and the
    // confirmed remarks stay as they are.
    if (m_controller)
        disconnect(m_controller, nullptr, this, nullptr);
    m_controller = controller;
    if (controller)
        connect(controller, &WebController::pinReported, this, &FeedbackModel::pinReported);
    emit controllerChanged();
}

QVariantMap FeedbackModel::pending() const
{
    if (!m_pending)
        return {};
    return {{QStringLiteral("id"), m_pending->id},   {QStringLiteral("x"), m_pending->x},
            {QStringLiteral("y"), m_pending->y},     {QStringLiteral("sel"), m_pending->sel},
            {QStringLiteral("snippet"), m_pending->snippet}, {QStringLiteral("url"), m_pending->url}};
}

void FeedbackModel::setPendingText(const QString &text)
{
    if (m_pendingText == text)
        return;
    m_pendingText = text;
    emit pendingTextChanged();
}

void FeedbackModel::setShowTextEntry(bool on)
{
    if (m_showTextEntry == on)
        return;
    m_showTextEntry = on;
    emit showTextEntryChanged();
}

void FeedbackModel::setSending(bool on)
{
    if (m_sending == on)
        return;
    m_sending = on;
    emit sendingChanged();
}

// The entry text is emptied, so a remark typed for an earlier pin does not carry over to this one.
void FeedbackModel::pinReported(const QString &id, double x, double y, const QString &sel, const QString &snippet,
                                const QString &url)
{
    m_pending = Pending{id, x, y, sel, snippet, url};
    emit pendingChanged();
    setPendingText(QString());
    setShowTextEntry(true);
}

void FeedbackModel::clearPending()
{
    m_pending.reset();
    emit pendingChanged();
    setPendingText(QString());
}

// A text of nothing but spaces counts as a cancel, which also takes the pin off the page.
void FeedbackModel::confirmPending()
{
    if (!m_pending)
        return;
    const QString text = m_pendingText.trimmed();
    if (text.isEmpty()) {
        cancelPending();
        return;
    }
    // A copy, because append() emits signals while the pin's fields are still needed. The row
    // count is read after the append: with two remarks already listed, the new pin gets number 3.
    const Pending p = *m_pending;
    m_items->append(WebFeedbackItem{p.id, p.url, p.sel, p.snippet, p.x, p.y, text});
    if (m_controller)
        m_controller->finalizePin(p.id, m_items->rowCount());
    clearPending();
}

void FeedbackModel::cancelPending()
{
    if (m_pending && m_controller)
        m_controller->removePin(m_pending->id);
    clearPending();
}

// The row must be gone before renumber() reads the list. Removing the second of three remarks
// leaves the former third as number 2 on the page as well.
void FeedbackModel::remove(const QString &id)
{
    if (m_controller)
        m_controller->removePin(id);
    m_items->removeId(id);
    if (m_controller)
        m_controller->renumber(m_items->items());
}

// The text is composed here, before any waiting, so remarks confirmed while the snapshot is taken
// are not part of this message.
void FeedbackModel::send()
{
    if (m_items->items().isEmpty() || m_sending || !m_store)
        return;
    post(m_chatId, messageText());
}

QCoro::Task<> FeedbackModel::post(qint64 chatId, QString text)
{
    // The model, the store and the controller can each be destroyed while the coroutine waits,
    // hence the guarded pointers that are tested after a wait. The sending flag is set before the
    // first wait, so a second send() in the meantime returns at once.
    QPointer self = this;
    QPointer<Store> store = m_store;
    QPointer<WebController> web = m_controller;
    setSending(true);
    std::optional<WebController::Snapshot> snap;
    if (web)
        snap = co_await web->snapshot();
    // A closed panel does not stop the send; it only has nothing left to show.
    if (!store)
        co_return;
    bool ok = false;
    if (snap)
        ok = co_await store->sendMedia(chatId, snap->jpeg, QStringLiteral("image"), QStringLiteral("jpg"), text,
                                       snap->width, snap->height);
    else
        ok = co_await store->sendMessage(chatId, text);
    if (!self)
        co_return;
    self->setSending(false);
    // The remarks stay in the list whether the send worked or not, so after a failure they can be
    // sent again.
    if (ok)
        emit self->sent();
}

// Examples: 0.5 gives "0.500", and NaN or an infinity gives "0.000". A number too long for the
// buffer, such as 1e70, gives an empty text.
QString FeedbackModel::fmt(double value)
{
    char buf[64];
    if (!std::isfinite(value))
        value = 0;
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 3);
    return QString::fromLatin1(buf, r.ec == std::errc() ? int(r.ptr - buf) : 0);
}

// Each remark takes one line, such as: 1. (0.500,12.000) [h1 « Welcome »] : "Too large" — followed
// by the page address. The part in « » is left out when the snippet is empty.
QString FeedbackModel::messageText(const QString &name, const QList<WebFeedbackItem> &items)
{
    QString out = QStringLiteral("🌐 Retours site — ") + name;
    out.reserve(out.size() + items.size() * 200);
    for (qsizetype i = 0; i < items.size(); ++i) {
        const WebFeedbackItem &it = items.at(i);
        out += QLatin1Char('\n');
        out += QString::number(i + 1);
        out += QLatin1String(". (");
        out += fmt(it.x);
        out += QLatin1Char(',');
        out += fmt(it.y);
        out += QLatin1String(") [");
        out += it.selector;
        if (!it.snippet.isEmpty()) {
            out += QStringLiteral(" « ");
            out += it.snippet;
            out += QStringLiteral(" »");
        }
        out += QLatin1String("] : \"");
        out += it.text;
        out += QStringLiteral("\" — ");
        out += it.url;
    }
    return out;
}
