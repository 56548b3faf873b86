/*
 * Checks the functions that decide which workflow buttons can be pressed and what the buttons and
 * confirmation dialogs say. They are called directly with plain values, so no window, store or
 * fake phone is needed. The approval flag is the one piece of stored state: it is read from
 * defaults local to a single test, and the dialog wording receives the approval as an argument
 * instead of looking it up.
 */
#include "ui/device/WorkflowActions.h"

#include "platform/UserDefaults.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace kelvarro;
using namespace kelvarro::ui;

namespace {

TEST(WorkflowActions, EnablingMatrix)
{
    // The five values of expected are matched by position, so reordering the fields of
    // ActionEnabling would change what each row claims without a compile error.
    struct Case {
        bool connected;
        BackupStatus status;
        bool previewed;
        bool running;            // an Android operation holds the store's slot
        ActionEnabling expected; // full, scan, backup, sync, delete
    };
    using S = BackupStatus;
    // Without a running operation, the local backup needs a preview but no connection, while the
    // other four actions need the phone. A disconnected idle phone with a preview therefore gives
    // only the third value true. Scanning and backing up switch off all five, and verifying
    // switches off the two that delete but leaves scan and sync on.
    const Case cases[] = {
        {true, S::idle, false, false, {true, true, false, true, true}},
        {true, S::review, false, false, {true, true, false, true, true}},
        {true, S::failed, false, false, {true, true, false, true, true}},
        {true, S::idle, true, false, {true, true, true, true, true}},
        {true, S::scanning, true, false, {false, false, false, false, false}},
        {true, S::backingUp, true, false, {false, false, false, false, false}},
        {true, S::verifying, true, false, {false, true, true, true, false}},
        {true, S::verifying, false, false, {false, true, false, true, false}},
        {false, S::idle, true, false, {false, false, true, false, false}},
        {false, S::verifying, true, false, {false, false, true, false, false}},
        {false, S::scanning, true, false, {false, false, false, false, false}},
        {false, S::idle, false, false, {false, false, false, false, false}},
        // A running operation whose last report left a settled status (a workflow's services
        // step), or the deletion phases' verifying, starts nothing.
        {true, S::idle, true, true, {false, false, false, false, false}},
        {true, S::review, true, true, {false, false, false, false, false}},
        {true, S::verifying, true, true, {false, false, false, false, false}},
        {false, S::idle, true, true, {false, false, false, false, false}},
    };
    // EXPECT lets the remaining rows run after a mismatch, and the message prints the inputs
    // because the rows have no names.
    for (const Case& c : cases) {
        EXPECT_EQ(actionEnabling(c.connected, c.status, c.previewed, c.running), c.expected)
            << "connected " << c.connected << " status " << rawValue(c.status).toStdString() << " previewed "
            << c.previewed << " running " << c.running;
    }
}

TEST(WorkflowActions, ButtonLabelsFollowTheStatus)
{
    EXPECT_EQ(scanPreviewLabel(BackupStatus::idle).text, "Scan & Preview");
    EXPECT_EQ(scanPreviewLabel(BackupStatus::idle).symbol, "magnifyingglass");
    EXPECT_EQ(scanPreviewLabel(BackupStatus::scanning).text, "Scanning…");
    EXPECT_EQ(scanPreviewLabel(BackupStatus::scanning).symbol, "hourglass");
    // A scan changes the scan button's label but leaves the backup button at its resting text.
    EXPECT_EQ(localBackupLabel(BackupStatus::scanning).text, "Local Verified Backup");
    EXPECT_EQ(localBackupLabel(BackupStatus::backingUp).text, "Backup Running…");
    EXPECT_EQ(localBackupLabel(BackupStatus::backingUp).symbol, "externaldrive.badge.checkmark");
    EXPECT_EQ(filesReadyText(42), "42 files ready");
}

TEST(WorkflowActions, WordingFollowsTheApprovalFlagOfThePhone)
{
    MemoryUserDefaults defaults;
    CameraDevice phone;
    phone.displayName = QStringLiteral("Pixel");
    phone.volumeUUID = QStringLiteral("R58M1");
    // The key is built from the volume UUID, not the display name, so renaming a phone keeps its
    // approval.
    EXPECT_EQ(approvalKey(phone.volumeUUID), "approvedDevice.R58M1");

    // Nothing has been stored yet, and an absent flag reads as not approved.
    EXPECT_FALSE(isApprovedDevice(defaults, &phone));
    ConfirmationText full = confirmationText(Confirmation::fullWorkflow, "Pixel", false);
    ConfirmationText deletion = confirmationText(Confirmation::fullWorkflowDeletion, "Pixel", false);
    EXPECT_EQ(full.title, "Add this new device and run its first workflow?");
    EXPECT_EQ(full.confirmLabel, "Add Device and Run");
    EXPECT_EQ(deletion.confirmLabel, "Add Device, Run Everything & Delete Verified Originals");

    // The key is spelled out here so that the stored format stays pinned: with another prefix,
    // phones approved earlier would read as new.
    defaults.setBool(QStringLiteral("approvedDevice.R58M1"), true);
    EXPECT_TRUE(isApprovedDevice(defaults, &phone));
    // No phone is never approved, even while another phone's flag is set.
    EXPECT_FALSE(isApprovedDevice(defaults, nullptr));
    // The wording changes because of the last argument, not because of the flag stored above.
    full = confirmationText(Confirmation::fullWorkflow, "Pixel", true);
    deletion = confirmationText(Confirmation::fullWorkflowDeletion, "Pixel", true);
    EXPECT_EQ(full.title, "Run full workflow?");
    EXPECT_EQ(full.confirmLabel, "Run Enabled Services");
    EXPECT_EQ(deletion.confirmLabel, "Run Everything & Delete Verified Originals");
    EXPECT_EQ(deletion.title, "Run everything, verify every required destination, then delete originals from Pixel?");
}

TEST(WorkflowActions, DestructiveDialogsNameThePhoneOrThisDevice)
{
    CameraDevice phone;
    phone.displayName = QStringLiteral("Work phone");
    EXPECT_EQ(confirmationDeviceName(&phone), "Work phone");
    // A name made only of spaces counts as missing, just like an empty one or a null phone.
    phone.displayName = QStringLiteral("  ");
    EXPECT_EQ(confirmationDeviceName(&phone), "this device");
    phone.displayName.clear();
    EXPECT_EQ(confirmationDeviceName(&phone), "this device");
    EXPECT_EQ(confirmationDeviceName(nullptr), "this device");

    const ConfirmationText deletion = confirmationText(Confirmation::deletion, "this device", true);
    EXPECT_EQ(deletion.title, "Verify required copies, then delete originals from this device?");
    EXPECT_EQ(deletion.confirmLabel, "Verify All Required Copies & Delete Originals");
    EXPECT_TRUE(deletion.destructive);
    EXPECT_TRUE(confirmationText(Confirmation::fullWorkflowDeletion, "x", true).destructive);
    EXPECT_FALSE(confirmationText(Confirmation::fullWorkflow, "x", true).destructive);

    // Approval is false here too, yet the backup's title says nothing about adding a device.
    const ConfirmationText backup = confirmationText(Confirmation::backup, "x", false);
    EXPECT_EQ(backup.title, "Start verified backup?");
    EXPECT_EQ(backup.confirmLabel, "Start Backup");
    EXPECT_FALSE(backup.destructive);
    EXPECT_TRUE(backup.message.endsWith("Nothing will be deleted from the phone."));
}

} // namespace
