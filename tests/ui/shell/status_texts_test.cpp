/*
 * Checks the functions that turn a backup status into symbols and words, without a store or a
 * window. A table covers the badge, tray and panel for each status, and separate checks cover the
 * dashboard line, which also depends on the current file.
 */
#include "ui/shell/StatusTexts.h"

#include <gtest/gtest.h>

namespace kelvarro::ui {
namespace {

TEST(StatusTexts, StatusLineBadgeAndTrayIconPerStatus)
{
    // Review is the row to watch: the badge keeps the busy arrows while the tray already shows a
    // check mark.
    const struct {
        BackupStatus status;
        const char* badge;
        const char* tray;
        const char* panel;
    } cases[] = {
        {BackupStatus::idle, "checkmark.circle.fill", "camera", "No active backups"},
        {BackupStatus::scanning, "arrow.triangle.2.circlepath", "arrow.triangle.2.circlepath", "Scanning"},
        {BackupStatus::backingUp, "arrow.triangle.2.circlepath", "arrow.triangle.2.circlepath", "Backing Up"},
        {BackupStatus::verifying, "arrow.triangle.2.circlepath", "arrow.triangle.2.circlepath", "Verifying"},
        {BackupStatus::review, "arrow.triangle.2.circlepath", "checkmark.circle", "Review Required"},
        {BackupStatus::failed, "exclamationmark.triangle.fill", "exclamationmark.triangle", "Problem"},
    };
    for (const auto& c : cases) {
        // The panel text is added to the message to tell which row failed.
        EXPECT_EQ(statusBadgeSymbol(c.status), QString::fromUtf8(c.badge)) << c.panel;
        EXPECT_EQ(trayIconSymbol(c.status), QString::fromUtf8(c.tray)) << c.panel;
        EXPECT_EQ(panelStatusLine(c.status), QString::fromUtf8(c.panel));
    }

    // Idle and review ignore the file name. For the other statuses tested, a present name wins
    // even when it is empty, and only an absent one falls back to the status word.
    const std::optional<QString> none;
    EXPECT_EQ(dashboardStatusMessage(BackupStatus::idle, QStringLiteral("a.jpg")),
              QStringLiteral("Monitoring for camera media"));
    EXPECT_EQ(dashboardStatusMessage(BackupStatus::review, QStringLiteral("a.jpg")),
              QStringLiteral("A verified backup is ready for review"));
    EXPECT_EQ(dashboardStatusMessage(BackupStatus::backingUp, QStringLiteral("IMG_1.JPG")),
              QStringLiteral("IMG_1.JPG"));
    EXPECT_EQ(dashboardStatusMessage(BackupStatus::backingUp, QString()), QString());
    EXPECT_EQ(dashboardStatusMessage(BackupStatus::backingUp, none), QStringLiteral("Backing Up"));
    EXPECT_EQ(dashboardStatusMessage(BackupStatus::failed, none), QStringLiteral("Problem"));
}

} // namespace
} // namespace kelvarro::ui
