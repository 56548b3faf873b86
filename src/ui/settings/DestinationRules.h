#pragma once

#include "model/Configuration.h"

#include <QString>

namespace kelvarro::settings {

// The device name every example path is drawn for.
inline constexpr const char* kExampleDeviceName = "Sony A7 IV";

QString destinationTitle(MediaKind kind);
QString destinationIcon(MediaKind kind);
double destinationOpacity(const DestinationRule& rule);

} // namespace kelvarro::settings
