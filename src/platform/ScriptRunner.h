#pragma once

#include <QString>

#include <optional>

namespace kelvarro {

// Runs AppleScript text to drive another application on this machine.
class ScriptRunner {
public:
    // What one run gave: a result, or none with the error description the host returned (empty
    // when it returned no error information).
    struct Outcome {
        bool hasResult = false;
        QString errorDescription;
    };

    virtual ~ScriptRunner() = default;

    // Creates a script from `source` and runs it, returning when it ends; nothing when no script
    // can be created from the text.
    virtual std::optional<Outcome> run(const QString& source) = 0;

    // Whether this runner has an AppleScript host at all; without one every run fails, so the
    // services that need it are not offered as working.
    virtual bool isAvailable() const { return true; }
    static QString unavailableDescription();

    // The runner of this system. Linux has no AppleScript host: every script is created, and every
    // run gives no result with "AppleScript is not available on this system".
    static ScriptRunner& system();
};

} // namespace kelvarro
