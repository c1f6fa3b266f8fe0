/*
 * Loads the QR module's function table once; a null result is kept too, so a failed load is not
 * retried.
 */
#include "util/QrModule.h"

#include "util/LazyModule.h"

namespace QrModule {

const QrModuleApi *api()
{
    static const auto *const table = static_cast<const QrModuleApi *>(
        LazyModule::load(QStringLiteral("libvelloran_qr.so"), VELLORAN_QR_MODULE_ENTRY, kQrModuleAbi, "QR"));
    return table;
}

} // namespace QrModule
