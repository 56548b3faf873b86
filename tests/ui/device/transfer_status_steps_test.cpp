// The live transfer panel through real workflows of the fake phone: each step shows its own
// figures, the run reads finished only once it ended, a blocked run names its reason under its
// heading, and a step that stands still says it waits.

#include "store/StoreFixture.h"
#include "ui/device/TransferStatusPresenter.h"

using namespace kelvarro;
using namespace kelvarro::testing;

namespace {

const QString kNasName = QStringLiteral("Primary NAS Archive");

class TransferStepsTest : public StoreTest {
protected:
    TransferStepsTest()
    {
        phone.addFile(kSerial, "/sdcard/DCIM/Camera/IMG_0001.jpg", "first photo", 1709633700);
        phone.addFile(kSerial, "/sdcard/DCIM/Camera/IMG_0002.jpg", "the second photo", 1709633700);
    }

    void startWithPhone()
    {
        start();
        QList<CameraDevice> devices = store->devices();
        ASSERT_EQ(devices.size(), 1);
        devices[0].sourceFolders = {QStringLiteral("/sdcard/DCIM/Camera")};
        store->setDevices(devices);
        presenter.setStore(store.get());
    }

    QUuid phoneID() const { return store->devices().value(0).id; }

    // What the panel shows at one report.
    struct Shown {
        QString phase, fileCount, byteLine, speed, logHeader;
        bool running = false;
    };
    Shown shown() const
    {
        const ui::TransferClockTexts timed = presenter.timed();
        return {store->transferProgress()->phase,
                presenter.snapshot().fileCount,
                timed.byteLine,
                timed.speed,
                timed.logHeader,
                presenter.running()};
    }

    ui::TransferStatusPresenter presenter;
};

TEST_F(TransferStepsTest, EachStepShowsItsOwnFiguresAndTheRunIsFinishedOnlyAtItsEnd)
{
    startWithPhone();
    const QString nas = home() + QStringLiteral("/NAS");
    QDir().mkpath(nas);
    store->updateConfiguration([&](AppConfiguration& c) {
        c.services[1].isEnabled = true;
        c.services[1].destination = nas;
        c.services[1].isRequiredForDeletion = true;
    });
    std::vector<Shown> steps;
    QObject::connect(store.get(), &AppStore::transferProgressChanged, [&] {
        if (store->androidOperationRunning())
            steps.push_back(shown());
    });
    store->runFullWorkflow(phoneID(), true);
    waitForOperation();

    const auto stepsOf = [&](const QString& prefix) {
        std::vector<Shown> found;
        std::copy_if(steps.begin(), steps.end(), std::back_inserter(found),
                     [&](const Shown& s) { return s.phase.startsWith(prefix); });
        return found;
    };
    const QString service = QStringLiteral("Copying to ") + kNasName;
    ASSERT_FALSE(stepsOf(service).empty());
    ASSERT_FALSE(stepsOf(QStringLiteral("Deletion preflight")).empty());
    ASSERT_FALSE(stepsOf(QStringLiteral("Deleting verified originals")).empty());
    for (const QString& prefix :
         {service, QStringLiteral("Deletion preflight"), QStringLiteral("Deleting verified originals")}) {
        for (const Shown& s : stepsOf(prefix)) {
            const std::string at = s.phase.toStdString();
            EXPECT_EQ(s.byteLine, QString()) << at << ": the backup's bytes";
            EXPECT_NE(s.speed, QStringLiteral("Finished")) << at;
            EXPECT_TRUE(s.running) << at;
            EXPECT_TRUE(s.logHeader.startsWith(QStringLiteral("Active · elapsed "))) << at;
        }
    }
    // "Copying to Primary NAS Archive · 1 of 2" counts the service's files.
    for (const Shown& s : stepsOf(service + QStringLiteral(" · "))) {
        const QString counts = s.phase.section(QStringLiteral(" · "), 1);
        EXPECT_EQ(s.fileCount, counts + QStringLiteral(" files")) << s.phase.toStdString();
    }
    const Shown end = shown();
    EXPECT_EQ(end.phase, QStringLiteral("Workflow and deletion complete"));
    EXPECT_FALSE(end.running);
    EXPECT_EQ(end.speed, QStringLiteral("Finished"));
    EXPECT_EQ(end.fileCount, QStringLiteral("2 of 2 files"));
}

// A required service that cannot run blocks the deletion: the heading says the run stopped, and
// the line under it says why, not what the last service did.
TEST_F(TransferStepsTest, ABlockedRunNamesItsReasonUnderItsHeading)
{
    startWithPhone();
    store->addService(ServiceKind::s3);
    store->updateConfiguration([](AppConfiguration& c) { c.services.last().isRequiredForDeletion = true; });
    store->runFullWorkflow(phoneID(), true);
    waitForOperation();

    EXPECT_TRUE(presenter.headline().text.startsWith(QStringLiteral("Full workflow stopped: Deletion blocked")))
        << presenter.headline().text.toStdString();
    EXPECT_EQ(presenter.snapshot().currentFile,
              QStringLiteral("Required service did not complete: Amazon S3 — setup or adapter required"));
    EXPECT_EQ(presenter.snapshot().message, QString());
    EXPECT_TRUE(phone.exists(kSerial, "/sdcard/DCIM/Camera/IMG_0001.jpg"));
}

// A pull that stalls: after five seconds of the store's clock without a byte or a file, the
// panel shows no speed and says the run waits; the wait is counted from the last movement.
TEST_F(TransferStepsTest, AStepThatMovesNothingForFiveSecondsSaysItWaits)
{
    FakePhone::Rule slowPull;
    slowPull.action = FakePhone::Rule::Action::trickle;
    slowPull.verb = QStringLiteral("pull");
    slowPull.burst = 1;
    slowPull.pauseMs = 1000;
    phone.addRule(slowPull);
    startWithPhone();
    store->runFullWorkflow(phoneID(), false);
    ASSERT_TRUE(waitUntil([&] { return store->transferProgress()->phase == QStringLiteral("Copying"); }));

    EXPECT_NE(presenter.timed().speed.left(7), QStringLiteral("Waiting"));
    clock.advance(4000);
    EXPECT_NE(presenter.timed().speed.left(7), QStringLiteral("Waiting"));
    clock.advance(8000);
    EXPECT_EQ(presenter.timed().speed, QStringLiteral("Waiting · 12 s"));
    EXPECT_TRUE(presenter.running());

    store->cancelBackup();
    waitForOperation();
    EXPECT_NE(presenter.timed().speed.left(7), QStringLiteral("Waiting"));
}

} // namespace
