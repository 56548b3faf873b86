/*
 * Runs the shell on a simulated phone and checks that the dashboard, the tray icon and the tray
 * panel tell the same story. A test prepares devices, files or sessions, calls startShell, changes
 * the store, and then reads the words and symbols back from the QML items by object name. Backups
 * and previews end asynchronously, so final states are read after waitForOperation, while passing
 * states are read in between or recorded from the presenter's changed signal.
 */
#include "ui/shell/ShellPresenter.h"
#include "ui/support/UiFixture.h"

#include <QTest>

namespace kelvarro::testing {
namespace {

// The two photos and three folders exist before a test calls startShell. Later numbers rest on
// them: "2 files" in the session row and "2 verified originals deleted" both count these photos,
// so adding a file here changes those expectations.
class StatusTest : public UiTest {
protected:
    StatusTest()
    {
        phone.addFile(kSerial, "/sdcard/DCIM/Camera/IMG_0001.jpg", "first photo", 1709633700);
        phone.addFile(kSerial, "/sdcard/DCIM/Camera/IMG_0002.jpg", "second photo", 1709633700);
        for (const char* folder : {"/sdcard/DCIM/Expert RAW", "/sdcard/DCIM/Google Photos", "/sdcard/DCIM/Screenshots"})
            phone.addFolder(kSerial, folder);
    }

    // Runs the event loop until the running Android operation ended.
    void waitForOperation()
    {
        // Call this straight after starting the operation, without running the event loop in
        // between: an end signalled before the connection exists would be missed, and settle would
        // wait out its full five minutes.
        bool finished = false;
        const auto connection =
            QObject::connect(store.get(), &AppStore::androidOperationFinished, [&] { finished = true; });
        EXPECT_TRUE(settle([&] { return finished; }));
        // The lambda holds a reference to the local flag, so the connection must not outlive this
        // call.
        QObject::disconnect(connection);
        // The signal only says that the operation ended; the page still needs event rounds to show
        // the result.
        processEvents();
    }

    // Every tray symbol the shell showed, in order, without repeats.
    void recordTray()
    {
        // Starting with the current symbol keeps the list non-empty, which last() in the handler
        // needs. Only neighbours are compared, so a symbol may appear again later: camera, arrows,
        // camera is kept as three entries.
        traySymbols = {shell->trayIconSymbol()};
        QObject::connect(&shell->presenter(), &ui::ShellPresenter::changed, [this] {
            if (traySymbols.last() != shell->trayIconSymbol())
                traySymbols.append(shell->trayIconSymbol());
        });
    }

    QString statusLine() { return findItem(page(), QStringLiteral("statusMessage"))->property("text").toString(); }
    QString badge() { return findItem(page(), QStringLiteral("statusBadge"))->property("text").toString(); }
    QString badgeSymbol() { return findItem(page(), QStringLiteral("statusBadge"))->property("symbol").toString(); }
    // Null while the bar is hidden or absent, so tests use the pointer itself as the check for
    // whether progress is shown.
    QQuickItem* progressBar() { return findItem(page(), QStringLiteral("progressBar")); }

    QStringList traySymbols;
};

TEST_F(StatusTest, StatusLineBadgeAndTrayFollowPreviewBackupAndReview)
{
    startShell(/*trayAvailable=*/true);
    recordTray();
    const QUuid id = store->devices().value(0).id;
    EXPECT_EQ(shell->trayIconSymbol(), QStringLiteral("camera"));

    store->previewAndroid(id);
    // Scanning exists only while the preview runs, so this pumps a few rounds instead of waiting
    // for the end.
    processEvents();
    EXPECT_EQ(badge(), QStringLiteral("Scanning"));
    EXPECT_EQ(badgeSymbol(), QStringLiteral("arrow.triangle.2.circlepath"));
    EXPECT_TRUE(progressBar());
    waitForOperation();
    EXPECT_EQ(statusLine(), QStringLiteral("Monitoring for camera media"));
    EXPECT_EQ(badge(), QStringLiteral("Ready"));
    EXPECT_EQ(badgeSymbol(), QStringLiteral("checkmark.circle.fill"));
    EXPECT_FALSE(progressBar());

    // The engine's reports drive the status: backing up names the current file.
    QStringList lines;
    QObject::connect(&shell->presenter(), &ui::ShellPresenter::changed,
                     [&] { lines.append(shell->presenter().statusMessage()); });
    store->startAndroidBackup(id);
    waitForOperation();
    // The current file is gone from the status line once the run reaches review, hence the
    // recorded lines. Either name will do, as the test does not fix which photo is reported.
    EXPECT_TRUE(lines.contains(QStringLiteral("IMG_0001.jpg")) || lines.contains(QStringLiteral("IMG_0002.jpg")))
        << lines.join(u'|').toStdString();
    EXPECT_EQ(store->status(), BackupStatus::review);
    EXPECT_EQ(statusLine(), QStringLiteral("A verified backup is ready for review"));
    EXPECT_EQ(badge(), QStringLiteral("Review Required"));
    EXPECT_EQ(badgeSymbol(), QStringLiteral("arrow.triangle.2.circlepath"));
    ASSERT_TRUE(progressBar()); // stays, at its last value
    EXPECT_DOUBLE_EQ(progressBar()->property("value").toDouble(), store->progress());

    // The record spans the preview and the backup, so it starts at the idle camera and ends at the
    // review symbol, with the busy arrows somewhere between.
    EXPECT_EQ(traySymbols.first(), QStringLiteral("camera"));
    EXPECT_EQ(traySymbols.last(), QStringLiteral("checkmark.circle"));
    EXPECT_TRUE(traySymbols.contains(QStringLiteral("arrow.triangle.2.circlepath")));

    // The new session is the first recent backup.
    const QList<QQuickItem*> rows = findItems(page(), QStringLiteral("sessionRow"));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(findItem(rows[0], QStringLiteral("filesText"))->property("text").toString(), QStringLiteral("2 files"));

    // Leaving review brings the tray back to its idle symbol.
    store->cancelBackup();
    processEvents();
    EXPECT_EQ(shell->trayIconSymbol(), QStringLiteral("camera"));
}

TEST_F(StatusTest, AFailedRunShowsProblemEverywhere)
{
    startShell(/*trayAvailable=*/true);
    store->addService(ServiceKind::s3);
    // last() has to be the S3 service added just above. It is given no connection details but is
    // required for deletion, and the workflow is expected to end as failed.
    store->updateConfiguration([](AppConfiguration& c) { c.services.last().isRequiredForDeletion = true; });
    store->runFullWorkflow(store->devices().value(0).id, true);
    waitForOperation();
    ASSERT_EQ(store->status(), BackupStatus::failed);
    EXPECT_EQ(badge(), QStringLiteral("Problem"));
    EXPECT_EQ(badgeSymbol(), QStringLiteral("exclamationmark.triangle.fill"));
    EXPECT_EQ(shell->trayIconSymbol(), QStringLiteral("exclamationmark.triangle"));
    EXPECT_TRUE(progressBar());
    // A failed run with no current file reads "Problem"; with one, the file.
    EXPECT_EQ(statusLine(), store->currentFile().value_or(QStringLiteral("Problem")));

    shell->togglePanel(QPoint(200, 0));
    ASSERT_TRUE(shell->panel());
    // The panel line depends on the status alone, so unlike the dashboard it reads "Problem" even
    // when a current file is set.
    EXPECT_EQ(findItem(shell->panel(), QStringLiteral("panelStatus"))->property("text").toString(),
              QStringLiteral("Problem"));
}

// A full workflow whose archive copy of one file failed deleted the others: the dashboard warns of
// the file left on the phone instead of offering a backup for review, and so does the history row
// to a screen reader.
TEST_F(StatusTest, ARunThatLeftAFileOnThePhoneIsNotCalledReady)
{
    // The fixture's photos are dated 2024-03-05, so this is the only file in the blocked month
    // 2024/04. Of three files one fails and two are archived and deleted, which gives the "1 file
    // failed" and "2 verified originals deleted" below.
    phone.addFile(kSerial, "/sdcard/DCIM/Camera/IMG_0003.jpg", "third photo", 1712311200); // 2024-04-05
    blockArchiveMonth(QStringLiteral("2024/04"));
    startShell();
    store->runFullWorkflow(store->devices().value(0).id, true);
    waitForOperation();

    EXPECT_EQ(statusLine(), QStringLiteral("1 file failed and stays on the phone; 2 verified originals deleted"));
    EXPECT_EQ(badge(), QStringLiteral("Problem"));
    EXPECT_EQ(badgeSymbol(), QStringLiteral("exclamationmark.triangle.fill"));
    const QList<QQuickItem*> recent = findItems(page(), QStringLiteral("sessionRow"));
    ASSERT_EQ(recent.size(), 1);
    // The leading comma and space pin the whole number: "11 file failed" would not match.
    EXPECT_TRUE(accessibleName(recent[0]).contains(QStringLiteral(", 1 file failed, ")))
        << accessibleName(recent[0]).toStdString();

    // After the switch page() is the history page, so the same object name now finds its rows
    // instead of the dashboard's.
    ASSERT_TRUE(selectSidebarRow(QStringLiteral("history")));
    const QList<QQuickItem*> history = findItems(page(), QStringLiteral("sessionRow"));
    ASSERT_EQ(history.size(), 1);
    EXPECT_EQ(findItem(history[0], QStringLiteral("outcomeIcon"))->property("symbol").toString(),
              QStringLiteral("exclamationmark.triangle.fill"));
    EXPECT_TRUE(accessibleName(history[0]).startsWith(QStringLiteral("Samsung Galaxy S22 Ultra, 1 file failed, ")))
        << accessibleName(history[0]).toStdString();
}

// Adds nothing to the fixture; each test sets up its own devices and sessions before startShell.
class PanelTest : public UiTest {};

TEST_F(PanelTest, IdleWithoutDevicesOrSessions)
{
    withoutPhones();
    startShell(/*trayAvailable=*/true);
    store->updateConfiguration([](AppConfiguration& c) { c.offlineCacheEnabled = false; });
    shell->togglePanel(QPoint(200, 0));
    QQuickWindow* panel = shell->panel();
    // The panel must be exposed before it is read, since processEvents waits for the layout of
    // exposed windows only.
    ASSERT_TRUE(panel && QTest::qWaitForWindowExposed(panel));
    EXPECT_EQ(panel->width(), 330);
    // Compares the complete list in item order, so an extra, missing or moved text fails as well.
    EXPECT_EQ(shownTexts(panel), (QStringList{"Quorvel Kelvarro", "No active backups", "Devices", "Open Kelvarro",
                                              "Settings…", "Quit Kelvarro"}));
    EXPECT_EQ(findItems(panel->contentItem(), QStringLiteral("divider")).size(), 2);
    EXPECT_FALSE(findItem(panel, QStringLiteral("cacheNotice")));
    EXPECT_FALSE(findItem(panel, QStringLiteral("lastBackup")));

    // The cache is on at start-up, but nothing is cached: still no notice.
    store->updateConfiguration([](AppConfiguration& c) { c.offlineCacheEnabled = true; });
    // Gives the panel the chance to react to the new setting; without it, the missing notice would
    // prove nothing.
    processEvents();
    EXPECT_FALSE(findItem(panel, QStringLiteral("cacheNotice")));

    // Settings… opens the settings window; the panel's Ctrl+Q asks to quit.
    ASSERT_TRUE(click(findItem(panel, QStringLiteral("settingsButton"))));
    EXPECT_TRUE(shell->settingsWindow());
    // Opening the settings has to have hidden the panel: were it still open, this toggle would
    // close it and the next check would fail.
    shell->togglePanel(QPoint(200, 0));
    ASSERT_TRUE(panel->isVisible());
    QTest::keyClick(panel, Qt::Key_Q, Qt::ControlModifier);
    processEvents();
    EXPECT_EQ(quitRequests, 1);
}

TEST_F(PanelTest, DevicesAndTheNewestSession)
{
    const CameraDevice old = offlineDevice(QStringLiteral("Old Pixel"), kStoreNow.addDays(-3));
    writeRegistry({old});
    // Two sessions with different counts show which one the panel picks: the one from three days
    // ago with 34 files, not the older one with 12 that comes first in the list.
    addLedgerSessions(old, {sessionOf(old, kStoreNow.addDays(-4), 12), sessionOf(old, kStoreNow.addDays(-3), 34)});
    startShell(/*trayAvailable=*/true);
    // Two devices are the connected phone and the one from the registry; the panel is opened only
    // once the store knows both.
    ASSERT_TRUE(settle([&] { return store->devices().size() == 2; }));
    shell->togglePanel(QPoint(200, 0));
    QQuickWindow* panel = shell->panel();
    ASSERT_TRUE(panel);
    processEvents();

    const QList<QQuickItem*> devices = findItems(panel->contentItem(), QStringLiteral("panelDevice"));
    ASSERT_EQ(devices.size(), 2);
    EXPECT_EQ(shownTexts(devices[0]), (QStringList{store->devices()[0].displayName, QStringLiteral("Connected")}));
    EXPECT_EQ(shownTexts(devices[1]), (QStringList{QStringLiteral("Old Pixel"), QStringLiteral("Offline")}));
    EXPECT_EQ(shownTexts(findItem(panel, QStringLiteral("lastBackup"))),
              (QStringList{QStringLiteral("Old Pixel"), QStringLiteral("34 verified")}));
    EXPECT_TRUE(findText(panel, QStringLiteral("Last backup")));

    // A device that goes offline turns its word to "Offline".
    QList<CameraDevice> next = store->devices();
    // Only the copy changes here; the store learns of it through setDevices.
    next[0].isConnected = false;
    store->setDevices(next);
    processEvents();
    // The rows are looked up afresh, because a new device list may replace the items found
    // earlier.
    EXPECT_EQ(shownTexts(findItems(panel->contentItem(), QStringLiteral("panelDevice"))[0]).last(),
              QStringLiteral("Offline"));
}

} // namespace
} // namespace kelvarro::testing
