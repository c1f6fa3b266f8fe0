/*
 * Passes QML's text lookups to the localization helpers; create() makes one Texts on its first
 * call and hands that same object to every engine, C++-owned so that no engine deletes it.
 */
#include "Texts.h"

#include "util/Localization.h"
#include "util/ModelNames.h"
#include "util/SystemNotes.h"

#include <QJSEngine>

Texts *Texts::create(QQmlEngine *, QJSEngine *)
{
    static Texts *texts = new Texts;
    QJSEngine::setObjectOwnership(texts, QJSEngine::CppOwnership);
    return texts;
}

QString Texts::l(const QString &key) const { return L(key); }

QString Texts::sys(const QString &note) const { return LSys(note); }

QString Texts::modelBadge(const QString &model, const QString &effort) const
{
    return modelBadgeText(model, Config::CCEffort::fromRawValue(effort));
}

QString Texts::fill(const QString &text, const QStringList &args) const { return fillPlaceholders(text, args); }
