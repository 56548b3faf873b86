#include "DeviceUiFixture.h"
#include "ui/device/TransferStatusFormat.h"

#include <QAccessible>
#include <QDir>

#include <condition_variable>
#include <csignal>
#include <mutex>

using namespace kelvarro;
using namespace kelvarro::testing;

namespace {

const char* const kName = "Samsung Galaxy S22 Ultra";

class WorkflowUiTest : public DeviceUiTest {
protected:
    WorkflowUiTest()
    {
        phone.addFile(kSerial, "/sdcard/DCIM/Camera/IMG_0001.jpg", "first photo", 1772600000);
        phone.addFile(kSerial, "/sdcard/DCIM/Camera/VID_0002.mp4", "a short video", 1772600100);
        for (const char* folder : {"/sdcard/DCIM/Expert RAW", "/sdcard/DCIM/Google Photos", "/sdcard/DCIM/Screenshots"})
            phone.addFolder(kSerial, folder);
    }

    // A pull still running when a test ends is cut off, as by an unplugged phone, before the
    // store is released: its task can then end at once.
    ~WorkflowUiTest() override
    {
        for (const FakePhone::Call& call : phone.calls()) {
            if (call.arguments.contains(QStringLiteral("pull")))
                ::kill(pid_t(call.pid), SIGKILL);
        }
    }

    struct Enabling {
        bool full, scan, backup, sync, remove;
        bool operator==(const Enabling&) const = default;
    };
    Enabling enabling() const
    {
        return {enabled("fullWorkflowButton"), enabled("scanPreviewButton"), enabled("localBackupButton"),
                enabled("syncAllButton"), enabled("verifyDeleteButton")};
    }
    QString phase() const { return textOf("phaseLabel"); }
    bool waitForPhase(const QString& expected)
    {
        // A whole workflow under the sanitizers on a loaded machine takes a while: the default limit.
        const bool reached = waitUntil([&] { return item("phaseLabel") && phase() == expected; });
        if (!reached) {
            ADD_FAILURE() << "phase " << phase().toStdString() << ", store phase "
                          << (store->transferProgress() ? store->transferProgress()->phase.toStdString() : "none")
                          << ", log "
                          << QStringList([&] {
                                 QStringList lines;
                                 for (const auto& entry : store->transferLog())
                                     lines << entry.message;
                                 return lines;
                             }())
                                 .join(" | ")
                                 .toStdString();
        }
        return reached;
    }
    bool phoneHas(const char* path) const { return phone.exists(kSerial, path); }

    // The full workflow without deletion, through its dialog.
    bool backUpWithoutDeletion()
    {
        return openConfirmation(QStringLiteral("syncAllButton")) && confirmWith(QStringLiteral("Add Device and Run")) &&
               waitForPhase(QStringLiteral("Full workflow complete")) &&
               settle([&] { return enabled(QStringLiteral("verifyDeleteButton")); });
    }

    // Confirms the open dialog with a click on its confirm button.
    bool confirmWith(const QString& expectedLabel)
    {
        QQuickItem* confirm = item("confirmationConfirm");
        if (!confirm || confirm->property("text").toString() != expectedLabel)
            return false;
        return click(confirm);
    }

    // Whether the log line with this text lies whole inside the log's visible area.
    bool logLineInView(const QString& text) const
    {
        QQuickItem* list = item("transferLog");
        for (QQuickItem* line : list ? findItems(list, "logMessage") : QList<QQuickItem*>()) {
            if (line->property("text").toString() != text)
                continue;
            const QRectF at = line->mapRectToItem(list, QRectF(0, 0, line->width(), line->height()));
            return at.top() >= -0.5 && at.bottom() <= list->height() + 0.5;
        }
        return false;
    }

    QStringList logLines() const
    {
        QStringList lines;
        for (const TransferLogEntry& entry : store->transferLog())
            lines << entry.message;
        return lines;
    }
    QStringList counterTexts() const
    {
        QStringList texts;
        for (QQuickItem* counter : findItems(item("transferStatus"), "counter"))
            texts << counter->property("text").toString();
        return texts;
    }
    ui::TransferHeadline headline() const
    {
        QObject* presenter = item("transferStatus")->property("presenter").value<QObject*>();
        return presenter->property("headline").value<ui::TransferHeadline>();
    }
    // An enabled folder service in the temporary home.
    void enableNasArchive()
    {
        const QString folder = home() + QStringLiteral("/NAS");
        QDir().mkpath(folder);
        store->updateConfiguration([&](AppConfiguration& c) {
            for (ServiceConfiguration& service : c.services) {
                if (service.kind == ServiceKind::storage) {
                    service.isEnabled = true;
                    service.destination = folder;
                }
            }
        });
    }
};

// Holds every Photos import of a workflow's services step until released, so that a test sees
// the window while that step runs.
class HeldScriptRunner final : public ScriptRunner {
public:
    std::optional<Outcome> run(const QString&) override
    {
        std::unique_lock lock(mutex_);
        entered_ = true;
        wake_.wait(lock, [this] { return released_; });
        return Outcome{true, {}};
    }
    bool entered() const
    {
        std::lock_guard lock(mutex_);
        return entered_;
    }
    void release()
    {
        {
            std::lock_guard lock(mutex_);
            released_ = true;
        }
        wake_.notify_all();
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool entered_ = false;
    bool released_ = false;
};

class ServicesStepTest : public WorkflowUiTest {
protected:
    ServicesStepTest()
    {
        adjustEnvironment = [this](StoreEnvironment& environment) { environment.scripts = &scripts; };
    }
    // The store goes before the runner its task may still call.
    ~ServicesStepTest() override
    {
        scripts.release();
        shell.reset();
        processEvents();
        store.reset();
    }

    HeldScriptRunner scripts;
};

TEST_F(WorkflowUiTest, PreviewEnablesTheLocalBackupAndReportsItsCount)
{
    openDevicePage();
    EXPECT_EQ(enabling(), (Enabling{true, true, false, true, true}));
    EXPECT_FALSE(item("filesReady"));

    ASSERT_TRUE(press("scanPreviewButton"));
    ASSERT_TRUE(waitForPhase("Preview complete"));
    EXPECT_EQ(textOf("fileCount"), "2 of 2 files");
    EXPECT_EQ(textOf("currentFile"), "Preview found 2 supported files; no files were copied");
    EXPECT_EQ(textOf("logHeader"), "Last operation");
    EXPECT_EQ(textOf("speed"), "Finished");
    // A preview cannot be cancelled, so it never offers Cancel.
    EXPECT_FALSE(item("cancelButton"));
    EXPECT_TRUE(eventMessages().contains(QStringLiteral("Preview complete: 2 supported files found on ") + kName));

    ASSERT_TRUE(settle([&] { return enabling() == Enabling{true, true, true, true, true}; }));
    EXPECT_EQ(textOf("filesReady"), "2 files ready");
    // It found two files and copied none; deleting them is left to Verify & Delete.
    EXPECT_EQ(counterTexts().mid(0, 2), (QStringList{"2 processed", "0 copied this run"}));
    EXPECT_EQ(textOf("verifyDeleteNote"), "Deletion requires the separate Verify & Delete action");
    // The log rests on its newest line.
    EXPECT_TRUE(settle([&] {
        for (QQuickItem* line : findItems(item("transferLog"), "logMessage")) {
            if (line->property("text").toString() == "Preview complete: 2 supported files, 24 bytes total")
                return true;
        }
        return false;
    }));
}

TEST_F(WorkflowUiTest, AssistiveTechnologyPressesStartWhatClicksStart)
{
    openDevicePage();
    const QString press = QAccessibleActionInterface::pressAction();
    auto disabled = [&](const char* name) {
        return QAccessible::queryAccessibleInterface(item(QString::fromLatin1(name)))->state().disabled;
    };
    // A disabled button is read as disabled and stays inert.
    EXPECT_TRUE(disabled("localBackupButton"));
    EXPECT_FALSE(disabled("scanPreviewButton"));
    ASSERT_TRUE(doAccessibleAction(item("localBackupButton"), press));
    EXPECT_FALSE(item("confirmationConfirm"));

    ASSERT_TRUE(doAccessibleAction(item("scanPreviewButton"), press));
    ASSERT_TRUE(waitForPhase("Preview complete"));
    EXPECT_EQ(textOf("currentFile"), "Preview found 2 supported files; no files were copied");
    // The progress line gives its value to a screen reader.
    QQuickItem* bar = item("transferProgressBar");
    QAccessibleValueInterface* value = QAccessible::queryAccessibleInterface(bar)->valueInterface();
    ASSERT_TRUE(value);
    EXPECT_EQ(value->currentValue().toReal(), bar->property("value").toReal());
    EXPECT_EQ(value->minimumValue().toReal(), 0);
    EXPECT_EQ(value->maximumValue().toReal(), 1);

    // The confirmation is named by its title, takes the focus and gives it back.
    ASSERT_TRUE(settle([&] { return enabled("localBackupButton"); }));
    EXPECT_FALSE(disabled("localBackupButton"));
    ASSERT_TRUE(doAccessibleAction(item("localBackupButton"), press));
    ASSERT_TRUE(settle([&] { return item("confirmationConfirm") != nullptr; }));
    QObject* dialog = page()->findChild<QObject*>(QStringLiteral("confirmationDialog"));
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->property("title").toString(), "Start verified backup?");
    EXPECT_EQ(textOf("confirmationTitle"), "Start verified backup?");
    EXPECT_TRUE(item("confirmationConfirm")->hasActiveFocus());
    ASSERT_TRUE(doAccessibleAction(item("confirmationCancel"), press));
    ASSERT_TRUE(settle([&] { return !dialog->property("visible").toBool(); }));
    EXPECT_TRUE(item("localBackupButton")->hasActiveFocus());
    EXPECT_EQ(phase(), "Preview complete");
}

TEST_F(WorkflowUiTest, ApprovalFlagChoosesTheWordingAndCancelWritesNothing)
{
    openDevicePage();
    ASSERT_TRUE(openConfirmation("syncAllButton"));
    EXPECT_EQ(textOf("confirmationTitle"), "Add this new device and run its first workflow?");
    EXPECT_EQ(textOf("confirmationConfirm"), "Add Device and Run");
    ASSERT_TRUE(click(item("confirmationCancel")));
    EXPECT_TRUE(settle([&] { return item("confirmationConfirm") == nullptr; }));
    EXPECT_FALSE(defaults.boolean(QStringLiteral("approvedDevice.") + kSerial));
    EXPECT_FALSE(item("transferStatus"));

    ASSERT_TRUE(openConfirmation("fullWorkflowButton"));
    EXPECT_EQ(textOf("confirmationTitle"),
              QStringLiteral("Run everything, verify every required destination, then delete originals from ") + kName +
                  "?");
    EXPECT_EQ(textOf("confirmationConfirm"), "Add Device, Run Everything & Delete Verified Originals");
    ASSERT_TRUE(click(item("confirmationCancel")));

    ASSERT_TRUE(openConfirmation("syncAllButton"));
    ASSERT_TRUE(confirmWith("Add Device and Run"));
    EXPECT_TRUE(defaults.boolean(QStringLiteral("approvedDevice.") + kSerial));
    ASSERT_TRUE(waitForPhase("Full workflow complete"));

    ASSERT_TRUE(openConfirmation("syncAllButton"));
    EXPECT_EQ(textOf("confirmationTitle"), "Run full workflow?");
    EXPECT_EQ(textOf("confirmationConfirm"), "Run Enabled Services");
    ASSERT_TRUE(click(item("confirmationCancel")));
    ASSERT_TRUE(openConfirmation("fullWorkflowButton"));
    EXPECT_EQ(textOf("confirmationConfirm"), "Run Everything & Delete Verified Originals");
}

TEST_F(WorkflowUiTest, DestructiveConfirmationStartsOnCancelAndReturnNeverConfirms)
{
    openDevicePage();
    ASSERT_TRUE(openConfirmation("verifyDeleteButton"));
    EXPECT_EQ(textOf("confirmationTitle"),
              QStringLiteral("Verify required copies, then delete originals from ") + kName + "?");
    EXPECT_TRUE(item("confirmationCancel")->hasActiveFocus());
    QTest::keyClick(mainWindow(), Qt::Key_Return);
    QTest::keyClick(mainWindow(), Qt::Key_Enter);
    processEvents();
    EXPECT_FALSE(item("confirmationConfirm"));
    EXPECT_FALSE(item("transferStatus"));
    EXPECT_TRUE(store->transferLog().isEmpty());
    EXPECT_TRUE(phoneHas("/sdcard/DCIM/Camera/IMG_0001.jpg"));
}

// A confirmation that deletes nothing starts on its confirm button, which Return presses.
TEST_F(WorkflowUiTest, ReturnConfirmsAConfirmationThatDeletesNothing)
{
    openDevicePage();
    ASSERT_TRUE(openConfirmation("syncAllButton"));
    EXPECT_TRUE(item("confirmationConfirm")->hasActiveFocus());
    QTest::keyClick(mainWindow(), Qt::Key_Return);
    processEvents();
    ASSERT_TRUE(defaults.boolean(QStringLiteral("approvedDevice.") + kSerial));
    EXPECT_TRUE(waitForPhase("Full workflow complete"));
}

// A button draws and names an "&" as written; the text makes no Alt shortcut, so no key press
// confirms a deletion.
TEST_F(WorkflowUiTest, AnAmpersandInAButtonIsDrawnAsWrittenAndIsNoShortcut)
{
    openDevicePage();
    ASSERT_TRUE(openConfirmation("fullWorkflowButton"));
    QQuickItem* confirm = item("confirmationConfirm");
    const QString written = QStringLiteral("Add Device, Run Everything & Delete Verified Originals");
    EXPECT_EQ(drawnTexts(confirm), QStringList{written});
    EXPECT_EQ(accessibleName(confirm), written);
    // The focus is on Cancel, which takes the Space.
    QTest::keyClick(mainWindow(), Qt::Key_Space, Qt::AltModifier);
    processEvents();
    EXPECT_FALSE(item("transferStatus"));
    EXPECT_TRUE(store->transferLog().isEmpty());
}

TEST_F(WorkflowUiTest, BlankNicknameIsThisDeviceInAConfirmation)
{
    startShell();
    QList<CameraDevice> devices = store->devices();
    devices.front().displayName = QStringLiteral(" ");
    store->setDevices(devices);
    openDevicePage();
    ASSERT_TRUE(openConfirmation("fullWorkflowButton"));
    EXPECT_EQ(textOf("confirmationTitle"),
              "Run everything, verify every required destination, then delete originals from this device?");
}

// A cancel ends the slow pull of the first file at once, and the run with it.
TEST_F(WorkflowUiTest, SlowPhoneRunsWithElapsedTimeUntilCancelled)
{
    openDevicePage();
    ASSERT_TRUE(press("scanPreviewButton"));
    ASSERT_TRUE(waitForPhase("Preview complete"));
    FakePhone::Rule slowPull;
    slowPull.action = FakePhone::Rule::Action::trickle;
    slowPull.verb = QStringLiteral("pull");
    slowPull.burst = 1;
    slowPull.pauseMs = 60'000; // "first photo" takes some eleven minutes: the cancel comes long before
    phone.addRule(slowPull);
    ASSERT_TRUE(openConfirmation("localBackupButton"));
    ASSERT_TRUE(confirmWith("Start Backup"));
    ASSERT_TRUE(settle([&] { return store->status() == BackupStatus::backingUp && item("cancelButton"); }));
    EXPECT_EQ(enabling(), (Enabling{false, false, false, false, false}));
    EXPECT_EQ(textOf("localBackupButton"), "Backup Running…");

    const QString before = textOf("logHeader");
    EXPECT_TRUE(before.startsWith("Active · elapsed ")) << before.toStdString();
    clock.advance(65'000);
    ASSERT_TRUE(settle([&] { return textOf("logHeader") != before; }));
    EXPECT_TRUE(textOf("logHeader").startsWith("Active · elapsed 01:0")) << textOf("logHeader").toStdString();

    ASSERT_TRUE(press("cancelButton"));
    // The slot is free only once the run's thread has ended, and the panel says so only then.
    ASSERT_TRUE(waitForPhase("Cancelled"));
    EXPECT_FALSE(store->androidOperationRunning());
    EXPECT_EQ(textOf("transferMessage"), "Backup cancelled safely; source files were not changed");
    EXPECT_TRUE(settle([&] { return item("cancelButton") == nullptr; }));
    EXPECT_EQ(textOf("logHeader"), "Last operation");
    EXPECT_TRUE(phoneHas("/sdcard/DCIM/Camera/IMG_0001.jpg"));
    EXPECT_TRUE(phoneHas("/sdcard/DCIM/Camera/VID_0002.mp4"));
}

TEST_F(WorkflowUiTest, VerifyAndDeleteRemovesTheVerifiedOriginals)
{
    openDevicePage();
    ASSERT_TRUE(backUpWithoutDeletion());
    ASSERT_TRUE(openConfirmation("verifyDeleteButton"));
    ASSERT_TRUE(confirmWith("Verify All Required Copies & Delete Originals"));
    ASSERT_TRUE(
        settle([&] { return eventMessages().contains(QStringLiteral("Deleted 2 verified originals from ") + kName); }));
    EXPECT_FALSE(phoneHas("/sdcard/DCIM/Camera/IMG_0001.jpg"));
    EXPECT_FALSE(phoneHas("/sdcard/DCIM/Camera/VID_0002.mp4"));
    EXPECT_TRUE(waitForPhase("Deletion complete"));
    EXPECT_EQ(counterTexts(), (QStringList{"2 preflight checks passed", "2 deleted", "0 failed"}));
    EXPECT_EQ(item("verifyDeleteNote"), nullptr) << "not shown";

    // Again, with nothing left to delete: done, in plain words, and no problem anywhere.
    ASSERT_TRUE(openConfirmation("verifyDeleteButton"));
    ASSERT_TRUE(confirmWith("Verify All Required Copies & Delete Originals"));
    ASSERT_TRUE(settle(
        [&] { return eventMessages().value(0) == QStringLiteral("Deleted 0 verified originals from ") + kName; }));
    EXPECT_TRUE(waitForPhase("Deletion complete"));
    EXPECT_EQ(textOf("currentFile"), "No verified originals remain on this device");
    EXPECT_NE(headline().tint, "orange");
    EXPECT_EQ(counterTexts(), (QStringList{"0 preflight checks passed", "0 deleted", "0 failed"}));
    EXPECT_NE(store->status(), BackupStatus::failed);
    EXPECT_NE(rawValue(store->status()), "Problem");
}

TEST_F(WorkflowUiTest, LyingHashBlocksTheDeletionAndLeavesThePhoneUntouched)
{
    openDevicePage();
    ASSERT_TRUE(backUpWithoutDeletion());
    phone.setLyingHash(kSerial, "/sdcard/DCIM/Camera/IMG_0001.jpg",
                       QStringLiteral("0000000000000000000000000000000000000000000000000000000000000000"));
    ASSERT_TRUE(openConfirmation("verifyDeleteButton"));
    ASSERT_TRUE(confirmWith("Verify All Required Copies & Delete Originals"));
    ASSERT_TRUE(waitForPhase("Deletion blocked"));
    EXPECT_EQ(store->status(), BackupStatus::failed);
    EXPECT_TRUE(phoneHas("/sdcard/DCIM/Camera/IMG_0001.jpg"));
    EXPECT_TRUE(phoneHas("/sdcard/DCIM/Camera/VID_0002.mp4"));
    const QList<QQuickItem*> counters = findItems(item("transferStatus"), "counter");
    ASSERT_EQ(counters.size(), 3);
    EXPECT_TRUE(counters[0]->property("text").toString().endsWith(" preflight checks passed"));
    EXPECT_EQ(counters[1]->property("text").toString(), "0 deleted until all checks pass");
    EXPECT_EQ(counters[2]->property("text").toString(), "1 failed");
}

// During a workflow's services step the status still reads what the backup ended with; the
// running operation alone keeps every start action off.
// While a service runs the panel names it and reads as running; "Finished" and the workflow's
// end come only once the last service is done.
TEST_F(ServicesStepTest, ThePanelNamesTheServiceUnderWayAndFinishesOnlyAtTheEnd)
{
    startShell();
    enableNasArchive();
    store->addService(ServiceKind::photos);
    openDevicePage();
    ASSERT_TRUE(openConfirmation("syncAllButton"));
    ASSERT_TRUE(confirmWith("Add Device and Run"));
    ASSERT_TRUE(waitUntil([&] { return scripts.entered(); }, 120000));
    ASSERT_TRUE(waitForPhase("Importing into Apple Photos · 0 of 2"));
    EXPECT_EQ(textOf("currentFile"), "Importing into Apple Photos: IMG_0001.jpg");
    EXPECT_NE(headline().symbol, "checkmark.seal.fill");
    EXPECT_NE(textOf("speed"), "Finished");
    EXPECT_TRUE(textOf("logHeader").startsWith("Active")) << textOf("logHeader").toStdString();
    EXPECT_TRUE(item("cancelButton"));
    // The service's own counts, and none of the backup's bytes.
    EXPECT_EQ(textOf("fileCount"), "0 of 2 files");
    EXPECT_FALSE(item("byteLine"));

    scripts.release();
    ASSERT_TRUE(waitForPhase("Full workflow complete"));
    EXPECT_EQ(textOf("speed"), "Finished");
    EXPECT_FALSE(item("cancelButton"));
}

TEST_F(ServicesStepTest, ButtonsPressedDuringTheServicesStepChangeNothing)
{
    startShell();
    enableNasArchive();
    store->addService(ServiceKind::photos);
    openDevicePage();
    ASSERT_TRUE(openConfirmation("syncAllButton"));
    ASSERT_TRUE(confirmWith("Add Device and Run"));
    ASSERT_TRUE(waitUntil([&] { return scripts.entered(); }));
    processEvents();
    ASSERT_EQ(store->status(), BackupStatus::backingUp);
    EXPECT_EQ(enabling(), (Enabling{false, false, false, false, false}));
    EXPECT_TRUE(item("cancelButton") && enabled("cancelButton"));

    const QStringList log = logLines();
    const QString phaseBefore = phase();
    for (const char* name :
         {"fullWorkflowButton", "scanPreviewButton", "localBackupButton", "syncAllButton", "verifyDeleteButton"})
        click(item(name));
    processEvents();
    EXPECT_FALSE(item("confirmationConfirm"));
    // A start request that arrives anyway is refused by the store.
    store->previewAndroid(firstDevice().id);
    processEvents();
    EXPECT_EQ(logLines(), log);
    EXPECT_EQ(phase(), phaseBefore);
    EXPECT_EQ(store->status(), BackupStatus::backingUp);
    EXPECT_TRUE(store->androidOperationRunning());

    // No catch-up starts beside the workflow either.
    shell->openSettingsWindow();
    QQuickWindow* settings = shell->settingsWindow();
    ASSERT_TRUE(settings && QTest::qWaitForWindowExposed(settings));
    processEvents();
    const auto nasCatchUp = [&] {
        QQuickItem* row = findItem(settings, QStringLiteral("serviceRow:Primary NAS Archive"));
        return row ? findItem(row, QStringLiteral("actionButton")) : nullptr;
    };
    ASSERT_TRUE(nasCatchUp());
    EXPECT_EQ(nasCatchUp()->property("text").toString(), "Catch Up…");
    EXPECT_FALSE(nasCatchUp()->isEnabled());

    scripts.release();
    ASSERT_TRUE(waitForPhase("Full workflow complete"));
    EXPECT_TRUE(settle([&] { return enabling() == Enabling{true, true, true, true, true}; }));
    EXPECT_TRUE(settle([&] { return nasCatchUp()->isEnabled(); }));
}

TEST_F(WorkflowUiTest, ABlockedWorkflowsHeaderShowsTheFailure)
{
    startShell();
    store->updateConfiguration([](AppConfiguration& c) {
        ServiceConfiguration second = c.services[1];
        second.id = makeUuid();
        second.name = QStringLiteral("Second Copy");
        second.isEnabled = true;
        second.isRequiredForDeletion = true;
        second.destination = QStringLiteral("/Volumes/Second Copy");
        second.priority = int(c.services.size());
        c.services.append(second);
    });
    openDevicePage();
    ASSERT_TRUE(openConfirmation("fullWorkflowButton"));
    ASSERT_TRUE(confirmWith("Add Device, Run Everything & Delete Verified Originals"));
    const QString stopped = QStringLiteral("Full workflow stopped: Deletion blocked: Required services did not "
                                           "complete: Second Copy. Nothing was deleted.");
    ASSERT_TRUE(waitForPhase(stopped));
    EXPECT_EQ(store->status(), BackupStatus::failed);
    EXPECT_EQ(headline().symbol, "exclamationmark.triangle.fill");
    EXPECT_EQ(headline().tint, "orange");
    // The step is the service's that failed, with its own figures, none of the backup's, and the
    // reason under the heading.
    EXPECT_EQ(store->transferProgress()->phase, "Copying to Second Copy");
    EXPECT_EQ(textOf("fileCount"), "0 of 0 files");
    EXPECT_FALSE(item("byteLine"));
    EXPECT_EQ(counterTexts().mid(0, 2), (QStringList{"0 processed", "0 failed"}));
    EXPECT_TRUE(textOf("currentFile").startsWith("Required service did not complete: Second Copy — "))
        << textOf("currentFile").toStdString();
    EXPECT_TRUE(phoneHas("/sdcard/DCIM/Camera/IMG_0001.jpg"));
    EXPECT_TRUE(phoneHas("/sdcard/DCIM/Camera/VID_0002.mp4"));
}

// The list follows new lines to the bottom, but a line that replaces the oldest at the store's
// cap leaves where the person scrolled to alone.
TEST_F(WorkflowUiTest, TheLogFollowsNewLinesButStaysPutAtItsCap)
{
    openDevicePage();
    ASSERT_TRUE(press("scanPreviewButton"));
    ASSERT_TRUE(waitForPhase("Preview complete"));
    QQuickItem* list = item("transferLog");
    ASSERT_TRUE(list);
    const auto contentY = [&] { return list->property("contentY").toReal(); };
    while (store->transferLog().size() < 99)
        store->appendTransferLog(QStringLiteral("Line %1").arg(store->transferLog().size()));
    processEvents();
    list->setProperty("contentY", 0.0);
    processEvents();
    store->appendTransferLog(QStringLiteral("The hundredth line"));
    EXPECT_TRUE(settle([&] { return contentY() > 0; }));

    list->setProperty("contentY", 0.0);
    processEvents();
    store->appendTransferLog(QStringLiteral("One line too many"));
    processEvents();
    ASSERT_EQ(store->transferLog().size(), 100);
    EXPECT_EQ(store->transferLog().last().message, "One line too many");
    EXPECT_EQ(contentY(), 0.0);
}

// An operation that runs with the log at its cap ends with the list resting on its newest line,
// though none of its lines changed the count.
TEST_F(WorkflowUiTest, AtTheEndOfAnOperationTheLogRestsOnItsNewestLine)
{
    startShell();
    mainWindow()->resize(960, 620);
    openDevicePage();
    const QUuid id = firstDevice().id;
    store->previewAndroid(id);
    ASSERT_TRUE(waitForPhase("Preview complete"));
    store->startAndroidBackup(id);
    while (store->transferLog().size() < 100)
        store->appendTransferLog(QStringLiteral("Line %1").arg(store->transferLog().size()));
    ASSERT_TRUE(waitUntil([&] { return !store->androidOperationRunning(); }));
    const QString newest = store->transferLog().last().message;
    ASSERT_FALSE(newest.startsWith(QStringLiteral("Line "))) << "the backup's own lines came after the filler";
    EXPECT_TRUE(settle([&] { return logLineInView(newest); }));
}

// Each start leaves the page on the live status, for the whole run: the transfer log and its
// newest line lie inside the page's visible area, and the keyboard focus sits on Cancel (on the
// log for a preview, which cannot be cancelled) without taking the page anywhere else.
TEST_F(WorkflowUiTest, EveryStartKeepsTheLiveStatusInView)
{
    startShell();
    mainWindow()->resize(960, 620);
    FakePhone::Rule slowPull;
    slowPull.action = FakePhone::Rule::Action::trickle;
    slowPull.verb = QStringLiteral("pull");
    slowPull.burst = 4;
    slowPull.pauseMs = 20;
    phone.addRule(slowPull);

    const auto outOfView = [&]() -> QString {
        QQuickItem* log = item("transferLog");
        if (!log)
            return QStringLiteral("no log");
        const QRectF visible(0, 0, page()->width(), page()->height());
        const QRectF shown = log->mapRectToItem(page(), QRectF(0, 0, log->width(), log->height()));
        if (!visible.adjusted(-0.5, -0.5, 0.5, 0.5).contains(shown))
            return QStringLiteral("log at %1..%2 of a page %3 high")
                .arg(shown.top())
                .arg(shown.bottom())
                .arg(visible.height());
        for (QQuickItem* line : findItems(log, "logMessage")) {
            const QRectF at = line->mapRectToItem(log, QRectF(0, 0, line->width(), line->height()));
            if (at.bottom() > 0 && at.top() < log->height())
                return QString();
        }
        return QStringLiteral("no log line in view");
    };
    struct Start {
        const char* button;
        const char* confirm; // none: starts at once
        const char* finalPhase;
        const char* focused;
    };
    const Start starts[] = {
        {"scanPreviewButton", nullptr, "Preview complete", "transferLog"},
        {"localBackupButton", "Start Backup", "Complete", "cancelButton"},
        {"syncAllButton", "Add Device and Run", "Full workflow complete", "cancelButton"},
        {"verifyDeleteButton", "Verify All Required Copies & Delete Originals", "Deletion complete", "cancelButton"},
    };
    openDevicePage();
    for (const Start& start : starts) {
        SCOPED_TRACE(start.button);
        ASSERT_TRUE(settle([&] { return enabled(start.button); }));
        // From the top of the page, where the status is out of view below.
        page()->property("contentItem").value<QQuickItem*>()->setProperty("contentY", 0.0);
        processEvents();
        if (start.confirm) {
            ASSERT_TRUE(openConfirmation(start.button));
            ASSERT_TRUE(confirmWith(start.confirm));
        } else {
            ASSERT_TRUE(press(start.button));
        }
        QString fault;
        const bool focused = settle([&] {
            fault = outOfView();
            QQuickItem* target = item(start.focused);
            return fault.isEmpty() && target && target->hasActiveFocus();
        });
        EXPECT_TRUE(focused) << fault.toStdString() << ", focus on "
                             << (mainWindow()->activeFocusItem()
                                     ? mainWindow()->activeFocusItem()->objectName().toStdString()
                                     : "nothing");
        // It stays there for the run; the panel grows as the log fills.
        const bool ended = waitUntil([&] {
            if (fault.isEmpty())
                fault = outOfView();
            return phase() == start.finalPhase && !store->androidOperationRunning();
        });
        EXPECT_TRUE(ended) << phase().toStdString();
        EXPECT_EQ(fault, QString());
        processEvents();
        EXPECT_EQ(outOfView(), QString());
    }
}

// Back on the page, the log rests on its newest line, as it did when the line came in.
TEST_F(WorkflowUiTest, TheLogShowsItsNewestLineWhenThePageIsShownAgain)
{
    openDevicePage();
    ASSERT_TRUE(press("scanPreviewButton"));
    ASSERT_TRUE(waitForPhase("Preview complete"));
    for (int line = 0; line < 30; ++line)
        store->appendTransferLog(QStringLiteral("Line %1").arg(line));
    ASSERT_TRUE(selectSidebarRow("dashboard"));
    ASSERT_TRUE(selectSidebarRow(deviceKey(firstDevice().id)));
    EXPECT_TRUE(settle([&] { return logLineInView(QStringLiteral("Line 29")); }));
}

// The phone pulled out during the workflow: the page names it disconnected in its headline and
// its log's newest line, which shows whole; the page and the sidebar read Offline, the
// destructive actions are off, nothing is deleted, and the history lists the run as interrupted.
TEST_F(WorkflowUiTest, APhonePulledOutMidWorkflowReadsDisconnectedAndOffline)
{
    startShell();
    mainWindow()->resize(960, 620);
    openDevicePage();
    const QUuid id = firstDevice().id;
    phone.unplugOn(QStringLiteral("shell"), QStringLiteral("sha256sum '/sdcard/DCIM/Camera/VID_0002.mp4'"));
    ASSERT_TRUE(openConfirmation("fullWorkflowButton"));
    ASSERT_TRUE(confirmWith("Add Device, Run Everything & Delete Verified Originals"));
    const QString stopped = QStringLiteral("Full workflow stopped: %1 was disconnected; reconnect it, unlock it and "
                                           "press Probe Again")
                                .arg(QLatin1String(kName));
    ASSERT_TRUE(waitForPhase(stopped));
    EXPECT_EQ(textOf("connectionBadge"), "Offline");
    QQuickItem* sidebarRow = item(QStringLiteral("sidebarRow:") + deviceKey(id));
    ASSERT_TRUE(sidebarRow);
    EXPECT_EQ(findItem(sidebarRow, "deviceStatus")->property("text").toString(), "Offline");
    EXPECT_FALSE(enabled("fullWorkflowButton"));
    EXPECT_FALSE(enabled("verifyDeleteButton"));
    EXPECT_TRUE(phoneHas("/sdcard/DCIM/Camera/IMG_0001.jpg"));
    EXPECT_TRUE(phoneHas("/sdcard/DCIM/Camera/VID_0002.mp4"));

    // The log rests on its newest line, the whole of it, which takes two lines here.
    EXPECT_TRUE(settle([&] { return logLineInView(stopped); }));
    EXPECT_EQ(logLines().last(), stopped);
    for (QQuickItem* line : findItems(item("transferLog"), "logMessage")) {
        if (line->property("text").toString() == stopped) {
            EXPECT_GT(line->property("lineCount").toInt(), 1);
        }
    }

    ASSERT_TRUE(selectSidebarRow("history"));
    QList<QQuickItem*> rows;
    ASSERT_TRUE(settle([&] { return (rows = findItems(page(), "sessionRow")).size() == 1; }));
    QQuickItem* interrupted = findItem(rows[0], "interrupted");
    EXPECT_TRUE(interrupted && isShown(interrupted));
    EXPECT_TRUE(accessibleName(rows[0]).contains(QStringLiteral(", Interrupted, ")));
}

TEST_F(WorkflowUiTest, CompleteBackupWithDeletionThroughTheWindow)
{
    startShell();
    ASSERT_TRUE(selectSidebarRow(deviceKey(firstDevice().id)));
    ASSERT_EQ(page()->objectName(), "devicePage");
    ASSERT_TRUE(openConfirmation("fullWorkflowButton"));
    ASSERT_TRUE(confirmWith("Add Device, Run Everything & Delete Verified Originals"));
    ASSERT_TRUE(settle([&] { return item("transferStatus") != nullptr; }));
    ASSERT_TRUE(waitForPhase("Workflow and deletion complete"));
    // Said once, on the line under the phase; the counts are the run's copies, not the checks.
    EXPECT_EQ(textOf("currentFile"), "All required services verified; source originals deleted");
    EXPECT_EQ(item("transferMessage"), nullptr) << "not shown";
    EXPECT_EQ(counterTexts(), (QStringList{"2 processed", "2 copied this run", "0 previously verified", "0 failed"}));
    EXPECT_EQ(textOf("byteLine"), "24 bytes of 24 bytes");
    EXPECT_EQ(item("verifyDeleteNote"), nullptr) << "not shown";
    EXPECT_TRUE(eventMessages().contains(
        QStringLiteral("Full workflow completed and deleted 2 verified originals from ") + kName));
    EXPECT_FALSE(phoneHas("/sdcard/DCIM/Camera/IMG_0001.jpg"));
    EXPECT_FALSE(phoneHas("/sdcard/DCIM/Camera/VID_0002.mp4"));
    EXPECT_EQ(findItems(page(), "sessionRow").size(), 1);

    ASSERT_TRUE(selectSidebarRow("history"));
    EXPECT_TRUE(settle([&] { return findItems(page(), "sessionRow").size() == 1; }));
}

} // namespace
