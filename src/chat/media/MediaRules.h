// The rules of the attachment views as plain functions, and a QML singleton
// over them: which view an attachment gets, the file chip's symbol and
// subtitle, the album's cells, and the address an attachment resolves to.
#pragma once

#include "models/Message.h"

#include <QObject>
#include <QRectF>
#include <QSizeF>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

class Store;

namespace MediaKinds {

enum class Presentation { Picture, Video, File };

// Exact, case-sensitive: "video", then "image"; everything else ("Image",
// "file", "audio", …) is a file.
Presentation presentation(const QString &kind);

// The chip's own symbol table, by lower-cased extension.
QString fileIcon(const QString &name);
// "PDF file", or "File" without an extension.
QString chipSubtitle(const QString &name);
// The shown name: `name` when not empty, else the last path component of `url`.
QString chipName(const std::optional<QString> &name, const QString &url);

// A file chip's width, and the room around it in a bubble: a single chip is
// pulled out to 3 points from the bubble's sides, a file list keeps the
// bubble's 12-point side padding.
constexpr double kChipWidth = 250;
constexpr double kSingleChipBubbleWidth = kChipWidth + 6;
constexpr double kFileListBubbleWidth = kChipWidth + 24;

// One cell of the album grid, in the grid's coordinates.
struct AlbumCell {
    int index = 0;
    QRectF rect;
    int more = 0;  // items beyond the fourth, shown on the fourth cell
    bool operator==(const AlbumCell &) const = default;
};
constexpr double kAlbumWidth = 260;
constexpr double kAlbumGap = 3;
constexpr double kAlbumSquare = (kAlbumWidth - kAlbumGap) / 2;
// The cells for an album of `n` items (two or more; none below two).
QList<AlbumCell> albumCells(int n);
QSizeF albumSize(int n);

// Only http and https addresses leave the app from a file chip.
bool opensExternally(const QUrl &url);

// An attachment record from its QML form {"kind","url","width","height","name"}.
MediaInfo fromVariant(const QVariantMap &map);

} // namespace MediaKinds

class MediaRules : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit MediaRules(QObject *parent = nullptr);

    // "picture", "video" or "file".
    Q_INVOKABLE QString presentation(const QString &kind) const;
    Q_INVOKABLE QString fileIcon(const QString &name) const { return MediaKinds::fileIcon(name); }
    Q_INVOKABLE QString chipSubtitle(const QString &name) const { return MediaKinds::chipSubtitle(name); }
    Q_INVOKABLE QString chipName(const QString &name, const QString &url) const;
    Q_INVOKABLE QString chipNameFor(const QString &name, const QUrl &url) const { return chipName(name, url.toString()); }
    // [{index, x, y, width, height, more}] and the grid's size.
    Q_INVOKABLE QVariantList albumCells(int n) const;
    Q_INVOKABLE QSizeF albumSize(int n) const { return MediaKinds::albumSize(n); }
    // The overflow text, "+3".
    Q_INVOKABLE QString overflowText(int more) const;
    // The attachment's address through the store; an empty URL when it has none.
    Q_INVOKABLE QUrl resolve(const QVariantMap &media) const;
    Q_INVOKABLE QUrl resolveUrl(const QString &urlText) const;
    // Whether an address is set (resolve gives an empty URL for none).
    Q_INVOKABLE bool hasAddress(const QUrl &url) const { return !url.isEmpty(); }
    // Hands a chip's address to the app's opener when it is http or https.
    Q_INVOKABLE bool openFile(const QUrl &url) const;
};
