// The real application under Xvfb with a temporary home and the fake phone: it opens its main
// window on the dashboard and quits with status 0 on Ctrl+Q; a second start on the same home hands
// over to it; during a slow pull, the key ends the pull at once; a screen reader's AT-SPI client
// reads it and works it; a run killed during its deletion reads interrupted at the next start; the
// panel tells the wait for a stalled share and then its reason.

#include "model/Configuration.h"
#include "support/FakePhone.h"
#include "support/LoopDisks.h"
#include "support/QtPrinters.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace kelvarro::testing {
namespace {

int geometryValue(const QString& info, const char* label)
{
    const QRegularExpression pattern(QString::fromLatin1(label) + QStringLiteral(":\\s*(-?\\d+)"));
    const auto match = pattern.match(info);
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

// Pixels close to `color` inside `area` of the screenshot (the X server's visual may round).
int pixelsOf(const QImage& image, const QRect& area, const QColor& color)
{
    int count = 0;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (std::abs(pixel.red() - color.red()) <= 8 && std::abs(pixel.green() - color.green()) <= 8 &&
                std::abs(pixel.blue() - color.blue()) <= 8)
                ++count;
        }
    }
    return count;
}

const QString kSerial = QStringLiteral("R58M12345AB");

// Before any thread starts: the share of a test is mounted where only this process sees it.
const bool kMountsArePrivate = enterPrivateMountNamespace();

// xvfb-run's arguments for a display of this run's own: "-a" alone starts every run at display 99,
// and two runs at once (a second copy of the suite beside this one) may both take the same free
// number, one then losing its display; a random first number keeps runs apart.
QStringList ownDisplay()
{
    return {QStringLiteral("-n"), QString::number(QRandomGenerator::global()->bounded(100, 30000)),
            QStringLiteral("-a")};
}

// One run of atspi-window.py over the fake phone's home, with the scenario's arguments; its own
// checks must hold.
void atSpiRun(const FakePhone& phone, const QStringList& scenario = {})
{
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());

    QProcess run;
    run.setProcessChannelMode(QProcess::MergedChannels);
    // The accessibility bus lies in the runtime folder (else in ~/.cache): a folder of this run's
    // own, or two runs at once, as beside another copy of the suite, would share one bus.
    const QString runtime = out.filePath(QStringLiteral("runtime"));
    ASSERT_TRUE(QDir().mkpath(runtime));
    ASSERT_TRUE(QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    run.setProcessEnvironment(environment);
    run.start(QStringLiteral("dbus-run-session"),
              QStringList{QStringLiteral("--"), QStringLiteral("xvfb-run")} + ownDisplay() +
                  QStringList{QStringLiteral("-s"), QStringLiteral("-screen 0 1280x800x24"),
                              QStringLiteral("/usr/bin/python3"), QStringLiteral(KELVARRO_ATSPI_SCRIPT),
                              QStringLiteral(KELVARRO_APP_BINARY), phone.home(), out.path()} +
                  scenario);
    ASSERT_TRUE(run.waitForStarted()) << "dbus-run-session is missing (scripts/install-deps.sh installs it)";
    ASSERT_TRUE(run.waitForFinished(600000));
    QFile log(out.filePath(QStringLiteral("app.log")));
    const QString appLog = log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    EXPECT_EQ(run.exitCode(), 0) << run.readAll().toStdString() << appLog.toStdString();
}

// The archive in `archive` and a USB disk's folder as the further folder, as the settings write them.
void writeConfiguration(const FakePhone& phone, const QString& archive)
{
    AppConfiguration chosen;
    chosen.services[0].destination = archive;
    chosen.services[1].isEnabled = true;
    chosen.services[1].name = QStringLiteral("USB Disk");
    chosen.services[1].destination = phone.home() + QStringLiteral("/USB");
    ASSERT_TRUE(QDir().mkpath(phone.home() + QStringLiteral("/USB")));
    const QString folder = phone.home() + QStringLiteral("/.local/share/Quorvel Kelvarro");
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile file(folder + QStringLiteral("/configuration.json"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(chosen.encoded());
}

// One run of real-window.sh under xvfb-run over the fake phone's home; `mode` as the script takes it.
class WindowRun {
public:
    WindowRun(const FakePhone& phone, const QString& mode = {})
    {
        QStringList arguments = ownDisplay();
        arguments << QStringLiteral("-s") << QStringLiteral("-screen 0 1280x800x24")
                  << QStringLiteral(KELVARRO_REAL_WINDOW_SCRIPT) << QStringLiteral(KELVARRO_APP_BINARY) << phone.home()
                  << out_.path();
        if (!mode.isEmpty())
            arguments.append(mode);
        run_.setProcessChannelMode(QProcess::MergedChannels);
        run_.start(QStringLiteral("xvfb-run"), arguments);
        started_ = run_.waitForStarted();
        finished_ = started_ && run_.waitForFinished(540'000);
    }

    bool started() const { return started_; }
    bool finished() const { return finished_; }
    QString read(const char* name) const
    {
        QFile file(out_.filePath(QString::fromLatin1(name)));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    QString path(const char* name) const { return out_.filePath(QString::fromLatin1(name)); }
    // What went wrong, for a failed assertion.
    std::string diagnosis()
    {
        return (run_.readAll() + read("press.log").toUtf8() + read("app.log").toUtf8()).toStdString();
    }

private:
    QTemporaryDir out_;
    QProcess run_;
    bool started_ = false;
    bool finished_ = false;
};

// A duration the script wrote; a failed expectation when it wrote none.
int millisecondsIn(const WindowRun& run, const char* file)
{
    bool written = false;
    const int milliseconds = run.read(file).trimmed().toInt(&written);
    EXPECT_TRUE(written) << file;
    return written ? milliseconds : std::numeric_limits<int>::max();
}

TEST(RealWindow, OpensTheDashboardUnderXvfbAndQuitsWithCtrlQ)
{
    FakePhone phone;
    phone.addDevice({.serial = kSerial});
    WindowRun run(phone);
    ASSERT_TRUE(run.started()) << "xvfb-run is missing (scripts/install-deps.sh installs it)";
    ASSERT_TRUE(run.finished());
    const auto read = [&](const char* name) { return run.read(name); };
    ASSERT_EQ(read("error"), QString()) << run.diagnosis();

    const QString window = read("window.txt");
    EXPECT_EQ(geometryValue(window, "Width"), 1120) << window.toStdString();
    EXPECT_EQ(geometryValue(window, "Height"), 720) << window.toStdString();
    EXPECT_EQ(read("status").trimmed(), QStringLiteral("0")) << read("app.log").toStdString();

    // The screenshot shows the dashboard: the sidebar's first row highlighted, and the orange of
    // the setup card on the page.
    const QImage screen(run.path("screen.png"));
    ASSERT_FALSE(screen.isNull());
    const QRect area(geometryValue(window, "Absolute upper-left X"), geometryValue(window, "Absolute upper-left Y"),
                     1120, 720);
    const QRect firstSidebarRow(area.left(), area.top(), 250, 45);
    EXPECT_GT(pixelsOf(screen, firstSidebarRow, QColor(QStringLiteral("#1c7ed6"))), 1000);
    EXPECT_GT(pixelsOf(screen, area.adjusted(250, 0, 0, 0), QColor(QStringLiteral("#f08c00"))), 100);

    // The real store ran in the temporary home: discovery found the fake phone and saved it.
    QFile registry(phone.home() + QStringLiteral("/.local/share/Quorvel Kelvarro/device-registry.json"));
    ASSERT_TRUE(registry.open(QIODevice::ReadOnly));
    EXPECT_TRUE(registry.readAll().contains("R58M12345AB"));
}

// A second start on the same home shows the running application's window and ends with status
// 0, leaving one window and one store; the first runs on and quits as usual.
TEST(RealWindow, ASecondStartOnTheSameHomeHandsOverAndExits)
{
    FakePhone phone;
    phone.addDevice({.serial = kSerial});
    WindowRun run(phone, QStringLiteral("second-start"));
    ASSERT_TRUE(run.started()) << "xvfb-run is missing (scripts/install-deps.sh installs it)";
    ASSERT_TRUE(run.finished());
    ASSERT_EQ(run.read("error"), QString()) << run.diagnosis();
    EXPECT_EQ(run.read("second-status").trimmed(), QStringLiteral("0")) << run.read("second.log").toStdString();
    EXPECT_TRUE(run.read("second.log").contains(QStringLiteral("already running")))
        << run.read("second.log").toStdString();
    EXPECT_EQ(run.read("windows").trimmed(), QStringLiteral("1"));
    EXPECT_EQ(run.read("status").trimmed(), QStringLiteral("0")) << run.read("app.log").toStdString();
}

// A second start on the same ledger spelled another way: through a link to the home, with a
// runtime folder of its own, or with one of its own while the first start's socket was moved out
// of reach. It never opens a second window: it hands the request over where it can, else it says
// that another window holds the ledger; the first runs on and quits as usual.
struct SecondStart {
    const char* mode;
    int status;
    const char* says;

    friend void PrintTo(const SecondStart& start, std::ostream* out) { *out << start.mode; }
};

class SecondStartTest : public ::testing::TestWithParam<SecondStart> {};

TEST_P(SecondStartTest, OpensNoSecondWindowOnTheSameLedger)
{
    FakePhone phone;
    phone.addDevice({.serial = kSerial});
    WindowRun run(phone, QString::fromLatin1(GetParam().mode));
    ASSERT_TRUE(run.started()) << "xvfb-run is missing (scripts/install-deps.sh installs it)";
    ASSERT_TRUE(run.finished());
    ASSERT_EQ(run.read("error"), QString()) << run.diagnosis();
    const QString second = run.read("second.log");
    EXPECT_EQ(run.read("second-status").trimmed(), QString::number(GetParam().status)) << second.toStdString();
    EXPECT_TRUE(second.contains(QString::fromLatin1(GetParam().says))) << second.toStdString();
    EXPECT_EQ(run.read("windows").trimmed(), QStringLiteral("1"));
    EXPECT_EQ(run.read("status").trimmed(), QStringLiteral("0")) << run.read("app.log").toStdString();
}

INSTANTIATE_TEST_SUITE_P(Spellings, SecondStartTest,
                         ::testing::Values(SecondStart{"second-start-linked-home", 0, "already running"},
                                           SecondStart{"second-start-other-runtime", 0, "already running"},
                                           SecondStart{"second-start-unreachable", 1, "holds the ledger"}),
                         [](const ::testing::TestParamInfo<SecondStart>& info) {
                             return QString::fromLatin1(info.param.mode).remove(QLatin1Char('-')).toStdString();
                         });

// Names, states and enabled controls read through AT-SPI, and buttons, rows and a switch worked
// through their AT-SPI actions, by the script's own checks (atspi-window.py).
TEST(RealWindow, AScreenReaderReadsAndWorksTheWindowThroughAtSpi)
{
    FakePhone phone;
    phone.addDevice({.serial = kSerial});
    phone.addFile(kSerial, "/sdcard/DCIM/Camera/IMG_0001.jpg", "first photo", 1772600000);
    phone.addFile(kSerial, "/sdcard/DCIM/Camera/VID_0002.mp4", "a short video", 1772600100);
    for (const char* folder : {"/sdcard/DCIM/Expert RAW", "/sdcard/DCIM/Google Photos", "/sdcard/DCIM/Screenshots"})
        phone.addFolder(kSerial, folder);
    atSpiRun(phone);
}

// After a Local Verified Backup the further folder's row counts the files it lacks; with the
// archive moved to another folder in the configuration, the dashboard and the settings name what
// the earlier one keeps until the user dismisses it.
TEST(RealWindow, TheRowsSayWhatTheFoldersHoldAfterABackupAndAMovedArchive)
{
    FakePhone phone;
    phone.addDevice({.serial = kSerial});
    phone.addFile(kSerial, "/sdcard/DCIM/Camera/IMG_0001.jpg", "first photo", 1772600000);
    phone.addFile(kSerial, "/sdcard/DCIM/Camera/IMG_0002.jpg", "second photo", 1772600100);
    const QString archive = phone.home() + QStringLiteral("/Archive");
    writeConfiguration(phone, archive);
    atSpiRun(phone, {QStringLiteral("backed-up-row"), QStringLiteral("Operational · 2 files to copy")});

    writeConfiguration(phone, phone.home() + QStringLiteral("/New Disk/Archive"));
    atSpiRun(phone, {QStringLiteral("moved-archive"),
                     QStringLiteral("2 archived files stay in ") + archive +
                         QStringLiteral("; they are not moved and no longer count for deletion")});
}

// kill -9 while the complete backup, verify and delete started in the window deletes the second
// of four originals; at the next start the history entry reads as interrupted, not as a success,
// and the phone's card counts the three files it still holds.
TEST(RealWindow, ARunKilledDuringItsDeletionReadsInterruptedAtTheNextStart)
{
    FakePhone phone;
    phone.addDevice({.serial = kSerial});
    const std::vector<QByteArray> photos{"/sdcard/DCIM/Camera/IMG_0001.jpg", "/sdcard/DCIM/Camera/IMG_0002.jpg",
                                         "/sdcard/DCIM/Camera/IMG_0003.jpg", "/sdcard/DCIM/Camera/IMG_0004.jpg"};
    for (const QByteArray& photo : photos)
        phone.addFile(kSerial, photo, "the photo " + photo, 1772600000);
    for (const char* folder : {"/sdcard/DCIM/Expert RAW", "/sdcard/DCIM/Google Photos", "/sdcard/DCIM/Screenshots"})
        phone.addFolder(kSerial, folder);
    // The first deletion goes through; the second never answers.
    FakePhone::Rule first;
    first.action = FakePhone::Rule::Action::append;
    first.verb = QStringLiteral("shell");
    first.contains = QStringLiteral("rm -f -- ");
    first.line = "";
    first.times = 1;
    phone.addRule(first);
    FakePhone::Rule hang;
    hang.action = FakePhone::Rule::Action::hang;
    hang.verb = QStringLiteral("shell");
    hang.contains = QStringLiteral("rm -f -- ");
    phone.addRule(hang);
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());

    QProcess run;
    run.setProcessChannelMode(QProcess::MergedChannels);
    const QString runtime = out.filePath(QStringLiteral("runtime"));
    ASSERT_TRUE(QDir().mkpath(runtime));
    ASSERT_TRUE(QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    const QString sdcard = QString::fromStdString(phone.hostPath(kSerial, "/sdcard").string());
    environment.insert(QStringLiteral("KELVARRO_PHONE_DIR"), sdcard.chopped(int(qstrlen("/sdcard"))));
    run.setProcessEnvironment(environment);
    run.start(QStringLiteral("dbus-run-session"),
              QStringList{QStringLiteral("--"), QStringLiteral("xvfb-run")} + ownDisplay() +
                  QStringList{QStringLiteral("-s"), QStringLiteral("-screen 0 1280x800x24"),
                              QStringLiteral("/usr/bin/python3"), QStringLiteral(KELVARRO_KILLED_RUN_SCRIPT),
                              QStringLiteral(KELVARRO_APP_BINARY), phone.home(), out.path()});
    ASSERT_TRUE(run.waitForStarted()) << "dbus-run-session is missing (scripts/install-deps.sh installs it)";
    ASSERT_TRUE(run.waitForFinished(900000));
    const auto read = [&](const char* name) {
        QFile file(out.filePath(QString::fromLatin1(name)));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    ASSERT_EQ(run.exitCode(), 0) << run.readAll().toStdString() << read("app.log").toStdString()
                                 << read("second.log").toStdString();

    const qsizetype left = std::count_if(photos.begin(), photos.end(),
                                         [&](const QByteArray& photo) { return phone.exists(kSerial, photo); });
    ASSERT_EQ(left, 3) << "the deletion was not killed after its first original";
    const QStringList dashboard = read("dashboard.txt").split(u'\n');
    const QStringList history = read("history.txt").split(u'\n');
    EXPECT_TRUE(dashboard.join(u'\n').contains(QStringLiteral("3 files waiting")))
        << read("dashboard.txt").toStdString();
    EXPECT_FALSE(dashboard.join(u'\n').contains(QStringLiteral("4 files waiting")));
    // The run's entry, on the dashboard's recent backups and in the history.
    for (const QStringList* names : {&dashboard, &history}) {
        EXPECT_TRUE(std::any_of(names->begin(), names->end(), [](const QString& name) {
            return name.startsWith(QStringLiteral("Samsung Galaxy S22 Ultra, Interrupted, "));
        })) << names->join(u'\n').toStdString();
    }
}

// The required NAS share stops answering before a Verify & Delete: while the preflight waits for
// it the panel says so and shows none of the last run's bytes, no "Finished", and reads as active;
// once the run gave up, the reason stands under the heading and nothing is deleted.
TEST(RealWindow, ThePanelDuringAStalledPreflightTellsTheWaitAndThenItsReason)
{
    if (const QString why = whyDisksCannotBeMade(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    ASSERT_TRUE(kMountsArePrivate);
    FakePhone phone;
    phone.addDevice({.serial = kSerial});
    phone.addFile(kSerial, "/sdcard/DCIM/Camera/IMG_0001.jpg", "first photo", 1772600000);
    phone.addFile(kSerial, "/sdcard/DCIM/Camera/IMG_0002.jpg", "second photo", 1772600100);
    for (const char* folder : {"/sdcard/DCIM/Expert RAW", "/sdcard/DCIM/Google Photos", "/sdcard/DCIM/Screenshots"})
        phone.addFolder(kSerial, folder);
    const QString served = phone.home() + QStringLiteral("/served");
    const QString nas = phone.home() + QStringLiteral("/NAS");
    ASSERT_TRUE(QDir().mkpath(served));
    const std::unique_ptr<FuseView> share = FuseView::bindfs(served, nas);
    ASSERT_TRUE(share);
    AppConfiguration chosen;
    chosen.services[1].isEnabled = true;
    chosen.services[1].isRequiredForDeletion = true;
    chosen.services[1].destination = nas;
    const QString support = phone.home() + QStringLiteral("/.local/share/Quorvel Kelvarro");
    ASSERT_TRUE(QDir().mkpath(support));
    QFile configuration(support + QStringLiteral("/configuration.json"));
    ASSERT_TRUE(configuration.open(QIODevice::WriteOnly));
    configuration.write(chosen.encoded());
    configuration.close();
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());

    QProcess run;
    run.setProcessChannelMode(QProcess::MergedChannels);
    const QString runtime = out.filePath(QStringLiteral("runtime"));
    ASSERT_TRUE(QDir().mkpath(runtime));
    ASSERT_TRUE(QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    run.setProcessEnvironment(environment);
    run.start(QStringLiteral("dbus-run-session"),
              QStringList{QStringLiteral("--"), QStringLiteral("xvfb-run")} + ownDisplay() +
                  QStringList{QStringLiteral("-s"), QStringLiteral("-screen 0 1280x800x24"),
                              QStringLiteral("/usr/bin/python3"), QStringLiteral(KELVARRO_STALLED_PREFLIGHT_SCRIPT),
                              QStringLiteral(KELVARRO_APP_BINARY), phone.home(), out.path(), nas});
    ASSERT_TRUE(run.waitForStarted()) << "dbus-run-session is missing (scripts/install-deps.sh installs it)";
    ASSERT_TRUE(run.waitForFinished(900000));
    share->resume();
    const auto read = [&](const char* name) {
        QFile file(out.filePath(QString::fromLatin1(name)));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    ASSERT_EQ(run.exitCode(), 0) << run.readAll().toStdString() << read("app.log").toStdString();

    const QStringList waiting = read("waiting.txt").split(u'\n');
    const auto any = [](const QStringList& names, const QRegularExpression& pattern) {
        return std::any_of(names.begin(), names.end(),
                           [&](const QString& name) { return pattern.match(name).hasMatch(); });
    };
    const std::string shown = waiting.join(u'\n').toStdString();
    EXPECT_TRUE(any(
        waiting, QRegularExpression(QStringLiteral("^Waiting for Primary NAS Archive's folder to answer · \\d+ s$"))))
        << shown;
    EXPECT_TRUE(any(waiting, QRegularExpression(QStringLiteral("^Active · elapsed ")))) << shown;
    EXPECT_FALSE(waiting.contains(QStringLiteral("Finished"))) << shown;
    EXPECT_FALSE(any(waiting, QRegularExpression(QStringLiteral("^\\d+ bytes of \\d+ bytes$")))) << shown;

    const QStringList blocked = read("blocked.txt").split(u'\n');
    const qsizetype heading = blocked.indexOf(QStringLiteral("Deletion blocked"));
    ASSERT_NE(heading, -1) << blocked.join(u'\n').toStdString();
    EXPECT_TRUE(any(blocked.mid(heading),
                    QRegularExpression(QStringLiteral("did not answer in 30 s; is the share reachable\\? "))))
        << blocked.join(u'\n').toStdString();
    EXPECT_TRUE(phone.exists(kSerial, "/sdcard/DCIM/Camera/IMG_0001.jpg"));
    EXPECT_TRUE(phone.exists(kSerial, "/sdcard/DCIM/Camera/IMG_0002.jpg"));
}

// The backup started in the window pulls a photo that takes ten minutes over the cable; Ctrl+Q
// ends the pull at once, and the application with it.
TEST(RealWindow, QuittingDuringASlowPullEndsThePullAtOnce)
{
    FakePhone phone;
    phone.addDevice({.serial = kSerial});
    phone.addFile(kSerial, "/sdcard/DCIM/Camera/IMG_0001.jpg", QByteArray(600, 'x'), 1709633700);
    for (const char* folder : {"/sdcard/DCIM/Expert RAW", "/sdcard/DCIM/Google Photos", "/sdcard/DCIM/Screenshots"})
        phone.addFolder(kSerial, folder);
    FakePhone::Rule slowPull;
    slowPull.action = FakePhone::Rule::Action::trickle;
    slowPull.verb = QStringLiteral("pull");
    slowPull.burst = 1;
    slowPull.pauseMs = 1000;
    phone.addRule(slowPull);

    WindowRun run(phone, QStringLiteral("slow-pull"));
    ASSERT_TRUE(run.started()) << "xvfb-run is missing (scripts/install-deps.sh installs it)";
    ASSERT_TRUE(run.finished());
    ASSERT_EQ(run.read("error"), QString()) << run.diagnosis();
    // The pull ends as the quit begins: the store asks it to end before it waits for its tasks,
    // so the pull is gone by the time the application has ended, and the application ends by
    // itself within the script's four minutes, which only a wait for the pull's ten would miss.
    // How long the quit takes is how busy the machine is: the teardown of the windows under the
    // sanitizers takes seconds of its own, for a plain quit as well.
    EXPECT_LE(millisecondsIn(run, "pull-ended-ms"), millisecondsIn(run, "quit-ms"));
    EXPECT_EQ(run.read("left-running").trimmed(), QString()) << "an adb pull outlived the application";
    EXPECT_EQ(run.read("status").trimmed(), QStringLiteral("0")) << run.read("app.log").toStdString();
}

} // namespace
} // namespace kelvarro::testing
