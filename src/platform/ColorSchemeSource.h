// The system's colour scheme (light or dark), as the desktop reports it.
#pragma once

#include "util/Colors.h"

#include <QObject>

class ColorSchemeSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // The scheme in force now; never blocks.
    virtual ColorScheme scheme() const = 0;

signals:
    void schemeChanged();
};
