// Catch-up through AppleScript: imports into Photos, one script per file, and one catalog request
// to the catalog application for the whole archive.

#include "catchup/CatchUpPass.h"
#include "storage/Database.h"

namespace kelvarro {
namespace {

// Runs `script`; a script that cannot be created, or a run without a result, fails with the
// host's error description, or `rejection` when it gave none.
void runScript(ScriptRunner& scripts, const QString& script, const QString& rejection)
{
    const std::optional<ScriptRunner::Outcome> outcome = scripts.run(script);
    if (!outcome)
        throw ServiceReprocessError::automation(rejection);
    if (!outcome->hasResult)
        throw ServiceReprocessError::automation(outcome->errorDescription.isEmpty() ? rejection
                                                                                    : outcome->errorDescription);
}

} // namespace

// Makes a path fit between the double quotes of an AppleScript string literal; both script
// builders below pass their path through it.
QString ServiceReprocessor::escapedForAppleScript(const QString& path)
{
    QString escaped = path;
    // Backslashes go first: the quote step adds backslashes of its own, which must not be doubled.
    // The name a"b\c becomes a"b\\c and then a\"b\\c; in the other order a"b would end as a\\"b,
    // whose quote closes the literal.
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    escaped.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return escaped;
}

// Builds the script for one file. With `skip check duplicates false` Photos keeps its own
// duplicate check on.
QString ServiceReprocessor::photosImportScript(const QString& path)
{
    return QStringLiteral("tell application \"Photos\" to import {POSIX file \"") + escapedForAppleScript(path) +
           QStringLiteral("\"} skip check duplicates false");
}

// The loop holds the script, looking once a second, until NeoFinder's `cataloging` is no longer
// above 0. catalogWithNeoFinder relies on this wait: it records the receipts as soon as the script
// returns.
QString ServiceReprocessor::neoFinderCatalogScript(const QString& folder)
{
    return QStringList{
        QStringLiteral("tell application \"NeoFinder\""),
        QStringLiteral("    activate"),
        QStringLiteral("    catalog POSIX file \"") + escapedForAppleScript(folder) +
            QStringLiteral("\" eject afterwards false canUpdate true canDuplicate false canQuit false"),
        QStringLiteral("    repeat while cataloging > 0"),
        QStringLiteral("        delay 1"),
        QStringLiteral("    end repeat"),
        QStringLiteral("end tell"),
    }
        .join(QLatin1Char('\n'));
}

void ServiceReprocessor::importIntoPhotos(const QList<TransferReceipt>& receipts, const ServiceConfiguration& service,
                                          Pass& pass)
{
    const QList<TransferReceipt> eligible = withArchivedExtension(receipts, photoLibraryExtensions());
    forEachPendingFile(
        eligible, destinationID(service.id), QString::fromUtf8(ArtifactType::photosImport), pass,
        [](const TransferReceipt& original) {
            return QStringLiteral("Importing into Apple Photos: ") + original.filename;
        },
        [this](const TransferReceipt& original) {
            runScript(scripts_, photosImportScript(original.destinationPath),
                      QStringLiteral("Photos rejected the import"));
            return Placed{QStringLiteral("photos://") + original.filename, original.contentSHA256};
        });
    const qint64 total = eligible.size();
    pass.report(total, total, QStringLiteral("Apple Photos catch-up complete"));
}

void ServiceReprocessor::catalogWithNeoFinder(const QList<TransferReceipt>& receipts,
                                              const ServiceConfiguration& service,
                                              const ServiceConfiguration& localService, Pass& pass)
{
    if (!fileManager_.fileExists(neoFinderApplicationPath))
        throw ServiceReprocessError::missingNeoFinder();
    // An empty path and a path where nothing exists, such as a drive that is not mounted, are
    // different errors. Both are ruled out before NeoFinder is asked.
    const QString archive = destinationFolder(localService, fileManager_);
    if (archive.isEmpty())
        throw ServiceReprocessError::destinationMissing();
    if (!fileManager_.fileExists(archive))
        throw ServiceReprocessError::destinationUnavailable(archive);

    const qint64 total = receipts.size();
    pass.report(0, total, QStringLiteral("NeoFinder is cataloging the verified local archive"));
    // Runs even when every receipt is already recorded, since the request names the folder and not
    // its files. A failure throws here, before the loop, so no receipt claims a catalog that was
    // not made.
    runScript(scripts_, neoFinderCatalogScript(archive), QStringLiteral("NeoFinder rejected the catalog request"));

    // One catalog covers every file, so the receipts follow without a cancellation point.
    const QString serviceID = destinationID(service.id);
    const QString artifact = QString::fromUtf8(ArtifactType::neofinderCatalog);
    for (qint64 index = 0; index < total; ++index) {
        const TransferReceipt& original = receipts[index];
        // Hash, size, service and artifact together identify a receipt, so a repeated run adds no
        // second one for the same content.
        if (!database_.hasReceipt(original.contentSHA256, original.byteSize, serviceID, artifact))
            database_.insertReceipt(receiptFor(original, serviceID, artifact,
                                               QStringLiteral("neofinder://catalog/") + original.filename,
                                               original.contentSHA256));
        // With 250 receipts this reports at 0, 100 and 200; the report after the loop brings the
        // progress to 250.
        if (index % 100 == 0)
            pass.report(index, total, QStringLiteral("Recording NeoFinder catalog receipts"));
    }
    pass.report(total, total, QStringLiteral("NeoFinder catalog catch-up complete"));
}

} // namespace kelvarro
