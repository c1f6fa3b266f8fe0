// The size an attachment is shown at inside a message bubble. It also decides
// the bubble's maximum width (that width plus the 3-point rim on each side).
#pragma once

#include "models/Message.h"

#include <QSizeF>

namespace MediaSizing {

// Videos 260 x 200; pictures with a stored size 260 wide (at most 340 high,
// then narrower), raised to at least 200 x 90; anything else 220 x 160.
QSizeF displaySize(const MediaInfo &media);

}  // namespace MediaSizing
