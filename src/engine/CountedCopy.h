#pragma once

#include "engine/FileServices.h"
#include "model/EngineRecords.h"
#include "platform/FileSystemIdentity.h"

#include <QString>

#include <optional>
#include <stop_token>

namespace kelvarro {

class KelvarroDatabase;

// The one answer to whether a folder service's copy of one content counts, for the backup's
// "already archived", the catch-up's "already done" and the deletion's count: its receipt is
// verified, the copy lies in the service's current folder (an archive or storage folder moved
// elsewhere counts none of the copies it left behind), and the file, opened without following a
// link, is a regular file of the content's size on the folder's disk. A deletion also hashes the
// bytes the disk holds, from that same descriptor. Where the copy lies towards the archive and the
// other required copies is the placement rule's to tell.
class CountedCopy {
public:
    // `folder`: the service's current folder as destinationFolder spells it; `disk`: the disk its
    // copies must lie on (FolderDisk::require()).
    CountedCopy(KelvarroDatabase& database, QString destinationID, QString artifactType, QString folder,
                FileSystemIdentity disk);

    struct Answer {
        enum class Kind {
            counts,     // the receipt's copy is there and counts
            noReceipt,  // no verified receipt of the content at all
            elsewhere,  // receipts only of copies outside the current folder
            missing,    // the receipt's copy in the folder is gone
            notCounted, // something else is at the receipt's path, or other bytes
            offDisk,    // the file at the receipt's path lies on another disk than the folder's
        };
        Kind kind = Kind::noReceipt;
        // The receipt in the folder; for `elsewhere` the newest outside it.
        std::optional<TransferReceipt> receipt;
        QString reason;                   // notCounted, offDisk: what is wrong with the copy, after its path
        std::optional<FileIdentity> file; // counts: the copy's device and inode
    };
    enum class Check { present, hashed };

    // `hashed` reads the copy back from the disk: throws CancellationError once `stop` is
    // triggered, FileSystemError when it cannot be read.
    Answer find(const QString& contentSHA256, qint64 byteSize, Check check, std::stop_token stop = {});

    const QString& folder() const { return folder_; }

private:
    KelvarroDatabase& database_;
    QString destinationID_;
    QString artifactType_;
    QString folder_;
    FileSystemIdentity disk_;
    DiskIdentities identities_; // one look-up per disk for the whole run
};

} // namespace kelvarro
