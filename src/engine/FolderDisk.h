#pragma once

#include "platform/FileSystemIdentity.h"
#include "platform/UserFacingError.h"
#include "storage/Database.h"

#include <QString>

#include <optional>

namespace kelvarro {

// What a folder's disk is now, for the window: the one sentence its banner and row show.
struct FolderDiskState {
    enum class Kind {
        fine,       // on its recorded disk
        unrecorded, // no disk recorded yet, and nothing says this one is wrong
        notMounted, // its disk or share is away: the place shows the disk of the folder above
        otherDisk,  // another disk at its place, which the user may accept
        missing,    // gone while copies were made in it
    };
    Kind kind = Kind::fine;
    QString message;   // the one sentence the banner and the row show; empty when fine
    QString mountRoot; // where the disk or share belongs (notMounted)
    std::optional<FileSystemIdentity> recorded, now;
    bool mayAcceptNewDisk() const { return kind == Kind::otherDisk; }

    bool operator==(const FolderDiskState&) const = default;
};

// A destination folder whose copies must stay on the disk or share they were verified on. A disk
// that is not plugged in or a share that is not mounted leaves its mount point behind, a bare
// folder on another disk: a copy made there is not where the user asked for it, and once the share
// is mounted again it is hidden. The ledger keeps, under the folder's resolved path (whichever
// service names it, however it is spelled), the file system it lay on when its first copy was
// verified (by UUID or mount source and type, never a device number) and where that file system
// was mounted. A folder at or below a mount point that /etc/fstab or a systemd unit lists, and
// that is not mounted, is never taken for a folder of the disk below. A folder on a view of
// another folder (bindfs, a bind mount) is looked at through the view as well: the view over a
// bare mount point shows the disk below, whatever the view itself is called; the ledger keeps the
// disk behind a FUSE view and where that disk was mounted.
class FolderDisk {
public:
    // `name`: the service's name, for the messages; `folder`: its folder in the one spelling of
    // destinationFolder; empty when it names none (nothing is checked then). `destinationID`
    // finds the copies an older ledger's receipts name in the folder.
    FolderDisk(KelvarroDatabase& database, QString destinationID, QString name, QString folder);

    // Reads only, records nothing.
    FolderDiskState state() const;
    // Why no copy may be made or counted in the folder now; nothing when it may. When `mayRecord`,
    // what an older ledger left unsaid is recorded: the disk of a folder whose receipts name copies
    // there that it shows, the resolved path and the mount root of a disk that is the recorded one.
    std::optional<QString> problem(bool mayRecord);
    // Throws FolderDiskError with the problem, recording as problem(true) does. Returns the disk
    // copies must be made on: the recorded one, or for a folder with none the one it lies on now.
    FileSystemIdentity require();
    // Records the folder's disk unless one is: the one require() returned, else the one it lies on
    // now; called once a copy there is verified. A failure leaves it unrecorded: the copy's receipt
    // has the next run record it.
    void recordCopyMade();
    // The user's word that the folder's disk is now the one it lies on: recorded in place of the
    // one before, and returned. Throws FolderDiskError for a disk or share that is not mounted (the
    // place shows the disk of the folder above), FileSystemError when the folder or its mount
    // cannot be found.
    FileSystemIdentity accept();

    // Whether any destination ever made copies in `folder`: a receipt names one below it, or a
    // disk is recorded for it. Only a folder that never held copies may be created.
    static bool heldCopies(KelvarroDatabase& database, const QString& folder);

private:
    struct Finding {
        FolderDiskState state;
        std::optional<FolderDiskRecord> toRecord; // what problem(true) records
    };
    Finding evaluate() const;

    KelvarroDatabase& database_;
    QString destinationID_;
    QString name_;
    QString folder_;
    std::optional<FileSystemIdentity> required_;     // what require() returned
    std::optional<FolderDiskRecord> requiredRecord_; // what recordCopyMade() records of it
    bool recorded_ = false;
};

// A destination folder that is not on its disk; the message names the folder, the disk it was on
// and the one it is on now, and asks whether the disk or share is mounted.
class FolderDiskError : public UserFacingError {
public:
    explicit FolderDiskError(QString message) : message_(std::move(message)), what_(message_.toUtf8()) {}
    QString message() const override { return message_; }
    const char* what() const noexcept override { return what_.constData(); }

private:
    QString message_;
    QByteArray what_;
};

} // namespace kelvarro
