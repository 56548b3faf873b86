// A backup in a process of its own (the benchmark driver over the fake phone): what a signal, a
// kill and a second process do to it and to the phone command it runs.

#include "engine/BackupFixture.h"
#include "platform/Uuid.h"
#include "support/FakePhone.h"
#include "support/ProcessProbe.h"

#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

using namespace kelvarro;
using namespace kelvarro::testing;

namespace {

const QString kSerial = QStringLiteral("R58M12345AB");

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
    }

    // Starts `command` (backup or delete) of the driver on the phone and this support folder.
    std::unique_ptr<QProcess> start(const QString& command)
    {
        auto process = std::make_unique<QProcess>();
        process->setProcessChannelMode(QProcess::SeparateChannels);
#ifdef KELVARRO_BENCH_DRIVER
        process->start(QStringLiteral(KELVARRO_BENCH_DRIVER),
                       {command, QStringLiteral("--home"), phone.home(), QStringLiteral("--support"), support.path(),
                        QStringLiteral("--archive"), archive.path(), QStringLiteral("--serial"), kSerial,
                        QStringLiteral("--device-id"), deviceID, QStringLiteral("--device-name"),
                        QStringLiteral("Pixel"), QStringLiteral("--folder"), QStringLiteral("/sdcard/DCIM")});
#endif
        EXPECT_TRUE(process->waitForStarted());
        return process;
    }

    // The process id of the fake adb serving the first pull, once it runs.
    qint64 waitForPull() { return waitForCall(QStringLiteral("pull")); }

    // The process id of the fake adb serving the first call with this verb whose command line
    // holds `text`, once it runs.
    qint64 waitForCall(const QString& verb, const QString& text = {})
    {
        for (int i = 0; i < 3000; ++i) {
            for (const FakePhone::Call& call : phone.calls()) {
                if (call.arguments.contains(verb) && call.arguments.join(QLatin1Char(' ')).contains(text))
                    return call.pid;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return 0;
    }

    // Waits until a run's journal of temporaries names `folder`: a copy into it has begun.
    bool waitForJournalOf(const QString& folder)
    {
        const QByteArray line = QUrl::toPercentEncoding(folder) + '\n';
        const QDir journals(support.filePath(QStringLiteral("Temporaries")));
        for (int i = 0; i < 3000; ++i) {
            for (const QString& name : journals.entryList({QStringLiteral("*.journal")}, QDir::Files)) {
                if (readFile(journals.filePath(name)).contains(line))
                    return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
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

    ASSERT_TRUE(backup->waitForFinished(30000));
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
    ASSERT_TRUE(backup->waitForFinished(30000));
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
    FakePhone::Rule hang;
    hang.action = FakePhone::Rule::Action::hang;
    hang.verb = QStringLiteral("pull");
    hang.contains = QStringLiteral("b.jpg");
    hang.times = 1;
    phone.addRule(hang);
    const auto first = start(QStringLiteral("backup"));
    ASSERT_NE(waitForCall(QStringLiteral("pull"), QStringLiteral("b.jpg")), 0);
    const QString month = archive.filePath(QStringLiteral("Pixel/Photos/2024/03"));
    ASSERT_TRUE(waitForJournalOf(month));

    first->kill();
    ASSERT_TRUE(first->waitForFinished(30000));
    // However far the copy got, a temporary of the killed run is there for the next one to find.
    writeFile(month + "/." + "c.jpg.partial." + uuidString(makeUuid()), "left by the killed run");

    const QMap<QString, QByteArray> content{{QStringLiteral("a.jpg"), large}, {QStringLiteral("b.jpg"), "b photo"}};
    const auto finalNames = [this] {
        QStringList names = filesBelow(archive.path());
        names.removeIf([](const QString& path) { return path.contains(QStringLiteral("/.")) || path.startsWith('.'); });
        return names;
    };
    for (const QString& path : finalNames())
        EXPECT_EQ(readFile(archive.filePath(path)), content.value(QFileInfo(path).fileName())) << path.toStdString();

    const auto second = start(QStringLiteral("backup"));
    ASSERT_TRUE(second->waitForFinished(60000));
    EXPECT_TRUE(resultLine(*second).contains(R"("filesFailed":0)")) << resultLine(*second).constData();
    EXPECT_EQ(finalNames(), (QStringList{"Pixel/Photos/2024/03/a.jpg", "Pixel/Photos/2024/03/b.jpg"}));
    for (const QString& path : finalNames())
        EXPECT_EQ(readFile(archive.filePath(path)), content.value(QFileInfo(path).fileName())) << path.toStdString();
    EXPECT_EQ(temporariesBelow(archive.path()), QStringList());
    EXPECT_EQ(temporariesBelow(support.path()), QStringList());
}

TEST_F(ProcessLifetimeTest, SecondProcessOnTheSameLedgerIsRefusedWhileOneRuns)
{
    phone.hangOn(QStringLiteral("pull"));
    const auto first = start(QStringLiteral("backup"));
    ASSERT_NE(waitForPull(), 0);

    for (const char* command : {"backup", "delete"}) {
        SCOPED_TRACE(command);
        const auto second = start(QString::fromUtf8(command));
        ASSERT_TRUE(second->waitForFinished(30000));
        EXPECT_EQ(second->exitCode(), 1);
        EXPECT_EQ(resultLine(*second),
                  QByteArray(R"({"error":"Another Quorvel Kelvarro process is running a backup or deletion with this )"
                             R"(ledger; try again when it has finished"})"));
    }

    ::kill(pid_t(first->processId()), SIGTERM);
    ASSERT_TRUE(first->waitForFinished(30000));
    // Once the first is gone, the lock is free again.
    const auto after = start(QStringLiteral("delete"));
    ASSERT_TRUE(after->waitForFinished(30000));
    const QByteArray result = resultLine(*after);
    EXPECT_FALSE(result.isEmpty());
    EXPECT_FALSE(result.contains("Another Quorvel Kelvarro process")) << result.constData();
}
