/*
 * Decides whether one content's copy counts by narrowing from the ledger to the file itself. The
 * database is asked first for a receipt in the current folder, then for one anywhere, and only a
 * receipt in the folder leads on to the disk. The copy is then opened once, and type, size, disk
 * and hash are all read from that descriptor, so a rename in between cannot mix two files into one
 * answer. A copy that fails a check comes back as an Answer, while other system errors are thrown.
 */
#include "engine/CountedCopy.h"

#include "platform/FileSystemError.h"
#include "platform/UniqueDescriptor.h"
#include "storage/Database.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvarro {

CountedCopy::CountedCopy(KelvarroDatabase& database, QString destinationID, QString artifactType, QString folder,
                         FileSystemIdentity disk)
    : database_(database), destinationID_(std::move(destinationID)), artifactType_(std::move(artifactType)),
      folder_(std::move(folder)), disk_(std::move(disk))
{
}

CountedCopy::Answer CountedCopy::find(const QString& contentSHA256, qint64 byteSize, Check check, std::stop_token stop)
{
    using Kind = Answer::Kind;
    Answer answer;
    answer.receipt = database_.findReceiptIn(contentSHA256, byteSize, destinationID_, artifactType_, folder_);
    if (!answer.receipt) {
        // Reached only when the folder has no receipt, so this one serves to tell `elsewhere` from
        // `noReceipt`; its file is never opened.
        answer.receipt = database_.findReceipt(contentSHA256, byteSize, destinationID_, artifactType_);
        answer.kind = answer.receipt ? Kind::elsewhere : Kind::noReceipt;
        return answer;
    }
    const QString& path = answer.receipt->destinationPath;
    const auto notCounted = [&](QString reason, Kind kind = Kind::notCounted) {
        answer.kind = kind;
        answer.reason = std::move(reason);
        return answer;
    };
    // Not through a link, and never waiting on a pipe someone put at the name.
    const UniqueDescriptor copy(
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (copy.get() < 0) {
        const int error = errno;
        // Only ENOENT means the copy is gone. Other failures, such as EACCES, throw below, so a
        // copy that cannot be opened is not reported as missing.
        if (error == ENOENT) {
            answer.kind = Kind::missing;
            return answer;
        }
        if (error == ELOOP)
            return notCounted(QStringLiteral("is damaged: it is not a regular file"));
        throw FileSystemError(error, QStringLiteral("Could not open ") + path);
    }
    struct stat status {};
    if (::fstat(copy.get(), &status) != 0)
        throw FileSystemError(errno, QStringLiteral("Could not read the attributes of ") + path);
    if (!S_ISREG(status.st_mode))
        return notCounted(QStringLiteral("is damaged: it is not a regular file"));
    // A receipt for 1000 bytes whose file holds 400 ends here, without the cost of hashing.
    if (qint64(status.st_size) != byteSize)
        return notCounted(QStringLiteral("is damaged: it holds %1 bytes instead of %2")
                              .arg(QString::number(qint64(status.st_size)), QString::number(byteSize)));
    // The disk of the file itself, not of the folder's name: a share that dropped since the folder
    // was checked shows its bare mount point's files at the same paths.
    try {
        const FileSystemIdentity on = identities_.of(copy.get());
        if (!(on == disk_))
            return notCounted(QStringLiteral("lies on ") + on.description() +
                                  QStringLiteral(", not on its folder's disk ") + disk_.description(),
                              Kind::offDisk);
    } catch (const FileSystemError&) {
        return notCounted(QStringLiteral("lies on a disk or share that is no longer mounted"), Kind::offDisk);
    }
    // Last because it reads the whole file; with `Check::present` the hash is never computed.
    if (check == Check::hashed && FileHasher::sha256FromDisk(copy.get(), path, stop) != contentSHA256)
        return notCounted(QStringLiteral("failed on-disk verification"));
    answer.kind = Kind::counts;
    answer.file = FileIdentity{quint64(status.st_dev), quint64(status.st_ino)};
    return answer;
}

} // namespace kelvarro
