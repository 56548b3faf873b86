/*
 * Supplies the system runner where AppleScript is missing: it accepts any text without looking at
 * it and answers with an outcome that has no result, never nullopt.
 */
#include "platform/ScriptRunner.h"

namespace kelvarro {
namespace {

class UnavailableScriptRunner final : public ScriptRunner {
public:
    std::optional<Outcome> run(const QString&) override { return Outcome{false, unavailableDescription()}; }
    bool isAvailable() const override { return false; }
};

} // namespace

QString ScriptRunner::unavailableDescription()
{
    return QStringLiteral("AppleScript is not available on this system");
}

ScriptRunner& ScriptRunner::system()
{
    static UnavailableScriptRunner runner;
    return runner;
}

} // namespace kelvarro
