/*
 * Gives tests real disks and FUSE mounts to work with, by running the system's own tools and mount
 * calls as root. A disk is an image file that is formatted once, then attached to a loop device
 * and mounted by plugIn, and unmounted and detached by unplug, as often as a test wants. A view is
 * a foreground FUSE daemon that lives as long as its object and can be frozen. The mounts are
 * meant to happen inside a mount namespace entered beforehand, so that the rest of the machine
 * doesn't see them; whyDisksCannotBeMade enters it and tells a test whether to go on.
 */
#include "support/LoopDisks.h"

#include "support/ProcessProbe.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <iostream>

#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

namespace kelvarro::testing {
namespace {

// How long a FUSE daemon may take to show its mount: it is up in a few milliseconds, on a busy
// machine in seconds.
constexpr int kMountWaitMs = 60'000;

// Looks for an exact match with the fifth field of a mountinfo line, so a folder that merely lies
// inside a mount doesn't count. The path must be absolute, as the table's are.
bool isMountPoint(const QString& path)
{
    QFile table(QStringLiteral("/proc/self/mountinfo"));
    if (!table.open(QIODevice::ReadOnly))
        return false;
    const QByteArray wanted = QFile::encodeName(QDir::cleanPath(path));
    for (const QByteArray& line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        // The size check also passes over the empty piece that split leaves after the last
        // newline.
        if (fields.size() > 4 && fields[4] == wanted)
            return true;
    }
    return false;
}

QString formatTool(LoopDisk::Format format)
{
    switch (format) {
    case LoopDisk::Format::ext4:
        return QStringLiteral("mkfs.ext4");
    case LoopDisk::Format::exfat:
        return QStringLiteral("mkfs.exfat");
    case LoopDisk::Format::ntfs:
        return QStringLiteral("mkfs.ntfs");
    }
    return {};
}

// For ext4 and ntfs, -F makes the tool accept a plain file where it expects a block device; -f
// skips zeroing the whole ntfs volume.
QStringList formatArguments(LoopDisk::Format format, const QString& image)
{
    switch (format) {
    case LoopDisk::Format::ext4:
        return {QStringLiteral("-q"), QStringLiteral("-F"), image};
    case LoopDisk::Format::exfat:
        return {image};
    case LoopDisk::Format::ntfs:
        return {QStringLiteral("-q"), QStringLiteral("-F"), QStringLiteral("-f"), image};
    }
    return {};
}

} // namespace

// Runs once per process and remembers the answer. The namespace belongs to the calling thread and
// to threads and processes started from it later, so call this before starting threads that mount
// or look at mounts.
bool enterPrivateMountNamespace()
{
    static const bool entered = [] {
        if (::geteuid() != 0 || ::unshare(CLONE_NEWNS) != 0)
            return false;
        // The copied mounts may still be shared with the namespace they came from; until they are
        // made private, a mount made here would show up there too.
        return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    }();
    return entered;
}

// An empty string means disks can be made. The checks run from the most basic need on, so the
// first reason found is the one to report.
QString whyDisksCannotBeMade()
{
    if (::geteuid() != 0)
        return QStringLiteral("making and mounting disks needs root");
    if (!enterPrivateMountNamespace())
        return QStringLiteral("this process has no mount namespace of its own");
    if (!QFileInfo::exists(QStringLiteral("/dev/loop-control")))
        return QStringLiteral("this machine has no loop devices");
    if (QStandardPaths::findExecutable(QStringLiteral("losetup")).isEmpty())
        return QStringLiteral("losetup is not installed");
    return {};
}

// Succeeds on a normal exit with code 0 within 60 seconds. The output is handed over on failure
// too, with the error text mixed in.
bool runTool(const QString& program, const QStringList& arguments, QString* output, bool logFailure)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    const bool finished = process.waitForFinished(60'000);
    const QString text = QString::fromLocal8Bit(process.readAll());
    if (output)
        *output = text.trimmed();
    // A program that never started also has exit code 0, so the code counts only together with
    // `finished`.
    const bool ok = finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (!ok && logFailure)
        std::cerr << program.toStdString() << ' ' << arguments.join(QLatin1Char(' ')).toStdString()
                  << " failed: " << text.toStdString() << std::endl;
    return ok;
}

LoopDisk::LoopDisk(QString image, Format format, int megabytes) : image_(std::move(image)), format_(format)
{
    // Resizing sets the length without writing data. The cast comes first because 2048 megabytes
    // is 2^31 bytes, one more than an int holds.
    QFile file(image_);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || !file.resize(qint64(megabytes) * 1024 * 1024))
        return;
    file.close();
    ok_ = runTool(formatTool(format_), formatArguments(format_, image_));
    // mkntfs draws its serial number from the clock: two disks made in one second would share it.
    if (ok_ && format_ == Format::ntfs)
        ok_ = runTool(
            QStringLiteral("ntfslabel"),
            {QStringLiteral("--new-serial=%1").arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0')),
             image_, QStringLiteral("disk")});
}

LoopDisk::~LoopDisk()
{
    // The image must be detached before its file goes.
    unplug();
    QFile::remove(image_);
}

// Refuses a disk that failed to format or is already plugged in, before creating any folder.
bool LoopDisk::plugIn(const QString& mountPoint, Driver driver)
{
    if (!ok_ || isPluggedIn() || !QDir().mkpath(mountPoint))
        return false;
    // The first free device is most often the one just given back: keep it busy meanwhile, so
    // the disk comes back under another device number, as a re-plugged disk does. Taken by name,
    // not after asking which is free, since other tests attach and detach devices meanwhile.
    QString placeholder;
    QFile keep(image_ + QStringLiteral(".placeholder"));
    if (!lastDevice_.isEmpty() && keep.open(QIODevice::WriteOnly) && keep.resize(1 << 20)) {
        keep.close();
        // Failure is expected here when another test holds that number, so it isn't logged.
        if (runTool(QStringLiteral("losetup"), {lastDevice_, keep.fileName()}, nullptr, false))
            placeholder = lastDevice_;
    }
    const auto attach = [this](QString* device) {
        return runTool(QStringLiteral("losetup"), {QStringLiteral("-f"), QStringLiteral("--show"), image_}, device);
    };
    QString device;
    bool attached = attach(&device);
    // Say the last device was /dev/loop5: if it comes back, the second attachment gets another,
    // such as /dev/loop6, and only then is loop5 released. Released first, it could be handed out
    // again.
    if (attached && device == lastDevice_) {
        // Another test took the old number before the placeholder could and gave it back since:
        // attach again while this attachment holds that number, then give this one back.
        QString again;
        attached = attach(&again);
        runTool(QStringLiteral("losetup"), {QStringLiteral("-d"), device});
        device = again;
    }
    if (!placeholder.isEmpty())
        runTool(QStringLiteral("losetup"), {QStringLiteral("-d"), placeholder});
    keep.remove();
    if (!attached)
        return false;
    device_ = device;
    // Outlives unplug, so that the next plugIn knows which number to avoid.
    lastDevice_ = device;
    mountPoint_ = QDir::cleanPath(mountPoint);

    bool mounted = false;
    if (driver == Driver::fuse) {
        const QString program =
            format_ == Format::exfat ? QStringLiteral("mount.exfat-fuse") : QStringLiteral("ntfs-3g");
        mounted = runTool(program, {device_, mountPoint_});
    } else {
        const char* type = format_ == Format::ext4 ? "ext4" : format_ == Format::exfat ? "exfat" : "ntfs3";
        mounted = ::mount(device_.toLocal8Bit().constData(), QFile::encodeName(mountPoint_).constData(), type, 0,
                          nullptr) == 0;
        if (!mounted)
            std::cerr << "mount " << device_.toStdString() << " failed: " << std::strerror(errno) << std::endl;
    }
    // A failed mount gives the loop device back, leaving the disk unplugged and ready for another
    // try.
    if (!mounted) {
        runTool(QStringLiteral("losetup"), {QStringLiteral("-d"), device_});
        device_.clear();
    }
    return mounted;
}

void LoopDisk::unplug()
{
    if (!isPluggedIn())
        return;
    ::sync();
    // A FUSE daemon finishes its writes when it is told to unmount; a lazy detach only when it
    // cannot be unmounted at once.
    if (::umount2(QFile::encodeName(mountPoint_).constData(), 0) != 0)
        ::umount2(QFile::encodeName(mountPoint_).constData(), MNT_DETACH);
    // The device can stay busy for a moment after the unmount, so detaching is retried, with up to
    // 100 pauses of 50 ms, or 5 seconds.
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (runTool(QStringLiteral("losetup"), {QStringLiteral("-d"), device_}))
            break;
        QThread::msleep(50);
    }
    device_.clear();
}

// Kills the FUSE process as a crash would, leaving mount and loop device for unplug to clear. With
// a kernel driver there is no such process and the answer is false.
bool LoopDisk::killDriver()
{
    if (!isPluggedIn())
        return false;
    // The driver runs detached from the test: it is found by its command line, which names the
    // device and the mount point as arguments of their own.
    const QByteArray device = QFile::encodeName(device_) + '\0';
    const QByteArray mountPoint = '\0' + QFile::encodeName(mountPoint_) + '\0';
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isPid = false;
        const pid_t pid = pid_t(entry.toInt(&isPid));
        QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(entry));
        if (!isPid || !commandLine.open(QIODevice::ReadOnly))
            continue;
        const QByteArray arguments = commandLine.readAll();
        // The zero bytes on both sides force whole arguments to match: /dev/loop1 must not find
        // the driver of /dev/loop10.
        if (!arguments.contains('\0' + device) || !arguments.contains(mountPoint) || ::kill(pid, SIGKILL) != 0)
            continue;
        return processEnds(pid);
    }
    return false;
}

// Probes the image file directly, so it works whether or not the disk is plugged in.
QString LoopDisk::uuid() const
{
    QString uuid;
    runTool(QStringLiteral("blkid"),
            {QStringLiteral("-p"), QStringLiteral("-s"), QStringLiteral("UUID"), QStringLiteral("-o"),
             QStringLiteral("value"), image_},
            &uuid);
    return uuid;
}

// The program must stay in the foreground, since its process is what stall, resume and end signal.
// Returns null if it can't start, exits early or shows no mount in time.
std::unique_ptr<FuseView> FuseView::start(const QString& program, const QStringList& arguments,
                                          const QString& mountPoint)
{
    if (!QDir().mkpath(mountPoint))
        return nullptr;
    std::unique_ptr<FuseView> view(new FuseView);
    view->mountPoint_ = QDir::cleanPath(mountPoint);
    view->daemon_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    view->daemon_.start(program, arguments);
    if (!view->daemon_.waitForStarted())
        return nullptr;
    // Checks every 10 ms, and gives up at once when the daemon has exited.
    for (int waited = 0; waited < kMountWaitMs; waited += 10) {
        if (isMountPoint(view->mountPoint_))
            return view;
        if (view->daemon_.state() == QProcess::NotRunning)
            break;
        QThread::msleep(10);
    }
    std::cerr << program.toStdString() << " did not mount " << mountPoint.toStdString() << std::endl;
    view->end();
    return nullptr;
}

std::unique_ptr<FuseView> FuseView::bindfs(const QString& folder, const QString& mountPoint)
{
    return start(QStringLiteral("bindfs"), {QStringLiteral("-f"), folder, mountPoint}, mountPoint);
}

// Branches are joined as "/a:/b", and their order matters: ff creates new files in the first one
// that qualifies.
std::unique_ptr<FuseView> FuseView::mergerfs(const QStringList& branches, const QString& mountPoint)
{
    return start(QStringLiteral("mergerfs"),
                 // Without a floor of free space: a nearly full test machine must not refuse its copies.
                 {QStringLiteral("-f"), QStringLiteral("-o"), QStringLiteral("category.create=ff,minfreespace=0"),
                  branches.join(QLatin1Char(':')), mountPoint},
                 mountPoint);
}

FuseView::~FuseView()
{
    end();
}

// Freezes the daemon, so that file calls needing its answer wait until resume. The state check
// matters: a process that isn't running has id 0, and kill would then signal the test's own
// process group.
void FuseView::stall()
{
    if (daemon_.state() != QProcess::NotRunning)
        ::kill(pid_t(daemon_.processId()), SIGSTOP);
}

void FuseView::resume()
{
    if (daemon_.state() != QProcess::NotRunning)
        ::kill(pid_t(daemon_.processId()), SIGCONT);
}

void FuseView::end()
{
    if (ended_)
        return;
    // Set first, so that the destructor does nothing after an explicit end.
    ended_ = true;
    // SIGKILL goes before SIGCONT, so a stalled daemon can't serve anything more on waking. The
    // unmount below is needed even if the daemon is gone, as its dead mount can stay behind.
    if (daemon_.state() != QProcess::NotRunning) {
        ::kill(pid_t(daemon_.processId()), SIGKILL);
        ::kill(pid_t(daemon_.processId()), SIGCONT);
        daemon_.waitForFinished(5'000);
    }
    ::umount2(QFile::encodeName(mountPoint_).constData(), MNT_DETACH);
}

// Covers /etc/fstab with a bind mount and leaves the real file untouched. Enter the private mount
// namespace first, or the whole machine sees the replacement.
PrivateFstab::PrivateFstab(const QByteArray& text)
{
    QFile fstab(folder_.filePath(QStringLiteral("fstab")));
    if (!folder_.isValid() || !fstab.open(QIODevice::WriteOnly) || fstab.write(text) != text.size())
        return;
    // Closing flushes the buffered text, so readers of the bound file find it complete.
    fstab.close();
    bound_ = ::mount(QFile::encodeName(fstab.fileName()).constData(), "/etc/fstab", nullptr, MS_BIND, nullptr) == 0;
    if (!bound_)
        std::cerr << "could not bind a private /etc/fstab: " << std::strerror(errno) << '\n';
}

PrivateFstab::~PrivateFstab()
{
    // Without this check, a failed constructor would lead to removing a mount that someone else
    // put there.
    if (bound_)
        ::umount2("/etc/fstab", MNT_DETACH);
}

} // namespace kelvarro::testing
