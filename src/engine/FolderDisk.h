#pragma once

#include "platform/FileSystemIdentity.h"
#include "platform/UserFacingError.h"

#include <QString>

#include <optional>

namespace kelvarro {

class KelvarroDatabase;

// A destination folder whose copies must stay on the disk or share they were verified on. A disk
// that is not plugged in or a share that is not mounted leaves its mount point behind, a bare
// folder on another disk: a copy made there is not where the user asked for it, and once the share
// is mounted again it is hidden. The ledger keeps the file system the folder lay on when its first
// copy was verified (by UUID or mount source and type, never a device number), by destination id
// and folder.
class FolderDisk {
public:
    // `name`: the service's name, for the messages; `folder`: its folder in the one spelling of
    // destinationFolder; empty when it names none (nothing is checked then).
    FolderDisk(KelvarroDatabase& database, QString destinationID, QString name, QString folder);

    // Why no copy may be made or counted in the folder now: it lies on another file system than
    // recorded, or is missing while copies were made in it. Nothing when it may. A folder of an
    // older ledger, whose receipts name copies there but whose file system was never recorded, is
    // given the file system it lies on now when `mayRecord` and one of those copies is there.
    std::optional<QString> problem(bool mayRecord);
    // Throws FolderDiskError with the problem, recording as problem(true) does.
    void require();
    // Records the folder's file system unless one is; called once a copy there is verified. A
    // failure leaves it unrecorded: the copy's receipt has the next run record it.
    void recordCopyMade();
    // The user's word that the folder's disk is now the one it lies on: recorded in place of the
    // one before, and returned. Throws FileSystemError when the folder or its mount cannot be found.
    FileSystemIdentity accept();

    // Whether any destination ever made copies in `folder`: a receipt names one below it, or a
    // file system is recorded for it. Only a folder that never held copies may be created.
    static bool heldCopies(KelvarroDatabase& database, const QString& folder);

private:
    KelvarroDatabase& database_;
    QString destinationID_;
    QString name_;
    QString folder_;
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
