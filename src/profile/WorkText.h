// The texts of the work screen's document rows and the editor's blank test.
#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class WorkText : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    // Both texts are only blanks (spaces and tabs; a line break is content).
    Q_INVOKABLE static bool isBlankDoc(const QString &title, const QString &body);
    // The row's first line: the title as it stands, or "Untitled" when it is empty.
    Q_INVOKABLE static QString docRowTitle(const QString &title);
    // The row's second line: the body, or "Empty document" when it is empty.
    Q_INVOKABLE static QString docRowBody(const QString &body);
};
