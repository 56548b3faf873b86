// The live transfer status against the log it shows, line by line, through real backups of the
// fake phone: whatever the panel counts, the log names file by file.

#include "store/StoreFixture.h"
#include "ui/device/TransferStatusPresenter.h"

#include <QRegularExpression>

#include <map>
#include <vector>

using namespace kelvarro;
using namespace kelvarro::testing;

namespace {

struct PhoneMedia {
    QByteArray name;
    QByteArray content;
};

struct AgreementCase {
    const char* name;
    std::vector<PhoneMedia> earlier; // backed up by an earlier run: this run finds their receipts
    std::vector<PhoneMedia> files;   // new to this run
    const char* lyingFile;           // the phone lies about this file's hash: it fails
};

// What the log says of each file so far.
struct LogTally {
    QStringList verified, skipped, failed;
    std::map<QString, QStringList> phasesOf; // file → the phases of its lines, in order
};

LogTally tally(const QStringList& lines)
{
    static const QRegularExpression fileLine(QStringLiteral("^([^:]+): (.+?) — "));
    LogTally result;
    for (const QString& line : lines) {
        const QRegularExpressionMatch match = fileLine.match(line);
        if (!match.hasMatch())
            continue;
        const QString phase = match.captured(1);
        const QString file = match.captured(2);
        result.phasesOf[file].append(phase);
        if (phase == QLatin1String("Verified"))
            result.verified.append(file);
        else if (phase == QLatin1String("Deduplicating"))
            result.skipped.append(file);
        else if (phase == QLatin1String("Failed"))
            result.failed.append(file);
    }
    return result;
}

class TransferStatusAgreementTest : public StoreTest, public ::testing::WithParamInterface<AgreementCase> {
protected:
    void addToPhone(const std::vector<PhoneMedia>& media)
    {
        for (const PhoneMedia& file : media) {
            phone.addFile(kSerial, "/sdcard/DCIM/Camera/" + file.name, file.content, 1772600000);
            sizes[QString::fromUtf8(file.name)] = file.content.size();
        }
    }

    // A preview, then a verified backup of what it found; returns once the backup ended.
    void backUp()
    {
        const QUuid id = store->devices().value(0).id;
        for (const auto operation : {&AppStore::previewAndroid, &AppStore::startAndroidBackup}) {
            bool finished = false;
            const auto connection =
                QObject::connect(store.get(), &AppStore::androidOperationFinished, [&] { finished = true; });
            (store.get()->*operation)(id);
            ASSERT_TRUE(waitUntil([&] { return finished; }));
            QObject::disconnect(connection);
        }
    }

    QStringList logLines() const
    {
        QStringList lines;
        for (const TransferLogEntry& entry : store->transferLog())
            lines.append(entry.message);
        return lines;
    }

    // Checks the panel against the log as it stands; `step` names the moment.
    void checkAgreement(const ui::TransferStatusPresenter& presenter, int step)
    {
        // The start of an operation empties the log before it replaces the last run's report.
        if (!store->transferProgress() || !store->androidOperationRunning())
            return;
        const EngineProgress& progress = *store->transferProgress();
        if (progress.status != BackupStatus::backingUp && progress.status != BackupStatus::review &&
            progress.status != BackupStatus::failed)
            return;
        const LogTally log = tally(logLines());
        const ui::TransferSnapshot snapshot = presenter.snapshot();
        QStringList counters;
        for (const ui::TransferCounter& counter : snapshot.counters)
            counters.append(counter.text);
        const qsizetype done = log.verified.size() + log.skipped.size();
        const QString at = QStringLiteral("step %1, last line \"%2\"").arg(step).arg(logLines().last());
        EXPECT_EQ(snapshot.fileCount, QStringLiteral("%1 of %2 files").arg(done).arg(sizes.size())) << at.toStdString();
        EXPECT_EQ(counters, (QStringList{QStringLiteral("%1 processed").arg(done),
                                         QStringLiteral("%1 copied this run").arg(log.verified.size()),
                                         QStringLiteral("%1 previously verified").arg(log.skipped.size()),
                                         QStringLiteral("%1 failed").arg(log.failed.size())}))
            << at.toStdString();
        qint64 bytes = 0;
        for (const QStringList& files : {log.verified, log.skipped}) {
            for (const QString& file : files)
                bytes += sizes.at(file);
        }
        EXPECT_EQ(progress.completedBytes, bytes) << at.toStdString();
        // The file named as being archived was verified in staging and is not counted yet.
        const QString archiving = snapshot.archiving;
        if (!archiving.isEmpty()) {
            const QString file = archiving.section(QStringLiteral(" of "), 1);
            const auto phases = log.phasesOf.find(file);
            EXPECT_TRUE(phases != log.phasesOf.end() && phases->second.contains(QStringLiteral("Verifying SHA-256")))
                << at.toStdString();
            EXPECT_FALSE(log.verified.contains(file)) << at.toStdString();
        }
    }

    std::map<QString, qint64> sizes;
};

TEST_P(TransferStatusAgreementTest, CountsBytesAndTheFileBeingArchivedFollowTheLog)
{
    const AgreementCase& c = GetParam();
    start();
    QList<CameraDevice> devices = store->devices();
    ASSERT_EQ(devices.size(), 1);
    devices[0].sourceFolders = {QStringLiteral("/sdcard/DCIM/Camera")};
    store->setDevices(devices);
    if (!c.earlier.empty()) {
        addToPhone(c.earlier);
        backUp();
    }
    addToPhone(c.files);
    if (c.lyingFile) {
        phone.setLyingHash(kSerial, QByteArray("/sdcard/DCIM/Camera/") + c.lyingFile,
                           QStringLiteral("0000000000000000000000000000000000000000000000000000000000000000"));
    }

    ui::TransferStatusPresenter presenter;
    presenter.setStore(store.get());
    int step = 0;
    QObject::connect(store->transferLogModel(), &QAbstractItemModel::rowsInserted, &presenter,
                     [&] { checkAgreement(presenter, ++step); });
    backUp();
    ASSERT_FALSE(HasFailure());

    // The run's end: every file is accounted for once.
    const LogTally log = tally(logLines());
    EXPECT_EQ(qsizetype(log.verified.size() + log.skipped.size() + log.failed.size()), qsizetype(sizes.size()));
    EXPECT_EQ(log.skipped.size(), qsizetype(c.earlier.size()));
    EXPECT_EQ(log.failed, c.lyingFile ? QStringList{QString::fromUtf8(c.lyingFile)} : QStringList());
    // One file ahead: each new file comes off the phone before the one before it counts, and
    // counts before the next one's staging copy is verified.
    for (std::size_t i = 1; i < c.files.size(); ++i) {
        const QString before = QString::fromUtf8(c.files[i - 1].name);
        const QString next = QString::fromUtf8(c.files[i].name);
        if (!log.verified.contains(before) || !log.verified.contains(next))
            continue;
        const QStringList lines = logLines();
        const auto position = [&](const QString& phase, const QString& file) {
            return lines.indexOf(
                QRegularExpression(QStringLiteral("%1: %2 — .*")
                                       .arg(QRegularExpression::escape(phase), QRegularExpression::escape(file))));
        };
        EXPECT_LT(position(QStringLiteral("Copying"), next), position(QStringLiteral("Verified"), before));
        EXPECT_LT(position(QStringLiteral("Verified"), before), position(QStringLiteral("Verifying SHA-256"), next));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, TransferStatusAgreementTest,
    ::testing::Values(
        AgreementCase{"OneFile", {}, {{"IMG_0001.jpg", "one photo"}}, nullptr},
        AgreementCase{"SeveralFiles",
                      {},
                      {{"IMG_0001.jpg", "first photo"},
                       {"IMG_0002.jpg", "the second photo, longer"},
                       {"VID_0003.mp4", QByteArray(70000, 'v')}},
                      nullptr},
        AgreementCase{"ASkip", {{"IMG_0001.jpg", "archived before"}}, {{"IMG_0002.jpg", "new since then"}}, nullptr},
        AgreementCase{
            "AFailure",
            {},
            {{"IMG_0001.jpg", "first photo"}, {"IMG_0002.jpg", "its hash lies"}, {"IMG_0003.jpg", "third photo"}},
            "IMG_0002.jpg"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
