/*
 * Works out the application's data and configuration folders from the XDG variables, with
 * fallbacks below the home folder.
 */
#include "platform/ApplicationSupport.h"

#include <QDir>

namespace kelvarro {
namespace {

QString xdgFolder(const char* variable, const char* fallbackBelowHome)
{
    // An unset variable arrives as an empty string, so unset and empty both take the fallback.
    const QString value = qEnvironmentVariable(variable);
    // The XDG rules ignore relative values.
    const QString base = (!value.isEmpty() && QDir::isAbsolutePath(value))
                             ? value
                             : QDir::homePath() + QLatin1Char('/') + QLatin1String(fallbackBelowHome);
    // cleanPath drops a trailing slash, so "/data/" and "/data" give the same folder.
    return QDir::cleanPath(base) + QLatin1Char('/') + QLatin1String(kApplicationName);
}

} // namespace

QString applicationSupportDirectory()
{
    return xdgFolder("XDG_DATA_HOME", ".local/share");
}

QString applicationConfigDirectory()
{
    return xdgFolder("XDG_CONFIG_HOME", ".config");
}

} // namespace kelvarro
