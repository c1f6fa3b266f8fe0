#include "FileSaver.h"

#include "FileKinds.h"

#include "QuickFilePanels.h"
#include "platform/FilePanels.h"
#include "platform/HostFileFolder.h"
#include "util/Timing.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QtQml/qqmlengine.h>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

FileSaver::FileSaver(QObject *parent) : QObject(parent) {}

void FileSaver::setStore(Store *store)
{
    if (m_store == store)
        return;
    m_store = store;
    emit storeChanged();
}

void FileSaver::setProgress(const QString &text)
{
    if (m_progress == text)
        return;
    m_progress = text;
    emit progressTextChanged();
}

void FileSaver::dismissFailure()
{
    if (!m_failed)
        return;
    m_failed = false;
    m_failureText.clear();
    emit failedChanged();
}

void FileSaver::fail(const QString &text)
{
    if (m_failed && m_failureText == text)
        return;
    m_failed = true;
    m_failureText = text;
    emit failedChanged();
}

namespace {

// A file's name as the alerts and notices quote it.
QString quoted(const QString &name) { return QStringLiteral("\u201C%1\u201D").arg(name); }

// How long the notice of a save stays.
constexpr std::chrono::milliseconds kSavedNoticeLifetime{4000};

// A folder as the user knows it: the home folder as "~".
QString shownFolder(const QString &folder)
{
    const QString home = QDir::homePath();
    const QString clean = QDir::cleanPath(folder);
    if (clean == home)
        return QStringLiteral("~");
    if (clean.startsWith(home + QLatin1Char('/')))
        return QLatin1Char('~') + clean.mid(home.size());
    return QDir::toNativeSeparators(clean);
}

} // namespace

QString FileSaver::refusalText(const QString &name, const Store::HostFileCopy &copy)
{
    const QString shown = quoted(HostFileFolder::safeName(name));
    switch (copy.refusal) {
    case Store::HostFileCopy::Refusal::TooLarge:
        return QStringLiteral("%1 was not saved: the host sent more than its size, %2.")
            .arg(shown, FileKinds::sizeString(copy.limit));
    case Store::HostFileCopy::Refusal::NoSpace:
        return QStringLiteral("%1 was not saved: there is not enough free space on this computer.").arg(shown);
    case Store::HostFileCopy::Refusal::None:
        break;
    }
    return {};
}

void FileSaver::save(qint64 chatId, const QVariantList &entries)
{
    QList<CCEntry> list;
    for (const QVariant &v : entries) {
        const QVariantMap m = v.toMap();
        CCEntry e;
        e.name = m.value(QStringLiteral("name")).toString();
        e.path = m.value(QStringLiteral("path")).toString();
        e.isDir = m.value(QStringLiteral("isDir")).toBool();
        e.size = m.value(QStringLiteral("size")).toLongLong();
        list.append(e);
    }
    save(chatId, list);
}

void FileSaver::save(qint64 chatId, const QList<CCEntry> &entries)
{
    if (entries.isEmpty() || !m_store)
        return;
    run(chatId, entries);
}

std::shared_ptr<FilePanels> FileSaver::panels()
{
    if (auto shared = FilePanels::shared())
        return shared;
    if (!m_ownPanels)
        m_ownPanels = std::make_shared<QuickFilePanels>(qmlEngine(this));
    return m_ownPanels;
}

void FileSaver::setSavedText(const QString &text)
{
    ++m_savedGeneration;
    if (m_savedText != text) {
        m_savedText = text;
        emit savedTextChanged();
    }
    if (text.isEmpty())
        return;
    Timing::instance().singleShot(kSavedNoticeLifetime, this, [this, generation = m_savedGeneration] {
        if (generation == m_savedGeneration)
            setSavedText({});
    });
}

void FileSaver::setChoosing(bool on)
{
    const bool before = choosing();
    m_choosing += on ? 1 : -1;
    if (choosing() != before)
        emit choosingChanged();
}

QCoro::Task<> FileSaver::run(qint64 chatId, QList<CCEntry> entries)
{
    QPointer self = this;
    // Several runs may overlap: the overlay stays while any of them downloads.
    if (m_runs++ == 0)
        emit savingChanged();
    setProgress({});
    setSavedText({});
    QStringList files;
    // Files refused for a reason the user is told (too large, no room); others
    // that fail are left out quietly.
    QStringList refusals;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (entries.size() > 1)
            setProgress(QStringLiteral("Saving %1 of %2\u2026").arg(i + 1).arg(entries.size()));
        QPointer<Store> store = m_store;
        if (!store)
            break;
        const CCEntry entry = entries.at(i);
        const auto copy = co_await store->ccCopyHostFile(chatId, entry.path, entry.name, entry.size);
        if (copy.file && copy.file->isLocalFile())
            files.append(copy.file->toLocalFile());
        else if (copy.refusal != Store::HostFileCopy::Refusal::None)
            refusals.append(refusalText(entry.name, copy));
        if (!self) {
            for (const QString &file : std::as_const(files))
                HostFileFolder::discard(file);
            co_return;
        }
    }
    if (--m_runs == 0) {
        setProgress({});
        emit savingChanged();
    }
    if (files.isEmpty()) {
        fail(refusals.isEmpty()
                 ? QStringLiteral("Couldn't fetch the file(s) from your Mac. Make sure the Velloran Mac app is open.")
                 : refusals.join(QLatin1Char('\n')));
        co_return;
    }
    co_await saveToDisk(files, entries.size(), refusals);
    // Saved or given up: the private copies go either way.
    for (const QString &file : std::as_const(files))
        HostFileFolder::discard(file);
}

QCoro::Task<> FileSaver::saveToDisk(QStringList files, qsizetype asked, QStringList refusals)
{
    QPointer self = this;
    const auto chooser = panels();
    if (!chooser)
        co_return;
    // One file goes where the save panel says; several go into the folder chosen,
    // each under a name of its own there.
    setChoosing(true);
    std::optional<QString> chosen;
    if (files.size() == 1)
        chosen = co_await chooser->proposeSaveFile(QFileInfo(files.first()).fileName());
    else
        chosen = co_await chooser->chooseFolder(QStringLiteral("Save Here"));
    if (!self)
        co_return;
    setChoosing(false);
    if (!chosen || chosen->isEmpty()) {
        // Cancelled: the files refused on the way are still named.
        if (!refusals.isEmpty())
            fail(refusals.join(QLatin1Char('\n')));
        co_return;
    }
    QList<std::pair<QString, QString>> copies; // source, destination
    QString folder;
    if (files.size() == 1) {
        folder = QFileInfo(*chosen).absolutePath();
        copies.append({files.first(), *chosen});
    } else {
        folder = *chosen;
        QStringList names;
        for (const QString &file : std::as_const(files)) {
            const QString name = distinctName(QFileInfo(file).fileName(), names);
            names << name;
            copies.append({file, QDir(folder).filePath(name)});
        }
    }
    // What was written where, and what was not, with the reason.
    QStringList written, problems;
    for (const auto &[source, destination] : std::as_const(copies)) {
        const QString name = QFileInfo(destination).fileName();
        QString error;
        if (copyInto(source, destination, &error))
            written << name;
        else
            problems << QStringLiteral("%1 couldn't be written to %2: %3").arg(quoted(name), shownFolder(folder), error);
    }
    // Refused ones name their reason; the others that did not arrive are counted.
    const qsizetype missing = asked - files.size() - refusals.size();
    if (missing > 0)
        problems.prepend(missing == 1 ? QStringLiteral("1 file couldn't be fetched from your Mac.")
                                      : QStringLiteral("%1 files couldn't be fetched from your Mac.").arg(missing));
    problems = refusals + problems;
    if (!problems.isEmpty()) {
        if (!written.isEmpty())
            problems << (written.size() == 1
                             ? QStringLiteral("%1 was saved to %2.").arg(quoted(written.first()), shownFolder(folder))
                             : QStringLiteral("%1 files were saved to %2.").arg(written.size()).arg(shownFolder(folder)));
        fail(problems.join(QLatin1Char('\n')));
        co_return;
    }
    setSavedText(written.size() == 1 ? QStringLiteral("Saved %1 to %2").arg(quoted(written.first()), shownFolder(folder))
                                     : QStringLiteral("Saved %1 files to %2").arg(written.size()).arg(shownFolder(folder)));
}

QString FileSaver::distinctName(const QString &name, const QStringList &taken)
{
    if (!taken.contains(name))
        return name;
    // "report.txt" → "report 2.txt", ".env" → ".env 2": the number goes before the
    // last extension, when there is one after a stem.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString extension = dot > 0 ? name.mid(dot) : QString();
    for (int n = 2;; ++n) {
        const QString candidate = stem + QLatin1Char(' ') + QString::number(n) + extension;
        if (!taken.contains(candidate))
            return candidate;
    }
}

bool FileSaver::copyInto(const QString &source, const QString &destination, QString *error)
{
    const auto failed = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    // What is at the destination is replaced, never written through: a link there
    // (even one leading nowhere) is removed first, so the copy lands in the chosen
    // folder and the link's target stays as it was. A directory is left alone.
    struct stat st {};
    const QByteArray native = QFile::encodeName(destination);
    if (::lstat(native.constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return failed(QStringLiteral("a folder of that name is there"));
        if (S_ISLNK(st.st_mode) && ::unlink(native.constData()) != 0)
            return failed(QString::fromLocal8Bit(::strerror(errno)));
    }
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return failed(in.errorString());
    // QSaveFile writes beside the destination and renames over it on commit.
    QSaveFile out(destination);
    if (!out.open(QIODevice::WriteOnly))
        return failed(out.errorString());
    char buffer[64 * 1024];
    for (;;) {
        const qint64 n = in.read(buffer, sizeof buffer);
        if (n < 0) {
            out.cancelWriting();
            return failed(in.errorString());
        }
        if (n == 0)
            break;
        if (out.write(buffer, n) != n) {
            const QString why = out.errorString();
            out.cancelWriting();
            return failed(why);
        }
    }
    if (!out.commit())
        return failed(out.errorString());
    return true;
}
