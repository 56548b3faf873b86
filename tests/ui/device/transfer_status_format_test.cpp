/*
 * Pins how an EngineProgress is turned into the words, symbols and colours of the transfer status.
 * The functions take the current time, the running flag and the log as arguments, so each case is
 * exact and needs no clock or running transfer. Most tests change a few fields of progressWith()
 * and compare the resulting text. The same numbers can read differently once the run has stopped,
 * which is why many cases are checked with the flag both ways.
 */
#include "ui/device/TransferStatusFormat.h"

#include "support/QtPrinters.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using namespace kelvarro;
using namespace kelvarro::ui;

namespace {

// A fixed moment in UTC, so that no result depends on the time or time zone of the machine.
const QDateTime start(QDate(2026, 3, 5), QTime(9, 0, 0), QTimeZone::utc());

// A total of 0 means that the total is not known yet, which is also the default here.
EngineProgress progressWith(qint64 completedBytes, qint64 totalBytes = 0)
{
    EngineProgress progress;
    progress.phase = QStringLiteral("Copying");
    progress.completedBytes = completedBytes;
    progress.totalBytes = totalBytes;
    progress.startedAt = start;
    return progress;
}

TEST(TransferStatusFormat, ElapsedTimeHasNoHourFieldAndNeverGoesNegative)
{
    // 3725 seconds are 62 * 60 + 5. The minutes run past 59 because there is no hour field.
    EXPECT_EQ(elapsedText(start, start.addSecs(3725)), "62:05");
    EXPECT_EQ(elapsedText(start, start.addSecs(59)), "00:59");
    // Parts of a second are dropped, not rounded: 59.999 seconds still read as 59.
    EXPECT_EQ(elapsedText(start, start.addMSecs(59999)), "00:59");
    // A clock set back during a run puts the present before the start, and the result is held at
    // zero.
    EXPECT_EQ(elapsedText(start, start.addSecs(-30)), "00:00");

    const EngineProgress progress = progressWith(0);
    EXPECT_EQ(logHeaderText(progress, true, start.addSecs(3725)), "Active · elapsed 62:05");
    EXPECT_EQ(logHeaderText(progress, false, start.addSecs(3725)), "Last operation");
}

TEST(TransferStatusFormat, SpeedIsTheAverageOverAtLeastOneSecond)
{
    // 10,000,000 bytes are 10 MB in decimal units, and 10 MB over 4 seconds give 2.5 MB/s.
    const EngineProgress progress = progressWith(10'000'000);
    EXPECT_EQ(speedText(progress, true, start.addSecs(1)), "10 MB/s average");
    // Less than one second counts as one. Half a second taken as it is would double the speed to
    // 20 MB/s, and the negative time below would give a negative speed.
    EXPECT_EQ(speedText(progress, true, start.addMSecs(500)), "10 MB/s average");
    EXPECT_EQ(speedText(progress, true, start.addSecs(-5)), "10 MB/s average");
    EXPECT_EQ(speedText(progress, true, start.addSecs(4)), "2.5 MB/s average");
    // No bytes yet means there is no average to show, but a run that has ended says "Finished"
    // whatever it moved.
    EXPECT_EQ(speedText(progressWith(0), true, start.addSecs(4)), "Calculating speed…");
    EXPECT_EQ(speedText(progress, false, start.addSecs(4)), "Finished");
    EXPECT_EQ(speedText(progressWith(0), false, start.addSecs(4)), "Finished");
}

TEST(TransferStatusFormat, UnknownTotalsReadAsDiscoveringOnlyWhileRunning)
{
    EngineProgress progress = progressWith(0, 0);
    EXPECT_EQ(fileCountText(progress, true), "Discovering files…");
    EXPECT_TRUE(filesUnknown(progress, true));
    // Once the run has stopped nothing more will be discovered, so the zeros are shown as they
    // are.
    EXPECT_EQ(fileCountText(progress, false), "0 of 0 files");
    EXPECT_FALSE(filesUnknown(progress, false));
    EXPECT_EQ(byteLineText(progress, true), "Calculating media total…");
    EXPECT_EQ(byteLineText(progress, false), "Zero KB of Zero KB");

    progress.completedFiles = 3;
    progress.totalFiles = 12;
    progress.completedBytes = 2'000'000;
    progress.totalBytes = 5'000'000;
    EXPECT_EQ(fileCountText(progress, true), "3 of 12 files");
    EXPECT_EQ(byteLineText(progress, true), "2 MB of 5 MB");
}

// A service, the deletion preflight and the deletions count files only: no byte line and no
// speed, running or ended; a step without a total yet shows no count.
TEST(TransferStatusFormat, AStepThatCountsFilesOnlyShowsNoBytesAndNoSpeed)
{
    EngineProgress step = progressWith(0, 0);
    step.countsBytes = false;
    // Both states are checked because a step that counts bytes would show "Calculating media
    // total…" while running and "Finished" afterwards.
    for (const bool running : {true, false}) {
        EXPECT_EQ(byteLineText(step, running), QString());
        EXPECT_EQ(speedText(step, running, start.addSecs(4)), QString());
    }
    EXPECT_EQ(fileCountText(step, true), QString());
    // The count text is empty here, but the total still counts as unknown, so the two answers are
    // independent of each other.
    EXPECT_TRUE(filesUnknown(step, true));
    step.completedFiles = 12;
    step.totalFiles = 17;
    EXPECT_EQ(fileCountText(step, true), "12 of 17 files");
    QStringList counters;
    for (const TransferCounter& counter : transferCounters(step))
        counters.append(counter.text);
    // The counters for copied and previously verified files are left out, as such a step copies
    // nothing; two of the usual four remain.
    EXPECT_EQ(counters, (QStringList{"12 processed", "0 failed"}));
}

// A running step that moved nothing for five seconds says it waits, naming its folder when it
// has one, in place of an average that only falls; an ended run is finished.
TEST(TransferStatusFormat, AStepThatStandsStillSaysItWaits)
{
    using std::chrono::seconds;
    // 72 MB over the 4 seconds used for each case below give the average of 18 MB/s.
    const EngineProgress copying = progressWith(72'000'000, 72'000'000);
    EngineProgress service = progressWith(0, 0);
    service.countsBytes = false;
    service.folder = QStringLiteral("/mnt/nas/Archive");
    // still is the time since something last moved and is passed apart from the elapsed time. The
    // wait begins at exactly five seconds: 4 keeps the average and 5 replaces it. A step that
    // counts files only goes from no text to the waiting text. The progress member is a reference,
    // so the table must not outlive the two objects above.
    struct Case {
        const EngineProgress& progress;
        bool running;
        seconds still;
        const char* speed;
    } cases[] = {
        {copying, true, seconds(4), "18 MB/s average"},
        {copying, true, seconds(5), "Waiting · 5 s"},
        {copying, true, seconds(12), "Waiting · 12 s"},
        {copying, false, seconds(12), "Finished"},
        {service, true, seconds(4), ""},
        {service, true, seconds(12), "Waiting for /mnt/nas/Archive · 12 s"},
        {service, false, seconds(12), ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(speedText(c.progress, c.running, start.addSecs(4), c.still), QString::fromUtf8(c.speed)) << c.speed;
}

// The message stands once: on the current file's line when there is no file, else below it.
TEST(TransferStatusFormat, CurrentFileFallsBackToTheMessageWhichIsThenNotRepeated)
{
    EngineProgress progress = progressWith(0);
    progress.message = QStringLiteral("All files copied and SHA-256 verified");
    EXPECT_EQ(currentFileText(progress), "All files copied and SHA-256 verified");
    EXPECT_EQ(messageLineText(progress), "");
    // With a file name present the message gives up the current file's line and moves to its own.
    progress.currentFile = QStringLiteral("IMG_0001.jpg");
    EXPECT_EQ(currentFileText(progress), "IMG_0001.jpg");
    EXPECT_EQ(messageLineText(progress), "All files copied and SHA-256 verified");
}

TEST(TransferStatusFormat, TheFileBeingArchivedIsNamedBesideTheOneComingOffThePhone)
{
    EngineProgress progress = progressWith(0);
    // A current file alone must not bring up the archive line: it needs an archiving file and a
    // running operation.
    progress.currentFile = QStringLiteral("IMG_0002.jpg");
    EXPECT_EQ(archivingText(progress, true), "");
    progress.archivingFile = QStringLiteral("IMG_0001.jpg");
    EXPECT_EQ(archivingText(progress, true), "Verifying the archive copy of IMG_0001.jpg");
    EXPECT_EQ(archivingText(progress, false), "") << "nothing is under way once the run stopped";
}

TEST(TransferStatusFormat, PhaseSymbolAndTint)
{
    struct Case {
        const char* phase;
        qint64 failed;
        const char* symbol;
        const char* tint;
    };
    // The symbol depends on the exact phase text, including its case: "complete" and "Full
    // workflow complete" get the gear that unknown and empty phases get. The tint also looks at
    // the failures, so "Complete" with one failed file keeps its seal but turns orange, while
    // "Preview failed" with none keeps the primary tint.
    const Case cases[] = {
        {"Scanning phone", 0, "magnifyingglass", "primary"},
        {"Scanning", 0, "magnifyingglass", "primary"},
        {"Preparing", 0, "gearshape.2", "primary"},
        {"Hashing source", 0, "number.square", "primary"},
        {"Verifying SHA-256", 0, "number.square", "primary"},
        {"Copying", 0, "arrow.right.doc.on.clipboard", "primary"},
        {"Deduplicating", 0, "forward.fill", "primary"},
        {"Verified", 0, "checkmark.circle.fill", "primary"},
        {"Failed", 1, "exclamationmark.triangle.fill", "orange"},
        {"Complete", 0, "checkmark.seal.fill", "green"},
        {"Complete", 1, "checkmark.seal.fill", "orange"},
        {"Preview complete", 0, "checkmark.circle.fill", "green"},
        {"Preview failed", 0, "exclamationmark.triangle.fill", "primary"},
        {"Needs attention", 2, "exclamationmark.triangle.fill", "orange"},
        {"Deletion needs attention", 1, "exclamationmark.triangle.fill", "orange"},
        {"Workflow and deletion need attention", 3, "exclamationmark.triangle.fill", "orange"},
        {"Cancelled", 0, "xmark.circle", "primary"},
        {"Full workflow complete", 0, "gearshape.2", "primary"},
        {"Workflow and deletion complete", 0, "gearshape.2", "primary"},
        {"complete", 0, "gearshape.2", "primary"},
        {"", 0, "gearshape.2", "primary"},
    };
    for (const Case& c : cases) {
        EngineProgress progress = progressWith(0);
        progress.phase = QString::fromUtf8(c.phase);
        progress.failedFiles = c.failed;
        EXPECT_EQ(phaseIcon(progress.phase), c.symbol) << c.phase;
        EXPECT_EQ(phaseTint(progress), c.tint) << c.phase << " failed " << c.failed;
        // The progress tint ignores the phase: one failed file is enough for orange, and without
        // failures it is blue even when the phase tint is green.
        EXPECT_EQ(progressTint(progress), c.failed ? "orange" : "blue") << c.phase;
    }
}

TEST(TransferStatusFormat, DeletionPhasesShowDeletionCountersAndNoNoteAboutDeletingLater)
{
    struct Case {
        const char* phase;
        const char* deleted; // the deletion counter; none for the copy counters
        bool note;
    };
    // Four phases use the deletion counters. "Deleting verified originals" and the two combined
    // workflow phases keep the copy counters, yet they hide the note as well, so the note and the
    // counters have to be decided separately.
    const Case cases[] = {
        {"Deletion preflight", "0 deleted until all checks pass", false},
        {"Deletion complete", "4 deleted", false},
        {"Deletion needs attention", "4 deleted", false},
        {"Deletion blocked", "0 deleted until all checks pass", false},
        {"Deleting verified originals", nullptr, false},
        {"Workflow and deletion complete", nullptr, false},
        {"Workflow and deletion need attention", nullptr, false},
        {"Needs attention", nullptr, true},
        {"Full workflow complete", nullptr, true},
        {"Copying", nullptr, true},
    };
    for (const Case& c : cases) {
        EngineProgress progress = progressWith(0);
        progress.phase = QString::fromUtf8(c.phase);
        // The same 4 is read in two ways: as checks passed in all four deletion phases, and as
        // files deleted just in "Deletion complete" and "Deletion needs attention". Before the
        // checks pass, and when the deletion is blocked, the text must say 0 deleted.
        progress.completedFiles = 4;
        const QList<TransferCounter> counters = transferCounters(progress);
        if (c.deleted) {
            // The two sets differ in length, three counters against four, so the size is checked
            // before an entry is read by its index.
            ASSERT_EQ(counters.size(), 3) << c.phase;
            EXPECT_EQ(counters[0], (TransferCounter{"4 preflight checks passed", "checkmark.shield.fill", "green"}));
            EXPECT_EQ(counters[1], (TransferCounter{c.deleted, "lock.fill", "blue"}));
        } else {
            ASSERT_EQ(counters.size(), 4) << c.phase;
            EXPECT_EQ(counters[0].text, "4 processed") << c.phase;
        }
        EXPECT_EQ(deletionNoteShown(progress), c.note) << c.phase;
    }
}

TEST(TransferStatusFormat, CopyCountersNeverGoBelowZeroAndFailedTurnsOrange)
{
    EngineProgress progress = progressWith(0);
    progress.completedFiles = 2;
    // Copied is completed less skipped. Here 2 - 5 would be -3, and it is held at 0.
    progress.skippedFiles = 5;
    QList<TransferCounter> counters = transferCounters(progress);
    EXPECT_EQ(counters[1], (TransferCounter{"0 copied this run", "doc.on.doc.fill", "blue"}));
    EXPECT_EQ(counters[2], (TransferCounter{"5 previously verified", "forward.fill", "secondary"}));
    EXPECT_EQ(counters[3], (TransferCounter{"0 failed", "exclamationmark.triangle.fill", "secondary"}));

    // Five files are still skipped, so 9 - 5 gives 4 copied. The failed file is not taken off as
    // well: it has a counter of its own.
    progress.completedFiles = 9;
    progress.failedFiles = 1;
    counters = transferCounters(progress);
    EXPECT_EQ(counters[1].text, "4 copied this run");
    EXPECT_EQ(counters[3], (TransferCounter{"1 failed", "exclamationmark.triangle.fill", "orange"}));
}

TEST(TransferStatusFormat, AFailedOperationsHeaderNamesWhatStoppedIt)
{
    // The headline takes over the whole log line, including the colons inside it, so it must not
    // be cut at a later one.
    const QString stopped = QStringLiteral("Full workflow stopped: Deletion blocked: Required services did not "
                                           "complete: Second Copy. Nothing was deleted.");
    const QString warning = QStringLiteral("exclamationmark.triangle.fill");
    struct Case {
        const char* what;
        const char* phase;
        bool failed;
        QStringList log;
        TransferHeadline expected;
    };
    // The stop line is looked for just when the operation failed, so the first case ignores the
    // one in its log. Of several stop lines the last in the list counts, even with other lines
    // after it. The stop text must begin the line: in the file name case it stands behind
    // "Copying: ", and the phase is shown instead. Without any stop line the phase is the headline
    // too, with the warning symbol and orange.
    const Case cases[] = {
        {"a finished backup", "Complete", false, {stopped}, {"Complete", "checkmark.seal.fill", "green"}},
        {"the workflow stopped after its backup completed",
         "Complete",
         true,
         {"Full workflow requested for Pixel", "Complete: All files copied and SHA-256 verified", stopped},
         {stopped, warning, "orange"}},
        {"the newest stop line counts",
         "Complete",
         true,
         {"Verified backup stopped: older", "Verified backup stopped: Destination is unavailable", "Copying: a.jpg"},
         {"Verified backup stopped: Destination is unavailable", warning, "orange"}},
        {"verify and delete ends on its own phase",
         "Deletion blocked",
         true,
         {"Deletion blocked: Source changed since backup: a.jpg. Nothing was deleted."},
         {"Deletion blocked", warning, "orange"}},
        {"a phone's file name is no stop line",
         "Copying",
         true,
         {"Copying: Full workflow stopped: x.jpg — copying"},
         {"Copying", warning, "orange"}},
        {"a failed preview",
         "Preview failed",
         true,
         {"Preview failed: no phone"},
         {"Preview failed", warning, "orange"}},
    };
    for (const Case& c : cases) {
        // No failed files are set here, so the orange comes from the failed flag alone.
        EngineProgress progress = progressWith(0);
        progress.phase = QString::fromUtf8(c.phase);
        EXPECT_EQ(transferHeadline(progress, c.failed, c.log), c.expected) << c.what;
    }
}

TEST(TransferStatusFormat, APreviewCopiesNothing)
{
    EngineProgress progress = progressWith(0);
    // Five completed and none skipped would read as "5 copied this run" in a copying phase. In the
    // two preview phases the copied counter has to stay at 0 while the processed counter still
    // shows 5.
    progress.completedFiles = 5;
    progress.totalFiles = 5;
    for (const char* phase : {"Preview complete", "Preview failed"}) {
        progress.phase = QString::fromUtf8(phase);
        const QList<TransferCounter> counters = transferCounters(progress);
        EXPECT_EQ(counters[0].text, "5 processed") << phase;
        EXPECT_EQ(counters[1].text, "0 copied this run") << phase;
    }
}

TEST(TransferStatusFormat, OnlyTheNewestLogEntriesAreShown)
{
    // The result is a zero-based index that leaves the newest 25 entries: 30 - 25 = 5 skips the
    // first five. With 25 entries or fewer it is 0, and for 3 entries it must not become -22.
    EXPECT_EQ(firstVisibleLogEntry(30), 5); // entries 6 to 30
    EXPECT_EQ(firstVisibleLogEntry(25), 0);
    EXPECT_EQ(firstVisibleLogEntry(3), 0);
    EXPECT_EQ(firstVisibleLogEntry(100), 75);
}

} // namespace
