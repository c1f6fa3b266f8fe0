#include "QrInput.h"

#include "util/QrCode.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

QrInput::QrInput(QObject *parent) : QObject(parent) {}

void QrInput::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    emit busyChanged();
}

std::optional<QByteArray> QrInput::readLocalFile(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::stat(native.constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxFileBytes)
        return std::nullopt;
    // Checked again on the opened file: the path may have changed in between.
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxFileBytes) {
        ::close(fd);
        return std::nullopt;
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::nullopt;
    }
    QByteArray data = file.read(kMaxFileBytes + 1);
    if (data.size() > kMaxFileBytes || file.error() != QFileDevice::NoError)
        return std::nullopt;
    return data;
}

void QrInput::paste()
{
    Sources s;
    const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
    if (mime) {
        if (mime->hasFormat(QStringLiteral("image/png")))
            s.imageBytes = mime->data(QStringLiteral("image/png"));
        else if (mime->hasFormat(QStringLiteral("image/tiff")))
            s.imageBytes = mime->data(QStringLiteral("image/tiff"));
        else if (mime->hasImage())
            s.image = qvariant_cast<QImage>(mime->imageData());
        if (mime->hasUrls() && !mime->urls().isEmpty()) {
            s.url = mime->urls().first();
            s.urlStep = s.url.isLocalFile();
        }
        // Only a text of its own: Qt also reads a URL list as text. A file's own
        // URL or path is no code either.
        if (mime->hasFormat(QStringLiteral("text/plain"))) {
            s.text = mime->text();
            const QString trimmed = s.text.trimmed();
            if (s.urlStep && (trimmed == s.url.toString() || trimmed == s.url.toLocalFile()))
                s.text.clear();
        }
    }
    s.textStep = true;
    run(std::move(s));
}

void QrInput::readFile(const QUrl &url)
{
    Sources s;
    s.url = url;
    s.urlStep = true;  // not a local file: nothing read, the alert
    run(std::move(s));
}

QCoro::Task<> QrInput::run(Sources s)
{
    QPointer<QrInput> self = this;
    const quint64 seq = ++m_seq;
    setBusy(true);
    const QUrl url = s.url;
    // The worker reads the copies it is given and touches no object of this thread;
    // a named future, so the co_await reads no temporary, and the text behind a pointer.
    QFuture<std::shared_ptr<std::optional<QString>>> reading =
        QtConcurrent::run([image = s.image, bytes = s.imageBytes, url = s.url, urlStep = s.urlStep]() {
            auto out = std::make_shared<std::optional<QString>>();
            if (!bytes.isEmpty())
                *out = decodeQR(bytes);
            else if (!image.isNull())
                *out = decodeQR(image);
            if (!*out && urlStep && url.isLocalFile())
                if (const auto data = readLocalFile(url.toLocalFile()))
                    *out = decodeQR(*data);
            return out;
        });
    const std::shared_ptr<std::optional<QString>> result = co_await reading;
    const std::optional<QString> found = *result;
    if (!self || seq != m_seq)
        co_return;
    setBusy(false);
    if (found) {
        emit codeRead(*found);
        co_return;
    }
    if (s.textStep) {
        QString text = s.text.trimmed();
        // A remote URL alone is taken as text, never fetched.
        if (text.isEmpty() && url.isValid() && !url.isLocalFile())
            text = url.toString();
        if (!text.isEmpty()) {
            emit codeRead(text);
            co_return;
        }
    }
    emit noCodeFound();
}
