#include "platform/ScriptRunner.h"

namespace kelvarro {
namespace {

class UnavailableScriptRunner final : public ScriptRunner {
public:
    std::optional<Outcome> run(const QString&) override
    {
        return Outcome{false, QStringLiteral("AppleScript is not available on this system")};
    }
};

} // namespace

ScriptRunner& ScriptRunner::system()
{
    static UnavailableScriptRunner runner;
    return runner;
}

} // namespace kelvarro
