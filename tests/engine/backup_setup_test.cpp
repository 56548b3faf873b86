/*
 * Checks what the engine settles before any photo is copied: its stored machine identity, whether
 * a destination can be written, whether ADB is there, which archive service applies and whether
 * the phone's serial already belongs to another device. The two destination tests call a static
 * check on temporary folders, while the fixture tests drive whole engines over a shared ledger,
 * fake phone and configuration. A refusal is proved twice, by its exact text or error type and by
 * what the ledger and the disk do not hold afterwards.
 */
#include "engine/BackupFixture.h"

#include "platform/FileSystemError.h"

#include <QDir>

using namespace kelvarro;
using namespace kelvarro::testing;

namespace {

// Expected for every archive setting that gives no usable folder, whatever is wrong with it.
const QString kNotConfigured =
    QStringLiteral("Destination is unavailable or not writable: Local Device Archive is not configured");

// Builds two engines over one store. The first shows whether the stored identity is kept or
// replaced, the second that a replacement was really saved and not made up anew for each engine.
TEST_F(BackupTest, MachineIdentityIsKeptWhenValidAndReplacedOtherwise)
{
    const struct {
        // nullopt leaves the key out of the store altogether. The form in braces must be replaced
        // although Qt's own parser reads it, so being readable by QUuid is not enough.
        std::optional<QString> stored;
        bool kept;
    } cases[] = {
        {std::nullopt, false},
        {QStringLiteral("not a uuid"), false},
        {QStringLiteral("{0F8E2C4A-1B2D-4C3E-9F00-AABBCCDDEEFF}"), false},
        {QStringLiteral("0F8E2C4A-1B2D-4C3E-9F00-AABBCCDDEEFF"), true},
        {QStringLiteral("0f8e2c4a-1b2d-4c3e-9f00-aabbccddeeff"), true},
    };
    for (const auto& c : cases) {
        // A fresh store for each case, or the identity saved by the case before would be found
        // here.
        MemoryUserDefaults store;
        if (c.stored)
            store.setString(QStringLiteral("machineID"), *c.stored);
        const BackupEngine first(database, nullptr, supportFolder(), store, files, clock, transcoder);
        if (c.kept) {
            EXPECT_EQ(first.machineID(), QUuid::fromString(*c.stored));
            // Compares the text rather than the UUID, so the upper-case value must still be
            // upper-case in the store.
            EXPECT_EQ(store.string(QStringLiteral("machineID")), c.stored) << "a valid value is never rewritten";
        } else {
            EXPECT_FALSE(first.machineID().isNull());
            EXPECT_EQ(store.string(QStringLiteral("machineID")), uuidString(first.machineID()));
        }
        const BackupEngine second(database, nullptr, supportFolder(), store, files, clock, transcoder);
        EXPECT_EQ(second.machineID(), first.machineID());
    }
    // The path is known without the folder being there.
    EXPECT_EQ(engine().stagingRoot(), supportFolder() + QStringLiteral("/Staging"));
    EXPECT_FALSE(QFileInfo::exists(engine().stagingRoot())) << "creating the engine creates no staging folder";
}

// Parents are created too. The search starts at the temporary folder itself, so a file left at any
// level on the way would show.
TEST(BackupEngineDestination, MissingFoldersAreCreatedAndNoProbeRemains)
{
    QTemporaryDir dir;
    const QString root = dir.path() + QStringLiteral("/a/b/Archive");
    BackupEngine::validateDestination(root);
    EXPECT_TRUE(QFileInfo(root).isDir());
    EXPECT_EQ(filesBelow(dir.path()), QStringList());
}

// A folder that exists but takes no files is the engine's own error with the path in it. A folder
// that cannot be made is passed on as the file system's error.
TEST(BackupEngineDestination, UnwritableFolderAndUncreatableFolderFailDifferently)
{
    // Even root cannot create files in /proc.
    try {
        BackupEngine::validateDestination(QStringLiteral("/proc"));
        // ADD_FAILURE goes on, where FAIL would return and skip the second half of the test.
        ADD_FAILURE() << "no error";
    } catch (const EngineError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("Destination is unavailable or not writable: /proc"));
    }

    QTemporaryDir dir;
    // A plain file as the parent makes creating the folder fail for root as well, which missing
    // permissions would not.
    QFile plainFile(dir.path() + QStringLiteral("/file"));
    ASSERT_TRUE(plainFile.open(QIODevice::WriteOnly));
    plainFile.close();
    EXPECT_THROW(BackupEngine::validateDestination(plainFile.fileName() + QStringLiteral("/Archive")), FileSystemError);
}

// With a null adapter, discovery answers with an empty list, but a scan and a backup must both
// throw the same error.
TEST_F(BackupTest, WithoutAdbNothingIsListedOrWritten)
{
    BackupEngine withoutAdb(database, nullptr, supportFolder(), defaults, files, clock, transcoder);
    EXPECT_TRUE(withoutAdb.discoverAndroid().empty());
    const QString expected = QStringLiteral("Source is unavailable: ADB is not installed");
    try {
        withoutAdb.scanAndroid(kPhoneSerial, device.sourceFolders);
        ADD_FAILURE() << "scan without adb";
    } catch (const EngineError& error) {
        EXPECT_EQ(error.message(), expected);
    }
    try {
        withoutAdb.backupAndroid(device, kPhoneSerial, device.sourceFolders, configuration, {});
        ADD_FAILURE() << "backup without adb";
    } catch (const EngineError& error) {
        EXPECT_EQ(error.message(), expected);
    }
    // The backup has to notice the missing adapter before it records the device, opens a session
    // or creates the archive folder.
    EXPECT_TRUE(database.fetchDevices().isEmpty());
    EXPECT_TRUE(database.fetchSessions(10).isEmpty());
    EXPECT_TRUE(database.fetchEvents(10).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(archiveRoot()));
}

TEST_F(BackupTest, DiscoveryAndListingPassThroughTheAdapter)
{
    addPhoneFile("/sdcard/DCIM/Camera/a.jpg", "a");
    const auto phones = engine().discoverAndroid();
    ASSERT_EQ(phones.size(), 1u);
    EXPECT_EQ(phones[0].serial, kPhoneSerial);

    QStringList texts;
    const auto listed =
        engine().scanAndroid(kPhoneSerial, device.sourceFolders, [&texts](const QString& text) { texts.append(text); });
    ASSERT_EQ(listed.files.size(), 1u);
    // Relative to the listed folder /sdcard/DCIM, not to /sdcard.
    EXPECT_EQ(listed.files[0].relativePath, QStringLiteral("Camera/a.jpg"));
    EXPECT_EQ(texts, (QStringList{"Scanning folder 1 of 1: DCIM", "Finished DCIM: 1 supported files found"}));
    EXPECT_TRUE(database.fetchDevices().isEmpty()) << "listing writes nothing";
    EXPECT_FALSE(QFileInfo::exists(engine().stagingRoot()));
}

TEST_F(BackupTest, ArchiveServiceMustBeEnabledFirstAndNameAnAbsoluteFolder)
{
    addPhoneFile("/sdcard/DCIM/a.jpg", "a");
    const ServiceConfiguration archive = configuration.services[0];
    // Gives the configuration with its first service, the archive, replaced by one archive for
    // each pair of enabled flag and destination. The other services stay.
    const auto withArchives = [&](QList<std::pair<bool, std::optional<QString>>> archives) {
        AppConfiguration changed = configuration;
        changed.services.removeFirst();
        // Runs from the last pair to the first because each is prepended: for {disabled, enabled}
        // the enabled one goes in first and ends up second, as written.
        for (qsizetype i = archives.size() - 1; i >= 0; --i) {
            ServiceConfiguration service = archive;
            service.id = makeUuid();
            service.isEnabled = archives[i].first;
            service.destination = archives[i].second;
            changed.services.prepend(service);
        }
        return changed;
    };
    const QString root = archiveRoot();
    const struct {
        AppConfiguration configuration;
        QString error;
    } cases[] = {
        {withArchives({{false, root}}), kNotConfigured},
        {withArchives({{true, std::nullopt}, {true, root}}), kNotConfigured},
        // Blank or relative destinations would write into the working folder.
        {withArchives({{true, QString()}}), kNotConfigured},
        {withArchives({{true, QStringLiteral("   ")}}), kNotConfigured},
        {withArchives({{true, QStringLiteral("relative/Archive")}}), kNotConfigured},
        {withArchives({{true, QStringLiteral("~someone/Archive")}}), kNotConfigured},
        // Passes over a disabled one; "~" is the home folder.
        {withArchives({{false, std::nullopt}, {true, root}}), QString()},
        {withArchives({{true, QStringLiteral("~/Archive")}}), QString()},
    };
    for (const auto& c : cases) {
        // Compared before and after rather than with an empty ledger, since a case that succeeds
        // records the device and the check must hold wherever such a case stands.
        const bool wasEmpty = database.fetchDevices().isEmpty();
        configuration = c.configuration;
        EXPECT_EQ(backupError(), c.error);
        if (!c.error.isEmpty()) {
            EXPECT_EQ(database.fetchDevices().isEmpty(), wasEmpty) << "nothing is recorded";
        }
    }
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("relative")));
    // An empty error alone would not show where "~" led, so the copy itself is looked for below
    // the home folder.
    EXPECT_TRUE(QFileInfo::exists(files.homeDirectoryForCurrentUser() +
                                  QStringLiteral("/Archive/Pixel 8 Pro/Photos/2024/03/a.jpg")));
}

// The ledger already ties this serial to another device id, so recording the device fails and the
// run ends there.
TEST_F(BackupTest, SerialKnownUnderAnotherIdEndsTheRunBeforeAnyFile)
{
    addPhoneFile("/sdcard/DCIM/a.jpg", "a");
    CameraDevice earlier = device;
    earlier.id = makeUuid();
    database.upsertDevice(earlier, QStringLiteral("adb://") + kPhoneSerial);

    EXPECT_THROW(backup(), DatabaseError);
    // value(0) gives a default device when the list is empty, so a lost row fails the comparison
    // instead of reading past the end.
    EXPECT_EQ(database.fetchDevices().value(0).id, earlier.id);
    EXPECT_TRUE(database.fetchSessions(10).isEmpty());
    EXPECT_TRUE(database.fetchEvents(10).isEmpty());
    // The listing comes before the ledger's refusal, so find commands are expected, but nothing
    // may have been hashed or fetched.
    for (const QString& command : phone.shellCommands())
        EXPECT_TRUE(command.startsWith(QStringLiteral("find "))) << command.toStdString();
    EXPECT_EQ(filesBelow(archiveRoot()), QStringList());
}

} // namespace
