// The count on the app's launcher icon; 0 hides it.
#pragma once

#include <QtGlobal>

class BadgeSink {
public:
    virtual ~BadgeSink() = default;
    virtual void setCount(qint64 count) = 0;
};
