// Small helpers on file names and paths.
#pragma once

#include <QString>

// The text after the last "." of the last path component of `name`, as
// written (not lower-cased). Empty when that component has no ".", ends in
// ".", or its only "." is its first character (".bashrc"). Trailing "/" are
// ignored, so "a/b.txt/" gives "txt".
QString pathExtension(const QString &name);

// The last path component of `name` (trailing "/" ignored).
QString lastPathComponent(const QString &name);
