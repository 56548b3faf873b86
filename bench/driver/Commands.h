#pragma once

#include "CommandLine.h"

namespace kelvarro::bench {

// Each subcommand of kelvarro-bench; main() lists them.
Command backupCommand();
Command deleteCommand();
Command storeCommand();
Command workflowCommand();
Command authorizeGoogleCommand();
Command authorizeYouTubeCommand();
Command authorizeFlickrCommand();
Command catchUpCommand();

} // namespace kelvarro::bench
