// A body read whole once its reply has finished is held in the reply's buffer
// until then: a server that sends without end would fill the memory. This ends
// such a reply as soon as more than the limit has come or is announced.
#pragma once

#include <QNetworkReply>

inline void limitReplyBody(QNetworkReply *reply, qint64 maxBytes)
{
    // On every arrival (the progress signal is rate-limited, so a burst that then
    // stops would pass unseen), and on the announced length.
    auto check = [reply, maxBytes] {
        if (reply->bytesAvailable() > maxBytes
            || reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > maxBytes)
            reply->abort();
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, check);
    QObject::connect(reply, &QNetworkReply::readyRead, reply, check);
}
