#ifdef KELVARRO_BENCH_PATH

#include "support/FakePhone.h"
#include "support/FakeProviders.h"
#include "support/LoopDisks.h"
#include "support/QtPrinters.h"
#include "support/SecretServiceSession.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kelvarro {
namespace {

using testing::FakePhone;
using testing::FakeProviders;

// Before any thread starts.
const bool kMountsArePrivate = testing::enterPrivateMountNamespace();

const QString kSerial = QStringLiteral("R58M12345AB");

// The JSON object of a "PREFIX{json}" line; empty when the line is not one.
QJsonObject jsonAfter(const QByteArray& prefix, const QByteArray& line)
{
    return line.startsWith(prefix) ? QJsonDocument::fromJson(line.mid(prefix.size())).object() : QJsonObject();
}

// kelvarro-bench over the fake phone, the fake providers and the real vault on the private
// keyring: a backup, then catch-ups and a deletion that needs their receipts.
class CatchUpCommand : public SecretServiceTest {
protected:
    CatchUpCommand()
    {
        phone.addDevice({.serial = kSerial});
        // One file: every Google request is paced by two seconds.
        phone.addFile(kSerial, "/sdcard/DCIM/Camera/IMG_1.jpg", "first photo", 1709633700);
    }

    // The output lines of one driver command with the phone options.
    QList<QByteArray> drive(const QStringList& arguments, bool phoneOptions = true)
    {
        QProcess process;
        start(process, arguments, phoneOptions);
        return outputOf(process);
    }

    void start(QProcess& process, QStringList arguments, bool phoneOptions = true)
    {
        if (phoneOptions)
            arguments << "--home" << phone.home() << "--support" << support() << "--archive" << work.filePath("Archive")
                      << "--serial" << kSerial << "--device-id"
                      << "5B0C6D2E-7A41-4C39-8E15-2D6F0A9B3C47"
                      << "--device-name"
                      << "Pixel 8 Pro"
                      << "--folder"
                      << "/sdcard/DCIM";
        process.start(QStringLiteral(KELVARRO_BENCH_PATH), arguments);
    }

    // Minutes: a loaded machine may take long to start a sanitized driver.
    static QList<QByteArray> outputOf(QProcess& process)
    {
        EXPECT_TRUE(process.waitForFinished(300000)) << process.errorString().toStdString();
        return process.readAllStandardOutput().trimmed().split('\n');
    }

    // The output lines up to the RESULT line, read while the driver still runs: the leak check of a
    // sanitized build, at exit, waits for every thread, also for the look-up a stalled share holds.
    static QList<QByteArray> linesUntilResult(QProcess& process)
    {
        QByteArray output;
        const QDeadlineTimer deadline(300000);
        while (!(output.startsWith("RESULT ") || output.contains("\nRESULT ")) || !output.endsWith('\n')) {
            if (!process.waitForReadyRead(int(deadline.remainingTime())))
                break;
            output += process.readAllStandardOutput();
        }
        output += process.readAllStandardOutput();
        EXPECT_TRUE(output.contains("RESULT ")) << output.toStdString();
        return output.trimmed().split('\n');
    }

    QString support() const { return work.filePath("Support"); }

    FakePhone phone;
    FakeProviders providers;
    QTemporaryDir work;
};

TEST_F(CatchUpCommand, CatchUpsRecordTheReceiptsThatDeletionRequires)
{
    ASSERT_EQ(drive({"backup"}).last().left(18), R"(RESULT {"events":[)");
    const QString nas = work.filePath("NAS");
    ASSERT_TRUE(QDir().mkpath(nas));

    const QList<QByteArray> lines = drive({"catchup", "--service", "storage:" + nas});
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(jsonAfter("PROGRESS ", lines[0]),
              (QJsonObject{{"done", 0}, {"total", 1}, {"message", "Copying to " + nas + ": IMG_1.jpg"}}));
    EXPECT_EQ(jsonAfter("PROGRESS ", lines[1]),
              (QJsonObject{{"done", 1}, {"total", 1}, {"message", nas + " catch-up complete"}}));
    EXPECT_EQ(lines[2], R"(RESULT {"done":1,"total":1})");

    QFile clientFile(work.filePath("client.json"));
    ASSERT_TRUE(clientFile.open(QIODevice::WriteOnly));
    clientFile.write(providers.googleClientFile());
    clientFile.close();
    ASSERT_EQ(
        drive({"authorize", "google", "--home", phone.home(), "--support", support(), "--client-file",
               clientFile.fileName(), "--provider-base", providers.baseURL(), "--browser", "curl -sSL -o /dev/null"},
              false)
            .last(),
        R"(RESULT {"authorized":true})");
    EXPECT_EQ(drive({"catchup", "--service", "Google Photos", "--provider-base", providers.baseURL()}).last(),
              R"(RESULT {"done":1,"total":1})");
    EXPECT_EQ(providers.uploadedFiles(), QList<QByteArray>{"first photo"});

    EXPECT_EQ(
        drive({"delete", "--require", "localStorage", "--require", "storage:" + nas, "--require", "Google Photos"})
            .last(),
        R"(RESULT {"deleted":1})");
    EXPECT_FALSE(phone.exists(kSerial, "/sdcard/DCIM/Camera/IMG_1.jpg"));
}

// Flickr authorized again as another user: the receipts of the first user hold nothing for the
// account that takes the uploads now, so the deletion waits until the catch-up has uploaded to it.
TEST_F(CatchUpCommand, AfterAFlickrAccountSwitchTheDeletionWaitsForTheNewAccount)
{
    phone.addFile(kSerial, "/sdcard/DCIM/Camera/IMG_2.jpg", "second photo", 1709633760);
    ASSERT_EQ(drive({"backup"}).last().left(18), R"(RESULT {"events":[)");
    const auto authorizeFlickr = [&] {
        return drive({"authorize", "flickr", "--home", phone.home(), "--support", support(), "--api-key",
                      FakeProviders::flickrKey, "--api-secret", FakeProviders::flickrSecret, "--provider-base",
                      providers.baseURL(), "--browser", "curl -sSL -o /dev/null"},
                     false)
            .last();
    };
    const auto catchUpFlickr = [&] {
        return drive({"catchup", "--service", "Flickr", "--provider-base", providers.baseURL()}).last();
    };
    const QStringList deletion{"delete", "--require", "localStorage", "--require", "Flickr"};

    ASSERT_EQ(authorizeFlickr(), R"(RESULT {"authorized":true})");
    ASSERT_EQ(catchUpFlickr(), R"(RESULT {"done":2,"total":2})");
    ASSERT_EQ(providers.uploadedFiles().size(), 2);

    providers.setFlickrUser(QStringLiteral("99999999@N00"), QStringLiteral("other tester"));
    ASSERT_EQ(authorizeFlickr(), R"(RESULT {"authorized":true})");
    const QString blocked = jsonAfter("RESULT ", drive(deletion).last()).value("error").toString();
    EXPECT_TRUE(blocked.startsWith("Deletion blocked: Flickr has no verified receipt for IMG_"))
        << blocked.toStdString();
    EXPECT_TRUE(phone.exists(kSerial, "/sdcard/DCIM/Camera/IMG_1.jpg"));
    EXPECT_TRUE(phone.exists(kSerial, "/sdcard/DCIM/Camera/IMG_2.jpg"));

    EXPECT_EQ(catchUpFlickr(), R"(RESULT {"done":2,"total":2})");
    EXPECT_EQ(providers.uploadedFiles(),
              (QList<QByteArray>{"first photo", "second photo", "first photo", "second photo"}));
    EXPECT_EQ(drive(deletion).last(), R"(RESULT {"deleted":2})");
    EXPECT_FALSE(phone.exists(kSerial, "/sdcard/DCIM/Camera/IMG_1.jpg"));
    EXPECT_FALSE(phone.exists(kSerial, "/sdcard/DCIM/Camera/IMG_2.jpg"));
}

// A storage folder that is the archive, lies in it or links to it holds no copy of its own: the
// catch-up fails, and a deletion that requires it deletes nothing.
TEST_F(CatchUpCommand, AStorageFolderOnTheArchiveIsNoSecondCopy)
{
    ASSERT_EQ(drive({"backup"}).last().left(18), R"(RESULT {"events":[)");
    const QString archive = work.filePath("Archive");
    const QString link = work.filePath("ArchiveLink");
    ASSERT_TRUE(QFile::link(archive, link));
    ASSERT_TRUE(QDir().mkpath(archive + "/Inside"));

    for (const QString& folder : {archive, archive + "/Inside", link}) {
        SCOPED_TRACE(folder.toStdString());
        const QString error =
            jsonAfter("RESULT ", drive({"catchup", "--service", "storage:" + folder}).last()).value("error").toString();
        EXPECT_TRUE(error.contains("local archive's folder")) << error.toStdString();
        const QByteArray deletion =
            drive({"delete", "--require", "localStorage", "--require", "storage:" + folder}).last();
        // Not even the archive's own folder gives the storage service the archive's receipts.
        EXPECT_EQ(jsonAfter("RESULT ", deletion).value("error").toString(),
                  "Deletion blocked: " + folder + " has no verified receipt for IMG_1.jpg. Nothing was deleted.");
        EXPECT_TRUE(phone.exists(kSerial, "/sdcard/DCIM/Camera/IMG_1.jpg"));
    }
}

// A required share whose server stopped answering: the deletion and a catch-up wait for it as long
// as the application's runs do, then end saying so, instead of waiting in a system call for as long
// as the share stays silent. Nothing is deleted.
TEST_F(CatchUpCommand, AShareThatStoppedAnsweringEndsTheDeletionAndTheCatchUpWithItsReason)
{
    if (const QString why = testing::whyDisksCannotBeMade(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    ASSERT_TRUE(kMountsArePrivate);
    ASSERT_EQ(drive({"backup"}).last().left(18), R"(RESULT {"events":[)");
    const QString served = work.filePath("served");
    const QString nas = work.filePath("NAS");
    ASSERT_TRUE(QDir().mkpath(served));
    ASSERT_TRUE(QDir().mkpath(nas));
    const std::unique_ptr<testing::FuseView> share = testing::FuseView::bindfs(served, nas);
    ASSERT_TRUE(share);
    ASSERT_EQ(drive({"catchup", "--service", "storage:" + nas}).last(), R"(RESULT {"done":1,"total":1})");

    share->stall();
    // Both at once: each waits out its patience.
    QProcess deletion;
    QProcess catchUp;
    start(deletion, {"delete", "--require", "localStorage", "--require", "storage:" + nas});
    start(catchUp, {"catchup", "--service", "storage:" + nas});
    const QString deletionError = jsonAfter("RESULT ", linesUntilResult(deletion).last()).value("error").toString();
    const QList<QByteArray> catchUpLines = linesUntilResult(catchUp);
    share->resume();
    EXPECT_TRUE(deletion.waitForFinished(300000));
    EXPECT_TRUE(catchUp.waitForFinished(300000));

    const QString silent = nas + " did not answer in 30 s; is the share reachable?";
    EXPECT_TRUE(deletionError.startsWith("Deletion blocked: ") && deletionError.contains(silent))
        << deletionError.toStdString();
    EXPECT_TRUE(phone.exists(kSerial, "/sdcard/DCIM/Camera/IMG_1.jpg"));
    const QString catchUpError = jsonAfter("RESULT ", catchUpLines.last()).value("error").toString();
    EXPECT_TRUE(catchUpError.contains(silent)) << catchUpError.toStdString();
    // It said what it waited for while it waited.
    EXPECT_TRUE(jsonAfter("PROGRESS ", catchUpLines.first()).value("message").toString().startsWith("Waiting for "))
        << catchUpLines.first().toStdString();
}

TEST_F(CatchUpCommand, ReportsWhatStopsTheCatchUp)
{
    EXPECT_EQ(jsonAfter("RESULT ", drive({"catchup", "--service", "storage:/Volumes/NAS"}).last()),
              (QJsonObject{{"error", "The destination is not mounted or writable: /Volumes/NAS"}}));
    EXPECT_EQ(drive({"catchup", "--service", "Amazon S3"}).last(),
              R"(RESULT {"error":"The Amazon S3 adapter is not operational yet."})");
    EXPECT_EQ(drive({"catchup", "--service", "Dropbox"}).last(),
              R"(RESULT {"error":"--service takes storage:DIR or a service kind's name, not Dropbox"})");
}

} // namespace
} // namespace kelvarro

#endif
