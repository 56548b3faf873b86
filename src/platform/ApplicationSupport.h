#pragma once

#include <QString>

namespace kelvarro {

// The application's own name, used for its data and configuration folders.
inline constexpr const char* kApplicationName = "Quorvel Kelvarro";

// "$XDG_DATA_HOME/Quorvel Kelvarro" (default "~/.local/share/Quorvel Kelvarro"). Not created here.
QString applicationSupportDirectory();

// "$XDG_CONFIG_HOME/Quorvel Kelvarro" (default "~/.config/Quorvel Kelvarro"). Not created here.
QString applicationConfigDirectory();

} // namespace kelvarro
