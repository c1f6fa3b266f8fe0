// The QR code actions of the screens: the image source of a text (the engine
// holds a QrImageProvider under "qr"), copying the image and saving it as PNG.
#pragma once

#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class QrTools : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    // Whether a code can be made of `text` (not empty, not too long).
    Q_INVOKABLE static bool hasImage(const QString &text);
    // "image://qr/…" for `text`; "" when no code can be made.
    Q_INVOKABLE static QString source(const QString &text);
    // The image on the clipboard; nothing (clipboard untouched) without one.
    Q_INVOKABLE static bool copy(const QString &text);
    // The PNG written to a local file URL; a failed write is logged, not shown.
    Q_INVOKABLE static bool save(const QString &text, const QUrl &file);
    // The file the save dialog proposes: "invite-qr.png" in the pictures folder.
    Q_INVOKABLE static QUrl proposedSaveFile();
    // Its folder.
    Q_INVOKABLE static QUrl proposedSaveFolder();
    // Where a file dialog starts, never the process's working folder: the
    // pictures folder for pictures (the home folder when there is none), else home.
    Q_INVOKABLE static QUrl startFolder(bool pictures);

public:
    using QObject::QObject;
};
