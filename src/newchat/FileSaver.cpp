#include "FileSaver.h"

#include "FileKinds.h"

#include "QuickFilePanels.h"
#include "platform/FilePanels.h"
#include "platform/HostFileFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QtQml/qqmlengine.h>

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

QString FileSaver::refusalText(const QString &name, const Store::HostFileCopy &copy)
{
    const QString shown = QStringLiteral("\u201C%1\u201D").arg(HostFileFolder::safeName(name));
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

QCoro::Task<> FileSaver::run(qint64 chatId, QList<CCEntry> entries)
{
    QPointer self = this;
    // Several runs may overlap: the overlay stays while any of them downloads.
    if (m_runs++ == 0)
        emit savingChanged();
    setProgress({});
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
        fail(refusals.join(QLatin1Char('\n')));
        co_return;
    }
    co_await saveToDisk(files);
    // Saved or given up: the private copies go either way.
    for (const QString &file : std::as_const(files))
        HostFileFolder::discard(file);
    // The others were offered; the refused ones are named once that is done.
    if (self && !refusals.isEmpty())
        fail(refusals.join(QLatin1Char('\n')));
}

QCoro::Task<> FileSaver::saveToDisk(QStringList files)
{
    QPointer self = this;
    const auto chooser = panels();
    if (!chooser)
        co_return;
    if (files.size() == 1) {
        const auto destination = co_await chooser->proposeSaveFile(QFileInfo(files.first()).fileName());
        if (!self || !destination || destination->isEmpty())
            co_return;
        copyInto(files.first(), *destination);
        co_return;
    }
    const auto folder = co_await chooser->chooseFolder(QStringLiteral("Save Here"));
    if (!self || !folder || folder->isEmpty())
        co_return;
    QStringList names;
    for (const QString &file : std::as_const(files)) {
        const QString name = distinctName(QFileInfo(file).fileName(), names);
        names << name;
        copyInto(file, QDir(*folder).filePath(name));
    }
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

bool FileSaver::copyInto(const QString &source, const QString &destination)
{
    // What is at the destination is replaced, never written through: a link there
    // (even one leading nowhere) is removed first, so the copy lands in the chosen
    // folder and the link's target stays as it was. A directory is left alone.
    struct stat st {};
    const QByteArray native = QFile::encodeName(destination);
    if (::lstat(native.constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return false;
        if (S_ISLNK(st.st_mode) && ::unlink(native.constData()) != 0)
            return false;
    }
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    // QSaveFile writes beside the destination and renames over it on commit.
    QSaveFile out(destination);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    char buffer[64 * 1024];
    for (;;) {
        const qint64 n = in.read(buffer, sizeof buffer);
        if (n < 0) {
            out.cancelWriting();
            break;
        }
        if (n == 0)
            break;
        if (out.write(buffer, n) != n) {
            out.cancelWriting();
            break;
        }
    }
    return out.commit();
}
