// kelvarro-bench: drives the real engine against a phone (or the fake one) for the benchmarks.

#include "Commands.h"

#include "platform/Shutdown.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    // First, before any thread: SIGTERM and SIGINT cancel the run, which ends its phone command.
    const kelvarro::TerminationSignals termination;
    QCoreApplication application(argc, argv);
    const QList<kelvarro::bench::Command> commands = {kelvarro::bench::backupCommand(),
                                                      kelvarro::bench::deleteCommand(),
                                                      kelvarro::bench::catchUpCommand(),
                                                      kelvarro::bench::authorizeGoogleCommand(),
                                                      kelvarro::bench::authorizeYouTubeCommand(),
                                                      kelvarro::bench::authorizeFlickrCommand(),
                                                      kelvarro::bench::storeCommand(),
                                                      kelvarro::bench::workflowCommand()};
    return termination.exitStatus(kelvarro::bench::runCommandLine(application.arguments(), commands));
}
