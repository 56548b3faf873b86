// A backup in a process of its own (the benchmark driver over the fake phone): what a signal, a
// kill and a second process do to it and to the phone command it runs.

#include "engine/BackupFixture.h"
#include "platform/Uuid.h"
#include "support/FakePhone.h"
#include "support/LoopDisks.h"
#include "support/ProcessProbe.h"

#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

using namespace kelvarro;
using namespace kelvarro::testing;

namespace {

const QString kSerial = QStringLiteral("R58M12345AB");

// Before any thread starts.
const bool kMountsArePrivate = enterPrivateMountNamespace();

// How long a wait for the driver may last: a driver under the sanitizers on a busy machine takes
// seconds for what it does in milliseconds alone; only a hang takes this long.
constexpr int kPatienceMs = 120'000;

class ProcessLifetimeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
#ifndef KELVARRO_BENCH_DRIVER
        GTEST_SKIP() << "the benchmark driver is not built";
#endif
        ASSERT_FALSE(FakePhone::systemAdbShadowsFake());
        phone.addDevice({.serial = kSerial});
        phone.addFile(kSerial, "/sdcard/DCIM/a.jpg", "a photo", 1709633700);
        writeFakeConverter();
    }

    // Starts `command` of the driver on the phone, with `extra` options, this installation's support
    // folder and archive or another's. Its converter finds the fake ffmpeg first.
    std::unique_ptr<QProcess> start(const QString& command, const QStringList& extra = {},
                                    const QString& supportPath = {}, const QString& archivePath = {})
    {
        auto process = std::make_unique<QProcess>();
        process->setProcessChannelMode(QProcess::SeparateChannels);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PATH"), tools.path() + QLatin1Char(':') + environment.value("PATH"));
        environment.insert(QStringLiteral("FAKE_FFMPEG_LOG"), tools.filePath(QStringLiteral("ffmpeg.log")));
        process->setProcessEnvironment(environment);
#ifdef KELVARRO_BENCH_DRIVER
        process->start(QStringLiteral(KELVARRO_BENCH_DRIVER),
                       QStringList{command, QStringLiteral("--home"), phone.home(), QStringLiteral("--support"),
                                   supportPath.isEmpty() ? support.path() : supportPath, QStringLiteral("--archive"),
                                   archivePath.isEmpty() ? archive.path() : archivePath, QStringLiteral("--serial"),
                                   kSerial, QStringLiteral("--device-id"), deviceID, QStringLiteral("--device-name"),
                                   QStringLiteral("Pixel"), QStringLiteral("--folder"),
                                   QStringLiteral("/sdcard/DCIM")} +
                           extra);
#endif
        EXPECT_TRUE(process->waitForStarted());
        return process;
    }

    // Writes the fake ffmpeg the converter hands over to: it notes each output it starts in its log,
    // then writes the first bytes and waits until it is ended when the source's name holds "hang"
    // (until stopHanging()), or converts at once.
    void writeFakeConverter()
    {
        writeFile(tools.filePath(QStringLiteral("ffmpeg")), R"(#!/bin/sh
for output; do :; done
while [ "$1" != "-i" ]; do shift; done
source=${2#file:}
case "$source" in
  *hang*) if [ ! -e "$FAKE_FFMPEG_LOG.calm" ]; then
            printf 'partial' > "$output"; printf '%s\n' "$output" >> "$FAKE_FFMPEG_LOG"; exec sleep 600
          fi ;;
esac
{ printf 'converted:'; cat "$source"; } > "$output"; printf '%s\n' "$output" >> "$FAKE_FFMPEG_LOG"
)");
        QFile::setPermissions(tools.filePath(QStringLiteral("ffmpeg")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    void stopHanging()
    {
        writeFile(tools.filePath(QStringLiteral("ffmpeg.log.calm")), "");
    }

    // The outputs of the conversions begun so far, once there are `count`.
    QStringList waitForConversions(qsizetype count)
    {
        const QString log = tools.filePath(QStringLiteral("ffmpeg.log"));
        for (int i = 0; i < kPatienceMs / 10; ++i) {
            if (QFileInfo::exists(log)) {
                const QStringList outputs =
                    QString::fromUtf8(readFile(log)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
                if (outputs.size() >= count)
                    return outputs;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return {};
    }

    // What the file at `path` holds; "(gone)" when nothing is there.
    static QByteArray contentOf(const QString& path)
    {
        return QFileInfo::exists(path) ? readFile(path) : QByteArray("(gone)");
    }

    static bool waitForFile(const QString& path)
    {
        for (int i = 0; i < kPatienceMs / 10 && !QFileInfo::exists(path); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return QFileInfo::exists(path);
    }

    // Runs `command` to its end; its RESULT line.
    QByteArray run(const QString& command, const QStringList& extra = {}, const QString& supportPath = {},
                   const QString& archivePath = {})
    {
        const auto process = start(command, extra, supportPath, archivePath);
        EXPECT_TRUE(process->waitForFinished(kPatienceMs));
        return resultLine(*process);
    }

    // The first pull whose command line holds `name` hangs; later ones do not.
    void hangOnceOnPullOf(const QString& name)
    {
        FakePhone::Rule hang;
        hang.action = FakePhone::Rule::Action::hang;
        hang.verb = QStringLiteral("pull");
        hang.contains = name;
        hang.times = 1;
        phone.addRule(hang);
    }

    // The process id of the fake adb serving the first pull, once it runs.
    qint64 waitForPull()
    {
        return waitForCall(QStringLiteral("pull"));
    }

    // The process id of the fake adb serving the first call with this verb whose command line
    // holds `text`, once it runs.
    qint64 waitForCall(const QString& verb, const QString& text = {})
    {
        for (int i = 0; i < kPatienceMs / 10; ++i) {
            for (const FakePhone::Call& call : phone.calls()) {
                if (call.arguments.contains(verb) && call.arguments.join(QLatin1Char(' ')).contains(text))
                    return call.pid;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return 0;
    }

    // Waits until a copy into `folder`, which holds `before` entries, has begun: something of it
    // (its temporary, or the copy itself once done) is there.
    static bool waitForCopyInto(const QString& folder, qsizetype before = 0)
    {
        for (int i = 0; i < kPatienceMs / 10; ++i) {
            if (entriesOf(folder).size() > before)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // A temporary below `folder` that a copy has begun to write, once there is one.
    static QString waitForTemporaryBeingWritten(const QString& folder)
    {
        for (int i = 0; i < kPatienceMs / 2; ++i) {
            for (const QString& path : temporariesBelow(folder)) {
                if (QFileInfo(folder + QLatin1Char('/') + path).size() > 0)
                    return folder + QLatin1Char('/') + path;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return {};
    }

    // Whether `process` ends before only a hang takes so long; killed if not.
    static bool ends(QProcess& process)
    {
        if (process.waitForFinished(kPatienceMs))
            return true;
        process.kill();
        process.waitForFinished(kPatienceMs);
        return false;
    }

    static QByteArray resultLine(QProcess& process)
    {
        for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
            if (line.startsWith("RESULT "))
                return line.mid(7);
        }
        return {};
    }

    FakePhone phone;
    QTemporaryDir support;
    QTemporaryDir archive;
    QTemporaryDir tools;  // the fake ffmpeg and its log
    QTemporaryDir shares; // folders of further services
    const QString deviceID = uuidString(makeUuid());
};

} // namespace

TEST_F(ProcessLifetimeTest, TerminationDuringAPullEndsTheRunAndItsChild)
{
    phone.hangOn(QStringLiteral("pull"));
    const auto backup = start(QStringLiteral("backup"));
    const qint64 pull = waitForPull();
    ASSERT_NE(pull, 0);

    ASSERT_EQ(::kill(pid_t(backup->processId()), SIGTERM), 0);

    ASSERT_TRUE(backup->waitForFinished(kPatienceMs));
    EXPECT_EQ(backup->exitCode(), 128 + SIGTERM);
    EXPECT_EQ(resultLine(*backup), QByteArray(R"({"error":"Backup was cancelled"})"));
    EXPECT_TRUE(processEnds(pull)) << "the phone command ended with the run";
    EXPECT_EQ(filesBelow(support.path() + QStringLiteral("/Staging")), QStringList());
}

TEST_F(ProcessLifetimeTest, KilledRunTakesItsChildAlong)
{
    phone.hangOn(QStringLiteral("pull"));
    const auto backup = start(QStringLiteral("backup"));
    const qint64 pull = waitForPull();
    ASSERT_NE(pull, 0);

    backup->kill();
    ASSERT_TRUE(backup->waitForFinished(kPatienceMs));
    EXPECT_TRUE(processEnds(pull)) << "the system ends a child whose parent died";
}

// Killed while one file's archive copy is made and the next file pulled: whatever the archive
// holds under a final name is complete, and the next run finishes both files and leaves no
// temporary of the killed run behind.
TEST_F(ProcessLifetimeTest, KillDuringAnArchiveCopyLeavesNothingPartialUnderAFinalName)
{
    const QByteArray large(48 * 1024 * 1024, 'v'); // its copy takes a while
    phone.addFile(kSerial, "/sdcard/DCIM/a.jpg", large, 1709633700);
    phone.addFile(kSerial, "/sdcard/DCIM/b.jpg", "b photo", 1709633700);
    hangOnceOnPullOf(QStringLiteral("b.jpg"));
    const auto first = start(QStringLiteral("backup"));
    ASSERT_NE(waitForCall(QStringLiteral("pull"), QStringLiteral("b.jpg")), 0);
    ASSERT_TRUE(waitForCopyInto(archive.filePath(QStringLiteral("Pixel/Photos/2024/03"))));

    first->kill();
    ASSERT_TRUE(first->waitForFinished(kPatienceMs));

    const QMap<QString, QByteArray> content{{QStringLiteral("a.jpg"), large}, {QStringLiteral("b.jpg"), "b photo"}};
    const auto finalNames = [this] {
        QStringList names = filesBelow(archive.path());
        names.removeIf([](const QString& path) { return path.contains(QStringLiteral("/.")) || path.startsWith('.'); });
        return names;
    };
    for (const QString& path : finalNames())
        EXPECT_EQ(readFile(archive.filePath(path)), content.value(QFileInfo(path).fileName())) << path.toStdString();

    const auto second = start(QStringLiteral("backup"));
    ASSERT_TRUE(second->waitForFinished(kPatienceMs));
    const QByteArray secondResult = resultLine(*second); // once: reading takes the output
    EXPECT_TRUE(secondResult.contains(R"("filesFailed":0)")) << secondResult.constData();
    EXPECT_EQ(finalNames(), (QStringList{"Pixel/Photos/2024/03/a.jpg", "Pixel/Photos/2024/03/b.jpg"}));
    for (const QString& path : finalNames())
        EXPECT_EQ(readFile(archive.filePath(path)), content.value(QFileInfo(path).fileName())) << path.toStdString();
    EXPECT_EQ(temporariesBelow(archive.path()), QStringList());
    EXPECT_EQ(temporariesBelow(support.path()), QStringList());
}

// Asked to quit while a copy is written into the archive: the run ends as cancelled, and nothing of
// its temporaries or of its record stays; the next run finishes the file.
TEST_F(ProcessLifetimeTest, AQuitDuringAnArchiveCopyLeavesNothingOfIt)
{
    phone.addFile(kSerial, "/sdcard/DCIM/a.jpg", QByteArray(64 * 1024 * 1024, 'a'), 1709633700);
    const auto backup = start(QStringLiteral("backup"));
    ASSERT_FALSE(waitForTemporaryBeingWritten(archive.path()).isEmpty());

    ASSERT_EQ(::kill(pid_t(backup->processId()), SIGTERM), 0);

    ASSERT_TRUE(backup->waitForFinished(30000));
    EXPECT_EQ(backup->exitCode(), 128 + SIGTERM);
    EXPECT_EQ(resultLine(*backup), QByteArray(R"({"error":"Backup was cancelled"})"));
    EXPECT_EQ(temporariesBelow(archive.path()), QStringList());
    EXPECT_EQ(entriesOf(archive.filePath(TemporaryFiles::recordFolderName())), QStringList());
    EXPECT_TRUE(run(QStringLiteral("backup")).contains(R"("filesFailed":0)"));
    EXPECT_EQ(filesBelow(archive.path()).filter(QStringLiteral("Pixel/")), QStringList{"Pixel/Photos/2024/03/a.jpg"});
}

TEST_F(ProcessLifetimeTest, SecondProcessOnTheSameLedgerIsRefusedWhileOneRuns)
{
    phone.hangOn(QStringLiteral("pull"));
    const auto first = start(QStringLiteral("backup"));
    ASSERT_NE(waitForPull(), 0);

    for (const char* command : {"backup", "delete"}) {
        SCOPED_TRACE(command);
        const auto second = start(QString::fromUtf8(command));
        ASSERT_TRUE(second->waitForFinished(kPatienceMs));
        EXPECT_EQ(second->exitCode(), 1);
        EXPECT_EQ(resultLine(*second),
                  QByteArray(R"({"error":"Another Quorvel Kelvarro process is running a backup or deletion with this )"
                             R"(ledger; try again when it has finished"})"));
    }

    ::kill(pid_t(first->processId()), SIGTERM);
    ASSERT_TRUE(first->waitForFinished(kPatienceMs));
    // Once the first is gone, the lock is free again.
    const auto after = start(QStringLiteral("delete"));
    ASSERT_TRUE(after->waitForFinished(kPatienceMs));
    const QByteArray result = resultLine(*after);
    EXPECT_FALSE(result.isEmpty());
    EXPECT_FALSE(result.contains("Another Quorvel Kelvarro process")) << result.constData();
}

// A phone's video may have any name, also one like a temporary: once archived, copied to a
// storage folder and deleted from the phone, its copies outlive a backup and a catch-up killed
// while they copy into the same folders, and the sweeps after them.
TEST_F(ProcessLifetimeTest, APhoneFileNamedLikeATemporaryOutlivesKilledRunsInItsFolders)
{
    const QByteArray name = ".clip." + uuidString(makeUuid()).toLatin1() + ".partial.mp4";
    phone.addFile(kSerial, "/sdcard/DCIM/Camera/" + name, "the only copy of a video", 1709633700);
    const QString storage = shares.filePath(QStringLiteral("NAS"));
    ASSERT_TRUE(QDir().mkpath(storage));
    const QStringList toStorage{QStringLiteral("--service"), QStringLiteral("storage:") + storage};
    ASSERT_TRUE(run(QStringLiteral("backup")).contains(R"("filesFailed":0)"));
    ASSERT_EQ(run(QStringLiteral("catchup"), toStorage), R"({"done":2,"total":2})");
    run(QStringLiteral("delete"), {QStringLiteral("--require"), QStringLiteral("localStorage"),
                                   QStringLiteral("--require"), QStringLiteral("storage:") + storage});
    ASSERT_FALSE(phone.exists(kSerial, "/sdcard/DCIM/Camera/" + name));
    const QString month = QStringLiteral("Pixel/Video/Originals/2024/03");
    const QStringList copies{archive.filePath(month + QLatin1Char('/') + QString::fromLatin1(name)),
                             storage + QLatin1Char('/') + month + QLatin1Char('/') + QString::fromLatin1(name)};
    for (const QString& copy : copies)
        ASSERT_EQ(readFile(copy), "the only copy of a video") << copy.toStdString();

    // A backup killed while it copies into the archive's month folder.
    phone.addFile(kSerial, "/sdcard/DCIM/Camera/b.mp4", QByteArray(48 * 1024 * 1024, 'b'), 1709633700);
    phone.addFile(kSerial, "/sdcard/DCIM/Camera/c.mp4", "c video", 1709633700);
    hangOnceOnPullOf(QStringLiteral("c.mp4"));
    const auto backup = start(QStringLiteral("backup"));
    ASSERT_NE(waitForCall(QStringLiteral("pull"), QStringLiteral("c.mp4")), 0);
    ASSERT_TRUE(waitForFile(archive.filePath(month + QStringLiteral("/b.mp4")))) << "b is copied while c is pulled";
    backup->kill();
    ASSERT_TRUE(backup->waitForFinished(kPatienceMs));
    EXPECT_TRUE(run(QStringLiteral("backup")).contains(R"("filesFailed":0)"));

    // A catch-up killed while it copies into the storage folder's month folder.
    const auto catchUp = start(QStringLiteral("catchup"), toStorage);
    ASSERT_TRUE(waitForCopyInto(storage + QLatin1Char('/') + month, 1));
    catchUp->kill();
    ASSERT_TRUE(catchUp->waitForFinished(kPatienceMs));
    EXPECT_TRUE(run(QStringLiteral("backup")).contains(R"("filesFailed":0)"));
    EXPECT_EQ(run(QStringLiteral("catchup"), toStorage), R"({"done":4,"total":4})");

    for (const QString& copy : copies)
        EXPECT_EQ(contentOf(copy), "the only copy of a video") << copy.toStdString();
    EXPECT_EQ(temporariesBelow(archive.path()), QStringList());
    EXPECT_EQ(temporariesBelow(storage), QStringList());
}

// Two installations (support folders) convert into one MP4 folder: the sweep after one's killed
// run takes what that run left, never the temporary the other's running conversion writes.
TEST_F(ProcessLifetimeTest, ARunningConversionIsNeverSweptByAnotherInstallation)
{
    phone.addFile(kSerial, "/sdcard/DCIM/hang.mov", "a video", 1709633700);
    const QString mp4 = shares.filePath(QStringLiteral("nas/MP4"));
    QTemporaryDir otherSupport;
    QTemporaryDir otherArchive;
    const auto killed =
        start(QStringLiteral("backup"), {QStringLiteral("--mp4"), mp4}, otherSupport.path(), otherArchive.path());
    ASSERT_EQ(waitForConversions(1).size(), 1);
    killed->kill();
    ASSERT_TRUE(killed->waitForFinished(kPatienceMs));
    const auto running = start(QStringLiteral("backup"), {QStringLiteral("--mp4"), mp4});
    const QStringList outputs = waitForConversions(2);
    ASSERT_EQ(outputs.size(), 2);

    EXPECT_TRUE(
        run(QStringLiteral("backup"), {}, otherSupport.path(), otherArchive.path()).contains(R"("filesFailed":0)"));

    EXPECT_FALSE(QFileInfo::exists(outputs[0])) << "the killed run's output went";
    EXPECT_EQ(contentOf(outputs[1]), "partial") << "the running conversion's output stays";
    ::kill(pid_t(running->processId()), SIGTERM);
    ASSERT_TRUE(running->waitForFinished(kPatienceMs));
    EXPECT_EQ(resultLine(*running), QByteArray(R"({"error":"Backup was cancelled"})"));
    EXPECT_EQ(filesBelow(mp4), QStringList());
}

// A run killed while it converts into a folder that is then away (a share not mounted): its record
// is away with it, and the first run that converts into the folder once it is back removes it.
TEST_F(ProcessLifetimeTest, LeftoversInAFolderThatWasAwayAreSweptOnceItIsBack)
{
    phone.addFile(kSerial, "/sdcard/DCIM/hang.mov", "a video", 1709633700);
    const QString nas = shares.filePath(QStringLiteral("nas"));
    const QString away = shares.filePath(QStringLiteral("unmounted"));
    const auto killed = start(QStringLiteral("backup"), {QStringLiteral("--mp4"), nas + QStringLiteral("/MP4")});
    const QStringList outputs = waitForConversions(1);
    ASSERT_EQ(outputs.size(), 1);
    killed->kill();
    ASSERT_TRUE(killed->waitForFinished(kPatienceMs));
    ASSERT_TRUE(QDir().rename(nas, away));

    phone.addFile(kSerial, "/sdcard/DCIM/b.jpg", "b photo", 1709633700);
    EXPECT_TRUE(run(QStringLiteral("backup")).contains(R"("filesFailed":0)"));
    ASSERT_TRUE(QDir().rename(away, nas));
    EXPECT_EQ(readFile(outputs[0]), "partial");

    stopHanging();
    phone.addFile(kSerial, "/sdcard/DCIM/hang 2.mov", "another video", 1709633700);
    EXPECT_TRUE(run(QStringLiteral("backup"), {QStringLiteral("--mp4"), nas + QStringLiteral("/MP4")})
                    .contains(R"("filesFailed":0)"));
    EXPECT_FALSE(QFileInfo::exists(outputs[0]));
    EXPECT_EQ(temporariesBelow(nas), QStringList());
    EXPECT_EQ(filesBelow(nas).filter(QStringLiteral(".partial")), QStringList());
}

// A phone holds names of up to 255 bytes, and so does every folder a copy goes to.
TEST_F(ProcessLifetimeTest, TheLongestNameIsArchivedCopiedToStorageAndConverted)
{
    const QByteArray stem(251, 'v');
    phone.addFile(kSerial, "/sdcard/DCIM/" + stem + ".mov", "a video", 1709633700);
    const QString mp4 = shares.filePath(QStringLiteral("MP4"));
    const QString storage = shares.filePath(QStringLiteral("NAS"));
    ASSERT_TRUE(QDir().mkpath(storage));

    const QByteArray backup = run(QStringLiteral("backup"), {QStringLiteral("--mp4"), mp4});
    EXPECT_TRUE(backup.contains(R"("filesFailed":0)")) << backup.constData();
    const QByteArray catchUp =
        run(QStringLiteral("catchup"), {QStringLiteral("--service"), QStringLiteral("storage:") + storage});
    EXPECT_EQ(catchUp, R"({"done":2,"total":2})");

    const QString original = QString::fromLatin1(stem + ".mov");
    const auto named = [](const QString& folder, const QString& name) {
        QStringList found = filesBelow(folder);
        found.removeIf([&name](const QString& path) { return QFileInfo(path).fileName() != name; });
        return found.size() == 1 ? readFile(folder + QLatin1Char('/') + found.first()) : QByteArray();
    };
    EXPECT_EQ(named(archive.path(), original), "a video");
    EXPECT_EQ(named(storage, original), "a video");
    EXPECT_EQ(named(mp4, QString::fromLatin1(stem + ".mp4")), "converted:a video");
}

// A catch-up killed while it copies to a NAS leaves its temporary there, and then the NAS stops
// answering (a FUSE view whose daemon is stopped): a look-up there waits until it answers, and no
// signal ends that wait. Runs that do not use the NAS start, finish and are cancelled as ever; the
// first catch-up to the NAS after it answers again removes the leftover.
TEST_F(ProcessLifetimeTest, ALeftoverOnANasThatStopsAnsweringHoldsUpNoRun)
{
    if (const QString why = whyDisksCannotBeMade(); !why.isEmpty() || !kMountsArePrivate)
        GTEST_SKIP() << why.toStdString();
    const QString shown = shares.filePath(QStringLiteral("shown"));
    ASSERT_TRUE(QDir().mkpath(shown));
    const std::unique_ptr<FuseView> nas = FuseView::bindfs(shown, shares.filePath(QStringLiteral("nas")));
    ASSERT_TRUE(nas);
    const QString storage = nas->mountPoint() + QStringLiteral("/NAS");
    ASSERT_TRUE(QDir().mkpath(storage));
    // The only file, so the first copy the catch-up makes is a long one.
    phone.addFile(kSerial, "/sdcard/DCIM/a.jpg", QByteArray(64 * 1024 * 1024, 'a'), 1709633700);
    ASSERT_TRUE(run(QStringLiteral("backup")).contains(R"("filesFailed":0)"));

    const auto catchUp =
        start(QStringLiteral("catchup"), {QStringLiteral("--service"), QStringLiteral("storage:") + storage});
    const QString leftover = waitForTemporaryBeingWritten(shown);
    ASSERT_FALSE(leftover.isEmpty());
    ::kill(pid_t(catchUp->processId()), SIGSTOP);
    ASSERT_TRUE(QFileInfo::exists(leftover)) << "killed while it copies";
    catchUp->kill();
    ASSERT_TRUE(catchUp->waitForFinished(kPatienceMs));
    nas->stall();

    phone.addFile(kSerial, "/sdcard/DCIM/b.jpg", "b photo", 1709633700);
    const auto backup = start(QStringLiteral("backup"));
    ASSERT_TRUE(ends(*backup)) << "a backup to the archive finishes";
    EXPECT_TRUE(resultLine(*backup).contains(R"("filesFailed":0)"));
    const auto deletion =
        start(QStringLiteral("delete"), {QStringLiteral("--require"), QStringLiteral("localStorage")});
    ASSERT_TRUE(ends(*deletion)) << "a deletion that needs only the archive finishes";
    EXPECT_EQ(resultLine(*deletion), R"({"deleted":2})");
    EXPECT_FALSE(phone.exists(kSerial, "/sdcard/DCIM/b.jpg"));

    phone.addFile(kSerial, "/sdcard/DCIM/c.jpg", "c photo", 1709633700);
    hangOnceOnPullOf(QStringLiteral("c.jpg"));
    const auto cancelled = start(QStringLiteral("backup"));
    ASSERT_NE(waitForCall(QStringLiteral("pull"), QStringLiteral("c.jpg")), 0);
    ASSERT_EQ(::kill(pid_t(cancelled->processId()), SIGINT), 0);
    ASSERT_TRUE(ends(*cancelled)) << "a cancel ends the run";
    EXPECT_EQ(resultLine(*cancelled), QByteArray(R"({"error":"Backup was cancelled"})"));
    EXPECT_TRUE(QFileInfo::exists(leftover));

    nas->resume();
    EXPECT_TRUE(run(QStringLiteral("backup")).contains(R"("filesFailed":0)"));
    EXPECT_TRUE(QFileInfo::exists(leftover)) << "a backup does not use the NAS";
    EXPECT_EQ(run(QStringLiteral("catchup"), {QStringLiteral("--service"), QStringLiteral("storage:") + storage}),
              R"({"done":3,"total":3})");
    EXPECT_EQ(temporariesBelow(shown), QStringList());
    EXPECT_EQ(readFile(archive.filePath(QStringLiteral("Pixel/Photos/2024/03/c.jpg"))), "c photo");
}

// A catch-up killed while it copies to a disk leaves its temporary there; the disk is pulled out
// and plugged in again under another device (through FUSE with other inode numbers too): the next
// catch-up finds the record on the disk, removes the temporary, and leaves only the copy.
TEST_F(ProcessLifetimeTest, ALeftoverOnADiskPluggedInAgainIsSweptByTheNextRun)
{
    if (const QString why = whyDisksCannotBeMade(); !why.isEmpty() || !kMountsArePrivate)
        GTEST_SKIP() << why.toStdString();
    // The only file, so the first copy a catch-up makes is a long one.
    phone.addFile(kSerial, "/sdcard/DCIM/a.jpg", QByteArray(64 * 1024 * 1024, 'a'), 1709633700);
    ASSERT_TRUE(run(QStringLiteral("backup")).contains(R"("filesFailed":0)"));
    for (const DiskKind& c : kReplugKinds) {
        SCOPED_TRACE(c.name);
        QTemporaryDir work;
        const QString mountPoint = work.filePath(QStringLiteral("disk"));
        LoopDisk disk(work.filePath(QStringLiteral("disk.img")), c.format, 256);
        ASSERT_TRUE(disk.ok());
        ASSERT_TRUE(disk.plugIn(mountPoint, c.driver));
        const QString storage = mountPoint + QStringLiteral("/NAS");
        ASSERT_TRUE(QDir().mkpath(storage));
        const auto catchUp =
            start(QStringLiteral("catchup"), {QStringLiteral("--service"), QStringLiteral("storage:") + storage});
        const QString leftover = waitForTemporaryBeingWritten(mountPoint);
        ASSERT_FALSE(leftover.isEmpty());
        ::kill(pid_t(catchUp->processId()), SIGSTOP);
        ASSERT_TRUE(QFileInfo::exists(leftover)) << "killed while it copies";
        catchUp->kill();
        ASSERT_TRUE(catchUp->waitForFinished(kPatienceMs));
        const QString device = disk.device();
        disk.unplug();
        ASSERT_TRUE(disk.plugIn(mountPoint, c.driver));
        ASSERT_NE(disk.device(), device);
        ASSERT_TRUE(QFileInfo::exists(leftover));

        EXPECT_EQ(run(QStringLiteral("catchup"), {QStringLiteral("--service"), QStringLiteral("storage:") + storage}),
                  R"({"done":1,"total":1})");
        EXPECT_EQ(filesBelow(mountPoint), QStringList{"NAS/Pixel/Photos/2024/03/a.jpg"});
        disk.unplug();
    }
}
