// "image://staged/<uuid>": the staged images' bytes decoded at the requested
// size on a worker thread, for the image review sheet's preview and tiles.
#pragma once

#include <QByteArray>
#include <QQuickAsyncImageProvider>
#include <QString>

class QQmlEngine;

// The bytes behind the staged ids, shared with the decoding threads.
namespace StagedImages {
void put(const QString &id, const QByteArray &bytes);
void remove(const QString &id);
QByteArray get(const QString &id);
}  // namespace StagedImages

class StagedImageProvider : public QQuickAsyncImageProvider {
public:
    QQuickImageResponse *requestImageResponse(const QString &id, const QSize &requestedSize) override;
    // Adds the provider to `engine` once.
    static void install(QQmlEngine *engine);
};
