#include "util/PathText.h"

QString lastPathComponent(const QString &name)
{
    qsizetype end = name.size();
    while (end > 1 && name.at(end - 1) == u'/')
        --end;
    const qsizetype slash = name.lastIndexOf(u'/', end - 1);
    return name.mid(slash + 1, end - slash - 1);
}

QString pathExtension(const QString &name)
{
    const QString last = lastPathComponent(name);
    const qsizetype dot = last.lastIndexOf(u'.');
    // No dot, a dot at the end, or a leading dot that is the only one.
    if (dot < 0 || dot == last.size() - 1 || dot == 0)
        return {};
    return last.mid(dot + 1);
}
