#pragma once

#include "model/Configuration.h"
#include "platform/FileManager.h"

#include <QString>

#include <optional>

namespace kelvarro::settings {

inline constexpr const char* kDefaultCompatibilityDestination = "~/Movies/Kelvarro/Compatibility Videos";

// Reading never writes: an absent setting stays absent until the user changes the control.
bool videoProcessingEnabled(const AppConfiguration& configuration);
QString videoProcessingDestination(const AppConfiguration& configuration);

QString videoProcessingExample(const QString& destination, const FileManager& files);
bool videoProcessingStatusIsFailure(const std::optional<QString>& status);

} // namespace kelvarro::settings
