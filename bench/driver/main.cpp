// kelvarro-bench: drives the real engine against a phone (or the fake one) for the benchmarks.

#include "Commands.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QList<kelvarro::bench::Command> commands = {kelvarro::bench::backupCommand(),
                                                       kelvarro::bench::deleteCommand(),
                                                       kelvarro::bench::storeCommand(),
                                                       kelvarro::bench::workflowCommand(),
                                                       kelvarro::bench::authorizeGoogleCommand(),
                                                       kelvarro::bench::authorizeYouTubeCommand(),
                                                       kelvarro::bench::authorizeFlickrCommand(),
                                                       kelvarro::bench::catchUpCommand()};
    return kelvarro::bench::runCommandLine(application.arguments(), commands);
}
