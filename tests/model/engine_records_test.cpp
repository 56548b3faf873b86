/*
 * Covers the transfer receipt, the engine's error messages and the fixed texts that name
 * artifacts. A receipt has two written forms: the receipt file, compared byte for byte and dated
 * to the whole second, and the record's own JSON, which keeps milliseconds. One sample receipt
 * feeds both forms and the proof comparison, and its values are picked so that lost precision or a
 * wrong letter case shows up.
 */
#include "model/EngineRecords.h"

#include "platform/JsonReader.h"
#include "platform/Uuid.h"
#include "support/QtPrinters.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace kelvarro;

namespace {

TransferReceipt receipt()
{
    TransferReceipt r;
    // Given in lower case on purpose: the receipt file must show UUIDs in upper case.
    r.operationID = *uuidFromString(QStringLiteral("a1b2c3d4-e5f6-4789-8abc-def012345678"));
    r.machineID = *uuidFromString(QStringLiteral("11111111-2222-4333-8444-555555555555"));
    r.sessionID = *uuidFromString(QStringLiteral("66666666-7777-4888-9999-aaaaaaaaaaaa"));
    r.sourceDeviceID = *uuidFromString(QStringLiteral("bbbbbbbb-cccc-4ddd-8eee-ffffffffffff"));
    r.sourceRelativePath = QStringLiteral("Camera/PXL_20240305_101500.jpg");
    r.filename = QStringLiteral("PXL_20240305_101500.jpg");
    r.contentSHA256 = QStringLiteral("a3f1c9e2b4d6f8a0c2e4f6a8b0d2e4f6a8c0e2f4a6b8d0f2e4a6c8e0f2a4b6c8");
    // This is 2 to the power of 32, one more than an unsigned 32-bit number can hold, so a
    // narrowed size would not survive.
    r.byteSize = 4'294'967'296LL;
    r.destinationID = QStringLiteral("0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D");
    r.destinationPath =
        QStringLiteral("/home/ann/Pictures/Kelvarro/Archive/Pixel 8 Pro/Photos/2024/03/PXL_20240305_101500.jpg");
    r.destinationSHA256 = r.contentSHA256;
    r.artifactType = QString::fromUtf8(ArtifactType::original);
    // The 870 ms tell cutting from rounding: the receipt file must say 10:15:42, where rounding
    // would give 10:15:43.
    r.verifiedAt = QDateTime(QDate(2024, 3, 5), QTime(10, 15, 42, 870), QTimeZone::utc());
    return r;
}

} // namespace

TEST(TransferReceipt, ReceiptFileGoldenForm)
{
    // The whole text is compared, so key order, spacing, escaped slashes and the missing final
    // newline are all part of the format.
    EXPECT_EQ(receipt().encodedReceiptFile(), QByteArray(R"({
  "artifactType" : "original",
  "byteSize" : 4294967296,
  "contentSHA256" : "a3f1c9e2b4d6f8a0c2e4f6a8b0d2e4f6a8c0e2f4a6b8d0f2e4a6c8e0f2a4b6c8",
  "destinationID" : "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D",
  "destinationPath" : "\/home\/ann\/Pictures\/Kelvarro\/Archive\/Pixel 8 Pro\/Photos\/2024\/03\/PXL_20240305_101500.jpg",
  "destinationSHA256" : "a3f1c9e2b4d6f8a0c2e4f6a8b0d2e4f6a8c0e2f4a6b8d0f2e4a6c8e0f2a4b6c8",
  "filename" : "PXL_20240305_101500.jpg",
  "machineID" : "11111111-2222-4333-8444-555555555555",
  "operationID" : "A1B2C3D4-E5F6-4789-8ABC-DEF012345678",
  "sessionID" : "66666666-7777-4888-9999-AAAAAAAAAAAA",
  "sourceDeviceID" : "BBBBBBBB-CCCC-4DDD-8EEE-FFFFFFFFFFFF",
  "sourceRelativePath" : "Camera\/PXL_20240305_101500.jpg",
  "verifiedAt" : "2024-03-05T10:15:42Z"
})"));
}

TEST(TransferReceipt, ReadsBackToTheWholeSecond)
{
    const auto back = TransferReceipt::decodeReceiptFile(receipt().encodedReceiptFile());
    ASSERT_TRUE(back);
    TransferReceipt expected = receipt();
    // Takes off the fraction that the file form drops, so that every other field can be compared
    // with ==.
    expected.verifiedAt = expected.verifiedAt.addMSecs(-870);
    EXPECT_EQ(*back, expected);

    // The record's own JSON form keeps the date as seconds since 2001, to the millisecond.
    EXPECT_EQ(TransferReceipt::fromJson(receipt().toJson()), receipt());

    // Every one of the 13 keys is needed.
    const QJsonObject full = QJsonDocument::fromJson(receipt().encodedReceiptFile()).object();
    // Stops the test if the key count changes, since the loop below only tries keys that are
    // present in the file.
    ASSERT_EQ(full.size(), 13);
    for (const QString& key : full.keys()) {
        QJsonObject partial = full;
        partial.remove(key);
        EXPECT_EQ(TransferReceipt::decodeReceiptFile(QJsonDocument(partial).toJson()), std::nullopt) << qPrintable(key);
    }
}

TEST(TransferReceipt, SameProofByContentSizeDestinationAndArtifact)
{
    // A repeated backup gets new operation and session ids, a later time and even another path,
    // yet proves the same thing. Full equality still tells the two receipts apart.
    TransferReceipt later = receipt();
    later.operationID = makeUuid();
    later.sessionID = makeUuid();
    later.verifiedAt = later.verifiedAt.addDays(3);
    later.destinationPath = QStringLiteral("/elsewhere");
    EXPECT_TRUE(later.isSameProof(receipt()));
    EXPECT_NE(later, receipt());

    TransferReceipt mp4 = receipt();
    mp4.artifactType = QString::fromUtf8(ArtifactType::transcodedMP4);
    mp4.destinationID = QString::fromUtf8(kVideoProcessingDestinationID);
    EXPECT_FALSE(mp4.isSameProof(receipt()));
    TransferReceipt otherSize = receipt();
    // The hash stays the same here, so the size must be compared in its own right.
    otherSize.byteSize += 1;
    EXPECT_FALSE(otherSize.isSameProof(receipt()));

    // Qt would write this UUID in lower case and within braces; the destination id is upper case
    // without them, the form the sample receipt carries.
    const QUuid service = *uuidFromString(QStringLiteral("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"));
    EXPECT_EQ(destinationID(service), QStringLiteral("0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D"));
}

TEST(EngineError, Messages)
{
    // Sizes use decimal units, so 2,000,000,000 bytes read as 2 GB, and zero is spelled "Zero KB".
    // Reasons are inserted as given, so one that ends with a full stop yields two in the message.
    const std::pair<EngineError, const char*> cases[] = {
        {EngineError::sourceUnavailable(QStringLiteral("ADB is not installed")),
         "Source is unavailable: ADB is not installed"},
        {EngineError::destinationUnavailable(QStringLiteral("/Volumes/NAS")),
         "Destination is unavailable or not writable: /Volumes/NAS"},
        {EngineError::insufficientSpace(2'000'000'000, 500'000'000), "Insufficient space: need 2 GB, have 500 MB"},
        {EngineError::insufficientSpace(0, 1), "Insufficient space: need Zero KB, have 1 byte"},
        {EngineError::hashMismatch(QStringLiteral("IMG_0001.JPG")), "SHA-256 verification failed for IMG_0001.JPG"},
        {EngineError::deletionBlocked(QStringLiteral("2 files changed")),
         "Deletion blocked: 2 files changed. Nothing was deleted."},
        {EngineError::deletionBlocked(QStringLiteral("a file changed.")),
         "Deletion blocked: a file changed.. Nothing was deleted."},
        {EngineError::cancelled(), "Backup was cancelled"},
    };
    for (const auto& [error, message] : cases) {
        EXPECT_EQ(error.message(), QString::fromUtf8(message));
        EXPECT_STREQ(error.what(), message);
    }

    // Thrown and caught as a standard exception, it still tells what went wrong.
    try {
        // The non-ASCII name shows that what() returns UTF-8 bytes, even when reached through the
        // base class.
        throw EngineError::hashMismatch(QStringLiteral("Ünïcode.mov"));
    } catch (const std::exception& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("SHA-256 verification failed for Ünïcode.mov"));
    }
    EXPECT_EQ(EngineError::cancelled(), EngineError::cancelled());
    EXPECT_EQ(EngineError::cancelled().kind(), EngineError::Kind::cancelled);
    // Two errors of the same kind are equal only if their details match too.
    EXPECT_FALSE(EngineError::sourceUnavailable(QStringLiteral("a")) ==
                 EngineError::sourceUnavailable(QStringLiteral("b")));
}

TEST(TransferReceipt, ArtifactAndDestinationVocabulary)
{
    // These texts are compared with literals because receipts store them, as "original" in the
    // golden form shows.
    const std::pair<const char*, const char*> texts[] = {
        {ArtifactType::original, "original"},
        {ArtifactType::googlePhotos, "google-photos"},
        {ArtifactType::flickr, "flickr"},
        {ArtifactType::youtubePrivate, "youtube-private"},
        {ArtifactType::photosImport, "photos-import"},
        {ArtifactType::neofinderCatalog, "neofinder-catalog"},
        {ArtifactType::transcodedMP4, "transcoded-mp4"},
        {kVideoProcessingDestinationID, "video-processing-mp4"},
    };
    for (const auto& [constant, text] : texts)
        EXPECT_STREQ(constant, text);
}
