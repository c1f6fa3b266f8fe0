// The QR module: libqrencode (making codes) and zxing-cpp (reading them) live in
// a shared module of their own (libvelloran_qr.so), loaded with the first code
// made or read, so a start that shows none maps neither library. The module
// exports one C function returning the table below.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

// Raised whenever the table's layout changes; a module of another version is refused.
constexpr int kQrModuleAbi = 1;

struct QrModuleApi {
    int abi;
    // The code of the UTF-8 bytes (8-bit mode, level M) as width × width module
    // bytes, 1 for dark, row by row; false when empty or too long. Any thread.
    bool (*encode)(const QByteArray &utf8, QByteArray *modules, int *width);
    // The first non-empty QR text in an 8-bit grey image (QR only, try-harder and
    // rotation, UTF-8); false when there is none. Any thread.
    bool (*decode)(const QImage &gray, QString *text);
};

#define VELLORAN_QR_MODULE_ENTRY "velloran_qr_module"

namespace QrModule {
// The loaded module's table; null when the module or one of its libraries is
// missing (said once in the log). Loads on the first call; safe on any thread.
const QrModuleApi *api();
} // namespace QrModule
