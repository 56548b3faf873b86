#pragma once

#include <QString>

namespace kelvarro {

// The file-system questions the core asks, behind one object so tests can move the home folder.
class FileManager {
public:
    // Uses the real home folder of the current user.
    FileManager();
    // Uses `homeDirectory` as the current user's home folder.
    explicit FileManager(QString homeDirectory);
    virtual ~FileManager() = default;

    static FileManager& defaultManager();

    QString homeDirectoryForCurrentUser() const { return home_; }

    // A leading "~" (alone or followed by "/") becomes the home folder; anything else is kept.
    QString expandingTilde(const QString& path) const;

    virtual bool fileExists(const QString& path) const;
    virtual bool isDirectory(const QString& path) const;
    virtual bool isExecutableFile(const QString& path) const;
    virtual bool isWritableFile(const QString& path) const;

private:
    QString home_;
};

} // namespace kelvarro
