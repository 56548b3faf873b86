#pragma once

#include <QHash>
#include <QString>
#include <QVariant>

#include <memory>
#include <mutex>
#include <optional>

class QSettings;

namespace kelvarro {

// Key-value flags that outlive a run ("machineID", "authorized.flickr", …). Keys are stored verbatim.
class UserDefaults {
public:
    virtual ~UserDefaults() = default;

    virtual std::optional<QString> string(const QString& key) const = 0;
    virtual bool boolean(const QString& key) const = 0; // false when absent or not a Boolean
    virtual void setString(const QString& key, const QString& value) = 0;
    virtual void setBool(const QString& key, bool value) = 0;
    virtual void remove(const QString& key) = 0;

    // The application's store: an INI file in the configuration folder.
    static UserDefaults& standard();
};

// INI file through QSettings.
class SettingsUserDefaults final : public UserDefaults {
public:
    explicit SettingsUserDefaults(const QString& iniPath);
    ~SettingsUserDefaults() override;

    std::optional<QString> string(const QString& key) const override;
    bool boolean(const QString& key) const override;
    void setString(const QString& key, const QString& value) override;
    void setBool(const QString& key, bool value) override;
    void remove(const QString& key) override;

private:
    mutable std::mutex mutex_;
    std::unique_ptr<QSettings> settings_;
};

// In memory, for tests.
class MemoryUserDefaults final : public UserDefaults {
public:
    std::optional<QString> string(const QString& key) const override;
    bool boolean(const QString& key) const override;
    void setString(const QString& key, const QString& value) override;
    void setBool(const QString& key, bool value) override;
    void remove(const QString& key) override;

private:
    mutable std::mutex mutex_;
    QHash<QString, QVariant> values_;
};

} // namespace kelvarro
