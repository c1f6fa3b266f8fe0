#include "WorkText.h"

#include "models/Blanks.h"
#include "util/Localization.h"

bool WorkText::isBlankDoc(const QString &title, const QString &body)
{
    // The title decides first; the body counts only when the title is blank.
    if (!trimBlanks(QStringView(title)).isEmpty())
        return false;
    return trimBlanks(QStringView(body)).isEmpty();
}

QString WorkText::docRowTitle(const QString &title)
{
    return title.isEmpty() ? L(QStringLiteral("Untitled")) : title;
}

QString WorkText::docRowBody(const QString &body)
{
    return body.isEmpty() ? L(QStringLiteral("Empty document")) : body;
}
