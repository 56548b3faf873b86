/*
 * Runs the kelvarro-bench program as a separate process against the fake phone and judges the
 * RESULT line it prints, together with the files left in the home folder and on the phone. Tests
 * lay out photos and settings first, then call runDriver() and pass its lines to resultOf(). Since
 * each run is a new process, whatever a second run knows must have come from disk. Tests skip
 * where the program is not built.
 */
#include "store/StoreFixture.h"

#include "platform/JsonReader.h"
#include "support/FileModes.h"

#include <QDirIterator>
#include <QProcess>

namespace kelvarro::testing {
namespace {

// The macro must be a string literal, as the compiler joins it with the path after it.
const QString kDriver = QStringLiteral(KELVARRO_BINARY_DIR "/bench/driver/kelvarro-bench");

// Runs the driver; its output lines, the last one the RESULT line.
QList<QByteArray> runDriver(const QStringList& arguments)
{
    // The output stays buffered in the process object, so it can be read in one piece after the
    // program ends. The wait is limited to 300000 ms, five minutes.
    QProcess driver;
    driver.start(kDriver, arguments);
    EXPECT_TRUE(driver.waitForFinished(300000));
    EXPECT_EQ(driver.exitCode(), 0) << driver.readAllStandardError().toStdString();
    // Trimming removes the final newline, which would otherwise give an empty last element. "LOG
    // a\nRESULT {}\n" becomes two lines, and the last is the result.
    return driver.readAllStandardOutput().trimmed().split('\n');
}

// Splitting yields at least one element even for empty output, so last() is valid and a silent
// program fails the prefix check. The 7 is the length of "RESULT " with its space.
QJsonObject resultOf(const QList<QByteArray>& lines)
{
    EXPECT_TRUE(lines.last().startsWith("RESULT "));
    return parseJson(lines.last().mid(7)).toObject();
}

// The headless driver starts the real store, with its files below --home, against the fake phone.
TEST_F(StoreTest, HeadlessDriverReportsTheStartedStore)
{
    if (!QFileInfo::exists(kDriver))
        GTEST_SKIP() << "the benchmarks are not built";
    const QJsonObject result = resultOf(runDriver({QStringLiteral("store"), QStringLiteral("--home"), phone.home()}));
    // No settings exist below this home yet, so the setup is open and the default services give no
    // warnings.
    EXPECT_TRUE(result.value(QStringLiteral("needsInitialSetup")).toBool());
    EXPECT_EQ(result.value(QStringLiteral("configurationWarnings")).toArray().size(), 0);
    const QJsonArray devices = result.value(QStringLiteral("devices")).toArray();
    ASSERT_EQ(devices.size(), 1);
    EXPECT_EQ(devices[0].toObject().value(QStringLiteral("displayName")).toString(),
              QStringLiteral("Samsung Galaxy S22 Ultra"));
    const QJsonArray events = result.value(QStringLiteral("events")).toArray();
    ASSERT_EQ(events.size(), 2);
    // Compares the whole object, so an additional or missing key in an event fails too.
    EXPECT_EQ(events[0].toObject(),
              (QJsonObject{{"severity", "Success"}, {"message", "Detected 1 authorized Android device"}}));
    // Both files must lie below the folder given as --home; this is what keeps a test run away
    // from the real user's data.
    EXPECT_TRUE(
        QFileInfo::exists(phone.home() + QStringLiteral("/.local/share/Quorvel Kelvarro/device-registry.json")));
    EXPECT_TRUE(QFileInfo::exists(phone.home() + QStringLiteral("/.config/Quorvel Kelvarro/defaults.ini")));
}

// The driver's "services" are the status lines the settings window shows, in its order: here a
// NAS archive given a file for its folder, and the local archive the start-up created.
TEST_F(StoreTest, HeadlessDriverReportsEveryServiceStatusLine)
{
    if (!QFileInfo::exists(kDriver))
        GTEST_SKIP() << "the benchmarks are not built";
    const QString file = phone.home() + QStringLiteral("/nas.txt");
    writeFile(file, "not a folder");
    AppConfiguration configuration;
    // A file where a folder belongs is a case of its own: the path exists, yet it must not pass as
    // an available archive.
    for (ServiceConfiguration& service : configuration.services) {
        if (service.kind == ServiceKind::storage)
            service.destination = file;
    }
    // The same settings go to two places, because the program looks below its --home while the
    // store started in this process uses the fixture's support folder.
    for (const QString& support : {phone.home() + QStringLiteral("/.local/share/Quorvel Kelvarro"), supportFolder()}) {
        ASSERT_TRUE(QDir().mkpath(support));
        writeFile(support + QStringLiteral("/configuration.json"), configuration.encoded());
    }

    const QJsonObject result = resultOf(runDriver({QStringLiteral("store"), QStringLiteral("--home"), phone.home()}));
    const QJsonArray services = result.value(QStringLiteral("services")).toArray();
    // Started in this process on the same settings and home, the store reads the same lines.
    start();
    // The program lists services by priority, so the stored list needs the same sorting before it
    // is compared index by index.
    const QList<ServiceConfiguration> ordered = AppStore::priorityOrder(store->configuration().services);
    // Must hold before the loop, which uses one index for both lists.
    ASSERT_EQ(services.size(), ordered.size());
    for (qsizetype i = 0; i < ordered.size(); ++i) {
        EXPECT_EQ(services[i].toObject(),
                  (QJsonObject{{"name", ordered[i].name}, {"status", store->serviceCapability(ordered[i])}}));
    }
    EXPECT_EQ(services[0].toObject(),
              (QJsonObject{{"name", "Local Device Archive"}, {"status", "Operational · verified local archive"}}));
    // Found by name, because its place depends on the priorities; the check for end() has to
    // precede the dereference.
    const auto nas = std::find_if(services.begin(), services.end(), [](const QJsonValue& s) {
        return s.toObject().value(QStringLiteral("name")) == QStringLiteral("Primary NAS Archive");
    });
    ASSERT_NE(nas, services.end());
    EXPECT_EQ(nas->toObject().value(QStringLiteral("status")).toString(),
              QStringLiteral("Unavailable · destination is a file, not a folder"));
}

// The road of one request through the real store: scan, backup, a folder service, deletion.
TEST_F(StoreTest, HeadlessWorkflowBacksUpCopiesAndDeletes)
{
    if (!QFileInfo::exists(kDriver))
        GTEST_SKIP() << "the benchmarks are not built";
    // The only photo on the phone, so each count below is 1 or 0.
    phone.addFile(kSerial, "/sdcard/DCIM/Camera/IMG_0001.jpg", "first photo", 1709633700);
    // These are the remaining source folders in this model's profile. They exist but are empty, so
    // the scan covers them without adding files.
    for (const char* folder : {"/sdcard/DCIM/Expert RAW", "/sdcard/DCIM/Google Photos", "/sdcard/DCIM/Screenshots"})
        phone.addFolder(kSerial, folder);
    AppConfiguration configuration;
    configuration.services[1].isEnabled = true;
    // Makes the NAS copy a condition for deletion, so the original may go only after two places
    // hold it: the local archive and this folder.
    configuration.services[1].isRequiredForDeletion = true;
    configuration.services[1].destination = home() + QStringLiteral("/NAS");
    // The folder must exist beforehand, since a missing destination counts as unavailable and the
    // required copy could not be made.
    QDir().mkpath(home() + QStringLiteral("/NAS"));
    writeFile(home() + QStringLiteral("/.local/share/Quorvel Kelvarro/configuration.json"), configuration.encoded());

    const QList<QByteArray> lines = runDriver({QStringLiteral("workflow"), QStringLiteral("--home"), phone.home(),
                                               QStringLiteral("--device"), kSerial, QStringLiteral("--delete")});
    const QJsonObject result = resultOf(lines);
    EXPECT_EQ(result.value(QStringLiteral("status")).toString(), QStringLiteral("Review Required"));
    // The fallback of -1 keeps a missing key from passing as zero.
    EXPECT_EQ(result.value(QStringLiteral("filesWaiting")).toInt(-1), 0);
    const QJsonArray log = result.value(QStringLiteral("transferLog")).toArray();
    // Guards the last() below.
    ASSERT_FALSE(log.isEmpty());
    EXPECT_EQ(log.last().toString(),
              QStringLiteral("Deletion complete: 1 verified originals removed from Samsung Galaxy S22 Ultra"));
    EXPECT_EQ(lines.size(), log.size() + 1) << "one LOG line per transfer-log line, then the result";
    EXPECT_EQ(lines.first(), "LOG Full workflow with verified source deletion requested for Samsung Galaxy S22 Ultra");
    // Operations are keyed by service id, which is known here because the program read it from the
    // file written above.
    EXPECT_EQ(
        result.value(QStringLiteral("serviceOperations")).toObject().value(uuidString(configuration.services[1].id)),
        QStringLiteral("Catch-up complete"));
    // The photo must be gone from the phone while its folder stands on the NAS: the two halves of
    // a complete run.
    EXPECT_FALSE(phone.exists(kSerial, "/sdcard/DCIM/Camera/IMG_0001.jpg"));
    EXPECT_TRUE(QFileInfo::exists(home() + QStringLiteral("/NAS/Samsung Galaxy S22 Ultra")));
    EXPECT_EQ(result.value(QStringLiteral("progress")).toObject(),
              (QJsonObject{{"phase", "Workflow and deletion complete"},
                           {"message", "All required services verified; source originals deleted"},
                           {"status", "Review Required"}}));
}

// The end of a run whose archive copies of one month fail, as the window shows it.
TEST_F(StoreTest, HeadlessWorkflowTellsTheFilesItLeftOnThePhone)
{
    if (!QFileInfo::exists(kDriver))
        GTEST_SKIP() << "the benchmarks are not built";
    phone.addFile(kSerial, "/sdcard/DCIM/Camera/IMG_0001.jpg", "first photo", 1709633700);
    // Read as seconds since 1970, this time falls on 5 April 2024 and that of the first photo on 5
    // March 2024. Blocking 2024/04 therefore stops photos 2 and 3 and lets photo 1 through.
    phone.addFile(kSerial, "/sdcard/DCIM/Camera/IMG_0002.jpg", "second photo", 1712311200);
    phone.addFile(kSerial, "/sdcard/DCIM/Camera/IMG_0003.jpg", "third photo", 1712311200);
    for (const char* folder : {"/sdcard/DCIM/Expert RAW", "/sdcard/DCIM/Google Photos", "/sdcard/DCIM/Screenshots"})
        phone.addFolder(kSerial, folder);
    blockArchiveMonth(QStringLiteral("2024/04"));

    const QJsonObject result = resultOf(runDriver({QStringLiteral("workflow"), QStringLiteral("--home"), phone.home(),
                                                   QStringLiteral("--device"), kSerial, QStringLiteral("--delete")}));
    EXPECT_EQ(result.value(QStringLiteral("status")).toString(), QStringLiteral("Problem"));
    // Two failures and one deletion add up to the three photos. A failure must not hold back the
    // verified photo, and the message must name both counts.
    EXPECT_EQ(result.value(QStringLiteral("progress")).toObject(),
              (QJsonObject{{"phase", "Workflow and deletion need attention"},
                           {"message", "2 files failed and stay on the phone; 1 verified original deleted"},
                           {"status", "Problem"}}));
    // Deletion is decided for each file: the archived original is removed, and the two without a
    // verified copy stay.
    EXPECT_FALSE(phone.exists(kSerial, "/sdcard/DCIM/Camera/IMG_0001.jpg"));
    EXPECT_TRUE(phone.exists(kSerial, "/sdcard/DCIM/Camera/IMG_0002.jpg"));
    EXPECT_TRUE(phone.exists(kSerial, "/sdcard/DCIM/Camera/IMG_0003.jpg"));
}

// A new user's second day, each day a process of its own: without any change of the settings the
// default services keep their ids, so the second backup pulls only the new photo and Verify & Delete
// counts the copies verified the day before.
TEST_F(StoreTest, HeadlessSecondStartWithoutSettingsKeepsTheDefaultServices)
{
    if (!QFileInfo::exists(kDriver))
        GTEST_SKIP() << "the benchmarks are not built";
    for (const char* folder : {"/sdcard/DCIM/Expert RAW", "/sdcard/DCIM/Google Photos", "/sdcard/DCIM/Screenshots"})
        phone.addFolder(kSerial, folder);
    phone.addFile(kSerial, "/sdcard/DCIM/Camera/IMG_0001.jpg", "first photo", 1709633700);
    phone.addFile(kSerial, "/sdcard/DCIM/Camera/IMG_0002.jpg", "second photo", 1709633700);
    const QString configuration = home() + QStringLiteral("/.local/share/Quorvel Kelvarro/configuration.json");
    // Starts a new process with the same home each time, so nothing carries over in memory. The
    // action alone differs between the runs.
    const auto run = [&](const char* action) {
        return resultOf(
            runDriver({QStringLiteral("workflow"), QStringLiteral("--home"), phone.home(), QStringLiteral("--device"),
                       kSerial, QStringLiteral("--action"), QString::fromLatin1(action)}));
    };
    // Takes the file names from the "Copying: " lines of the transfer log, in order. Split at
    // spaces, "Copying:" is field 0 and the name is field 1, so this works for names without
    // spaces, as used here.
    const auto copied = [](const QJsonObject& result) {
        QStringList files;
        for (const QJsonValue& line : result.value(QStringLiteral("transferLog")).toArray()) {
            if (line.toString().startsWith(QStringLiteral("Copying: ")))
                files.append(line.toString().section(QLatin1Char(' '), 1, 1));
        }
        return files;
    };

    EXPECT_EQ(copied(run("backup")), (QStringList{QStringLiteral("IMG_0001.jpg"), QStringLiteral("IMG_0002.jpg")}));
    // Gives no value both when the file is missing and when it cannot be decoded. Two missing
    // files would therefore compare equal, which is why the first result is checked by itself.
    const auto saved = [&] {
        return QFileInfo::exists(configuration) ? AppConfiguration::decode(readFile(configuration)) : std::nullopt;
    };
    const std::optional<AppConfiguration> first = saved();
    EXPECT_TRUE(first) << "the first start writes the settings it uses";

    // Added between the runs, so the second backup has two known photos and one new one to tell
    // apart.
    phone.addFile(kSerial, "/sdcard/DCIM/Camera/IMG_0003.jpg", "third photo", 1709720100);
    EXPECT_EQ(copied(run("backup")), QStringList{QStringLiteral("IMG_0003.jpg")});
    // An equal configuration includes equal service ids. Receipts from the first run would not
    // match services that had been given new ids.
    EXPECT_EQ(saved(), first);

    const QJsonObject deletion = run("verify-delete");
    // Three is two photos from the first backup plus one from the second. Had the first day's
    // copies not counted, the number would be 1.
    EXPECT_EQ(deletion.value(QStringLiteral("transferLog")).toArray().last().toString(),
              QStringLiteral("Deletion complete: 3 verified originals removed from Samsung Galaxy S22 Ultra"));
    EXPECT_FALSE(phone.exists(kSerial, "/sdcard/DCIM/Camera/IMG_0001.jpg"));
}

// The application's own folders and files, as the real binary makes them from the home folder,
// are their owner's alone under the usual umask; a start tightens those an earlier version left
// open to everyone.
TEST_F(StoreTest, HeadlessStartAndBackupKeepTheApplicationsFilesPrivate)
{
    if (!QFileInfo::exists(kDriver))
        GTEST_SKIP() << "the benchmarks are not built";
    // Set before the program starts, because a child process inherits the umask. With 022 a file
    // asked for as 0666 becomes 0644 and a folder asked for as 0777 becomes 0755, so stricter
    // modes must be the application's own doing.
    const ScopedUmask umask(022);
    phone.addFile(kSerial, "/sdcard/DCIM/Camera/IMG_0001.jpg", "first photo", 1709633700);
    for (const char* folder : {"/sdcard/DCIM/Expert RAW", "/sdcard/DCIM/Google Photos", "/sdcard/DCIM/Screenshots"})
        phone.addFolder(kSerial, folder);
    const QString support = home() + QStringLiteral("/.local/share/Quorvel Kelvarro");
    const QString config = home() + QStringLiteral("/.config/Quorvel Kelvarro");
    const QStringList folders{support, support + QStringLiteral("/Staging"), config};
    const QString configuration = support + QStringLiteral("/configuration.json");
    // configuration.json is added only further down, once the test has written its own copy.
    QStringList files{support + QStringLiteral("/Kelvarro.sqlite"), support + QStringLiteral("/device-registry.json"),
                      config + QStringLiteral("/defaults.ini")};
    // 700 and 600 give the owner access and everyone else none. `when` tells the two rounds apart
    // in a failure message.
    const auto expectPrivate = [&](const char* when) {
        for (const QString& folder : folders)
            EXPECT_EQ(modeOf(folder), "700") << when << ": " << folder.toStdString();
        for (const QString& file : files)
            EXPECT_EQ(modeOf(file), "600") << when << ": " << file.toStdString();
    };

    const QJsonObject backup = resultOf(
        runDriver({QStringLiteral("workflow"), QStringLiteral("--home"), phone.home(), QStringLiteral("--device"),
                   kSerial, QStringLiteral("--action"), QStringLiteral("backup")}));
    EXPECT_EQ(backup.value(QStringLiteral("status")).toString(), QStringLiteral("Review Required"));
    expectPrivate("first start and backup");
    QStringList archived;
    // The archive sorts photos into subfolders, so the search goes through the whole tree and does
    // not assume a path.
    for (QDirIterator it(home() + QStringLiteral("/Pictures/Kelvarro/Archive"), {QStringLiteral("*.jpg")}, QDir::Files,
                         QDirIterator::Subdirectories);
         it.hasNext();)
        archived.append(it.next());
    ASSERT_EQ(archived.size(), 1);
    // The archive is the user's own picture folder and is left out of the tightening: 644 and 755
    // are just what umask 022 leaves.
    EXPECT_EQ(modeOf(archived[0]), "644") << "the archive keeps the umask's mode";
    EXPECT_EQ(modeOf(QFileInfo(archived[0]).path()), "755");

    writeFile(configuration, AppConfiguration().encoded());
    files.append(configuration);
    // Opens the folders and files up again, as an earlier version would have left them. ASSERT
    // matters here: if a mode did not change, the final check would pass without proving anything.
    for (const QString& folder : folders)
        ASSERT_TRUE(setMode(folder, 0755));
    for (const QString& file : files)
        ASSERT_TRUE(setMode(file, 0644));
    // A plain start without a backup has to be enough to tighten existing files. The result is not
    // used, but resultOf() still checks that the program reported one.
    resultOf(runDriver({QStringLiteral("store"), QStringLiteral("--home"), phone.home()}));
    expectPrivate("an earlier version's files after a start");
}

} // namespace
} // namespace kelvarro::testing
