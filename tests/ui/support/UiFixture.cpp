/*
 * Builds a UI test's world in layers: the seeding helpers put registry and ledger files on disk,
 * startShell brings up the store and then the shell over it, and the page and sidebar helpers
 * drive the resulting window. Seeding has to come before startShell, and the window helpers after
 * it, since they go through the shell pointer.
 */
#include "ui/support/UiFixture.h"

#include "model/DeviceRecords.h"
#include "storage/Database.h"

#include <QDir>
#include <QSaveFile>
#include <QTest>

namespace kelvarro::testing {

UiTest::~UiTest()
{
    // The shell refers to the store, opener and chooser, so it goes first, while they still exist.
    shell.reset();
    processEvents();
}

ui::ApplicationShell& UiTest::startShell(bool trayAvailable)
{
    start();
    ui::ApplicationShell::Platform platform;
    platform.clock = &clock;
    platform.urlOpener = &opener;
    platform.fileChooser = &chooser;
    platform.trayAvailable = trayAvailable;
    platform.locale = QLocale(QLocale::English, QLocale::UnitedStates);
    platform.timeZone = QTimeZone::utc();
    shell = std::make_unique<ui::ApplicationShell>(*store, platform);
    // Connected before start() so that a quit request raised during start-up is counted too.
    QObject::connect(shell.get(), &ui::ApplicationShell::quitRequested, [this] { ++quitRequests; });
    shell->start();
    // EXPECT, because a gtest ASSERT cannot return from a non-void function; a failure is recorded
    // and the test runs on.
    EXPECT_TRUE(mainWindow() && QTest::qWaitForWindowExposed(mainWindow()));
    processEvents();
    return *shell;
}

void UiTest::withoutPhones()
{
    phone.setDeviceListOutput("List of devices attached\n\n");
}

void UiTest::writeRegistry(const QList<CameraDevice>& devices)
{
    QDir().mkpath(supportFolder());
    QSaveFile file(registryPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(encodeDeviceRegistry(devices));
    // QSaveFile replaces the registry only on commit.
    ASSERT_TRUE(file.commit());
}

void UiTest::addLedgerSessions(const CameraDevice& device, const QList<BackupSession>& sessions)
{
    QDir().mkpath(supportFolder());
    KelvarroDatabase ledger(supportFolder() + QStringLiteral("/Kelvarro.sqlite"));
    ledger.upsertDevice(device, QStringLiteral("adb://") + device.volumeUUID);
    for (const BackupSession& session : sessions)
        ledger.createSession(session);
}

QQuickItem* UiTest::page() const
{
    QQuickItem* detail = findItem(mainWindow(), QStringLiteral("detail"));
    return detail ? qvariant_cast<QQuickItem*>(detail->property("item")) : nullptr;
}

bool UiTest::selectSidebarRow(const QString& key)
{
    return click(findItem(mainWindow(), QStringLiteral("sidebarRow:") + key));
}

BackupSession sessionOf(const CameraDevice& device, const QDateTime& startedAt, qint64 verified, qint64 bytes)
{
    BackupSession session;
    session.id = QUuid::createUuid();
    session.deviceID = device.id;
    session.deviceName = device.displayName;
    session.startedAt = startedAt;
    session.finishedAt = startedAt.addSecs(60);
    session.status = BackupStatus::idle;
    // Found equals verified, so no file is left outstanding.
    session.filesFound = verified;
    session.filesVerified = verified;
    session.bytesTransferred = bytes;
    return session;
}

CameraDevice offlineDevice(const QString& name, const QDateTime& lastSeen)
{
    CameraDevice device;
    device.id = QUuid::createUuid();
    device.displayName = name;
    device.model = QStringLiteral("Pixel 7");
    device.volumeName = name;
    // Devices sharing a name share this value too; only their ids differ.
    device.volumeUUID = QStringLiteral("OLDSERIAL") + name;
    device.lastSeen = lastSeen;
    device.category = DeviceCategory::androidPhone;
    return device;
}

} // namespace kelvarro::testing
