#include "WorkItems.h"

#include "util/Defaults.h"

#include <cmath>
#include <concepts>
#include <type_traits>

namespace {

// 2001-01-01T00:00:00Z in milliseconds since 1970.
constexpr qint64 referenceMs = 978'307'200'000LL;
// About 31 million years either way: far inside what QDateTime and qint64 milliseconds hold.
constexpr double maxSeconds = 1e15;

// Each item's fields, once, in their JSON order: reading, writing, the time
// check and the hash all walk this list. A QDateTime field is the item's time,
// kept as seconds since the reference date.
template <class Doc, class F>
    requires std::same_as<std::remove_const_t<Doc>, WorkDoc>
void eachField(Doc &d, F &&f)
{
    f(u"id", d.id);
    f(u"title", d.title);
    f(u"body", d.body);
    f(u"updatedAt", d.updatedAt);
}

template <class Task, class F>
    requires std::same_as<std::remove_const_t<Task>, WorkTask>
void eachField(Task &t, F &&f)
{
    f(u"id", t.id);
    f(u"title", t.title);
    f(u"done", t.done);
    f(u"createdAt", t.createdAt);
}

template <class F> constexpr bool isTime = std::is_same_v<std::remove_cvref_t<F>, QDateTime>;

template <class T> T readItem(const Json::Obj &o)
{
    T item;
    eachField(item, [&o](QStringView key, auto &field) {
        using F = std::remove_cvref_t<decltype(field)>;
        if constexpr (isTime<F>)
            field = WorkItems::fromSecondsSinceReference(o.req<double>(key), o.at(key));
        else
            field = o.req<F>(key);
    });
    return item;
}

template <class T> QJsonObject writeItem(const T &item)
{
    Json::Out out;
    eachField(item, [&out](QStringView key, const auto &field) {
        if constexpr (isTime<decltype(field)>)
            out.put(key, WorkItems::secondsSinceReference(field));
        else
            out.put(key, field);
    });
    return out;
}

template <class T> size_t hashItem(const T &item, size_t seed)
{
    eachField(item, [&seed](QStringView, const auto &field) { seed = qHashMulti(seed, field); });
    return seed;
}

// None when an item's time is invalid (nothing can be written then).
template <class T> std::optional<QByteArray> encodeAll(const QList<T> &list)
{
    bool timesValid = true;
    for (const T &item : list)
        eachField(item, [&timesValid](QStringView, const auto &field) {
            if constexpr (isTime<decltype(field)>)
                timesValid = timesValid && field.isValid();
        });
    if (!timesValid)
        return std::nullopt;
    return Json::encode(list);
}

template <class T> std::optional<QList<T>> decodeAll(const QByteArray &bytes)
{
    try {
        return Json::decode<QList<T>>(bytes);
    } catch (const Json::DecodeError &) {
        return std::nullopt;
    }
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

// --- the two items, one shape -------------------------------------------------

WorkDoc WorkDoc::fromJson(const Json::Obj &o) { return readItem<WorkDoc>(o); }
QJsonObject WorkDoc::toJson() const { return writeItem(*this); }
std::optional<QByteArray> WorkDoc::encodeList(const QList<WorkDoc> &list) { return encodeAll(list); }
std::optional<QList<WorkDoc>> WorkDoc::decodeList(const QByteArray &bytes) { return decodeAll<WorkDoc>(bytes); }
size_t qHash(const WorkDoc &d, size_t seed) { return hashItem(d, seed); }

WorkTask WorkTask::fromJson(const Json::Obj &o) { return readItem<WorkTask>(o); }
QJsonObject WorkTask::toJson() const { return writeItem(*this); }
std::optional<QByteArray> WorkTask::encodeList(const QList<WorkTask> &list) { return encodeAll(list); }
std::optional<QList<WorkTask>> WorkTask::decodeList(const QByteArray &bytes) { return decodeAll<WorkTask>(bytes); }
size_t qHash(const WorkTask &t, size_t seed) { return hashItem(t, seed); }
