// Local work items: documents and to-do tasks that live only on this device,
// stored in the settings as JSON arrays.
#pragma once

#include "models/Json.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

class Defaults;

// A titled text document. Made in code without an id it gets a fresh one:
//   WorkDoc{.title = t, .body = b, .updatedAt = when}
struct WorkDoc {
    QUuid id = QUuid::createUuid();
    QString title;
    QString body;
    QDateTime updatedAt;

    static WorkDoc fromJson(const Json::Obj &o);
    QJsonObject toJson() const;
    bool operator==(const WorkDoc &) const = default;

    // None when a time is invalid (nothing can be written then).
    static std::optional<QByteArray> encodeList(const QList<WorkDoc> &list);
    // None when the bytes are not a JSON array of documents.
    static std::optional<QList<WorkDoc>> decodeList(const QByteArray &bytes);
};

// A to-do item; not done unless said otherwise.
struct WorkTask {
    QUuid id = QUuid::createUuid();
    QString title;
    bool done = false;
    QDateTime createdAt;

    static WorkTask fromJson(const Json::Obj &o);
    QJsonObject toJson() const;
    bool operator==(const WorkTask &) const = default;

    static std::optional<QByteArray> encodeList(const QList<WorkTask> &list);
    static std::optional<QList<WorkTask>> decodeList(const QByteArray &bytes);
};

size_t qHash(const WorkDoc &d, size_t seed = 0);
size_t qHash(const WorkTask &t, size_t seed = 0);

namespace WorkItems {

inline constexpr QLatin1String docsKey{"workDocs"};
inline constexpr QLatin1String tasksKey{"workTasks"};

// Times travel as a JSON number of seconds (with fraction) since 2001-01-01T00:00:00Z.
double secondsSinceReference(const QDateTime &t);
// Throws Json::DecodeError for a value that is no representable time.
QDateTime fromSecondsSinceReference(double seconds, const QString &path);

// Restoring at start: stored bytes that decode give the list and are written
// straight back, re-encoded; anything else (nothing stored, not bytes, bytes
// that do not decode) gives an empty list and leaves the stored value untouched.
QList<WorkDoc> restoreDocs(Defaults &defaults);
QList<WorkTask> restoreTasks(Defaults &defaults);

// Writing after every change: the whole list as a JSON array, replacing the
// stored bytes; a list that does not encode writes nothing.
void writeDocs(Defaults &defaults, const QList<WorkDoc> &docs);
void writeTasks(Defaults &defaults, const QList<WorkTask> &tasks);

} // namespace WorkItems
