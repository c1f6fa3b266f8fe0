// Reading picked files for the compose area: each file is checked by its size
// first; the reads run on a worker thread, in pick order, and never read past
// the size bound. The caller stages the results on the main thread.
#pragma once

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace FileReading {

// Files larger than this are not read (1 GiB).
inline constexpr qint64 maxFileBytes = qint64(1) << 30;

struct ReadFile {
    QString name;  // the last path component of the URL
    QByteArray data;
};

struct Result {
    QList<ReadFile> files;    // in pick order
    QStringList tooLarge;     // names over the bound
    QStringList unreadable;   // names that could not be read
    // The report for the skipped files, one line per kind; empty when none.
    QString report() const;
};

// Reads the local files behind `urls` on a worker thread (co_await the future).
QFuture<Result> read(const QList<QUrl> &urls, qint64 bound = maxFileBytes);
// The same work, synchronously, on the calling thread.
Result readNow(const QList<QUrl> &urls, qint64 bound = maxFileBytes);

}  // namespace FileReading
