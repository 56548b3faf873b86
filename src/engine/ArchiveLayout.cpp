// Where the backup run puts archive copies, compatibility copies and receipt files.

#include "engine/BackupEngine.h"

#include "engine/FileServices.h"
#include "platform/Dates.h"
#include "platform/FileSystemError.h"
#include "platform/Uuid.h"

#include <QDate>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>

namespace kelvarro {
namespace {

// Builds the paths of archive copies, compatibility copies and receipt files, and writes the
// receipts. The three path methods join their parts through one helper; both kinds of copy share
// the cleaned device folder and the year and month folders, but only archive copies get a folder
// per media kind. Writing a receipt takes its path from the same method that callers can ask, so
// the two agree.
bool isNameSeparator(char32_t codePoint)
{
    if (codePoint == U'/' || codePoint == U':' || codePoint == U'\\')
        return true;
    const QChar::Category category = QChar::category(codePoint);
    return category == QChar::Other_Control || category == QChar::Other_Format;
}

QString kindFolder(MediaKind kind)
{
    switch (kind) {
    case MediaKind::photo:
        return QStringLiteral("Photos");
    case MediaKind::raw:
        return QStringLiteral("RAW");
    case MediaKind::video:
        return QStringLiteral("Video/Originals");
    case MediaKind::other:
        break;
    }
    return QStringLiteral("Other");
}

// `base` followed by the given components, one "/" between each.
QString appendingComponents(QString base, const QStringList& components)
{
    // Trailing slashes go, but a root of "/" stays: "/a//" with "b" gives "/a/b", and "/" with "b"
    // gives "/b".
    while (base.size() > 1 && base.endsWith(QLatin1Char('/')))
        base.chop(1);
    for (const QString& component : components) {
        if (!base.endsWith(QLatin1Char('/')))
            base += QLatin1Char('/');
        base += component;
    }
    return base;
}

// Year and two-digit month of `date` in `zone`.
QStringList yearAndMonth(const QDateTime& date, const QTimeZone& zone)
{
    // The zone is applied before the date is split, as it can move a file to another folder: 1
    // January 2024, 02:00 UTC, is 2023 and "12" at UTC-5.
    const QDate local = date.toTimeZone(zone).date();
    return {QString::number(local.year()), QStringLiteral("%1").arg(local.month(), 2, 10, QLatin1Char('0'))};
}

[[noreturn]] void throwReceiptWriteError(const QString& path)
{
    // Some failures, such as a short write, may leave errno at 0; EIO then stands in, so the error
    // never carries a success code. Callers clear errno before the step they check.
    const int error = errno != 0 ? errno : EIO;
    throw FileSystemError(error, QStringLiteral("Could not write the receipt file %1").arg(path));
}

} // namespace

QString BackupEngine::sanitize(const QString& name)
{
    QStringList pieces;
    qsizetype pieceStart = 0;
    qsizetype i = 0;
    while (i < name.size()) {
        char32_t codePoint = name.at(i).unicode();
        qsizetype width = 1;
        // A surrogate pair is judged as one code point, since format characters also exist beyond
        // 16 bits; a split there must skip both halves.
        if (name.at(i).isHighSurrogate() && i + 1 < name.size() && name.at(i + 1).isLowSurrogate()) {
            codePoint = QChar::surrogateToUcs4(name.at(i), name.at(i + 1));
            width = 2;
        }
        if (isNameSeparator(codePoint)) {
            pieces.append(name.mid(pieceStart, i - pieceStart));
            pieceStart = i + width;
        }
        i += width;
    }
    // The text after the last separator is added here. ":Pixel:8/" yields "", "Pixel", "8" and "",
    // which becomes "Pixel_8" once the empty pieces are gone.
    pieces.append(name.mid(pieceStart));
    pieces.removeAll(QString());
    const QString joined = pieces.join(QLatin1Char('_'));
    if (joined.isEmpty() || joined == QLatin1String(".") || joined == QLatin1String(".."))
        return unnamedDeviceFolder;
    return joined;
}

QString BackupEngine::destinationURL(const QString& root, const CameraDevice& device,
                                     const RemoteAndroidFile& file) const
{
    // A distant-past time gives no useful folder, so the current time files the copy instead.
    const QDateTime date = isDistantPast(file.modifiedAt) ? clock_.now() : file.modifiedAt;
    return appendingComponents(root, QStringList{sanitize(device.displayName), kindFolder(file.kind)} +
                                         yearAndMonth(date, clock_.timeZone()) + QStringList{file.filename});
}

QString BackupEngine::compatibilityCopyPath(const QString& root, const CameraDevice& device,
                                            const RemoteAndroidFile& file) const
{
    // Only the last extension is replaced: "clip.1.mov" becomes "clip.1.mp4".
    const QString name = QFileInfo(file.filename).completeBaseName() + QStringLiteral(".mp4");
    return appendingComponents(root, QStringList{sanitize(device.displayName)} +
                                         yearAndMonth(file.modifiedAt, clock_.timeZone()) + QStringList{name});
}

QString BackupEngine::receiptFilePath(const TransferReceipt& receipt, const QString& destinationRoot)
{
    // Receipts are grouped by the first two characters of the content hash and named by operation,
    // so two operations on the same content keep separate files.
    return appendingComponents(destinationRoot, {QStringLiteral(".QuorvelKelvarro"), QStringLiteral("receipts"),
                                                 receipt.contentSHA256.left(2),
                                                 uuidString(receipt.operationID) + QStringLiteral(".json")});
}

void BackupEngine::writeReceipt(const TransferReceipt& receipt, const QString& destinationRoot)
{
    const QString path = receiptFilePath(receipt, destinationRoot);
    // QSaveFile does not create missing folders, so they must exist before it opens.
    createFolders(QFileInfo(path).path());
    const QByteArray data = receipt.encodedReceiptFile();
    QSaveFile file(path);
    errno = 0;
    // Throwing before the commit discards the temporary file and leaves an existing receipt at
    // this path as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
        throwReceiptWriteError(path);
    // Cleared again so that a failed commit is not reported with a value left by the open or
    // write.
    errno = 0;
    if (!file.commit())
        throwReceiptWriteError(path);
}

} // namespace kelvarro
