#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace kelvarro::ui {

// Hands web and mail links (and folders) to the desktop. Tests record what they are given.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    virtual void open(const QUrl& url) = 0;
};

// The desktop's URL handler.
class DesktopUrlOpener final : public UrlOpener {
public:
    void open(const QUrl& url) override;
};

// Modal folder and file choosers, run on the main thread. No value means cancelled.
class FileChooser {
public:
    virtual ~FileChooser() = default;
    virtual std::optional<QString> chooseFolder(const QString& title, const QString& startFolder) = 0;
    // `nameFilters` as "JSON files (*.json)".
    virtual std::optional<QString> chooseFile(const QString& title, const QStringList& nameFilters,
                                              const QString& startFolder) = 0;
};

// The toolkit's file dialogs.
class DialogFileChooser final : public FileChooser {
public:
    std::optional<QString> chooseFolder(const QString& title, const QString& startFolder) override;
    std::optional<QString> chooseFile(const QString& title, const QStringList& nameFilters,
                                      const QString& startFolder) override;
};

// Opens the application's windows by what they are, and ends the application.
class WindowController {
public:
    virtual ~WindowController() = default;
    virtual void openMainWindow() = 0;
    virtual void openSettingsWindow() = 0;
    virtual void quit() = 0;
};

} // namespace kelvarro::ui
