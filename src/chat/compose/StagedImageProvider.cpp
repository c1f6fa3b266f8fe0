/*
 * Holds the encoded bytes of staged images in one map behind a mutex and decodes them for Qt Quick
 * on pool threads. Each request becomes a response object that the global pool runs: it fetches
 * the bytes by id, decodes them and emits finished, after which the engine asks for the texture
 * factory. An id must be put before a view asks for it, since an unknown id yields an empty array.
 */
#include "chat/compose/StagedImageProvider.h"

#include "util/ImageCodec.h"

#include <QHash>
#include <QMutex>
#include <QQmlEngine>
#include <QRunnable>
#include <QThreadPool>

namespace StagedImages {
namespace {
QMutex mutex;
QHash<QString, QByteArray> &bytesById()
{
    static QHash<QString, QByteArray> map;
    return map;
}
}  // namespace

void put(const QString &id, const QByteArray &bytes)
{
    QMutexLocker lock(&mutex);
    bytesById().insert(id, bytes);
}

void remove(const QString &id)
{
    QMutexLocker lock(&mutex);
    bytesById().remove(id);
}

QByteArray get(const QString &id)
{
    QMutexLocker lock(&mutex);
    return bytesById().value(id);
}
}  // namespace StagedImages

namespace {

class StagedResponse : public QQuickImageResponse, public QRunnable {
public:
    StagedResponse(QString id, QSize requested) : m_id(std::move(id)), m_requested(requested)
    {
        // The engine still reads the image after run() returns and disposes of the response
        // itself, so the pool must not delete it.
        setAutoDelete(false);
    }
    QQuickTextureFactory *textureFactory() const override { return QQuickTextureFactory::textureFactoryForImage(m_image); }
    void run() override
    {
        const QByteArray bytes = StagedImages::get(m_id);
        // A request for 80 by 60 decodes with a limit of 160; an unset size has no positive side
        // and takes 2048.
        const int longer = std::max(m_requested.width(), m_requested.height());
        // A thumbnail is decoded at twice its size for sharp edges on dense screens.
        if (const auto image = ImageCodec::decode(bytes, longer > 0 ? longer * 2 : 2048))
            m_image = *image;
        // No image for bytes that do not decode: the view shows nothing, without a warning.
        Q_EMIT finished();
    }

private:
    QString m_id;
    QSize m_requested;
    QImage m_image;
};

}  // namespace

QQuickImageResponse *StagedImageProvider::requestImageResponse(const QString &id, const QSize &requestedSize)
{
    auto *response = new StagedResponse(id, requestedSize);
    QThreadPool::globalInstance()->start(response);
    return response;
}

void StagedImageProvider::install(QQmlEngine *engine)
{
    if (engine && !engine->imageProvider(QStringLiteral("staged")))
        engine->addImageProvider(QStringLiteral("staged"), new StagedImageProvider);
}
