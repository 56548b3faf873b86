#include "engine/FileFixtures.h"
#include "engine/FileServices.h"
#include "engine/TemporaryFiles.h"
#include "platform/FileSystemIdentity.h"
#include "platform/Uuid.h"
#include "support/LoopDisks.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace kelvarro;
using namespace kelvarro::testing;

namespace {

// Before any thread starts.
const bool kMountsArePrivate = enterPrivateMountNamespace();

// Long enough that only a call that hangs takes it.
constexpr auto kHang = std::chrono::seconds(30);

const QString kUuid = QStringLiteral("0E1F3A5C-7B9D-4C2E-8F60-A1B2C3D4E5F6");

QString temporaryName()
{
    return QStringLiteral(".partial.") + uuidString(makeUuid());
}

// A journal line recording `path` as created with the identity of what is at `identityOf` now;
// with `fileSystem`, also the file system it lies on, as a journal of this release records it.
QByteArray identified(const QString& path, const QString& identityOf, const QString& output = {},
                      bool fileSystem = false)
{
    const FileIdentity identity = itemAttributes(identityOf)->identity;
    QByteArray line = QByteArray::number(identity.device) + ':' + QByteArray::number(identity.inode);
    if (fileSystem)
        line += ':' + QUrl::toPercentEncoding(fileSystemIdentity(identityOf).key());
    line += ' ' + QUrl::toPercentEncoding(path);
    if (!output.isEmpty())
        line += ' ' + QUrl::toPercentEncoding(output);
    return line + '\n';
}

QByteArray identified(const QString& path)
{
    return identified(path, path);
}

// Removes what ended processes left and waits for the sweeps of their folders.
void sweep()
{
    TemporaryFiles::removeLeftovers();
    ASSERT_TRUE(TemporaryFiles::waitForSweeps(kHang));
}

// Runs `call` on a thread of its own; false when it has not returned by the time only a hang
// takes, and then once `release` let it go on.
bool returnsWithoutWaiting(const std::function<void()>& call, const std::function<void()>& release)
{
    std::packaged_task<void()> task(call);
    std::future<void> returned = task.get_future();
    std::thread thread(std::move(task));
    const bool returnedInTime = returned.wait_for(kHang) == std::future_status::ready;
    if (!returnedInTime)
        release();
    thread.join();
    return returnedInTime;
}

// Whether `condition` comes true before only a hang would take so long.
bool eventually(const std::function<bool()>& condition)
{
    const auto end = std::chrono::steady_clock::now() + kHang;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

QString newJournalIn(const QString& journals)
{
    return journals + QLatin1Char('/') + uuidString(makeUuid()) + QStringLiteral(".journal");
}

// The journals in `journals` whose text holds `path`.
QStringList journalsNaming(const QString& journals, const QString& path)
{
    QStringList naming;
    const QDir folder(journals);
    for (const QString& name : folder.entryList({QStringLiteral("*.journal")}, QDir::Files)) {
        if (readFile(folder.filePath(name)).contains(QUrl::toPercentEncoding(path)))
            naming.append(name);
    }
    return naming;
}

} // namespace

// An ended process's journal names the exact items it created. Each goes only while the item at
// its path is still the one created there; nothing is taken for its name, and nothing a live
// process's journal names.
TEST(TemporaryFilesTest, SweepsOnlyTheItemsEndedProcessesCreated)
{
    QTemporaryDir dir;
    const QString journals = dir.filePath(QStringLiteral("Temporaries"));
    TemporaryFiles::keepJournalIn(journals);
    const QString month = dir.filePath(QStringLiteral("Archive/Pixel/Video/2024/03"));
    const auto at = [&month](const QString& name) { return month + QLatin1Char('/') + name; };
    const QString userFile = dir.filePath(QStringLiteral("user.jpg"));
    writeFile(userFile, "user's");

    const QString ours = temporaryName();
    writeFile(at(ours), "left by a killed copy");
    const QString oddFolder = temporaryName();
    writeFile(at(oddFolder + "/output.mp4"), "half a conversion");
    // A phone's video named like a temporary of an older release, archived beside them.
    const QString phoneVideo = ".clip." + kUuid + ".partial.mp4";
    writeFile(at(phoneVideo), "the only copy of a video");
    const QString replaced = temporaryName();
    writeFile(at(replaced), "another file now at the recorded path");
    const QString unidentified = temporaryName();
    writeFile(at(unidentified), "created after the last line was written");
    const QString link = temporaryName();
    ASSERT_TRUE(QFile::link(userFile, at(link)));
    const QString fuller = temporaryName();
    writeFile(at(fuller + "/output.mp4"), "half a conversion");
    writeFile(at(fuller + "/notes.txt"), "put here by someone else");
    const QString cutShort = temporaryName();
    writeFile(at(cutShort), "its line was cut short by the crash");
    const QString live = temporaryName();
    writeFile(at(live), "a running copy");

    const QString ended = newJournalIn(journals);
    writeFile(ended, QUrl::toPercentEncoding(month) + '\n' + identified(at(ours)) +
                         identified(at(oddFolder), at(oddFolder), QStringLiteral("output.mp4")) +
                         identified(at(replaced), userFile) + "- " + QUrl::toPercentEncoding(at(unidentified)) + '\n' +
                         identified(at(link), userFile) +
                         identified(at(fuller), at(fuller), QStringLiteral("output.mp4")) +
                         identified(at(cutShort)).chopped(1));
    const QString liveJournal = newJournalIn(journals);
    writeFile(liveJournal, identified(at(live)));
    const int liveLock = ::open(QFile::encodeName(liveJournal).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(liveLock, LOCK_EX), 0);

    sweep();
    ::close(liveLock);

    QStringList kept{phoneVideo, replaced, unidentified, link, fuller, cutShort, live};
    kept.sort();
    EXPECT_EQ(entriesOf(month), kept);
    EXPECT_EQ(readFile(at(phoneVideo)), "the only copy of a video");
    EXPECT_EQ(readFile(at(replaced)), "another file now at the recorded path");
    EXPECT_EQ(readFile(userFile), "user's");
    EXPECT_EQ(entriesOf(at(fuller)), QStringList{"notes.txt"});
    EXPECT_EQ(readFile(at(live)), "a running copy");
    EXPECT_FALSE(QFileInfo::exists(ended));
    EXPECT_TRUE(QFileInfo::exists(liveJournal));
}

// This process's temporaries have short fixed names, are journalled with their identity while they
// exist, are never swept from under it, and go with their owner.
TEST(TemporaryFilesTest, OwnTemporariesAreJournalledAndGoWithTheirOwner)
{
    QTemporaryDir dir;
    const QString journals = dir.filePath(QStringLiteral("Temporaries"));
    TemporaryFiles::keepJournalIn(journals);
    const QString folder = dir.filePath(QStringLiteral("Archive"));
    QDir().mkpath(folder);
    const QRegularExpression shape(QStringLiteral("^\\.partial\\.[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$"));
    QString filePath;
    QString folderPath;
    {
        TemporaryFiles::Temporary file = TemporaryFiles::Temporary::createFile(folder);
        const TemporaryFiles::Temporary output =
            TemporaryFiles::Temporary::createFolder(folder, QStringLiteral("output.mp4"));
        filePath = file.path();
        folderPath = output.path();
        const int fd = file.takeDescriptor();
        ASSERT_GE(fd, 0);
        EXPECT_EQ(::write(fd, "in progress", 11), 11);
        ::close(fd);
        writeFile(output.outputPath(), "converting");
        for (const QString& path : {filePath, folderPath}) {
            EXPECT_EQ(QFileInfo(path).path(), folder);
            EXPECT_TRUE(shape.match(QFileInfo(path).fileName()).hasMatch()) << path.toStdString();
            EXPECT_EQ(journalsNaming(journals, path).size(), 1) << path.toStdString();
        }
        const QString journal = journals + QLatin1Char('/') + journalsNaming(journals, filePath).first();
        // With the file system each lies on, by what outlives a re-plug.
        EXPECT_TRUE(readFile(journal).contains(identified(filePath, filePath, {}, true)));
        EXPECT_TRUE(readFile(journal).contains(identified(folderPath, folderPath, QStringLiteral("output.mp4"), true)));

        sweep();

        EXPECT_EQ(readFile(filePath), "in progress");
        EXPECT_EQ(readFile(output.outputPath()), "converting");
    }
    EXPECT_TRUE(entriesOf(folder).isEmpty());
}

// What cannot go yet (its folder is away: a share not mounted) is carried into this process's
// journal and goes once the folder is back.
TEST(TemporaryFilesTest, LeftoversInAFolderThatIsAwayGoOnceItIsBack)
{
    QTemporaryDir dir;
    const QString journals = dir.filePath(QStringLiteral("Temporaries"));
    TemporaryFiles::keepJournalIn(journals);
    const QString share = dir.filePath(QStringLiteral("share"));
    const QString leftover = share + QStringLiteral("/Pixel/2024/03/") + temporaryName();
    writeFile(leftover, "left by a killed copy");
    const QString ended = newJournalIn(journals);
    writeFile(ended, identified(leftover));
    ASSERT_TRUE(QDir().rename(share, dir.filePath(QStringLiteral("away"))));

    sweep();

    EXPECT_FALSE(QFileInfo::exists(ended));
    EXPECT_EQ(journalsNaming(journals, leftover).size(), 1) << "carried into this process's journal";
    ASSERT_TRUE(QDir().rename(dir.filePath(QStringLiteral("away")), share));

    sweep();

    EXPECT_FALSE(QFileInfo::exists(leftover));
    EXPECT_EQ(entriesOf(QFileInfo(leftover).path()), QStringList());
}

// A killed copy's leftover on a NAS that stops answering (a FUSE view whose daemon is stopped): a
// look-up there waits until it answers, and no signal ends that wait. Neither another process's
// sweep nor this one holds up the start of a process, a run, or the sweep of another folder; the
// leftover goes once the NAS answers again.
TEST(TemporaryFilesTest, ALeftoverOnANasThatStopsAnsweringHoldsNothingUp)
{
    if (const QString why = whyDisksCannotBeMade(); !why.isEmpty() || !kMountsArePrivate)
        GTEST_SKIP() << why.toStdString();
    QTemporaryDir dir;
    const QString journals = dir.filePath(QStringLiteral("Temporaries"));
    ASSERT_TRUE(QDir().mkpath(journals));

    // Another process sweeps, holding the lock on the journals.
    const int otherSweep =
        ::open(QFile::encodeName(journals + QStringLiteral("/sweep.lock")).constData(), O_RDWR | O_CREAT, 0600);
    ASSERT_EQ(::flock(otherSweep, LOCK_EX), 0);
    const auto releaseTheLock = [otherSweep] { ::flock(otherSweep, LOCK_UN); };
    EXPECT_TRUE(returnsWithoutWaiting([&] { TemporaryFiles::keepJournalIn(journals); }, releaseTheLock))
        << "a process starts while another sweeps";
    ASSERT_EQ(::flock(otherSweep, LOCK_EX), 0);
    EXPECT_TRUE(returnsWithoutWaiting([] { TemporaryFiles::removeLeftovers(); }, releaseTheLock))
        << "a run starts while another process sweeps";
    ::close(otherSweep);

    const QString shown = dir.filePath(QStringLiteral("shown"));
    ASSERT_TRUE(QDir().mkpath(shown));
    const std::unique_ptr<FuseView> nas = FuseView::bindfs(shown, dir.filePath(QStringLiteral("nas")));
    ASSERT_TRUE(nas);
    const QString onNas = nas->mountPoint() + QStringLiteral("/Pixel/2024/03/") + temporaryName();
    writeFile(onNas, "left by a killed catch-up");
    const QString local = dir.filePath(QStringLiteral("Archive/Pixel/2024/03/")) + temporaryName();
    writeFile(local, "left by a killed backup");
    const QString ended = newJournalIn(journals);
    writeFile(ended, identified(onNas) + identified(local));

    nas->stall();
    const auto resume = [&nas] { nas->resume(); };
    EXPECT_TRUE(returnsWithoutWaiting([] { TemporaryFiles::removeLeftovers(); }, resume));
    EXPECT_TRUE(eventually([&] { return !QFileInfo::exists(local); })) << "the archive's folder is swept meanwhile";
    EXPECT_FALSE(QFileInfo::exists(ended));
    // A run goes on making and dropping temporaries, and sweeping again.
    EXPECT_TRUE(returnsWithoutWaiting(
        [&] {
            TemporaryFiles::Temporary copy = TemporaryFiles::Temporary::createFile(QFileInfo(local).path());
            ::close(copy.takeDescriptor());
            TemporaryFiles::removeLeftovers();
        },
        resume));
    EXPECT_FALSE(TemporaryFiles::waitForSweeps(std::chrono::milliseconds(0))) << "the NAS's sweep still waits";
    EXPECT_EQ(journalsNaming(journals, onNas).size(), 1) << "kept in mind";

    nas->resume();
    sweep();
    EXPECT_EQ(entriesOf(shown + QStringLiteral("/Pixel/2024/03")), QStringList());
    EXPECT_EQ(entriesOf(QFileInfo(local).path()), QStringList());
}

// A disk pulled out and plugged in again comes back under another device number (a loop device
// here), and through FUSE with other inode numbers too: a killed copy's leftover on it is still
// found by its exact journalled path on that disk, told by its UUID. Another disk at the same
// mount point, with a file at that very path, is not that disk: its file stays, and the leftover
// is kept in mind for when its disk is back.
TEST(TemporaryFilesTest, ALeftoverIsFoundAgainOnItsDiskPluggedInAgain)
{
    if (const QString why = whyDisksCannotBeMade(); !why.isEmpty() || !kMountsArePrivate)
        GTEST_SKIP() << why.toStdString();
    for (const DiskKind& c : kReplugKinds) {
        SCOPED_TRACE(c.name);
        QTemporaryDir work;
        const QString journals = work.filePath(QStringLiteral("Temporaries"));
        TemporaryFiles::keepJournalIn(journals);
        const QString mountPoint = work.filePath(QStringLiteral("disk"));
        LoopDisk disk(work.filePath(QStringLiteral("disk.img")), c.format, 16);
        LoopDisk other(work.filePath(QStringLiteral("other.img")), c.format, 16);
        ASSERT_TRUE(disk.ok() && other.ok());
        ASSERT_TRUE(disk.plugIn(mountPoint, c.driver));
        const QString month = mountPoint + QStringLiteral("/Pixel/Video/2024/03");
        const QString leftover = month + QLatin1Char('/') + temporaryName();
        writeFile(leftover, QByteArray(1024 * 1024, 'p'));
        writeFile(newJournalIn(journals), identified(leftover, leftover, {}, true));
        const QString firstDevice = disk.device();
        disk.unplug();

        ASSERT_TRUE(other.plugIn(mountPoint, c.driver));
        writeFile(leftover, "the other disk's own file");
        sweep();
        EXPECT_EQ(readFile(leftover), "the other disk's own file");
        EXPECT_EQ(journalsNaming(journals, leftover).size(), 1) << "kept in mind";
        other.unplug();

        ASSERT_TRUE(disk.plugIn(mountPoint, c.driver));
        ASSERT_NE(disk.device(), firstDevice);
        sweep();
        EXPECT_EQ(entriesOf(month), QStringList());
        disk.unplug();

        ASSERT_TRUE(other.plugIn(mountPoint, c.driver));
        EXPECT_EQ(readFile(leftover), "the other disk's own file");
        other.unplug();
    }
}

// A final name claimed by an empty placeholder of ours (on a file system that can neither rename
// without replacing nor link): never claimed over anything, replaced only while it is still ours,
// and, after a crash, swept only while it is still that empty file.
TEST(TemporaryFilesTest, AClaimedNameIsOursOnlyWhileItIsOurEmptyPlaceholder)
{
    QTemporaryDir dir;
    const QString journals = dir.filePath(QStringLiteral("Temporaries"));
    TemporaryFiles::keepJournalIn(journals);
    const QString folder = dir.filePath(QStringLiteral("Archive"));
    const auto at = [&folder](const QString& name) { return folder + QLatin1Char('/') + name; };
    writeFile(at("taken.jpg"), "someone's photo");
    for (const char* name : {"copy 1", "copy 2", "copy 3"})
        writeFile(at(name), QByteArray("verified ") + name);

    EXPECT_THROW(TemporaryFiles::ClaimedName::claim(at("taken.jpg")), FileSystemError);
    EXPECT_EQ(readFile(at("taken.jpg")), "someone's photo");
    {
        TemporaryFiles::ClaimedName unused = TemporaryFiles::ClaimedName::claim(at("unused.jpg"));
        EXPECT_EQ(readFile(at("unused.jpg")), "");
    }
    EXPECT_FALSE(QFileInfo::exists(at("unused.jpg")));

    TemporaryFiles::ClaimedName::claim(at("IMG_1.jpg")).moveOver(at("copy 1"));
    EXPECT_EQ(readFile(at("IMG_1.jpg")), "verified copy 1");
    {
        TemporaryFiles::ClaimedName lost = TemporaryFiles::ClaimedName::claim(at("IMG_2.jpg"));
        ASSERT_TRUE(QFile::remove(at("IMG_2.jpg")));
        writeFile(at("IMG_2.jpg"), "put there by another program");
        EXPECT_THROW(lost.moveOver(at("copy 2")), FileSystemError);
    }
    EXPECT_EQ(readFile(at("IMG_2.jpg")), "put there by another program");
    EXPECT_EQ(readFile(at("copy 2")), "verified copy 2");

    // A killed process's placeholders: one left as it was, one written into since, one that its
    // verified copy replaced (on a disk known by its UUID, where other temporaries go by path).
    QByteArray ended;
    for (const char* name : {"IMG_3.jpg", "IMG_4.jpg", "IMG_5.jpg"}) {
        writeFile(at(name), "");
        ended += identified(at(name), at(name), QStringLiteral("/empty"), true);
    }
    writeFile(newJournalIn(journals), ended);
    {
        QFile file(at("IMG_4.jpg"));
        ASSERT_TRUE(file.open(QIODevice::Append));
        ASSERT_EQ(file.write("written into it"), 15);
    }
    ASSERT_TRUE(QFile::remove(at("IMG_5.jpg")) && QFile::rename(at("copy 3"), at("IMG_5.jpg")));

    sweep();

    EXPECT_FALSE(QFileInfo::exists(at("IMG_3.jpg")));
    EXPECT_EQ(readFile(at("IMG_4.jpg")), "written into it");
    EXPECT_EQ(readFile(at("IMG_5.jpg")), "verified copy 3");
    EXPECT_EQ(readFile(at("IMG_1.jpg")), "verified copy 1");
    EXPECT_EQ(readFile(at("IMG_2.jpg")), "put there by another program");
    EXPECT_EQ(readFile(at("taken.jpg")), "someone's photo");
}
