/*
 * Holds a run until a service's folder answers, and words what is said when it does not.
 * FolderLooks does the waiting; awaitServiceFolder turns its result into a return, a cancellation
 * or an error the user can read.
 */
#include "store/ServiceFolderWait.h"

#include "model/ServiceKindFacts.h"
#include "platform/CancellationError.h"
#include "platform/UserFacingError.h"

#include <utility>

namespace kelvarro {
namespace {

// A folder that did not answer within the run's patience.
class FolderSilentError : public UserFacingError {
public:
    // message_ is declared first and so is set first; what_ must be made from it, as the parameter
    // has been moved from.
    explicit FolderSilentError(QString message) : message_(std::move(message)), what_(message_.toUtf8()) {}
    QString message() const override { return message_; }
    // The pointer must outlive this call, so the bytes are kept in a member.
    const char* what() const noexcept override { return what_.constData(); }

private:
    QString message_;
    QByteArray what_;
};

} // namespace

QString silentFolderSentence(const QString& folder, const FolderLooks& looks)
{
    // Whole seconds, cut off: a patience of 2500 ms reads as "2 s".
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(looks.patience()).count();
    return folder + QStringLiteral(" did not answer in %1 s").arg(seconds);
}

QString keptApartByPath(const QString& serviceName, const QString& folder, const FolderLooks& looks)
{
    return serviceName + QStringLiteral(" kept its copies apart from ") + silentFolderSentence(folder, looks) +
           QStringLiteral(", by its path alone");
}

void awaitServiceFolder(const ServiceConfiguration& service, const FileManager& files, FolderLooks& looks,
                        const std::function<void(const QString& line)>& waiting)
{
    if (!serviceKindFacts(service.kind).keepsFolderCopies)
        return;
    const QString folder = destinationFolder(service, files);
    if (folder.isEmpty())
        return;
    const FolderWait wait = looks.await(folder, [&](std::chrono::seconds waited) {
        if (waiting)
            waiting(QStringLiteral("Waiting for %1's folder to answer · %2 s").arg(service.name).arg(waited.count()));
    });
    switch (wait) {
    case FolderWait::answered:
        return;
    case FolderWait::stopped:
        throw CancellationError();
    case FolderWait::silent:
        break;
    }
    // Only a silent folder gets here; the other results have left the function.
    throw FolderSilentError(service.name + QStringLiteral("'s folder ") + silentFolderSentence(folder, looks) +
                            QStringLiteral("; is the share reachable?"));
}

} // namespace kelvarro
