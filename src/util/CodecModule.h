// The codec module: FFmpeg's AAC writer and libheif's decoder live in a shared
// module of their own (libvelloran_codecs.so), loaded on first use, so a start
// that never records or opens a HEIF picture maps none of their libraries.
// The module exports one C function returning the table below.
//
// The loader sits in util/ beside its user ImageCodec; the table names the AAC
// writer only by pointer, so platform/AacFileWriter.h stays with the code that
// makes and uses writers.
#pragma once

#include <QImage>
#include <QSize>
#include <QString>

class AacFileWriter;

// Raised whenever the table's layout changes; a module of another version is refused.
constexpr int kCodecModuleAbi = 1;

struct CodecModuleApi {
    int abi;
    // A new AAC writer (owned by the caller); `createPrivateFile` makes the take's file private.
    AacFileWriter *(*newAacWriter)(bool (*createPrivateFile)(const QString &));
    // The primary image's size of a HEIF file; false when it cannot be read.
    bool (*heifSize)(const char *data, qsizetype size, QSize *out);
    // The primary image decoded as RGBA with the file's rotation and mirror applied;
    // false when it cannot be read or its pixels would take more than `maxBytes`.
    bool (*heifDecode)(const char *data, qsizetype size, qint64 maxBytes, QImage *out);
};

#define VELLORAN_CODEC_MODULE_ENTRY "velloran_codec_module"

namespace CodecModule {
// The loaded module's table; null when the module or one of its libraries is
// missing (said once in the log). Loads on the first call; safe on any thread.
const CodecModuleApi *api();
// The file names tried, in order: beside the installed app, then the build tree.
QStringList candidates();
} // namespace CodecModule
