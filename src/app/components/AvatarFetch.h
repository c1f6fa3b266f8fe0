// The one way avatar pictures are fetched: a GET without credentials through
// a shared, disk-cached network access manager on the main thread.
#pragma once

#include <QUrl>

class QNetworkReply;

// Starts the fetch; the caller owns the reply (deleteLater it when done).
QNetworkReply *fetchAvatarPicture(const QUrl &url);
