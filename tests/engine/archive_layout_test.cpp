/*
 * Pins where the backup engine puts things inside an archive: the folder made from a device's
 * display name, the dated path of a copied file, and the path and exact bytes of a receipt file.
 * Phone files and receipts are built by hand, so no backup run takes place. Folder names and
 * receipts are tested through static functions of BackupEngine, while destination paths need the
 * fixture's engine and its device, whose display name one test changes between checks.
 */
#include "engine/BackupFixture.h"

#include "platform/FileSystemError.h"

using namespace kelvarro;
using namespace kelvarro::testing;

namespace {

class ArchiveLayoutTest : public BackupTest {
protected:
    // Size and phone folder are fixed because the path cases vary name, kind and date alone. The
    // expected archive paths show no "Camera", so the phone's own folder does not enter the
    // destination.
    RemoteAndroidFile remoteFile(const QString& name, MediaKind kind, const QDateTime& modifiedAt)
    {
        RemoteAndroidFile file;
        file.id = makeUuid();
        file.path = QStringLiteral("/sdcard/DCIM/Camera/") + name;
        file.relativePath = QStringLiteral("Camera/") + name;
        file.filename = name;
        file.size = 10;
        file.modifiedAt = modifiedAt;
        file.kind = kind;
        return file;
    }
};

// A run of separators, control or format characters becomes one underscore, and such runs at
// either end vanish: "a::b" gives "a_b", "/Phone/" gives "Phone". Dots matter only as the whole
// result: "/../" trims to ".." and falls back to the unnamed folder, while "../.." becomes
// ".._..", an ordinary name.
TEST(ArchiveLayout, SanitizeKeepsOneFolderName)
{
    const std::pair<QString, QString> cases[] = {
        {"Pixel 8 Pro", "Pixel 8 Pro"},
        {"Work/Phone: A", "Work_Phone_ A"},
        {"/Phone/", "Phone"},
        {"a::b", "a_b"},
        {"back\\slash", "back_slash"},
        {"line\nbreak\ttab", "line_break_tab"},
        {QString::fromUtf8("zero\u200Bwidth\u200Djoiner"), "zero_width_joiner"}, // both are format characters
        {QString::fromUtf8("tag\U000E0041end"), "tag_end"}, // a format character outside the basic plane
        {"  spaces kept  ", "  spaces kept  "},
        {QString::fromUtf8("Galaxy S22 Ultra — Ann's"), QString::fromUtf8("Galaxy S22 Ultra — Ann's")},
        {"..x", "..x"},
        {"../..", ".._.."},
        // Nothing usable: the folder would be the archive root itself or its parent.
        {"", BackupEngine::unnamedDeviceFolder},
        {"/", BackupEngine::unnamedDeviceFolder},
        {"::\\", BackupEngine::unnamedDeviceFolder},
        {".", BackupEngine::unnamedDeviceFolder},
        {"..", BackupEngine::unnamedDeviceFolder},
        {"/../", BackupEngine::unnamedDeviceFolder},
        {"\n.\r", BackupEngine::unnamedDeviceFolder},
    };
    for (const auto& [name, folder] : cases)
        EXPECT_EQ(BackupEngine::sanitize(name), folder) << name.toStdString();
}

// The path is root, cleaned device name, folder of the media kind, year, month and filename. The
// filename goes in unchanged, even with "$(x) |y|" in it, since the archive has to keep the
// phone's names.
TEST_F(ArchiveLayoutTest, DestinationFollowsDeviceKindAndLocalMonth)
{
    const QString root = QStringLiteral("/archive");
    const QDateTime march = QDateTime::fromSecsSinceEpoch(kMarch2024, QTimeZone::utc());
    // 23:30 UTC on 31 January 2024 is already February one hour east of UTC.
    const QDateTime lateJanuary(QDate(2024, 1, 31), QTime(23, 30), QTimeZone::utc());
    const QDateTime january(QDate(2025, 1, 2), QTime(12, 0), QTimeZone::utc());
    // The month is taken in local time, so 2024/02 for b.jpg holds only where the local zone is at
    // least half an hour ahead of UTC on that date.
    const struct {
        QString name;
        MediaKind kind;
        QDateTime modifiedAt;
        QString expected;
    } cases[] = {
        {"PXL_20240305_101500.jpg", MediaKind::photo, march,
         "/archive/Pixel 8 Pro/Photos/2024/03/PXL_20240305_101500.jpg"},
        {"VID_1.mp4", MediaKind::video, march, "/archive/Pixel 8 Pro/Video/Originals/2024/03/VID_1.mp4"},
        {"IMG_1.dng", MediaKind::raw, march, "/archive/Pixel 8 Pro/RAW/2024/03/IMG_1.dng"},
        {"IMG_1.xmp", MediaKind::other, march, "/archive/Pixel 8 Pro/Other/2024/03/IMG_1.xmp"},
        {"a.jpg", MediaKind::photo, january, "/archive/Pixel 8 Pro/Photos/2025/01/a.jpg"},
        {"b.jpg", MediaKind::photo, lateJanuary, "/archive/Pixel 8 Pro/Photos/2024/02/b.jpg"},
        // No date on the phone: the current month (kNow is March 2026).
        {"c.jpg", MediaKind::photo, distantPast(), "/archive/Pixel 8 Pro/Photos/2026/03/c.jpg"},
        {"it's $(x) |y|.jpg", MediaKind::photo, march, "/archive/Pixel 8 Pro/Photos/2024/03/it's $(x) |y|.jpg"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(engine().destinationURL(root, device, remoteFile(c.name, c.kind, c.modifiedAt)), c.expected);

    // The device name passes through the same cleaning as in the sanitize cases, and a root that
    // ends in a slash must not give a double one.
    device.displayName = QStringLiteral("Work/Phone: A");
    EXPECT_EQ(
        engine().destinationURL(QStringLiteral("/archive/"), device, remoteFile("a.jpg", MediaKind::photo, march)),
        QStringLiteral("/archive/Work_Phone_ A/Photos/2024/03/a.jpg"));
    device.displayName = QStringLiteral("..");
    EXPECT_EQ(engine().destinationURL(root, device, remoteFile("a.jpg", MediaKind::photo, march)),
              QStringLiteral("/archive/Unnamed Device/Photos/2024/03/a.jpg"));
}

// The file is named after the operation ID in upper case, below a folder of the first two hash
// digits, here "a3". The text is compared byte for byte: sorted keys, a space on both sides of the
// colon, escaped slashes and no final line break.
TEST(ArchiveLayout, ReceiptFileIsTheEncoderFormInTheFolderOfItsHashPrefix)
{
    QTemporaryDir root;
    TransferReceipt receipt;
    receipt.operationID = QUuid::fromString(QStringLiteral("0f8e2c4a-1b2d-4c3e-9f00-aabbccddeeff"));
    receipt.machineID = QUuid::fromString(QStringLiteral("11111111-2222-4333-8444-555555555555"));
    receipt.sessionID = QUuid::fromString(QStringLiteral("66666666-7777-4888-9999-aaaaaaaaaaaa"));
    receipt.sourceDeviceID = QUuid::fromString(QStringLiteral("bbbbbbbb-cccc-4ddd-8eee-ffffffffffff"));
    receipt.sourceRelativePath = QStringLiteral("Camera/PXL_1.jpg");
    receipt.filename = QStringLiteral("PXL_1.jpg");
    receipt.contentSHA256 = QStringLiteral("a3") + QString(62, QLatin1Char('0'));
    receipt.byteSize = 4096;
    receipt.destinationID = QStringLiteral("9D2F0C3E-5A4B-4C7D-8E9F-0A1B2C3D4E5F");
    receipt.destinationPath = QStringLiteral("/archive/Pixel/Photos/2024/03/PXL_1.jpg");
    receipt.destinationSHA256 = receipt.contentSHA256;
    receipt.artifactType = QStringLiteral("original");
    // The 654 milliseconds are dropped, not rounded: the file says 09:04:07Z.
    receipt.verifiedAt = QDateTime(QDate(2026, 3, 5), QTime(9, 4, 7, 654), QTimeZone::utc());

    BackupEngine::writeReceipt(receipt, root.path());

    const QString path =
        root.path() + QStringLiteral("/.QuorvelKelvarro/receipts/a3/0F8E2C4A-1B2D-4C3E-9F00-AABBCCDDEEFF.json");
    EXPECT_EQ(BackupEngine::receiptFilePath(receipt, root.path()), path);
    const QByteArray hash = "a3" + QByteArray(62, '0');
    EXPECT_EQ(readFile(path).toStdString(),
              "{\n"
              "  \"artifactType\" : \"original\",\n"
              "  \"byteSize\" : 4096,\n"
              "  \"contentSHA256\" : \"" +
                  hash.toStdString() +
                  "\",\n"
                  "  \"destinationID\" : \"9D2F0C3E-5A4B-4C7D-8E9F-0A1B2C3D4E5F\",\n"
                  "  \"destinationPath\" : \"\\/archive\\/Pixel\\/Photos\\/2024\\/03\\/PXL_1.jpg\",\n"
                  "  \"destinationSHA256\" : \"" +
                  hash.toStdString() +
                  "\",\n"
                  "  \"filename\" : \"PXL_1.jpg\",\n"
                  "  \"machineID\" : \"11111111-2222-4333-8444-555555555555\",\n"
                  "  \"operationID\" : \"0F8E2C4A-1B2D-4C3E-9F00-AABBCCDDEEFF\",\n"
                  "  \"sessionID\" : \"66666666-7777-4888-9999-AAAAAAAAAAAA\",\n"
                  "  \"sourceDeviceID\" : \"BBBBBBBB-CCCC-4DDD-8EEE-FFFFFFFFFFFF\",\n"
                  "  \"sourceRelativePath\" : \"Camera\\/PXL_1.jpg\",\n"
                  "  \"verifiedAt\" : \"2026-03-05T09:04:07Z\"\n"
                  "}");
    // One file in the whole root also shows that writing leaves no temporary file behind.
    EXPECT_EQ(filesBelow(root.path()),
              QStringList{".QuorvelKelvarro/receipts/a3/0F8E2C4A-1B2D-4C3E-9F00-AABBCCDDEEFF.json"});
}

TEST(ArchiveLayout, ReceiptFolderThatCannotBeMadeIsAFileSystemError)
{
    QTemporaryDir root;
    // A plain file holding the folder's name makes creating it fail even for a user whom
    // permissions would not stop. The receipt needs a hash all the same, as its path starts from
    // the first two digits.
    QFile blocker(root.path() + QStringLiteral("/.QuorvelKelvarro"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    TransferReceipt receipt;
    receipt.contentSHA256 = QString(64, QLatin1Char('b'));
    EXPECT_THROW(BackupEngine::writeReceipt(receipt, root.path()), FileSystemError);
}

} // namespace
