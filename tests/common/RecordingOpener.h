// An ExternalOpener for tests: records every link it is asked to open, opens
// nothing, and answers as the real one would (true for http, https, mailto).
#pragma once

#include "platform/ExternalOpener.h"

#include <QList>
#include <QUrl>

class RecordingOpener : public ExternalOpener {
public:
    bool open(const QUrl &url) override
    {
        opened.append(url);
        return isAllowed(url);
    }
    QList<QUrl> opened;
};
