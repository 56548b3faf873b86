#include "engine/FolderDisk.h"

#include "platform/FileSystemError.h"
#include "platform/FileSystemIdentity.h"
#include "storage/Database.h"

#include <QFileInfo>

namespace kelvarro {
namespace {

// How many of an older ledger's copies in a folder are looked for before the folder counts as
// not showing them.
constexpr int kCopiesLookedFor = 20;

// A share has no device of its own; everything else is a disk.
QString mountedQuestion(const std::optional<FileSystemIdentity>& identity)
{
    const bool share = identity && identity->uuid.isEmpty() && !identity->source.startsWith(QLatin1String("/dev/"));
    return share ? QStringLiteral("is the share mounted?") : QStringLiteral("is the disk mounted?");
}

QString described(const QString& key)
{
    const std::optional<FileSystemIdentity> identity = FileSystemIdentity::fromKey(key);
    return identity ? identity->description() : key;
}

} // namespace

FolderDisk::FolderDisk(KelvarroDatabase& database, QString destinationID, QString name, QString folder)
    : database_(database), destinationID_(std::move(destinationID)), name_(std::move(name)), folder_(std::move(folder))
{
}

std::optional<QString> FolderDisk::problem(bool mayRecord)
{
    if (folder_.isEmpty())
        return std::nullopt;
    const QString whose = name_ + QStringLiteral("'s folder ") + folder_;
    const std::optional<QString> recorded = database_.folderFileSystem(destinationID_, folder_);
    const std::optional<FileSystemIdentity> known = recorded ? FileSystemIdentity::fromKey(*recorded) : std::nullopt;
    if (!QFileInfo(folder_).isDir()) {
        if (recorded)
            return whose + QStringLiteral(" was on ") + described(*recorded) + QStringLiteral(" and is now missing; ") +
                   mountedQuestion(known);
        if (heldCopies(database_, folder_))
            return whose + QStringLiteral(" held copies and is now missing; ") + mountedQuestion(known);
        return std::nullopt;
    }
    FileSystemIdentity current;
    try {
        current = fileSystemIdentity(folder_);
    } catch (const FileSystemError& error) {
        return QStringLiteral("The disk of ") + whose + QStringLiteral(" cannot be found: ") + error.message();
    }
    if (recorded) {
        if (!known || !(*known == current))
            return whose + QStringLiteral(" was on ") + described(*recorded) + QStringLiteral(" and is now on ") +
                   current.description() + QStringLiteral("; ") + mountedQuestion(known);
        recorded_ = true;
        return std::nullopt;
    }
    // An older ledger's folder: the copies its receipts name there tell whether this is their disk.
    const QStringList copies = database_.receiptPathsUnder(destinationID_, folder_, kCopiesLookedFor);
    if (copies.isEmpty())
        return std::nullopt;
    for (const QString& copy : copies) {
        if (QFileInfo(copy).isFile()) {
            if (mayRecord) {
                database_.recordFolderFileSystem(destinationID_, folder_, current.key());
                recorded_ = true;
            }
            return std::nullopt;
        }
    }
    return whose + QStringLiteral(" is on ") + current.description() +
           QStringLiteral(" and shows none of the copies made there; ") + mountedQuestion(current);
}

void FolderDisk::require()
{
    if (const std::optional<QString> reason = problem(true))
        throw FolderDiskError(*reason);
}

void FolderDisk::recordCopyMade()
{
    if (recorded_ || folder_.isEmpty())
        return;
    try {
        if (!database_.folderFileSystem(destinationID_, folder_))
            database_.recordFolderFileSystem(destinationID_, folder_, fileSystemIdentity(folder_).key());
        recorded_ = true;
    } catch (const std::exception&) {
        // The copy stays verified; its receipt lets the next run record the folder's disk.
    }
}

FileSystemIdentity FolderDisk::accept()
{
    const FileSystemIdentity current = fileSystemIdentity(folder_);
    database_.recordFolderFileSystem(destinationID_, folder_, current.key());
    recorded_ = true;
    return current;
}

bool FolderDisk::heldCopies(KelvarroDatabase& database, const QString& folder)
{
    return database.hasReceiptUnder(folder) || database.hasFolderFileSystem(folder);
}

} // namespace kelvarro
