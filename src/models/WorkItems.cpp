#include "WorkItems.h"

#include "util/Defaults.h"

#include <cmath>

namespace {

// 2001-01-01T00:00:00Z in milliseconds since 1970.
constexpr qint64 referenceMs = 978'307'200'000LL;
// About 31 million years either way: far inside what QDateTime and qint64 milliseconds hold.
constexpr double maxSeconds = 1e15;

template <class T> std::optional<QList<T>> decodeAll(const QByteArray &bytes)
{
    try {
        return Json::decode<QList<T>>(bytes);
    } catch (const Json::DecodeError &) {
        return std::nullopt;
    }
}

template <class T, class TimeOf> std::optional<QByteArray> encodeAll(const QList<T> &list, TimeOf timeOf)
{
    for (const auto &item : list) {
        if (!timeOf(item).isValid())
            return std::nullopt;
    }
    return Json::encode(list);
}

template <class T> QList<T> restore(Defaults &defaults, const QString &key)
{
    const QVariant stored = defaults.value(key);
    if (stored.typeId() != QMetaType::QByteArray)
        return {};
    const auto list = T::decodeList(stored.toByteArray());
    if (!list)
        return {};
    // Restoring counts as a change: the list is written back at once, re-encoded.
    if (const auto bytes = T::encodeList(*list))
        defaults.setValue(key, *bytes);
    return *list;
}

} // namespace

namespace WorkItems {

double secondsSinceReference(const QDateTime &t)
{
    return double(t.toMSecsSinceEpoch() - referenceMs) / 1000.0;
}

QDateTime fromSecondsSinceReference(double seconds, const QString &path)
{
    if (!std::isfinite(seconds) || std::fabs(seconds) > maxSeconds)
        throw Json::DecodeError(path, QStringLiteral("time"));
    // Kept to the millisecond, rounded to the nearest one.
    return QDateTime::fromMSecsSinceEpoch(referenceMs + std::llround(seconds * 1000.0), Qt::UTC);
}

QList<WorkDoc> restoreDocs(Defaults &defaults)
{
    return restore<WorkDoc>(defaults, docsKey);
}

QList<WorkTask> restoreTasks(Defaults &defaults)
{
    return restore<WorkTask>(defaults, tasksKey);
}

void writeDocs(Defaults &defaults, const QList<WorkDoc> &docs)
{
    if (const auto bytes = WorkDoc::encodeList(docs))
        defaults.setValue(docsKey, *bytes);
}

void writeTasks(Defaults &defaults, const QList<WorkTask> &tasks)
{
    if (const auto bytes = WorkTask::encodeList(tasks))
        defaults.setValue(tasksKey, *bytes);
}

} // namespace WorkItems

// --- WorkDoc ------------------------------------------------------------------

WorkDoc WorkDoc::fromJson(const Json::Obj &o)
{
    WorkDoc d;
    d.id = o.req<QUuid>(u"id");
    d.title = o.req<QString>(u"title");
    d.body = o.req<QString>(u"body");
    d.updatedAt = WorkItems::fromSecondsSinceReference(o.req<double>(u"updatedAt"), o.at(u"updatedAt"));
    return d;
}

QJsonObject WorkDoc::toJson() const
{
    return Json::Out()
        .put(u"id", id)
        .put(u"title", title)
        .put(u"body", body)
        .put(u"updatedAt", WorkItems::secondsSinceReference(updatedAt));
}

std::optional<QByteArray> WorkDoc::encodeList(const QList<WorkDoc> &list)
{
    return encodeAll(list, [](const WorkDoc &d) { return d.updatedAt; });
}

std::optional<QList<WorkDoc>> WorkDoc::decodeList(const QByteArray &bytes)
{
    return decodeAll<WorkDoc>(bytes);
}

size_t qHash(const WorkDoc &d, size_t seed)
{
    return qHashMulti(seed, d.id, d.title, d.body, d.updatedAt);
}

// --- WorkTask -----------------------------------------------------------------

WorkTask WorkTask::fromJson(const Json::Obj &o)
{
    WorkTask t;
    t.id = o.req<QUuid>(u"id");
    t.title = o.req<QString>(u"title");
    t.done = o.req<bool>(u"done");
    t.createdAt = WorkItems::fromSecondsSinceReference(o.req<double>(u"createdAt"), o.at(u"createdAt"));
    return t;
}

QJsonObject WorkTask::toJson() const
{
    return Json::Out()
        .put(u"id", id)
        .put(u"title", title)
        .put(u"done", done)
        .put(u"createdAt", WorkItems::secondsSinceReference(createdAt));
}

std::optional<QByteArray> WorkTask::encodeList(const QList<WorkTask> &list)
{
    return encodeAll(list, [](const WorkTask &t) { return t.createdAt; });
}

std::optional<QList<WorkTask>> WorkTask::decodeList(const QByteArray &bytes)
{
    return decodeAll<WorkTask>(bytes);
}

size_t qHash(const WorkTask &t, size_t seed)
{
    return qHashMulti(seed, t.id, t.title, t.done, t.createdAt);
}
