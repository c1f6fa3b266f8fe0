// How a host file is presented in the file browser: its symbol, its size label
// and the title of the action that saves it. Pure and locale-free.
#pragma once

#include <QString>

namespace FileKinds {

// The symbol drawn before a file's name, chosen by its lower-cased extension
// ("gearshape" for other names that begin with a dot, else "doc").
QString fileIcon(const QString &name);

// "<n> B" below 1024, else KB, MB or GB (steps of 1024) with one decimal below
// 10 and none above, printed as printf does in the C locale.
QString sizeString(qint64 bytes);

// The title of the action that saves one file.
QString saveLabel();

} // namespace FileKinds
