#pragma once

#include <QString>

namespace kelvarro {

// Shows an address to the user, in the desktop's default browser. `open` returns at once and never
// waits for the browser; whether anything opened is not reported. Called from worker threads, so
// implementations must be thread-safe.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    virtual void open(const QString& url) = 0;

    // `xdg-open` with the address: the desktop's default browser.
    static UrlOpener& standard();
};

// Runs a command with the address appended as its last argument, detached (the BROWSER
// convention). The command text is split like a shell command line, without running a shell.
class CommandUrlOpener final : public UrlOpener {
public:
    explicit CommandUrlOpener(QString command);
    void open(const QString& url) override;

private:
    QString command_;
};

} // namespace kelvarro
