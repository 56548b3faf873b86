/*
 * Checks the two catch-ups that work by AppleScript: importing archived files into Photos and
 * having NeoFinder catalog the archive. The fixture's script runner records each script and
 * answers with a preset outcome, so no application is driven and the tests compare script texts,
 * progress reports and receipts. Receipts carry the state from one run to the next: a second
 * Photos run imports nothing, while a second catalog run sends its script again but adds no
 * receipts. Scripts and reports pile up in the fixture, so a test clears them before it looks at a
 * further run.
 */
#include "catchup/CatchUpFixture.h"

#include <QDir>

using namespace kelvarro;
using namespace kelvarro::testing;

namespace {

// The folder below the archive root where the photos of the backup end up; videos go to a
// different one.
const QString kPhotos = QStringLiteral("Pixel 8 Pro/Photos/2024/03/");

// The services are made anew for each test with a fresh id, and receipts are looked up by that id,
// so the two services do not see each other's receipts.
class AutomationTest : public CatchUpTest {
protected:
    ServiceConfiguration photos = service(ServiceKind::photos, QStringLiteral("Apple Photos"));
    ServiceConfiguration catalog = service(ServiceKind::neofinder, QStringLiteral("NeoFinder"));
};

TEST_F(AutomationTest, ScriptTextsEscapeBackslashesThenQuotes)
{
    // Without the C++ escapes the path reads /Archive/say "hi"\there.jpg. Backslashes have to be
    // doubled first: the other way round, the backslash just put before a quote would be doubled
    // too, and the quote would end the AppleScript string.
    const QString path = QStringLiteral("/Archive/say \"hi\"\\there.jpg");
    EXPECT_EQ(ServiceReprocessor::escapedForAppleScript(path), "/Archive/say \\\"hi\\\"\\\\there.jpg");
    EXPECT_EQ(ServiceReprocessor::photosImportScript(path),
              "tell application \"Photos\" to import {POSIX file \"/Archive/say \\\"hi\\\"\\\\there.jpg\"} skip "
              "check duplicates false");
    // The path ends in a backslash, which without escaping would swallow the closing quote of the
    // script's string.
    EXPECT_EQ(ServiceReprocessor::neoFinderCatalogScript(QStringLiteral("/Ar\"chive\\")),
              "tell application \"NeoFinder\"\n"
              "    activate\n"
              "    catalog POSIX file \"/Ar\\\"chive\\\\\" eject afterwards false canUpdate true canDuplicate false "
              "canQuit false\n"
              "    repeat while cataloging > 0\n"
              "        delay 1\n"
              "    end repeat\n"
              "end tell");
}

TEST_F(AutomationTest, PhotosImportsEachEligibleFileOnceWithItsEscapedPath)
{
    // Three of the five files are expected to be imported. The .avi and the .cr2 are left out
    // although the service accepts video and raw files, so the choice does not rest on the
    // accepted media alone.
    backUp({{"IMG_1.JPG", "photo"},
            {"say \"hi\"\\there.heic", "quoted"},
            {"CLIP.avi", "avi video"},
            {"RAW_1.cr2", "raw photo"},
            {"VID_2.mov", "video"}});

    catchUp(photos);

    const QString camera = archiveRoot() + "/" + kPhotos;
    // The second script is written out by hand, so the escaping is checked in a real run and not
    // only against the function that produces it.
    EXPECT_EQ(scripts.scripts, (QStringList{ServiceReprocessor::photosImportScript(camera + "IMG_1.JPG"),
                                            "tell application \"Photos\" to import {POSIX file \"" + camera +
                                                "say \\\"hi\\\"\\\\there.heic\"} skip check duplicates false",
                                            ServiceReprocessor::photosImportScript(
                                                archiveRoot() + "/Pixel 8 Pro/Video/Originals/2024/03/VID_2.mov")}));
    // Each report comes before its import and carries the number already done. The total counts
    // the eligible files only, hence 3 and not 5.
    EXPECT_EQ(catchUpReports, (std::vector<Report>{{0, 3, "Importing into Apple Photos: IMG_1.JPG"},
                                                   {1, 3, "Importing into Apple Photos: say \"hi\"\\there.heic"},
                                                   {2, 3, "Importing into Apple Photos: VID_2.mov"},
                                                   {3, 3, "Apple Photos catch-up complete"}}));
    const QList<TransferReceipt> imports = receiptsOf(photos, ArtifactType::photosImport);
    ASSERT_EQ(imports.size(), 3);
    EXPECT_EQ(imports[0].destinationPath, "photos://IMG_1.JPG");
    EXPECT_EQ(imports[0].destinationSHA256, sha256Of("photo"));

    // Run again: nothing is imported twice.
    scripts.scripts.clear();
    catchUpReports.clear();
    catchUp(photos);
    EXPECT_TRUE(scripts.scripts.isEmpty());
    // Files imported earlier count as done from the start, so the only report is the closing one,
    // at 3 of 3.
    EXPECT_EQ(catchUpReports, (std::vector<Report>{{3, 3, "Apple Photos catch-up complete"}}));
}

TEST_F(AutomationTest, AFailedImportEndsTheRunWithTheHostsWordsAndKeepsEarlierImports)
{
    backUp({{"IMG_1.jpg", "first"}, {"IMG_2.jpg", "second"}});
    // No outcome and an outcome without words both give the fallback text; words from the host
    // replace it.
    const struct {
        std::optional<ScriptRunner::Outcome> outcome;
        QString error;
    } cases[] = {
        {std::nullopt, "Apple Photos automation failed: Photos rejected the import"},
        {ScriptRunner::Outcome{false, {}}, "Apple Photos automation failed: Photos rejected the import"},
        {ScriptRunner::Outcome{false, "Photos got an error: Not authorized"},
         "Apple Photos automation failed: Photos got an error: Not authorized"},
    };
    for (const auto& [outcome, error] : cases) {
        scripts.outcome = outcome;
        EXPECT_EQ(catchUpError(photos), error);
        // A failed import leaves no receipt, so the next case starts from the same state with both
        // files still to do.
        EXPECT_TRUE(receiptsOf(photos, ArtifactType::photosImport).isEmpty());
    }

    // The first file goes through, the second fails.
    scripts.outcome = ScriptRunner::Outcome{true, {}};
    // The report with done == 1 arrives after the first import and before the second script runs.
    // Switching the outcome there lets the first file through and makes the second fail.
    onCatchUpReport = [this](const Report&) {
        if (!catchUpReports.empty() && catchUpReports.back().done == 1)
            scripts.outcome = ScriptRunner::Outcome{false, "Photos quit"};
    };
    EXPECT_EQ(catchUpError(photos), "Apple Photos automation failed: Photos quit");
    EXPECT_EQ(receiptsOf(photos, ArtifactType::photosImport).size(), 1);
}

TEST_F(AutomationTest, OnLinuxTheDefaultRunnerSaysAppleScriptIsNotAvailable)
{
    backUp({{"IMG_1.jpg", "first"}});
    // No script runner is passed, so the default one is used. The plain file manager replaces the
    // fixture's, which claims that NeoFinder is installed.
    ServiceReprocessor onLinux(database, nullptr, nullptr, defaults, files, clock);
    try {
        // The progress callback is empty here, so a run has to cope with having nobody to report
        // to.
        onLinux.run(photos, archiveService(), configuration.services, {});
        FAIL() << "the import cannot succeed";
    } catch (const ServiceReprocessError& error) {
        EXPECT_EQ(error.message(), "Apple Photos automation failed: AppleScript is not available on this system");
    }
    try {
        onLinux.run(catalog, archiveService(), configuration.services, {});
        FAIL() << "the catalog cannot succeed";
    } catch (const ServiceReprocessError& error) {
        // The missing application is reported instead of the missing AppleScript, so that check
        // comes before the script is tried.
        EXPECT_EQ(error.kind(), ServiceReprocessError::Kind::missingNeoFinder);
        EXPECT_EQ(error.message(),
                  "NeoFinder is not installed in /Applications. Install it before catalog catch-up can run.");
    }
}

TEST_F(AutomationTest, TheCatalogCoversTheArchiveThenRecordsReceiptsReportingEveryHundred)
{
    // The files are archived directly, without the phone. The clock moves on after each one, so no
    // two receipts share a time.
    for (int i = 0; i < 250; ++i)
        archiveFile(QStringLiteral("IMG_%1.jpg").arg(i), QByteArray::number(i));
    catchUp(catalog);

    // One script covers the whole archive root, however many files it holds.
    EXPECT_EQ(scripts.scripts, QStringList{ServiceReprocessor::neoFinderCatalogScript(archiveRoot())});
    // Receipts are reported at 0, 100 and 200, and the closing report gives the full 250.
    EXPECT_EQ(catchUpReports, (std::vector<Report>{{0, 250, "NeoFinder is cataloging the verified local archive"},
                                                   {0, 250, "Recording NeoFinder catalog receipts"},
                                                   {100, 250, "Recording NeoFinder catalog receipts"},
                                                   {200, 250, "Recording NeoFinder catalog receipts"},
                                                   {250, 250, "NeoFinder catalog catch-up complete"}}));
    const QList<TransferReceipt> catalogued = receiptsOf(catalog, ArtifactType::neofinderCatalog);
    ASSERT_EQ(catalogued.size(), 250);
    EXPECT_EQ(catalogued[7].destinationPath, "neofinder://catalog/IMG_7.jpg");

    // A second run asks for the catalog again and records nothing new.
    scripts.scripts.clear();
    catchUp(catalog);
    EXPECT_EQ(scripts.scripts.size(), 1);
    // Compares whole receipts, so one that was replaced or written again with a new time would
    // also fail.
    EXPECT_EQ(receiptsOf(catalog, ArtifactType::neofinderCatalog), catalogued);
}

TEST_F(AutomationTest, TheCatalogRunsOverAnEmptyArchiveAndChecksItsInputsFirst)
{
    // No backup runs in this test, so the archive folder has to be made by hand to count as a
    // usable destination.
    QDir().mkpath(archiveRoot());
    catchUp(catalog);
    EXPECT_EQ(scripts.scripts.size(), 1);
    // With no files to record there is no report about receipts between the first and the last.
    EXPECT_EQ(catchUpReports, (std::vector<Report>{{0, 0, "NeoFinder is cataloging the verified local archive"},
                                                   {0, 0, "NeoFinder catalog catch-up complete"}}));

    catchUpReports.clear();
    scripts.scripts.clear();
    // This folder is not created, so it stands for an archive that is not mounted.
    configuration.services[0].destination = archiveRoot() + "/Gone";
    EXPECT_EQ(catchUpError(catalog), "The destination is not mounted or writable: " + archiveRoot() + "/Gone");
    configuration.services[0].destination.reset();
    EXPECT_EQ(catchUpError(catalog), "The service destination is not configured.");
    // The destination is valid again below, so this failure comes from the script and not from the
    // input checks.
    scripts.outcome = std::nullopt;
    configuration.services[0].destination = archiveRoot();
    EXPECT_EQ(catchUpError(catalog), "Apple Photos automation failed: NeoFinder rejected the catalog request");
    // The reports were cleared before the three failing runs, and one is left: the two with a bad
    // destination stopped before reporting anything, and the third failed after announcing the
    // catalog.
    EXPECT_EQ(catchUpReports, (std::vector<Report>{{0, 0, "NeoFinder is cataloging the verified local archive"}}));
}

} // namespace
