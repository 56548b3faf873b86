#include "engine/FileFixtures.h"
#include "engine/FileServices.h"
#include "engine/TemporaryFiles.h"
#include "platform/CancellationError.h"
#include "platform/FileSystemError.h"
#include "platform/FileSystemIdentity.h"
#include "platform/UniqueDescriptor.h"
#include "platform/Uuid.h"
#include "support/LoopDisks.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <future>
#include <thread>

#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kelvarro;
using namespace kelvarro::testing;

namespace {

// Before any thread starts.
const bool kMountsArePrivate = enterPrivateMountNamespace();

// Long enough that only a call that hangs takes it.
constexpr auto kHang = std::chrono::seconds(30);

QString temporaryName()
{
    return QStringLiteral(".partial.") + uuidString(makeUuid());
}

QString recordsOf(const QString& root)
{
    return root + QLatin1Char('/') + TemporaryFiles::recordFolderName();
}

// Runs `work` in a child process, which kills itself where `work` says (raise(SIGKILL)), as a
// process killed at that moment: nothing of its own is cleaned up. Whether it died so.
bool killedWhile(const std::function<void()>& work)
{
    const pid_t child = ::fork();
    if (child == 0) {
        try {
            work();
        } catch (...) {
        }
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// Writes a record as an ended process leaves it, with `lines` as they stand.
void writeEndedRecord(const QString& root, const QByteArray& lines)
{
    writeFile(recordsOf(root) + QLatin1Char('/') + uuidString(makeUuid()) + QStringLiteral(".record"), lines);
}

QByteArray made(char kind, const QString& relative, const QString& output = {})
{
    QByteArray line = QByteArray("+ ") + kind + ' ' + QUrl::toPercentEncoding(relative);
    if (!output.isEmpty())
        line += ' ' + QUrl::toPercentEncoding(output);
    return line + '\n';
}

// A child process that a test takes step by step: each side waits for the other's word.
class Child {
public:
    // Runs `work` in a new child process, which ends with what `work` returns.
    explicit Child(const std::function<int(Child&)>& work)
    {
        if (::pipe(toChild_) != 0 || ::pipe(toParent_) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(toChild_[1]);
            ::close(toParent_[0]);
            int code = 3;
            try {
                code = work(*this);
            } catch (...) {
            }
            ::_exit(code);
        }
        ::close(toChild_[0]);
        ::close(toParent_[1]);
    }
    ~Child()
    {
        if (pid_ > 0 && !waited_)
            (void)exitCode();
    }

    void tell(char word) { (void)::write(pid_ == 0 ? toParent_[1] : toChild_[1], &word, 1); }
    // Waits for the other side's next word: false when it is another, or the other side ended.
    bool heard(char word)
    {
        char got = 0;
        return ::read(pid_ == 0 ? toChild_[0] : toParent_[0], &got, 1) == 1 && got == word;
    }
    // Waits for the child to end: its exit code, -1 when it did not exit.
    int exitCode()
    {
        ::close(toChild_[1]); // a child still waiting for a word hears the end instead
        if (pid_ <= 0)
            return -1;
        int status = 0;
        waited_ = ::waitpid(pid_, &status, 0) == pid_;
        return waited_ && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    int toChild_[2] = {-1, -1};
    int toParent_[2] = {-1, -1};
    pid_t pid_ = -1;
    bool waited_ = false;
};

// In a child process: from now on another computer that mounts the same share, with a host name
// (a UTS namespace of its own) and a machine id (the file `machineID` bound over /etc/machine-id,
// in a mount namespace of its own) of its own.
bool becomeAnotherComputer(const QByteArray& hostName, const QString& machineID)
{
    return ::unshare(CLONE_NEWUTS | CLONE_NEWNS) == 0 && ::sethostname(hostName.constData(), hostName.size()) == 0 &&
           ::mount(QFile::encodeName(machineID).constData(), "/etc/machine-id", nullptr, MS_BIND, nullptr) == 0;
}

// The temporaries in `folder`.
QStringList temporariesIn(const QString& folder)
{
    return entriesOf(folder).filter(QStringLiteral(".partial."));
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

} // namespace

// A killed process's temporaries, conversion folder and claimed name are removed by the next run
// that uses their destination, and its record with them; nothing of a live process, nothing a user
// put there.
TEST(TemporaryFilesTest, TheNextRunRemovesWhatAKilledProcessMadeInTheDestination)
{
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("Archive"));
    const QString month = root + QStringLiteral("/Pixel/Video/2024/03");
    ASSERT_TRUE(QDir().mkpath(month));
    writeFile(month + QStringLiteral("/user.mp4"), "the user's");
    const QString phoneVideo = QStringLiteral(".clip.") + uuidString(makeUuid()) + QStringLiteral(".partial.mp4");
    writeFile(month + QLatin1Char('/') + phoneVideo, "a phone's video named like a temporary");

    TemporaryFiles::use(root);
    ASSERT_TRUE(killedWhile([&] {
        TemporaryFiles::Temporary copy = TemporaryFiles::Temporary::createFile(month);
        const TemporaryFiles::Temporary conversion =
            TemporaryFiles::Temporary::createFolder(month, QStringLiteral("output.mp4"));
        writeFile(conversion.outputPath(), "half a conversion");
        const TemporaryFiles::ClaimedName claimed =
            TemporaryFiles::ClaimedName::claim(month + QStringLiteral("/IMG_0.jpg"));
        (void)::write(copy.takeDescriptor(), "half a copy", 11);
        ::raise(SIGKILL);
    }));
    ASSERT_EQ(entriesOf(month).size(), 5) << entriesOf(month).join(' ').toStdString();

    // A live process's own temporary in the same folder, and its record.
    const TemporaryFiles::Temporary live = TemporaryFiles::Temporary::createFile(month);
    ASSERT_EQ(QDir(recordsOf(root)).entryList(QDir::Files).size(), 2);

    TemporaryFiles::use(root);

    QStringList kept{QStringLiteral("user.mp4"), phoneVideo, QFileInfo(live.path()).fileName()};
    kept.sort();
    EXPECT_EQ(entriesOf(month), kept);
    EXPECT_EQ(QDir(recordsOf(root)).entryList(QDir::Files).size(), 1) << "the live one's record stays";
    EXPECT_EQ(readFile(month + QStringLiteral("/user.mp4")), "the user's");
}

// A record is only a list of names: it removes a temporary only by a temporary's name, a claimed
// name only while it is an empty file, and never leads outside its destination or through a link.
TEST(TemporaryFilesTest, ARecordRemovesOnlyTemporariesAndEmptyPlaceholdersInItsDestination)
{
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("NAS"));
    const QString outside = dir.filePath(QStringLiteral("outside"));
    const auto at = [&root](const QString& relative) { return root + QLatin1Char('/') + relative; };
    const QString temporary = temporaryName();
    const QString linked = temporaryName();
    writeFile(outside + QLatin1Char('/') + linked, "outside the destination");
    ASSERT_TRUE(QDir().mkpath(at(QStringLiteral("2024"))));
    ASSERT_TRUE(QFile::link(outside, at(QStringLiteral("2024/link"))));
    struct Case {
        QString relative;
        char kind;
        QByteArray content; // what is there
        bool removed;
    };
    const QList<Case> cases{
        {QStringLiteral("2024/") + temporary, 'f', "left by a copy", true},
        {QStringLiteral("2024/IMG_1.jpg"), 'f', "a photo recorded as a temporary", false},
        {QStringLiteral("2024/IMG_2.jpg"), 'p', "", true},
        {QStringLiteral("2024/IMG_3.jpg"), 'p', "the verified copy renamed over it", false},
        {QStringLiteral("2024/link/") + linked, 'f', {}, false},
        {QStringLiteral("../outside/") + linked, 'f', {}, false},
    };
    QByteArray lines;
    for (const Case& c : cases) {
        if (!c.content.isNull())
            writeFile(at(c.relative), c.content);
        lines += made(c.kind, c.relative);
    }
    const QString cutShort = temporaryName();
    writeFile(at(cutShort), "its line was cut short by the crash");
    writeEndedRecord(root, lines + made('f', cutShort).chopped(1));

    TemporaryFiles::use(root);

    for (const Case& c : cases) {
        if (!c.content.isNull()) {
            EXPECT_EQ(QFileInfo::exists(at(c.relative)), !c.removed) << c.relative.toStdString();
        }
    }
    EXPECT_EQ(readFile(outside + QLatin1Char('/') + linked), "outside the destination");
    EXPECT_TRUE(QFileInfo::exists(at(cutShort)));
    EXPECT_EQ(QDir(recordsOf(root)).entryList(QDir::Files), QStringList());
}

// This process's temporaries have short fixed names, are recorded in the destination while they
// exist, are never swept from under it, and go with their owner; the record is then empty again.
TEST(TemporaryFilesTest, OwnTemporariesAreRecordedInTheirDestinationAndGoWithTheirOwner)
{
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("Archive"));
    const QString folder = root + QStringLiteral("/Pixel/2024/03");
    QDir().mkpath(folder);
    TemporaryFiles::use(root);
    const QRegularExpression shape(QStringLiteral("^\\.partial\\.[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$"));
    const auto record = [&root] {
        const QDir records(recordsOf(root));
        const QStringList names = records.entryList(QDir::Files);
        return names.size() == 1 ? readFile(records.filePath(names.first())) : QByteArray("(not one record)");
    };
    {
        TemporaryFiles::Temporary file = TemporaryFiles::Temporary::createFile(folder);
        const TemporaryFiles::Temporary output =
            TemporaryFiles::Temporary::createFolder(folder, QStringLiteral("output.mp4"));
        const int fd = file.takeDescriptor();
        ASSERT_GE(fd, 0);
        EXPECT_EQ(::write(fd, "in progress", 11), 11);
        ::close(fd);
        writeFile(output.outputPath(), "converting");
        for (const QString& path : {file.path(), output.path()}) {
            EXPECT_EQ(QFileInfo(path).path(), folder);
            EXPECT_TRUE(shape.match(QFileInfo(path).fileName()).hasMatch()) << path.toStdString();
            // By its path below the destination, so that the record travels with the disk.
            EXPECT_TRUE(record().contains(QUrl::toPercentEncoding(path.mid(root.size() + 1))));
        }

        TemporaryFiles::use(root);

        EXPECT_EQ(readFile(file.path()), "in progress");
        EXPECT_EQ(readFile(output.outputPath()), "converting");
    }
    EXPECT_TRUE(entriesOf(folder).isEmpty());
    EXPECT_EQ(entriesOf(recordsOf(root)), QStringList()) << "no file of ours stays open on the disk";
}

// A final name claimed by an empty placeholder of ours (on a file system that can neither rename
// without replacing nor link): never claimed over anything, and replaced only while it is ours.
TEST(TemporaryFilesTest, AClaimedNameIsOursOnlyWhileItIsOurEmptyPlaceholder)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("Archive"));
    TemporaryFiles::use(folder);
    const auto at = [&folder](const QString& name) { return folder + QLatin1Char('/') + name; };
    writeFile(at("taken.jpg"), "someone's photo");
    for (const char* name : {"copy 1", "copy 2"})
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
}

// A sweep looks at the stop request between two items: a cancelled run ends, and the next run
// removes what is left.
TEST(TemporaryFilesTest, ASweepEndsOnCancelAndTheNextRunFinishesIt)
{
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("NAS"));
    const QString temporary = QStringLiteral("Pixel/") + temporaryName();
    writeFile(root + QLatin1Char('/') + temporary, "left by a copy");
    writeEndedRecord(root, made('f', temporary));
    std::stop_source stop;
    stop.request_stop();

    EXPECT_THROW(TemporaryFiles::use(root, stop.get_token()), CancellationError);
    EXPECT_TRUE(QFileInfo::exists(root + QLatin1Char('/') + temporary));

    TemporaryFiles::use(root);
    EXPECT_EQ(entriesOf(root + QStringLiteral("/Pixel")), QStringList());
    EXPECT_EQ(entriesOf(recordsOf(root)), QStringList());
}

// A NAS that stops answering (a FUSE view whose daemon is stopped) with a killed copy's leftover on
// it holds up no run that does not use it; the first run that uses it once it answers again removes
// the leftover.
TEST(TemporaryFilesTest, ALeftoverOnANasThatStopsAnsweringHoldsUpOnlyARunThatUsesIt)
{
    if (const QString why = whyDisksCannotBeMade(); !why.isEmpty() || !kMountsArePrivate)
        GTEST_SKIP() << why.toStdString();
    QTemporaryDir dir;
    const QString shown = dir.filePath(QStringLiteral("shown"));
    ASSERT_TRUE(QDir().mkpath(shown));
    const std::unique_ptr<FuseView> nas = FuseView::bindfs(shown, dir.filePath(QStringLiteral("nas")));
    ASSERT_TRUE(nas);
    const QString storage = nas->mountPoint() + QStringLiteral("/NAS");
    const QString archive = dir.filePath(QStringLiteral("Archive"));
    for (const QString& root : {storage, archive}) {
        ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/2024")));
        ASSERT_TRUE(killedWhile([&] {
            TemporaryFiles::use(root);
            TemporaryFiles::Temporary copy = TemporaryFiles::Temporary::createFile(root + QStringLiteral("/2024"));
            ::raise(SIGKILL);
        }));
    }

    nas->stall();
    const auto resume = [&nas] { nas->resume(); };
    EXPECT_TRUE(returnsWithoutWaiting(
        [&] {
            TemporaryFiles::use(archive);
            TemporaryFiles::Temporary copy = TemporaryFiles::Temporary::createFile(archive + QStringLiteral("/2024"));
        },
        resume))
        << "a run to the archive";
    EXPECT_EQ(entriesOf(archive + QStringLiteral("/2024")), QStringList());

    nas->resume();
    TemporaryFiles::use(storage);
    EXPECT_EQ(entriesOf(shown + QStringLiteral("/NAS/2024")), QStringList());
}

// What an older release's journals in the support folder name is removed once, each item only while
// it is still the one recorded; then the journals go. A journal still locked is another process's.
TEST(TemporaryFilesTest, AnOlderReleasesJournalsAreReadOnceThenRemoved)
{
    QTemporaryDir dir;
    const QString journals = dir.filePath(QStringLiteral("Temporaries"));
    const QString folder = dir.filePath(QStringLiteral("Archive/2024"));
    const auto at = [&folder](const QString& name) { return folder + QLatin1Char('/') + name; };
    // "DEVICE:INODE PATH [OUTPUT]", the identity read from `identityOf`.
    const auto line = [](const QString& path, const QString& identityOf, const QString& output = {}) {
        const FileIdentity identity = itemAttributes(identityOf)->identity;
        QByteArray text = QByteArray::number(identity.device) + ':' + QByteArray::number(identity.inode) + ' ' +
                          QUrl::toPercentEncoding(path);
        if (!output.isEmpty())
            text += ' ' + QUrl::toPercentEncoding(output);
        return text + '\n';
    };
    const QString ours = temporaryName();
    const QString replaced = temporaryName();
    const QString live = temporaryName();
    writeFile(at(ours), "left by a killed copy");
    writeFile(at(replaced), "another file now at the recorded path");
    writeFile(at("IMG_0.jpg"), "");
    writeFile(at("IMG_1.jpg"), "");
    writeFile(at(live), "an old process's running copy");
    writeFile(dir.filePath(QStringLiteral("other")), "");
    writeFile(journals + QStringLiteral("/A.journal"),
              line(at(ours), at(ours)) + line(at(replaced), dir.filePath(QStringLiteral("other"))) +
                  line(at("IMG_0.jpg"), at("IMG_0.jpg"), QStringLiteral("/empty")) + "- " +
                  QUrl::toPercentEncoding(at("IMG_1.jpg")) + '\n');
    const QString liveJournal = journals + QStringLiteral("/B.journal");
    writeFile(liveJournal, line(at(live), at(live)));
    const int liveLock = ::open(QFile::encodeName(liveJournal).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(liveLock, LOCK_EX), 0);

    TemporaryFiles::removeOldJournals(journals);

    QStringList kept{QStringLiteral("IMG_1.jpg"), replaced, live};
    kept.sort();
    EXPECT_EQ(entriesOf(folder), kept);
    EXPECT_EQ(entriesOf(journals), QStringList{"B.journal"});
    ::close(liveLock);

    TemporaryFiles::removeOldJournals(journals);
    EXPECT_FALSE(QFileInfo::exists(at(live)));
    EXPECT_FALSE(QFileInfo::exists(journals));
}

// One share reached by computers each through its own mount, where a lock taken through one is not
// seen through another (FUSE views of one folder): a run on either of two removes no live copy of
// the other, and what a killed process left goes once its record shows it ended: at once on its
// own computer, on another only once the record has been left untouched for a week.
TEST(TemporaryFilesTest, TwoComputersOnOneShareRemoveOnlyWhatEndedProcessesLeft)
{
    if (const QString why = whyDisksCannotBeMade(); !why.isEmpty() || !kMountsArePrivate)
        GTEST_SKIP() << why.toStdString();
    QTemporaryDir dir;
    const QString shown = dir.filePath(QStringLiteral("shown"));
    ASSERT_TRUE(QDir().mkpath(shown + QStringLiteral("/NAS/2024")));
    const std::unique_ptr<FuseView> mountHere = FuseView::bindfs(shown, dir.filePath(QStringLiteral("here")));
    const std::unique_ptr<FuseView> mountThere = FuseView::bindfs(shown, dir.filePath(QStringLiteral("there")));
    ASSERT_TRUE(mountHere && mountThere);
    const QString here = mountHere->mountPoint() + QStringLiteral("/NAS");
    const QString there = mountThere->mountPoint() + QStringLiteral("/NAS");
    const QString folder = shown + QStringLiteral("/NAS/2024");
    const QString otherMachineID = dir.filePath(QStringLiteral("machine-id"));
    writeFile(otherMachineID, "0123456789abcdef0123456789abcdef\n");
    const QByteArray photo(256 * 1024, 'p');
    const QString source = dir.filePath(QStringLiteral("IMG.jpg"));
    writeFile(source, photo);

    // Copies killed through the other mount, here or on a computer of their own (whose next run
    // would remove what they left): the temporary each left.
    const auto leftByAKill = [&](const QByteArray& computer) {
        const QStringList before = temporariesIn(folder);
        const QString machineID = dir.filePath(QString::fromLatin1(computer) + QStringLiteral(".machine-id"));
        writeFile(machineID, QCryptographicHash::hash(computer, QCryptographicHash::Md5).toHex() + '\n');
        EXPECT_TRUE(killedWhile([&] {
            if (!computer.isEmpty() && !becomeAnotherComputer(computer, machineID))
                return;
            TemporaryFiles::use(there);
            TemporaryFiles::Temporary copy = TemporaryFiles::Temporary::createFile(there + QStringLiteral("/2024"));
            ::raise(SIGKILL);
        }));
        QStringList left = temporariesIn(folder);
        for (const QString& name : before)
            left.removeAll(name);
        return left.size() == 1 ? left.first() : QString();
    };
    const QString killedHere = leftByAKill({});
    const QString killedThere = leftByAKill("a-third-computer");
    const QString killedThereLongAgo = leftByAKill("a-fourth-computer");
    ASSERT_FALSE(killedHere.isEmpty() || killedThere.isEmpty() || killedThereLongAgo.isEmpty());
    const QDir records(recordsOf(shown + QStringLiteral("/NAS")));
    for (const QString& name : records.entryList(QDir::Files)) {
        if (readFile(records.filePath(name)).contains(QUrl::toPercentEncoding(killedThereLongAgo)))
            setModificationTime(records.filePath(name), {::time(nullptr) - 8 * 24 * 60 * 60, 0});
    }

    // Two catch-ups at once, one on each computer, each copy held while the other runs.
    Child other([&](Child& self) {
        if (!becomeAnotherComputer("another-computer", otherMachineID))
            return 2;
        TemporaryFiles::use(there);
        AtomicFileTransfer::observeCopySteps([&self](AtomicFileTransfer::CopyStep step, const QString&) {
            if (step == AtomicFileTransfer::CopyStep::flushed) {
                self.tell('b');
                self.heard('a');
            }
        });
        const QString copied =
            AtomicFileTransfer::copyToFreeName(source, there + QStringLiteral("/2024/IMG_B.jpg"), sha256Of(photo)).path;
        AtomicFileTransfer::observeCopySteps({});
        TemporaryFiles::use(there);
        self.tell('s');
        return copied == there + QStringLiteral("/2024/IMG_B.jpg") ? 0 : 1;
    });
    ASSERT_TRUE(other.heard('b'));
    EXPECT_TRUE(temporariesIn(folder).contains(killedHere)) << "left by the other computer's run";
    TemporaryFiles::use(here);
    const QStringList left = temporariesIn(folder);
    EXPECT_FALSE(left.contains(killedHere)) << "this computer's ended process";
    EXPECT_TRUE(left.contains(killedThere)) << "another computer's, written to lately";
    EXPECT_FALSE(left.contains(killedThereLongAgo)) << "another computer's, untouched for a week";
    AtomicFileTransfer::observeCopySteps([&other](AtomicFileTransfer::CopyStep step, const QString&) {
        if (step == AtomicFileTransfer::CopyStep::flushed) {
            other.tell('a');
            EXPECT_TRUE(other.heard('s'));
        }
    });
    EXPECT_NO_THROW(EXPECT_EQ(
        AtomicFileTransfer::copyToFreeName(source, here + QStringLiteral("/2024/IMG_A.jpg"), sha256Of(photo)).path,
        here + QStringLiteral("/2024/IMG_A.jpg")));
    AtomicFileTransfer::observeCopySteps({});
    EXPECT_EQ(other.exitCode(), 0) << "the other computer's copy";

    QStringList kept{QStringLiteral("IMG_A.jpg"), QStringLiteral("IMG_B.jpg"), killedThere};
    kept.sort();
    EXPECT_EQ(entriesOf(folder), kept);
    EXPECT_EQ(records.entryList(QDir::Files).size(), 1) << "the third computer's";
}

// A process opens and locks its record once: it never opens it again while it holds it (where
// flock is the system's per-process lock, as NFS emulates it, closing a second descriptor would
// drop the lock), whatever its runs do in the destination meanwhile.
TEST(TemporaryFilesTest, AProcessNeverOpensItsOwnRecordAgainWhileItHoldsIt)
{
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("Archive"));
    const QString folder = root + QStringLiteral("/2024");
    ASSERT_TRUE(QDir().mkpath(folder));
    TemporaryFiles::use(root);
    const TemporaryFiles::Temporary held = TemporaryFiles::Temporary::createFile(folder);
    const QStringList names = QDir(recordsOf(root)).entryList(QDir::Files);
    ASSERT_EQ(names.size(), 1);
    const UniqueDescriptor watch(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    ASSERT_GE(::inotify_add_watch(watch.get(),
                                  QFile::encodeName(recordsOf(root) + QLatin1Char('/') + names.first()).constData(),
                                  IN_OPEN),
              0);

    TemporaryFiles::use(root);
    TemporaryFiles::requireRecordFolder(root);
    {
        const TemporaryFiles::Temporary another = TemporaryFiles::Temporary::createFile(folder);
    }

    char event[4096];
    EXPECT_LT(::read(watch.get(), event, sizeof event), 0) << "the record was opened again";
}
