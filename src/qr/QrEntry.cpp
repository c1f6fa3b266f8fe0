// The QR module's one export: the table of its functions.
#include "util/QrModule.h"

#include <QMutex>

// Has to come before the ZXing header: it makes Result::text() a UTF-8 std::string, which decode
// hands to fromStdString.
#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

#include <qrencode.h>

namespace {

bool encode(const QByteArray &utf8, QByteArray *modules, int *width)
{
    if (utf8.isEmpty())
        return false;
    QRcode *code = nullptr;
    {
        // The image provider's thread and the GUI thread both make codes;
        // libqrencode is not relied on to be reentrant.
        static QMutex encoderLock;
        QMutexLocker locker(&encoderLock);
        // Version 0 lets libqrencode choose the smallest symbol that holds the data at level M.
        code = QRcode_encodeData(int(utf8.size()), reinterpret_cast<const unsigned char *>(utf8.constData()), 0,
                                 QR_ECLEVEL_M);
    }
    if (!code)
        return false;
    const int side = code->width;
    modules->resize(qsizetype(side) * side);
    // The lowest bit of a module byte is its colour, 1 for dark; the higher bits are libqrencode's
    // own flags and are masked off.
    for (qsizetype i = 0; i < modules->size(); ++i)
        (*modules)[i] = char(code->data[i] & 1);
    *width = side;
    QRcode_free(code);
    return true;
}

bool decode(const QImage &gray, QString *text)
{
    if (gray.format() != QImage::Format_Grayscale8)
        return false;
    // The view reads the image's own pixels without a copy. QImage normally pads rows to four
    // bytes, so a 30-pixel row spans 32, hence the explicit stride.
    const ZXing::ImageView view(gray.constBits(), gray.width(), gray.height(), ZXing::ImageFormat::Lum,
                                int(gray.bytesPerLine()));
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    hints.setTryHarder(true);
    hints.setTryRotate(true);
    hints.setCharacterSet("UTF-8");
    for (const ZXing::Result &r : ZXing::ReadBarcodes(view, hints)) {
        if (!r.isValid())
            continue;
        const QString found = QString::fromStdString(r.text());
        if (!found.isEmpty()) {
            *text = found;
            return true;
        }
    }
    return false;
}

const QrModuleApi table{
    .abi = kQrModuleAbi,
    .encode = encode,
    .decode = decode,
};

} // namespace

extern "C" Q_DECL_EXPORT const QrModuleApi *velloran_qr_module()
{
    return &table;
}
