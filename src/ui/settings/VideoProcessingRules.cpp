/*
 * Derives what the pane shows from optional settings, with fallbacks for absent ones.
 */
#include "ui/settings/VideoProcessingRules.h"

namespace kelvarro::settings {

bool videoProcessingEnabled(const AppConfiguration& configuration)
{
    return configuration.transcodeIncompatibleVideos.value_or(false);
}

QString videoProcessingDestination(const AppConfiguration& configuration)
{
    // Only an absent value gets the default; a stored empty string stays empty.
    return configuration.transcodeDestination.value_or(QString::fromUtf8(kDefaultCompatibilityDestination));
}

QString videoProcessingExample(const QString& destination, const FileManager& files)
{
    return QStringLiteral("Example: ") + files.expandingTilde(destination) +
           QStringLiteral("/My Device/2026/08/VID_0001.mp4");
}

bool videoProcessingStatusIsFailure(const std::optional<QString>& status)
{
    // Matches the start, case-sensitively: "Failed: disk full" counts, "failed" and an absent
    // status do not.
    return status && status->startsWith(QStringLiteral("Failed"));
}

} // namespace kelvarro::settings
