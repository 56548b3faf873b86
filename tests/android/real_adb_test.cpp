// The adapter through Debian's own adb client and server, talking the adb protocol to a small
// phone of ours (tests/support/adb_device.py) whose shell is mksh and whose tools are toybox.
//
// The phone's storage is a temporary folder on this machine, used at its real absolute path: the
// phone's shell starts there and nothing rewrites paths, so what the adapter asks for is exactly
// what mksh and toybox get. The adapter is therefore given folders below that temporary root
// instead of /sdcard.

#include "android/ADBAdapter.h"
#include "support/ProcessProbe.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utime.h>

#include <iostream>
#include <map>
#include <thread>

using namespace kelvarro;
using namespace kelvarro::testing;
using namespace std::chrono_literals;

namespace {

// SetUp skips the test when this path is not executable, and the last assertion of SetUp checks
// that the adapter settled on the same path.
const QString kAdb = QStringLiteral("/usr/bin/adb");
constexpr auto kCommandLimit = 60s;

// Only the Debian adb counts as installed, whatever else a candidate path holds.
class DebianAdbOnly : public FileManager {
public:
    using FileManager::FileManager;
    // For a candidate path other than kAdb the answer is false without looking at the disk.
    bool isExecutableFile(const QString& path) const override
    {
        // The base class still checks kAdb itself, so a file that is there but not executable does
        // not count.
        return path == kAdb && FileManager::isExecutableFile(path);
    }
};

// A TCP port on 127.0.0.1 that nothing listens on right now.
int freeLocalPort()
{
    // The kernel picks the port: the address is bound with port 0, and getsockname then reads back
    // the number that was given out. The number is only a hint once this function returns, which
    // is why SetUp tries more than one.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Stays -1 when a system call below fails; SetUp asserts that the result is above zero.
    int port = -1;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    // The socket has to be closed before the port is handed out, or the adb server could not bind
    // it. It is also closed when bind or getsockname failed.
    if (fd >= 0)
        ::close(fd);
    return port;
}

QString sha256(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// A file that cannot be opened yields a marker instead of empty bytes. Otherwise a missing pull of
// empty.jpg, whose content is empty, would compare equal to the expected content.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Expected times are built in UTC from whole seconds, the resolution putOnPhone sets, so the
// comparisons do not depend on the machine's time zone.
QDateTime at(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
}

// One file to lay out in the phone's storage and, later, the expectation for what the adapter
// reports about it. The time is in seconds since the epoch.
struct PhoneFile {
    QString relativePath; // below the phone's storage root
    QByteArray content;
    qint64 modifiedAt;
};

// More than one 64 KiB chunk of the sync protocol, and not a multiple of it.
QByteArray bigContent()
{
    // The pattern repeats every 251 bytes, which does not divide 65536, so a chunk that is lost,
    // doubled or swapped changes the content and its hash. 200017 bytes are three full chunks
    // (196608) and a last one of 3409.
    QByteArray bytes;
    for (int i = 0; bytes.size() < 200'017; ++i)
        bytes.append(char(i * 31 % 251));
    return bytes.left(200'017);
}

// Each test gets its own phone process, its own adb server on its own port and an adapter that
// talks to that server. SetUp brings them up in that order, and TearDown stops the server before
// the phone. GoogleTest calls TearDown even when SetUp skipped or failed, so TearDown has to cope
// with a half-built fixture.
class RealAdbTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
        // A missing tool skips the test, while a failure after these checks is an assertion and
        // fails it.
        if (!QFileInfo(kAdb).isExecutable())
            GTEST_SKIP() << "Debian's adb is not installed at " << kAdb.toStdString();
        if (QStandardPaths::findExecutable(QStringLiteral("mksh")).isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("toybox")).isEmpty())
            GTEST_SKIP() << "the test phone needs mksh and toybox";
        if (python.isEmpty())
            GTEST_SKIP() << "the test phone needs python3";
        ASSERT_TRUE(temporary_.isValid());
        root_ = temporary_.filePath(QStringLiteral("phone"));
        ASSERT_TRUE(QDir().mkpath(root_ + QStringLiteral("/sdcard/DCIM")));
        // This folder becomes HOME for the adb commands, so it has to exist before the first one
        // runs.
        ASSERT_TRUE(QDir().mkpath(temporary_.filePath(QStringLiteral("home"))));

        device_.setProgram(python);
        // The properties given here are what the first test expects back from discover():
        // manufacturer, model, product name, release and SDK level. Change both together.
        device_.setArguments({QStringLiteral(KELVARRO_SOURCE_DIR "/tests/support/adb_device.py"),
                              QStringLiteral("--root"), root_, QStringLiteral("--tools"),
                              temporary_.filePath(QStringLiteral("system-bin")), QStringLiteral("--log"),
                              temporary_.filePath(QStringLiteral("device.log")), QStringLiteral("--prop"),
                              QStringLiteral("ro.product.manufacturer=samsung"), QStringLiteral("--prop"),
                              QStringLiteral("ro.product.model=SM-S908B"), QStringLiteral("--prop"),
                              QStringLiteral("ro.product.name=b0qxxx"), QStringLiteral("--prop"),
                              QStringLiteral("ro.product.device=b0q"), QStringLiteral("--prop"),
                              QStringLiteral("ro.build.version.release=14"), QStringLiteral("--prop"),
                              QStringLiteral("ro.build.version.sdk=34")});
        device_.start();
        ASSERT_TRUE(device_.waitForStarted(30'000)) << device_.errorString().toStdString();
        QByteArray announcement;
        // At most 1200 waits of 100 ms, about two minutes. The loop ends early once a whole line
        // has arrived, or when the phone process has exited and no line can come any more.
        for (int i = 0; i < 1200 && !announcement.endsWith('\n') && device_.state() == QProcess::Running; ++i) {
            device_.waitForReadyRead(100);
            announcement += device_.readAllStandardOutput();
        }
        ASSERT_TRUE(announcement.startsWith("PORT "))
            << announcement.toStdString() << device_.readAllStandardError().toStdString();
        serial_ = QStringLiteral("127.0.0.1:") + QString::fromLatin1(announcement.mid(5).trimmed());

        // Another program may take the free port before the server binds it: then try another.
        ProcessResult started;
        // A default-constructed result has to count as not succeeded, or the loop would not run at
        // all.
        for (int attempt = 0; attempt < 3 && !started.succeeded(); ++attempt) {
            serverPort_ = freeLocalPort();
            ASSERT_GT(serverPort_, 0);
            ASSERT_NE(serverPort_, 5037) << "the default server port belongs to whatever adb the user runs";
            // Set before the command runs, so that TearDown also stops a server that came up
            // although start-server reported a failure or ran out of time.
            serverStarted_ = true;
            started = adb({QStringLiteral("start-server")});
        }
        ASSERT_TRUE(started.succeeded()) << started.standardErrorText().toStdString();
        const ProcessResult connected = adb({QStringLiteral("connect"), serial_});
        // The output is checked besides the exit status, because adb can report a failed connect
        // in words alone.
        ASSERT_TRUE(connected.succeeded() && connected.standardOutputText().contains(QStringLiteral("connected to")))
            << connected.standardOutputText().toStdString() << connected.standardErrorText().toStdString();
        // The server lists the phone as "offline" until the handshake is through.
        const QString ready = serial_ + QStringLiteral("\tdevice");
        // A steady clock keeps the two-minute limit independent of changes to the system time.
        const auto deadline = std::chrono::steady_clock::now() + 120s;
        bool listed = false;
        while (!listed && std::chrono::steady_clock::now() < deadline) {
            // The tab and the state are part of the text searched for, so a line with the same
            // serial that ends in "offline" does not match.
            listed = adb({QStringLiteral("devices")}).standardOutputText().contains(ready);
            if (!listed)
                std::this_thread::sleep_for(50ms);
        }
        ASSERT_TRUE(listed) << "the phone never came up";

        ADBAdapter::Options options;
        // The adapter's commands take the same route as the fixture's own. Without this they would
        // go to the default server, which does not know this phone.
        options.runProcess = [this](const ProcessRequest& request) { return runOwnServer(request); };
        adapter_ = ADBAdapter::create(DebianAdbOnly(temporary_.filePath(QStringLiteral("home"))), options);
        ASSERT_TRUE(adapter_);
        ASSERT_EQ(adapter_->executablePath(), kAdb);
    }

    // Runs after skipped and failed set-ups too, so each part first checks whether its process was
    // started.
    void TearDown() override
    {
        // The phone's log lies in the temporary folder and disappears with it, so it is printed
        // here while it still exists.
        if (HasFailure()) {
            std::cout << "What the phone received:\n"
                      << readAll(temporary_.filePath(QStringLiteral("device.log"))).toStdString()
                      << device_.readAllStandardError().toStdString();
        }
        if (serverStarted_) {
            const ProcessResult killed = adb({QStringLiteral("kill-server")});
            EXPECT_TRUE(killed.succeeded()) << killed.standardErrorText().toStdString();
            // The server runs in the background and is no child process of the test. It is looked
            // for by its listening address, which adb puts on the server's command line.
            EXPECT_TRUE(processesMentioning("tcp:" + QByteArray::number(serverPort_)).isEmpty())
                << "the adb server outlived the test";
        }
        // The phone is not running if SetUp skipped before starting it or if it has already
        // exited.
        if (device_.state() != QProcess::NotRunning) {
            // The phone ends with its standard input; on a busy machine that may take a while, and
            // only one that outlives two minutes is killed (and fails the test).
            device_.closeWriteChannel();
            if (!device_.waitForFinished(120'000)) {
                device_.kill();
                device_.waitForFinished(10'000);
            }
            EXPECT_EQ(device_.exitStatus(), QProcess::NormalExit);
            // The phone names its folder on its command line, and so does a shell it started on a phone path.
            EXPECT_TRUE(processesMentioning(root_.toUtf8()).isEmpty()) << "a phone process outlived the test";
        }
    }

    // Runs an adb command line with this test's own server port, home and temporary folder, so
    // neither the user's adb server nor their keys are touched; no command may take long here.
    ProcessResult runOwnServer(const ProcessRequest& request)
    {
        // Works on a copy; apart from the time limit, program and arguments, the request goes
        // through as it came.
        ProcessRequest changed = request;
        // Takes the shorter of the two limits: a request for 5 s keeps it, one for ten minutes
        // gets 60 s, and one without a limit gets 60 s as well.
        changed.timeLimit =
            std::min(request.timeLimit.value_or(kCommandLimit), std::chrono::milliseconds(kCommandLimit));
        changed.program = QStringLiteral("/usr/bin/env");
        // The env tool sets the variables and then runs what follows them, giving for example: env
        // ANDROID_ADB_SERVER_PORT=40123 HOME=... TMPDIR=... /usr/bin/adb devices. The program must
        // therefore come after the assignments and before its own arguments.
        changed.arguments = QStringList{QStringLiteral("ANDROID_ADB_SERVER_PORT=%1").arg(serverPort_),
                                        QStringLiteral("HOME=") + temporary_.filePath(QStringLiteral("home")),
                                        QStringLiteral("TMPDIR=") + temporary_.path(), request.program} +
                            request.arguments;
        return runProcess(changed);
    }

    // For the fixture's own commands in SetUp and TearDown; a failure is left in the result for
    // the caller to check.
    ProcessResult adb(const QStringList& arguments)
    {
        ProcessRequest request;
        request.program = kAdb;
        request.arguments = arguments;
        request.timeLimit = kCommandLimit;
        return runOwnServer(request);
    }

    QString phonePath(const QString& relativePath) const { return root_ + QLatin1Char('/') + relativePath; }

    // A fatal assertion only leaves this function, so the caller has to wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop the test as well.
    void putOnPhone(const PhoneFile& file)
    {
        const QString path = phonePath(file.relativePath);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly) && out.write(file.content) == file.content.size());
        out.close();
        // The time is set after the file is closed, because a later flush of buffered bytes would
        // move it to the present. Access and modification time get the same value.
        const utimbuf times{file.modifiedAt, file.modifiedAt};
        ASSERT_EQ(::utime(QFile::encodeName(path).constData(), &times), 0);
    }

    // Declared first and so destroyed last, after the adapter and the process object that use
    // paths below it.
    QTemporaryDir temporary_;
    QString root_;
    QString serial_;
    QProcess device_;
    int serverPort_ = -1;
    bool serverStarted_ = false;
    std::unique_ptr<ADBAdapter> adapter_;
};

// Takes a set of files through the adapter's whole path: discover, scan, state, hash, pull and
// delete. The expected values come from the list the files were written from, not from the
// adapter's earlier answers.
TEST_F(RealAdbTest, AwkwardNamesAreFoundListedHashedPulledAndDeletedExactly)
{
    const QString camera = QStringLiteral("sdcard/DCIM/Camera");
    const QString screenshots = QStringLiteral("sdcard/DCIM/Screenshots");
    // The names contain quotes, expansions, backslashes, non-ASCII letters, a leading dash and a
    // double space, which a shell would change if a path were not quoted. Each file has a
    // different time and content, so results swapped between two files are noticed.
    const std::vector<PhoneFile> files = {
        {camera + QStringLiteral("/it's a \"quote\".jpg"), "quotes", 1700000001},
        {camera + QStringLiteral("/$HOME and `id` $(id).jpg"), "dollar", 1700000002},
        {camera + QStringLiteral("/back\\slash \\n.jpg"), "backslash", 1700000003},
        {camera + QStringLiteral("/caf\u00e9 \u65e5\u672c.mp4"), "unicode", 1700000004},
        {camera + QStringLiteral("/-leading dash.jpg"), "dash", 1700000005},
        {camera + QStringLiteral("/Sub  folder/big video.mp4"), bigContent(), 1700000006},
        {camera + QStringLiteral("/empty.jpg"), "", 1700000007},
        {screenshots + QStringLiteral("/Screenshot 1.png"), "screen", 1700000008},
    };
    for (const PhoneFile& file : files)
        ASSERT_NO_FATAL_FAILURE(putOnPhone(file));

    const std::vector<AndroidDeviceSnapshot> devices = adapter_->discover();
    // Searched by serial, so the test does not depend on the position of the phone in the list.
    const auto phone = std::find_if(devices.begin(), devices.end(),
                                    [this](const AndroidDeviceSnapshot& device) { return device.serial == serial_; });
    ASSERT_NE(phone, devices.end());
    EXPECT_EQ(*phone, (AndroidDeviceSnapshot{serial_, QStringLiteral("samsung"), QStringLiteral("SM-S908B"),
                                             QStringLiteral("b0qxxx"), QStringLiteral("14"), QStringLiteral("34"),
                                             QStringLiteral("ADB over network"), true}));

    const AndroidListing listing = adapter_->scan(serial_, {phonePath(camera), phonePath(screenshots)});
    // This also holds for an empty list of folders; the file counts below are what catch a scan
    // that found nothing.
    EXPECT_TRUE(std::all_of(listing.folders.begin(), listing.folders.end(),
                            [](const ListedFolder& folder) { return folder.listing == FolderListing::complete; }));
    const std::vector<RemoteAndroidFile>& listed = listing.files;
    std::map<QString, RemoteAndroidFile> byPath;
    for (const RemoteAndroidFile& file : listed)
        byPath[file.path] = file;
    // The map merges repeated paths and the list does not. Both must have the length of the input,
    // so a file listed twice fails on the list and a missing one on the map.
    ASSERT_EQ(byPath.size(), files.size());
    ASSERT_EQ(listed.size(), files.size());

    const QString pulled = temporary_.filePath(QStringLiteral("pulled"));
    for (const PhoneFile& expected : files) {
        const QString path = phonePath(expected.relativePath);
        SCOPED_TRACE(path.toStdString());
        // Has to come before the look-up below, since operator[] would insert an empty entry for
        // an unknown path.
        ASSERT_TRUE(byPath.count(path));
        const RemoteAndroidFile& file = byPath[path];
        EXPECT_EQ(file.filename, QFileInfo(path).fileName());
        // The path is expected relative to the scanned folder, so three parts are dropped:
        // "sdcard/DCIM/Camera/Sub  folder/big video.mp4" leaves "Sub  folder/big video.mp4".
        EXPECT_EQ(file.relativePath, expected.relativePath.section(QLatin1Char('/'), 3));
        EXPECT_EQ(file.size, expected.content.size());
        EXPECT_EQ(file.modifiedAt, at(expected.modifiedAt));
        EXPECT_EQ(adapter_->sourceState(serial_, path),
                  (RemoteFileState{expected.content.size(), at(expected.modifiedAt)}));

        EXPECT_EQ(adapter_->sourceSHA256(serial_, path), sha256(expected.content));

        // The folders below "pulled" are not created here, so this passes only if they are made in
        // the course of the pull.
        const QString local = pulled + QLatin1Char('/') + expected.relativePath;
        adapter_->pull(serial_, path, local);
        EXPECT_EQ(readAll(local), expected.content);
        EXPECT_EQ(QFileInfo(local).lastModified().toUTC(), at(expected.modifiedAt)) << "pull -a keeps the phone's time";
    }

    // Index 4 is "-leading dash.jpg"; inserting a file before it in the list changes which one is
    // deleted.
    const PhoneFile& victim = files[4];
    // The size and hash handed over are those of the content written to the phone, so they match
    // the file and the deletion is expected to go through.
    adapter_->deleteVerifiedSource(serial_, phonePath(victim.relativePath),
                                   {victim.content.size(), sha256(victim.content)});
    EXPECT_FALSE(QFileInfo::exists(phonePath(victim.relativePath)));
    EXPECT_EQ(adapter_->sourceState(serial_, phonePath(victim.relativePath)), std::nullopt);
    // Reads the phone's folder directly, not through the adapter, to show that a deletion with
    // such names around took away nothing else.
    for (const PhoneFile& kept : files) {
        if (&kept != &victim) {
            EXPECT_EQ(readAll(phonePath(kept.relativePath)), kept.content) << kept.relativePath.toStdString();
        }
    }
    EXPECT_EQ(adapter_->scan(serial_, {phonePath(camera), phonePath(screenshots)}).files.size(), files.size() - 1);
}

// The adapter tells success from failure by adb's exit status, which the phone's shell hands
// back only through the shell protocol; the shell's words come through the separate error channel.
TEST_F(RealAdbTest, APhoneCommandThatFailsFailsWithThePhonesWords)
{
    // SetUp creates only sdcard/DCIM, so here even the Camera folder is missing.
    const QString missing = phonePath(QStringLiteral("sdcard/DCIM/Camera/gone.jpg"));
    try {
        adapter_->sourceSHA256(serial_, missing);
        // ADD_FAILURE records the failure without leaving the test, so the pull below is still
        // tried. An exception of another type is not caught here and fails the test.
        ADD_FAILURE() << "hashing a missing file succeeded";
    } catch (const ADBError& error) {
        EXPECT_EQ(error.kind(), ADBError::Kind::command);
        EXPECT_TRUE(error.message().contains(QStringLiteral("No such file or directory")))
            << error.message().toStdString();
    }
    try {
        adapter_->pull(serial_, missing, temporary_.filePath(QStringLiteral("pulled/gone.jpg")));
        ADD_FAILURE() << "pulling a missing file succeeded";
    } catch (const ADBError& error) {
        EXPECT_EQ(error.kind(), ADBError::Kind::command);
        // adb reports a failed pull on its standard output.
        EXPECT_TRUE(error.message().contains(QStringLiteral("does not exist"))) << error.message().toStdString();
    }
    // A failed pull must not leave a file behind that could pass for a copy.
    EXPECT_FALSE(QFileInfo::exists(temporary_.filePath(QStringLiteral("pulled/gone.jpg"))));
}

} // namespace
