#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// Real disks and views for the tests of where a copy lies: images on loop devices, mounted by the
// kernel or through FUSE, that can be pulled out and plugged in again under another device number,
// and FUSE views of a folder whose daemon can stop answering, as a NAS does. Everything is mounted
// in the test process's own mount namespace and needs root.
namespace kelvarro::testing {

// Enters a mount namespace of the process's own, so that nothing mounted reaches the machine. Call
// it from a static initialiser: a process that runs threads can no longer. Whether it worked is
// kept, so every later call returns the first one's answer.
bool enterPrivateMountNamespace();

// Empty when this process can make and mount disks; else why not, for GTEST_SKIP.
QString whyDisksCannotBeMade();

// Runs `program` with `arguments`; the output of a failure goes to the test's log unless
// `logFailure` is off. True on exit 0.
bool runTool(const QString& program, const QStringList& arguments, QString* output = nullptr, bool logFailure = true);

class LoopDisk {
public:
    enum class Format { ext4, exfat, ntfs };
    // How it is mounted: by the kernel's own driver, or through FUSE (exfat-fuse, ntfs-3g). This
    // machine's kernel drives ext4 (and xfs, btrfs) only; exFAT and NTFS go through FUSE.
    enum class Driver { kernel, fuse };

    // An image file of `megabytes` at `image`, formatted; ok() tells whether that worked.
    LoopDisk(QString image, Format format, int megabytes);
    ~LoopDisk();
    LoopDisk(const LoopDisk&) = delete;
    LoopDisk& operator=(const LoopDisk&) = delete;

    bool ok() const { return ok_; }
    // Attaches the image to a loop device other than the one it had last and mounts it at
    // `mountPoint` (made when missing). False, with the reason logged, when that fails.
    bool plugIn(const QString& mountPoint, Driver driver = Driver::kernel);
    // Unmounts and detaches, as a disk pulled out. The mount point folder stays, empty.
    void unplug();
    // Kills the FUSE driver of a disk mounted through FUSE, as a disk pulled out while it is
    // written: what the driver held and had not written to the disk is lost. Every call on the
    // mount fails from then on; unplug() still detaches it. Whether a driver was found and ended.
    bool killDriver();
    bool isPluggedIn() const { return !device_.isEmpty(); }
    QString device() const { return device_; }
    QString mountPoint() const { return mountPoint_; }
    // The UUID as blkid reads it from the image's file system.
    QString uuid() const;

private:
    QString image_;
    Format format_;
    bool ok_ = false;
    QString device_;
    QString lastDevice_;
    QString mountPoint_;
};

// A kind of disk users plug in, as this machine mounts it.
struct DiskKind {
    const char* name;
    LoopDisk::Format format;
    LoopDisk::Driver driver;
};

// Plugged in again, the first comes back under another device number, the second (through FUSE)
// with other inode numbers too.
inline constexpr DiskKind kReplugKinds[] = {
    {"ext4", LoopDisk::Format::ext4, LoopDisk::Driver::kernel},
    {"exfat-fuse", LoopDisk::Format::exfat, LoopDisk::Driver::fuse},
};

// A FUSE view of folders at a mount point: bindfs of one folder, or a mergerfs pool of several.
// Its daemon runs in the foreground as a child of the test, so it can be stopped and resumed.
class FuseView {
public:
    static std::unique_ptr<FuseView> bindfs(const QString& folder, const QString& mountPoint);
    static std::unique_ptr<FuseView> mergerfs(const QStringList& branches, const QString& mountPoint);
    ~FuseView();

    // Stops the daemon: every look below the mount point then waits until resume(), as on a
    // share whose server stopped answering.
    void stall();
    void resume();
    // Ends the view: the daemon is killed (which fails every waiting call) and the mount detached.
    void end();
    QString mountPoint() const { return mountPoint_; }

private:
    FuseView() = default;
    static std::unique_ptr<FuseView> start(const QString& program, const QStringList& arguments,
                                           const QString& mountPoint);

    QProcess daemon_;
    QString mountPoint_;
    bool ended_ = false;
};

// A private /etc/fstab holding `text`, bound over the machine's for as long as it lives (in the
// test's own mount namespace). ok() tells whether the bind worked.
class PrivateFstab {
public:
    explicit PrivateFstab(const QByteArray& text);
    ~PrivateFstab();
    PrivateFstab(const PrivateFstab&) = delete;
    PrivateFstab& operator=(const PrivateFstab&) = delete;

    bool ok() const { return bound_; }

private:
    QTemporaryDir folder_;
    bool bound_ = false;
};

} // namespace kelvarro::testing
