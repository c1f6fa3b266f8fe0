// Switches the C library to de_DE.UTF-8 (decimal comma) for a test. Where the
// system has not built that locale, it is built into a private folder with
// localedef and found through LOCPATH.
#pragma once

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <clocale>
#include <memory>
#include <string>

namespace GermanLocale {

// True when LC_ALL is now de_DE.UTF-8; `restore` gets the previous name.
inline bool apply(std::string *restore)
{
    *restore = std::setlocale(LC_ALL, nullptr);
    if (std::setlocale(LC_ALL, "de_DE.UTF-8"))
        return true;
    static std::unique_ptr<QTemporaryDir> dir;
    if (!dir) {
        const QString localedef = QStandardPaths::findExecutable(QStringLiteral("localedef"));
        if (localedef.isEmpty())
            return false;
        dir = std::make_unique<QTemporaryDir>();
        QProcess::execute(localedef, {QStringLiteral("-i"), QStringLiteral("de_DE"), QStringLiteral("-f"),
                                      QStringLiteral("UTF-8"), dir->filePath(QStringLiteral("de_DE.UTF-8"))});
    }
    qputenv("LOCPATH", dir->path().toLocal8Bit());
    return std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
}

inline void restore(const std::string &name)
{
    qunsetenv("LOCPATH");
    std::setlocale(LC_ALL, name.c_str());
}

} // namespace GermanLocale
