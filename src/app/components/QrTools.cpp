/*
 * Passes the QR actions on to the shared helpers and works out the files and folders that dialogs
 * start with.
 */
#include "QrTools.h"

#include "QrImageProvider.h"

#include "util/QrCode.h"

#include <QDir>
#include <QStandardPaths>

bool QrTools::hasImage(const QString &text) { return qrEncodable(text); }

QString QrTools::source(const QString &text) { return hasImage(text) ? QrImageProvider::sourceFor(text) : QString(); }

bool QrTools::copy(const QString &text) { return copyQRImage(text); }

bool QrTools::save(const QString &text, const QUrl &file)
{
    // Any other URL has no local path to write to.
    if (!file.isLocalFile())
        return false;
    return saveQRImage(text, file.toLocalFile());
}

QUrl QrTools::proposedSaveFile()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    // The empty path needs its own test: QDir("") means the working folder, which exists.
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QDir::homePath();
    return QUrl::fromLocalFile(QDir(folder).filePath(QStringLiteral("invite-qr.png")));
}

QUrl QrTools::startFolder(bool pictures)
{
    QString folder = pictures ? QStandardPaths::writableLocation(QStandardPaths::PicturesLocation) : QString();
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QDir::homePath();
    return QUrl::fromLocalFile(folder);
}

// RemoveFilename leaves "…/Pictures/", and the second flag takes off the last slash.
QUrl QrTools::proposedSaveFolder() { return proposedSaveFile().adjusted(QUrl::RemoveFilename | QUrl::StripTrailingSlash); }
