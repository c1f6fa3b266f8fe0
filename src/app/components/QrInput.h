// The reading side of the QR input button: a code from the clipboard or from a
// chosen image file. Clipboard order: "image/png", else "image/tiff", else any
// other image; then the first URL when it names a local regular file of at most
// 25 MB (a remote URL is never fetched; a FIFO, device or folder is never read);
// then the text trimmed of white space. Decoding runs off the GUI thread and the
// latest read wins.
#pragma once

#include <QImage>
#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <optional>

class QrInput : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
public:
    static constexpr qint64 kMaxFileBytes = 25LL * 1024 * 1024;

    explicit QrInput(QObject *parent = nullptr);

    bool busy() const { return m_busy; }

    // "Paste QR code".
    Q_INVOKABLE void paste();
    // The image file picked in the chooser.
    Q_INVOKABLE void readFile(const QUrl &url);

    // The bytes of a local regular file of at most kMaxFileBytes; none for
    // anything else (a FIFO or device is never opened for reading blocking).
    static std::optional<QByteArray> readLocalFile(const QString &path);

signals:
    void busyChanged();
    // The text for the field, replacing its content.
    void codeRead(const QString &text);
    // Nothing usable was found: the owner shows the alert.
    void noCodeFound();

private:
    struct Sources {
        QByteArray imageBytes;   // PNG or TIFF bytes
        QImage image;            // any other clipboard image
        QUrl url;                // the first URL
        bool urlStep = false;    // the URL is a local file to try
        QString text;            // the clipboard's text
        bool textStep = false;   // fall back to the text
    };
    QCoro::Task<> run(Sources sources);
    void setBusy(bool busy);

    quint64 m_seq = 0;
    bool m_busy = false;
};
