// Images and files staged in the compose area before they are sent.
#pragma once

#include <QByteArray>
#include <QString>
#include <QUuid>

struct PendingImage {
    QString id;  // upper-case UUID without braces
    QByteArray data;
    static PendingImage make(QByteArray data)
    {
        return {QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(), std::move(data)};
    }
};

struct PendingFile {
    QString id;  // upper-case UUID without braces
    QByteArray data;
    QString name;
    static PendingFile make(QByteArray data, QString name)
    {
        return {QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(), std::move(data), std::move(name)};
    }
};
