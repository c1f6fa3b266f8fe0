// Short names of agent model ids for the model badge.
#pragma once

#include "models/Config.h"

#include <QString>

// "claude-haiku-4-5-20251001" -> "Haiku 4.5": the family word and its version
// numbers; an id without a version number comes back unchanged.
QString shortModel(const QString &id);

// The badge text: the short model name, one space, the effort's short label.
QString modelBadgeText(const QString &model, Config::CCEffort effort);
