// Google Photos catch-up: one album per backup session, remembered in the ledger, so a resumed
// run adds the rest of a session to the album the first run created.

#include "catchup/CatchUpPass.h"
#include "services/GooglePhotosClient.h"
#include "storage/Database.h"

#include <QHash>
#include <QLocale>

namespace kelvarro {
namespace {

// How many of the newest sessions name their album after their device and start.
constexpr int kSessionsLoaded = 200;

// Year, abbreviated month, day, hour and minute in the user's locale.
QString albumDate(const QDateTime& date, const QTimeZone& zone)
{
    // The pattern joins a fixed month, day, year order with the locale's own short time format, so
    // only the month name and the clock style follow the locale.
    const QLocale locale;
    return locale.toString(date.toTimeZone(zone),
                           QStringLiteral("MMM d, yyyy, ") + locale.timeFormat(QLocale::ShortFormat));
}

struct SessionGroup {
    QUuid sessionID;
    QList<TransferReceipt> files;
};

// The files of each session, in archive order; sessions in the order their first file comes.
QList<SessionGroup> groupedBySession(const QList<TransferReceipt>& receipts)
{
    QList<SessionGroup> groups;
    // Maps a session to its group's position rather than to a pointer, because appending may move
    // the groups. Receipts of sessions A, B, A give two groups: A with the first and third
    // receipt, B with the second.
    QHash<QUuid, qsizetype> index;
    for (const TransferReceipt& receipt : receipts) {
        auto found = index.constFind(receipt.sessionID);
        if (found == index.constEnd()) {
            // The size before the append is the position the new group is about to take, so the
            // insert has to come first.
            found = index.insert(receipt.sessionID, groups.size());
            groups.append({receipt.sessionID, {}});
        }
        groups[*found].files.append(receipt);
    }
    return groups;
}

} // namespace

void ServiceReprocessor::uploadToGooglePhotos(const QList<TransferReceipt>& receipts,
                                              const ServiceConfiguration& service, Pass& pass)
{
    if (!googlePhotos_)
        throw ServiceReprocessError::unsupported(service.name);
    const QList<TransferReceipt> eligible = withArchivedExtension(receipts, photoLibraryExtensions());
    const qint64 total = eligible.size();
    QHash<QUuid, BackupSession> sessions;
    for (const BackupSession& session : database_.fetchSessions(kSessionsLoaded))
        sessions.insert(session.id, session);

    const QString serviceID = destinationID(service.id);
    const QString artifact = QString::fromUtf8(ArtifactType::googlePhotos);
    // Counts over all sessions, including files already in the ledger, so a resumed run does not
    // start its progress from zero.
    qint64 done = 0;
    ChangedCopies changed;
    for (const SessionGroup& group : groupedBySession(eligible)) {
        QList<TransferReceipt> pending;
        for (const TransferReceipt& original : group.files) {
            // The match is on content hash and size, not on name or path, so a renamed file with a
            // receipt counts as done.
            if (database_.hasReceipt(original.contentSHA256, original.byteSize, serviceID, artifact))
                ++done;
            else
                pending.append(original);
        }
        // Leaving here keeps a finished session from getting an album or causing a cloud request.
        if (pending.isEmpty())
            continue;

        // A session outside the loaded ones still gets a title: "Camera" and the time its first
        // pending file was verified.
        const auto session = sessions.constFind(group.sessionID);
        const bool known = session != sessions.constEnd();
        const QString title = (known ? session->deviceName : QStringLiteral("Camera")) + QStringLiteral(" · ") +
                              albumDate(known ? session->startedAt : pending.first().verifiedAt, clock_.timeZone());
        std::optional<QString> album = database_.serviceContainer(serviceID, group.sessionID);
        if (!album) {
            pass.report(done, total, QStringLiteral("Creating Google Photos album: ") + title);
            album = pass.waiting([&] { return googlePhotos_->createAlbum(title, pass.stopToken()); });
            // Saved before the first upload, so a run that stops midway finds this album again
            // instead of creating a second one.
            database_.saveServiceContainer(service.id, group.sessionID, *album, title);
        }
        for (const TransferReceipt& original : pending) {
            pass.throwIfCancelled();
            pass.report(done, total,
                        QStringLiteral("Uploading to ") + title + QStringLiteral(": ") + original.filename);
            QString address;
            try {
                address = pass.waiting([&] {
                    return googlePhotos_->upload(original.destinationPath, original.filename, *album,
                                                 originalContent(original), pass.stopToken());
                });
            } catch (const ChangedArchiveCopyError& error) {
                // Only this file fails: it counts towards progress but skips the receipt below,
                // and the loop goes on. Any other exception ends the run.
                changed.fail(database_, clock_, error, original);
                pass.report(++done, total, error.message());
                continue;
            }
            // Written after each upload, so files finished before a later failure are passed over
            // next time. The original's hash stands as the destination hash.
            database_.insertReceipt(receiptFor(original, serviceID, artifact, address, original.contentSHA256));
            ++done;
        }
    }
    // Held back until every session has had its turn; when it throws, the completion report is not
    // sent.
    changed.throwIfAny();
    pass.report(total, total, QStringLiteral("Google Photos catch-up complete"));
}

} // namespace kelvarro
