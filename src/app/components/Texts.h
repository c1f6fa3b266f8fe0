// The UI texts for QML: lookups in the language in force, system notes and
// "%@" placeholders. QML reaches translated texts only through here.
#pragma once

#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

class Texts : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    // The one instance, C++-owned (the constructor is private so QML uses this).
    static Texts *create(QQmlEngine *, QJSEngine *);

    // L(key): the key's text in the language in force.
    Q_INVOKABLE QString l(const QString &key) const;
    // LSys(note): a server system note in the language in force.
    Q_INVOKABLE QString sys(const QString &note) const;
    // Replaces each "%@" left to right with the next argument.
    Q_INVOKABLE QString fill(const QString &text, const QStringList &args) const;
    // The model badge's text: short model name and the effort's short label
    // (an effort raw value; anything unknown reads as medium).
    Q_INVOKABLE QString modelBadge(const QString &model, const QString &effort) const;

private:
    using QObject::QObject;
};
