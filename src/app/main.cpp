#include "SingleInstance.h"

#include "platform/ApplicationSupport.h"
#include "platform/Shutdown.h"
#include "store/AppStore.h"
#include "ui/common/UiContext.h"
#include "ui/shell/ApplicationShell.h"

#include <QApplication>
#include <QMetaObject>
#include <QSystemTrayIcon>

#include <cstdio>

int main(int argc, char** argv)
{
    // First: SIGTERM and SIGINT stop the runs as a cancel does, and quit.
    const kelvarro::TerminationSignals termination([](int) {
        if (QCoreApplication* application = QCoreApplication::instance())
            QMetaObject::invokeMethod(application, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorvel Kelvarro"));
    // No display name: the platform would append it to every window title, and the main window's
    // title already begins with it.
    // The shell decides when closing a window ends the application.
    QApplication::setQuitOnLastWindowClosed(false);
    kelvarro::ui::useControlsStyle();

    // Before the store opens anything of the home: a start on a ledger that already has its
    // window shows that one instead.
    kelvarro::SingleInstance instance(kelvarro::AppStore::ledgerPath(kelvarro::applicationSupportDirectory()));
    switch (instance.role()) {
    case kelvarro::SingleInstance::Role::first:
        break;
    case kelvarro::SingleInstance::Role::handedOver:
        std::fprintf(stderr, "Quorvel Kelvarro is already running for this user; its window is shown.\n");
        return 0;
    case kelvarro::SingleInstance::Role::unanswered:
        std::fprintf(stderr,
                     "Another Quorvel Kelvarro window holds the ledger %s and could not be asked to show itself; "
                     "this start ends.\n",
                     qPrintable(instance.ledger()));
        return 1;
    }

    // The one store of the process; every window is built on it and it outlives them all.
    kelvarro::AppStore store;
    kelvarro::ui::ApplicationShell::Platform platform;
    platform.trayAvailable = QSystemTrayIcon::isSystemTrayAvailable();
    kelvarro::ui::ApplicationShell shell(store, platform);
    QObject::connect(&shell, &kelvarro::ui::ApplicationShell::quitRequested, &app, &QApplication::quit,
                     Qt::QueuedConnection);
    QObject::connect(&instance, &kelvarro::SingleInstance::showRequested, &shell, [&shell] { shell.openMainWindow(); });
    shell.start();
    const int status = QApplication::exec();
    // The store already shut down on aboutToQuit, after asking the running phone commands,
    // converters and uploads to end; both calls are idempotent.
    kelvarro::requestShutdown();
    store.shutdown();
    return termination.exitStatus(status);
}
