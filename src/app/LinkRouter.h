// Reads the app's own links from their raw text. Scheme and host are compared
// exactly as written (QUrl would lower-case them), so "Velloran://user/x" is
// not the app's link.
#pragma once

#include <QString>

namespace LinkRouter {

enum class Kind {
    User,   // "velloran://user/<name>": `value` is the name, decoded once
    Copy,   // "velloran://copy/<text>": `value` is the text, each segment decoded once
    Join,   // "velloran://join…": handed to the join-link handling
    Web,    // http, https or mailto: the system opener
    Other,  // anything else: refused
};

struct Link {
    Kind kind = Kind::Other;
    QString value;
};

Link parse(const QString &raw);

} // namespace LinkRouter
