#include "platform/UserDefaults.h"

#include "platform/ApplicationSupport.h"
#include "platform/FileSystemError.h"

#include <QFileInfo>
#include <QSettings>

namespace kelvarro {
namespace {

// QSettings treats "/" as a group separator and "\" specially; percent-encode them so every key
// round-trips as written.
QString settingsKey(const QString& key)
{
    QString out;
    out.reserve(key.size());
    for (QChar c : key) {
        if (c == QLatin1Char('%') || c == QLatin1Char('/') || c == QLatin1Char('\\'))
            out += QStringLiteral("%%%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

std::optional<bool> asBool(const QVariant& value)
{
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    const QString text = value.toString();
    if (text == QLatin1String("true"))
        return true;
    if (text == QLatin1String("false"))
        return false;
    return std::nullopt;
}

// The file in the application's configuration folder, which earlier versions left open to everyone.
QString standardIniPath()
{
    const QString folder = applicationConfigDirectory();
    restrictToOwner(folder);
    return folder + QStringLiteral("/defaults.ini");
}

// Readable by its owner alone: the defaults name the authorized accounts, the approved phones and
// this machine. QSettings replaces the file keeping its mode, but would create it, and its folder,
// with the umask's.
QString privateIniFile(const QString& iniPath)
{
    try {
        createPrivateFolders(QFileInfo(iniPath).absolutePath());
    } catch (const FileSystemError&) {
        // QSettings reports a folder it cannot write in its status, as before.
    }
    restrictToOwner(iniPath);
    createPrivateFileIfMissing(iniPath);
    return iniPath;
}

} // namespace

UserDefaults& UserDefaults::standard()
{
    static SettingsUserDefaults defaults(standardIniPath());
    return defaults;
}

SettingsUserDefaults::SettingsUserDefaults(const QString& iniPath)
    : settings_(std::make_unique<QSettings>(privateIniFile(iniPath), QSettings::IniFormat))
{
}

SettingsUserDefaults::~SettingsUserDefaults() = default;

std::optional<QString> SettingsUserDefaults::string(const QString& key) const
{
    std::lock_guard lock(mutex_);
    const QVariant value = settings_->value(settingsKey(key));
    if (!value.isValid())
        return std::nullopt;
    return value.toString();
}

bool SettingsUserDefaults::boolean(const QString& key) const
{
    std::lock_guard lock(mutex_);
    return asBool(settings_->value(settingsKey(key))).value_or(false);
}

void SettingsUserDefaults::setString(const QString& key, const QString& value)
{
    std::lock_guard lock(mutex_);
    settings_->setValue(settingsKey(key), value);
    settings_->sync();
}

void SettingsUserDefaults::setBool(const QString& key, bool value)
{
    std::lock_guard lock(mutex_);
    settings_->setValue(settingsKey(key), value);
    settings_->sync();
}

void SettingsUserDefaults::remove(const QString& key)
{
    std::lock_guard lock(mutex_);
    settings_->remove(settingsKey(key));
    settings_->sync();
}

std::optional<QString> MemoryUserDefaults::string(const QString& key) const
{
    std::lock_guard lock(mutex_);
    const auto it = values_.constFind(key);
    if (it == values_.constEnd())
        return std::nullopt;
    return it->toString();
}

bool MemoryUserDefaults::boolean(const QString& key) const
{
    std::lock_guard lock(mutex_);
    const auto it = values_.constFind(key);
    return it == values_.constEnd() ? false : asBool(*it).value_or(false);
}

void MemoryUserDefaults::setString(const QString& key, const QString& value)
{
    std::lock_guard lock(mutex_);
    values_.insert(key, value);
}

void MemoryUserDefaults::setBool(const QString& key, bool value)
{
    std::lock_guard lock(mutex_);
    values_.insert(key, value);
}

void MemoryUserDefaults::remove(const QString& key)
{
    std::lock_guard lock(mutex_);
    values_.remove(key);
}

} // namespace kelvarro
