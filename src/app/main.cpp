#include "platform/Shutdown.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTextStream>

int main(int argc, char** argv)
{
    // First, before any thread: SIGTERM and SIGINT stop the runs as a cancel does and quit.
    const kelvarro::TerminationSignals termination([](int) {
        if (QCoreApplication* application = QCoreApplication::instance())
            QMetaObject::invokeMethod(application, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    QCoreApplication app(argc, argv);
    QTextStream(stdout) << "Quorvel Kelvarro: the core is built; there is no application window yet.\n";
    return termination.exitStatus(0);
}
