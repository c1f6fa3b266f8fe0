// Uploads and downloads: media and album messages, blobs, transcripts, avatars,
// "/media/<name>" with Range, and the static "/demo-site/" page.
#pragma once

#include "core/Module.h"

namespace localserver {

class Media : public Module {
public:
    using Module::Module;
    QString name() const override { return QStringLiteral("media"); }
    void install() override;

    // Stores bytes as "<32 hex>.<ext>" and returns the name (507 over the quota).
    QString store(const QByteArray &bytes, const QString &ext);
    QByteArray read(const QString &name) const;

private:
    qint64 used() const;
    void transcribeLater(qint64 messageId, qint64 size);
};

} // namespace localserver
