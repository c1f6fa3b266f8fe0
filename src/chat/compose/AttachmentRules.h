// How picked files are sorted and described in the compose area: the
// picker's sorting by extension, the upload extension, the file sheet's type
// symbols and its size text.
#pragma once

#include <QString>

namespace AttachmentRules {

enum class PickKind { Video, Image, File };

struct PickSort {
    PickKind kind = PickKind::File;
    QString uploadExt;  // videos only: the extension sent with the upload
};

// The image and video picker's sorting by the lower-cased extension of the
// file's name: mp4/mov (as they are) and m4v (sent as "mp4") are videos;
// jpg, jpeg, png, heic and gif are images; anything else is a file.
PickSort sortPicked(const QString &name);

// The extension sent with a staged file: its lower-cased path extension,
// "bin" when it has none.
QString uploadExtension(const QString &name);

// The file sheet's type symbol for a file name.
QString fileIcon(const QString &name);

// A short size in decimal units: "N bytes", "N KB", "N.N MB", "N.NN GB",
// numbers written in the default locale.
QString sizeString(qint64 bytes);

}  // namespace AttachmentRules
