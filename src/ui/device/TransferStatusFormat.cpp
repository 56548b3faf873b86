/*
 * Turns one progress snapshot into the texts, symbols and tint names that a transfer panel shows.
 * The functions keep no state between calls: the running flag, the time, the stillness and the log
 * all arrive as arguments. The checks for unknown totals steer the count and byte lines, while the
 * speed and log header lines build on the waiting and elapsed texts. Phases are recognised by
 * their English wording, so a reworded phase falls to the general cases.
 */
#include "ui/device/TransferStatusFormat.h"

#include "platform/ByteCountFormatter.h"

#include <algorithm>

namespace kelvarro::ui {

// The match is exact and case-sensitive; a phase missing from the table, such as "Deletion
// complete", gets the gear symbol.
QString phaseIcon(const QString& phase)
{
    struct Entry {
        const char* phase;
        const char* symbol;
    };
    static constexpr Entry table[] = {
        {"Scanning", "magnifyingglass"},
        {"Scanning phone", "magnifyingglass"},
        {"Hashing source", "number.square"},
        {"Verifying SHA-256", "number.square"},
        {"Copying", "arrow.right.doc.on.clipboard"},
        {"Deduplicating", "forward.fill"},
        {"Verified", "checkmark.circle.fill"},
        {"Failed", "exclamationmark.triangle.fill"},
        {"Complete", "checkmark.seal.fill"},
        {"Preview complete", "checkmark.circle.fill"},
        {"Preview failed", "exclamationmark.triangle.fill"},
        {"Needs attention", "exclamationmark.triangle.fill"},
        {"Deletion needs attention", "exclamationmark.triangle.fill"},
        {"Workflow and deletion need attention", "exclamationmark.triangle.fill"},
        {"Cancelled", "xmark.circle"},
    };
    for (const Entry& entry : table) {
        if (phase == QLatin1String(entry.phase))
            return QString::fromLatin1(entry.symbol);
    }
    return QStringLiteral("gearshape.2");
}

QString phaseTint(const EngineProgress& progress)
{
    // Failures are tested first, so a "Complete" phase with one failed file is orange, not green.
    if (progress.failedFiles >= 1)
        return QStringLiteral("orange");
    if (progress.phase == QLatin1String("Complete") || progress.phase == QLatin1String("Preview complete"))
        return QStringLiteral("green");
    return QStringLiteral("primary");
}

// The failed count alone decides, so this tint stays blue at completion, where phaseTint() turns
// green.
QString progressTint(const EngineProgress& progress)
{
    return progress.failedFiles >= 1 ? QStringLiteral("orange") : QStringLiteral("blue");
}

TransferHeadline transferHeadline(const EngineProgress& progress, bool failed, const QStringList& log)
{
    if (!failed)
        return {progress.phase, phaseIcon(progress.phase), phaseTint(progress)};
    // Matched at the start only: a log line can carry a phone's file name.
    static const QLatin1String stopLines[] = {QLatin1String("Full workflow stopped: "),
                                              QLatin1String("Verified backup stopped: ")};
    QString text = progress.phase;
    // The log runs from oldest to newest, so walking from the back finds the latest stop line
    // before that of an earlier run. Without a match the text stays the phase.
    for (auto line = log.crbegin(); line != log.crend(); ++line) {
        if (std::any_of(std::begin(stopLines), std::end(stopLines),
                        [&](QLatin1String prefix) { return line->startsWith(prefix); })) {
            text = *line;
            break;
        }
    }
    return {text, QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("orange")};
}

// A total of 0 counts as unknown only while running; afterwards it is taken as a real zero, and
// fileCountText() gives "0 of 0 files".
bool filesUnknown(const EngineProgress& progress, bool isRunning)
{
    return progress.totalFiles == 0 && isRunning;
}

bool bytesUnknown(const EngineProgress& progress, bool isRunning)
{
    return progress.totalBytes == 0 && isRunning;
}

QString fileCountText(const EngineProgress& progress, bool isRunning)
{
    if (filesUnknown(progress, isRunning) && !progress.countsBytes)
        return {};
    if (filesUnknown(progress, isRunning))
        return QStringLiteral("Discovering files…");
    return QStringLiteral("%1 of %2 files").arg(progress.completedFiles).arg(progress.totalFiles);
}

// A missing current file falls back to the message; a present but empty one does not, since
// value_or() tests presence only.
QString currentFileText(const EngineProgress& progress)
{
    return progress.currentFile.value_or(progress.message);
}

QString messageLineText(const EngineProgress& progress)
{
    // Without a current file the line above shows the message already.
    return progress.currentFile ? progress.message : QString();
}

QString archivingText(const EngineProgress& progress, bool isRunning)
{
    if (!isRunning || !progress.archivingFile)
        return {};
    return QStringLiteral("Verifying the archive copy of ") + *progress.archivingFile;
}

// The stem covers "Deletion", "Deleting" and "deleted" in either case, and does not occur in
// "Deduplicating".
bool deletionNoteShown(const EngineProgress& progress)
{
    return !progress.phase.contains(QLatin1String("delet"), Qt::CaseInsensitive);
}

QString byteLineText(const EngineProgress& progress, bool isRunning)
{
    if (!progress.countsBytes)
        return {};
    if (bytesUnknown(progress, isRunning))
        return QStringLiteral("Calculating media total…");
    return formatFileByteCount(progress.completedBytes) + QStringLiteral(" of ") +
           formatFileByteCount(progress.totalBytes);
}

QString speedText(const EngineProgress& progress, bool isRunning, const QDateTime& now, std::chrono::seconds still)
{
    // Tested before countsBytes, so a step that counts files only can report a wait as well. At
    // exactly 5 s the waiting text already replaces the speed.
    if (isRunning && still >= kStillLimit)
        return waitingText(progress.folder, still);
    if (!progress.countsBytes)
        return {};
    if (!isRunning)
        return QStringLiteral("Finished");
    // With no byte moved yet the average would be 0, so a placeholder stands in.
    if (progress.completedBytes < 1)
        return QStringLiteral("Calculating speed…");
    // The divisor is at least one second, which damps the first moments and also covers a start
    // that lies after now. 6000000 bytes after 4 s give 1500000 per second; 300000 bytes after 0.2
    // s give 300000, not 1500000.
    const double elapsed = double(progress.startedAt.msecsTo(now)) / 1000.0;
    const auto rate = qint64(double(progress.completedBytes) / std::max(elapsed, 1.0));
    return formatFileByteCount(rate) + QStringLiteral("/s average");
}

QString waitingText(const std::optional<QString>& folder, std::chrono::seconds still)
{
    // An empty folder name is treated like a missing one, so "Waiting for" is not left without a
    // name.
    if (folder && !folder->isEmpty())
        return QStringLiteral("Waiting for %1 · %2 s").arg(*folder).arg(still.count());
    return QStringLiteral("Waiting · %1 s").arg(still.count());
}

QString elapsedText(const QDateTime& startedAt, const QDateTime& now)
{
    // Whole seconds, cut off rather than rounded: 3725999 ms become 3725 s, shown as 62:05.
    const qint64 seconds = std::max<qint64>(0, startedAt.msecsTo(now) / 1000);
    return QStringLiteral("%1:%2")
        .arg(seconds / 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString logHeaderText(const EngineProgress& progress, bool isRunning, const QDateTime& now)
{
    // After the end no elapsed time is given, since now moves on while startedAt stands still.
    if (!isRunning)
        return QStringLiteral("Last operation");
    return QStringLiteral("Active · elapsed ") + elapsedText(progress.startedAt, now);
}

QList<TransferCounter> transferCounters(const EngineProgress& progress)
{
    QList<TransferCounter> counters;
    // Case matters here, unlike in deletionNoteShown(): "Workflow and deletion need attention" has
    // a small d and therefore takes the copy counters.
    if (progress.phase.contains(QLatin1String("Deletion"), Qt::CaseSensitive)) {
        counters.append({QStringLiteral("%1 preflight checks passed").arg(progress.completedFiles),
                         QStringLiteral("checkmark.shield.fill"), QStringLiteral("green")});
        // Once the deletion is done its count is what was deleted.
        if (progress.phase == QLatin1String("Deletion complete") ||
            progress.phase == QLatin1String("Deletion needs attention"))
            counters.append({QStringLiteral("%1 deleted").arg(progress.completedFiles), QStringLiteral("lock.fill"),
                             QStringLiteral("blue")});
        else
            counters.append({QStringLiteral("0 deleted until all checks pass"), QStringLiteral("lock.fill"),
                             QStringLiteral("blue")});
    } else {
        counters.append({QStringLiteral("%1 processed").arg(progress.completedFiles),
                         QStringLiteral("checkmark.circle.fill"), QStringLiteral("green")});
        // What was copied and what was there before are the backup's counts; a service counts
        // its files only.
        if (progress.countsBytes) {
            const bool preview = progress.phase.startsWith(QLatin1String("Preview"));
            // The completed count includes the skipped files, so 10 completed with 4 skipped are 6
            // copied. The clamp keeps a report with more skipped than completed files from showing
            // a negative number.
            const qint64 copied = preview ? 0 : std::max<qint64>(0, progress.completedFiles - progress.skippedFiles);
            counters.append({QStringLiteral("%1 copied this run").arg(copied), QStringLiteral("doc.on.doc.fill"),
                             QStringLiteral("blue")});
            counters.append({QStringLiteral("%1 previously verified").arg(progress.skippedFiles),
                             QStringLiteral("forward.fill"), QStringLiteral("secondary")});
        }
    }
    // Added to both kinds of counters, even at zero, where the tint drops to secondary.
    counters.append({QStringLiteral("%1 failed").arg(progress.failedFiles),
                     QStringLiteral("exclamationmark.triangle.fill"),
                     progress.failedFiles != 0 ? QStringLiteral("orange") : QStringLiteral("secondary")});
    return counters;
}

// With 30 entries the first visible index is 5, which leaves 5 to 29; with 25 or fewer it is 0 and
// nothing is hidden.
int firstVisibleLogEntry(int logCount)
{
    return std::max(0, logCount - kVisibleLogEntries);
}

} // namespace kelvarro::ui
