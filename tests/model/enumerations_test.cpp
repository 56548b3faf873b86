/*
 * Pins the raw text of each enumeration and the ways of reading it back. Strict reading through
 * fromRawValue accepts exact text only and otherwise returns an empty optional, while
 * fromLedgerText replaces unknown text with a default chosen per enumeration. A shared template
 * checks both directions against literal lists, and compile-time checks fix which enumerations
 * offer allCases and which are identified by their raw text.
 */
#include "model/DeviceRecords.h"
#include "model/Enumerations.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <vector>

using namespace kelvarro;

namespace {

// Every case in declaration order has the given raw text, and the text converts back to it.
template <typename E>
void expectRawTexts(const std::vector<const char*>& texts)
{
    const auto& cases = RawEnumTraits<E>::cases;
    // Must stop the test rather than just record a failure, because the loop indexes texts by the
    // number of cases. It also catches an enumerator added without a text here.
    ASSERT_EQ(cases.size(), texts.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const QString text = QString::fromUtf8(texts[i]);
        EXPECT_EQ(rawValue(cases[i]), text);
        EXPECT_EQ(fromRawValue<E>(text), cases[i]) << texts[i];
    }
}

} // namespace

TEST(Enumerations, RawTextsInDeclarationOrder)
{
    expectRawTexts<MediaKind>({"Photos", "RAW", "Video", "Other"});
    expectRawTexts<ServiceKind>({"Local Device Storage", "Storage", "Amazon S3", "YouTube", "Google Photos", "Flickr",
                                 "Amazon Photos", "iCloud Drive", "Apple Photos", "NeoFinder",
                                 "Compatibility Video Copies"});
    expectRawTexts<DeletionPolicy>({"Always ask", "Delete verified originals automatically", "Never delete originals"});
    expectRawTexts<CoordinationMode>({"This Mac Only", "Multiple Devices"});
    expectRawTexts<CoordinationRole>({"Coordinator", "Ingest Station", "Travel Worker", "Mobile Source"});
    expectRawTexts<NodePlatform>({"macOS", "Android", "Windows", "Linux", "iOS"});
    expectRawTexts<ConnectionPath>({"LAN", "VPN", "Offline"});
    expectRawTexts<CacheSyncStatus>(
        {"NAS available", "Caching locally", "Waiting for NAS", "Syncing to NAS", "No queued files"});
    expectRawTexts<DeviceCategory>({"Camera", "Action Camera", "Android Phone"});
    expectRawTexts<AndroidConnectionMethod>(
        {"Automatic (recommended)", "MTP (recommended)", "ADB over USB", "ADB over Wi-Fi"});
    expectRawTexts<BackupStatus>({"Ready", "Scanning", "Backing Up", "Verifying", "Review Required", "Problem"});
    expectRawTexts<ActivityEvent::Severity>({"Info", "Success", "Warning", "Error"});
    expectRawTexts<FileTransferState>(
        {"discovered", "hashing", "copying", "copied", "verified", "cached", "failed", "safeToDelete", "deleted"});
}

TEST(Enumerations, NearMissesAreNoCase)
{
    // Matching is exact: letter case, outer spaces and a missing letter each lead to no case.
    // "Apple Photos" is a valid text, but of ServiceKind.
    for (const char* miss : {"photos", "PHOTOS", " Photos", "Photos ", "Photo", "Apple Photos", ""})
        EXPECT_EQ(fromRawValue<MediaKind>(QString::fromUtf8(miss)), std::nullopt) << miss;
    EXPECT_EQ(fromRawValue<ServiceKind>(QStringLiteral("Apple Photos")), ServiceKind::photos);
    // "Photos" is the raw text of MediaKind::photo, so the same word can be a case in one
    // enumeration and none in another.
    EXPECT_EQ(fromRawValue<ServiceKind>(QStringLiteral("Photos")), std::nullopt);
    EXPECT_EQ(fromRawValue<ServiceKind>(QStringLiteral("Compatibility Video Copies")), ServiceKind::derivative);
    EXPECT_EQ(fromRawValue<AndroidConnectionMethod>(QStringLiteral("MTP")), std::nullopt);
    EXPECT_EQ(fromRawValue<FileTransferState>(QStringLiteral("safe_to_delete")), std::nullopt);
    EXPECT_EQ(fromRawValue<DeletionPolicy>(QStringLiteral("ask")), std::nullopt);
    EXPECT_EQ(fromRawValue<BackupStatus>(QStringLiteral("idle")), std::nullopt);
}

TEST(Enumerations, AllCasesAndIdentity)
{
    const auto& kinds = allCases<ServiceKind>();
    ASSERT_EQ(kinds.size(), 11u);
    EXPECT_EQ(kinds.front(), ServiceKind::localStorage);
    EXPECT_EQ(kinds.back(), ServiceKind::derivative);
    EXPECT_EQ(allCases<ActivityEvent::Severity>().size(), 4u);

    EXPECT_EQ(id(MediaKind::photo), QStringLiteral("Photos"));
    EXPECT_EQ(id(DeletionPolicy::never), QStringLiteral("Never delete originals"));
    EXPECT_EQ(id(CoordinationMode::coordinated), QStringLiteral("Multiple Devices"));
    EXPECT_EQ(id(AndroidConnectionMethod::adbWiFi), QStringLiteral("ADB over Wi-Fi"));

    // These fail the build, not the test run. BackupStatus has its cases listed in RawEnumTraits,
    // as the first test uses them, yet does not count as listing all cases: that is a separate
    // choice for each enumeration.
    static_assert(ListsAllCases<MediaKind> && ListsAllCases<DeletionPolicy> && ListsAllCases<AndroidConnectionMethod>);
    static_assert(!ListsAllCases<BackupStatus> && !ListsAllCases<FileTransferState> && !ListsAllCases<DeviceCategory>);
    static_assert(IdentifiedByRawText<CoordinationMode> && !IdentifiedByRawText<ServiceKind>);
}

TEST(Enumerations, LedgerReadersFallBackToTheirDefaultCase)
{
    // The fallback differs by type: unknown media becomes other, an unknown backup status becomes
    // failed, and an empty transfer state becomes verified. The device registry is stricter: there
    // the category "Phone" rejects the whole input, while here it reads as androidPhone.
    EXPECT_EQ(fromLedgerText<MediaKind>(QStringLiteral("photos")), MediaKind::other);
    EXPECT_EQ(fromLedgerText<FileTransferState>(QStringLiteral("")), FileTransferState::verified);
    EXPECT_EQ(fromLedgerText<BackupStatus>(QStringLiteral("Done")), BackupStatus::failed);
    EXPECT_EQ(fromLedgerText<ActivityEvent::Severity>(QStringLiteral("Debug")), ActivityEvent::Severity::info);
    EXPECT_EQ(fromLedgerText<DeviceCategory>(QStringLiteral("Phone")), DeviceCategory::androidPhone);
    // A known text is read as itself.
    EXPECT_EQ(fromLedgerText<BackupStatus>(QStringLiteral("Review Required")), BackupStatus::review);
    EXPECT_EQ(fromLedgerText<FileTransferState>(QStringLiteral("safeToDelete")), FileTransferState::safeToDelete);
}
