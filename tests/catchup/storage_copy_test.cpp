/*
 * Checks the catch-up that copies archived files to a storage service and writes a receipt for
 * each copy it has verified. A test backs up photos to the archive, prepares the storage folder
 * with other files, links, mounts or nothing, runs the catch-up and compares files, receipts,
 * reports or error texts. Several tests then try the deletion on the phone, which has to refuse
 * when the storage service has no copy apart from the archive's. The catch-up works from the
 * archive's receipts, so the backup comes first; the configured services decide which folders a
 * copy must keep off.
 */
#include "catchup/CatchUpFixture.h"
#include "engine/FileServices.h"
#include "platform/FileSystemIdentity.h"

#include <QDir>

#include <cerrno>
#include <cstring>
#include <functional>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

using namespace kelvarro;
using namespace kelvarro::testing;

namespace {

const QString kPhotos = QStringLiteral("Pixel 8 Pro/Photos/2024/03/");
// The refusal when a required service has no receipt at all; a receipt that is there but proves no
// second copy gives another text.
const QString kNoNASReceipt =
    QStringLiteral("Deletion blocked: NAS has no verified receipt for IMG_1.jpg. Nothing was deleted.");

class StorageCopyTest : public CatchUpTest {
protected:
    // The catch-up refuses a destination folder that does not exist, so it has to be there before
    // a test runs.
    StorageCopyTest() { QDir().mkpath(storageRoot()); }

    // A subfolder of the temporary folder, so that tests can put links beside it, outside the tree
    // that storedFiles() lists.
    QString storageRoot() const { return storage_.path() + QStringLiteral("/NAS"); }
    // A copy with the same id at each call: a test can change its destination or flags and still
    // find its receipts.
    ServiceConfiguration nas() const { return nas_; }

    // Files below the storage folder other than receipt files.
    QStringList storedFiles() const { return filesBelow(storageRoot()); }

    // Runs the deletion with the archive and `target` required; returns its refusal.
    QString deletionRefusal(const ServiceConfiguration& target)
    {
        // Stays set after the call; only the appended service is taken off again.
        configuration.services[0].isRequiredForDeletion = true;
        ServiceConfiguration required = target;
        required.isRequiredForDeletion = true;
        configuration.services.append(required);
        // Stays empty when the deletion goes ahead, so comparing it with a text also catches a
        // deletion that was not refused.
        QString refusal;
        try {
            engine().verifyAndDeleteAndroid(device, configuration, {});
        } catch (const EngineError& error) {
            refusal = error.message();
        }
        configuration.services.removeLast();
        return refusal;
    }

private:
    // Has to stand before nas_: members are initialised in this order, and nas_ takes its path
    // from storageRoot(), which reads storage_.
    QTemporaryDir storage_;
    ServiceConfiguration nas_ = service(ServiceKind::storage, QStringLiteral("NAS"), storageRoot());
};

TEST_F(StorageCopyTest, CopiesEveryArchivedFileVerifiedInTheArchiveLayoutAndSkipsThemNextTime)
{
    backUp({{"IMG_1.jpg", "first photo"}, {"IMG_2.jpg", "second photo"}, {"VID_3.mp4", "a video"}});
    const QList<TransferReceipt> archive = database.fetchReceipts(archiveID(), QStringLiteral("original"));
    ASSERT_EQ(archive.size(), 3);

    catchUp(nas());

    // A report comes before each file with the number already done, then one closes the run: three
    // files make four reports.
    EXPECT_EQ(catchUpReports, (std::vector<Report>{{0, 3, "Copying to NAS: IMG_1.jpg"},
                                                   {1, 3, "Copying to NAS: IMG_2.jpg"},
                                                   {2, 3, "Copying to NAS: VID_3.mp4"},
                                                   {3, 3, "NAS catch-up complete"}}));
    EXPECT_EQ(storedFiles(), (QStringList{kPhotos + "IMG_1.jpg", kPhotos + "IMG_2.jpg",
                                          "Pixel 8 Pro/Video/Originals/2024/03/VID_3.mp4"}));
    const QList<TransferReceipt> copies = receiptsOf(nas(), ArtifactType::original);
    ASSERT_EQ(copies.size(), 3);
    for (qsizetype i = 0; i < copies.size(); ++i) {
        const TransferReceipt& copy = copies[i];
        const TransferReceipt& original = archive[i];
        // Cuts the archive's root and the slash after it from the path: with a root of /a, of size
        // 2, mid(3) turns /a/b/c.jpg into b/c.jpg.
        EXPECT_EQ(copy.destinationPath, storageRoot() + "/" + original.destinationPath.mid(archiveRoot().size() + 1));
        EXPECT_EQ(sha256Of(readFile(copy.destinationPath)), original.contentSHA256);
        EXPECT_EQ(copy.destinationSHA256, original.contentSHA256);
        // What describes the original is carried over unchanged; the operation id, the machine id
        // and the time belong to the copy.
        EXPECT_EQ(std::tie(copy.contentSHA256, copy.byteSize, copy.filename, copy.sessionID, copy.sourceDeviceID,
                           copy.sourceRelativePath),
                  std::tie(original.contentSHA256, original.byteSize, original.filename, original.sessionID,
                           original.sourceDeviceID, original.sourceRelativePath));
        EXPECT_NE(copy.operationID, original.operationID);
        EXPECT_EQ(copy.machineID, reprocessor().machineID());
        EXPECT_EQ(copy.verifiedAt, kNow);
    }

    // The second run finds every receipt and writes nothing.
    catchUpReports.clear();
    // A rewrite with the same content would leave names and hashes alike; the modification time is
    // there to show it.
    const auto before = modificationTime(copies[0].destinationPath);
    catchUp(nas());
    EXPECT_EQ(catchUpReports, (std::vector<Report>{{3, 3, "NAS catch-up complete"}}));
    EXPECT_EQ(receiptsOf(nas(), ArtifactType::original), copies);
    EXPECT_EQ(modificationTime(copies[0].destinationPath), before);
    EXPECT_EQ(storedFiles().size(), 3);
}

TEST_F(StorageCopyTest, UsesTheMachineIdOfTheBackupEngine)
{
    backUp({{"IMG_1.jpg", "first photo"}});
    catchUp(nas());
    // value(0) gives an empty receipt when there is none, so a missing copy fails the comparison
    // instead of reading past the list.
    EXPECT_EQ(receiptsOf(nas(), ArtifactType::original).value(0).machineID, engine().machineID());
}

TEST_F(StorageCopyTest, ADifferentFileOfTheSameNameGetsTheNextFreeName)
{
    backUp({{"IMG_1.jpg", "first photo"}, {"IMG_2.jpg", "second photo"}});
    // Both IMG_1.jpg and IMG_1 (2).jpg hold other content, so the search for a name goes on to
    // IMG_1 (3).jpg.
    writeFile(storageRoot() + "/" + kPhotos + "IMG_1.jpg", "someone else's photo");
    writeFile(storageRoot() + "/" + kPhotos + "IMG_1 (2).jpg", "yet another photo");
    // Left by a run that stopped before its receipt: the same content counts as the copy.
    writeFile(storageRoot() + "/" + kPhotos + "IMG_2.jpg", "second photo");

    catchUp(nas());

    const QList<TransferReceipt> copies = receiptsOf(nas(), ArtifactType::original);
    ASSERT_EQ(copies.size(), 2);
    EXPECT_EQ(copies[0].destinationPath, storageRoot() + "/" + kPhotos + "IMG_1 (3).jpg");
    EXPECT_EQ(readFile(copies[0].destinationPath), "first photo");
    EXPECT_EQ(copies[1].destinationPath, storageRoot() + "/" + kPhotos + "IMG_2.jpg");
    EXPECT_EQ(readFile(storageRoot() + "/" + kPhotos + "IMG_1.jpg"), "someone else's photo");
    EXPECT_EQ(readFile(storageRoot() + "/" + kPhotos + "IMG_1 (2).jpg"), "yet another photo");
    // Two foreign photos, the new IMG_1 (3).jpg and the IMG_2.jpg taken over in place: no second
    // copy of IMG_2.jpg.
    EXPECT_EQ(storedFiles().size(), 4);
}

TEST_F(StorageCopyTest, AFolderOrLinkAtTheNameIsNeverTakenAsTheCopy)
{
    backUp({{"IMG_1.jpg", "first photo"}, {"IMG_2.jpg", "second photo"}});
    QDir().mkpath(storageRoot() + "/" + kPhotos + "IMG_1.jpg");
    const QString archived = database.fetchReceipts(archiveID(), QStringLiteral("original")).value(1).destinationPath;
    // Read through the link, the content is right, but it is the archive's own file: taking it
    // would leave one copy on disk with two receipts.
    ASSERT_TRUE(QFile::link(archived, storageRoot() + "/" + kPhotos + "IMG_2.jpg"));

    catchUp(nas());

    const QList<TransferReceipt> copies = receiptsOf(nas(), ArtifactType::original);
    ASSERT_EQ(copies.size(), 2);
    EXPECT_EQ(copies[0].destinationPath, storageRoot() + "/" + kPhotos + "IMG_1 (2).jpg");
    EXPECT_EQ(copies[1].destinationPath, storageRoot() + "/" + kPhotos + "IMG_2 (2).jpg");
    EXPECT_EQ(readFile(copies[1].destinationPath), "second photo");
}

// One file on disk is one copy: a storage folder that is the archive's, lies in it or holds it,
// however it is reached, fails before it copies anything, and a deletion that needs it deletes nothing.
TEST_F(StorageCopyTest, AFolderThatSharesTheArchiveFailsAndDeletionWaitsForIt)
{
    backUp({{"IMG_1.jpg", "first photo"}});
    const QString archive = archiveRoot();
    const QString links = QFileInfo(storageRoot()).path();
    // A folder that does not exist gives a different error, the one for an unmounted destination.
    QDir().mkpath(archive + "/Inside");
    ASSERT_TRUE(QFile::link(archive, links + "/to-archive"));
    ASSERT_TRUE(QFile::link(archive + "/Pixel 8 Pro", links + "/to-device-folder"));
    const QString parent = QFileInfo(archive).path();
    const QString mend = QStringLiteral("; choose a folder on another drive or share");
    // When the service's folder is spelled just like the archive's, as in the first case, the text
    // names one path; the other cases name both.
    const struct {
        QString folder;
        QString error;
    } cases[] = {
        {archive, "NAS's folder " + archive + " is the local archive's folder" + mend},
        {archive + "/Inside",
         "NAS's folder " + archive + "/Inside lies inside the local archive's folder " + archive + mend},
        {links + "/to-archive",
         "NAS's folder " + links + "/to-archive is the local archive's folder " + archive + mend},
        {links + "/to-device-folder",
         "NAS's folder " + links + "/to-device-folder lies inside the local archive's folder " + archive + mend},
        {parent, "NAS's folder " + parent + " contains the local archive's folder " + archive + mend},
    };
    // Taken after the folder and links are set up, and from the archive's parent, so that it also
    // shows a file written beside the archive.
    const QStringList before = filesBelow(parent);
    for (const auto& [folder, error] : cases) {
        SCOPED_TRACE(folder.toStdString());
        ServiceConfiguration target = nas();
        target.destination = folder;
        target.isRequiredForDeletion = true;
        configuration.services[0].isRequiredForDeletion = true;
        configuration.services.append(target);

        EXPECT_EQ(catchUpError(target), error);
        EXPECT_TRUE(catchUpReports.empty());
        EXPECT_TRUE(receiptsOf(target, ArtifactType::original).isEmpty());
        EXPECT_EQ(filesBelow(parent), before);
        try {
            engine().verifyAndDeleteAndroid(device, configuration, {});
            // ADD_FAILURE() goes on where FAIL() would return: the service is still removed and
            // the remaining cases still run.
            ADD_FAILURE() << "the deletion went ahead";
        } catch (const EngineError& refusal) {
            EXPECT_EQ(refusal.message(),
                      "Deletion blocked: NAS has no verified receipt for IMG_1.jpg. Nothing was deleted.");
        }
        EXPECT_TRUE(phone.exists(kPhoneSerial, "/sdcard/DCIM/Camera/IMG_1.jpg"));
        // Otherwise the next case would find this one's service still configured and required.
        configuration.services.removeLast();
    }
}

// The first of two services on one folder, in priority order, keeps it; the others fail.
TEST_F(StorageCopyTest, TwoServicesOnOneFolderLeaveItToTheFirst)
{
    backUp({{"IMG_1.jpg", "first photo"}});
    const QString links = QFileInfo(storageRoot()).path();
    ASSERT_TRUE(QFile::link(storageRoot(), links + "/to-nas"));
    ServiceConfiguration first = nas();
    first.priority = 1;
    ServiceConfiguration second = service(ServiceKind::storage, QStringLiteral("Second Copy"), storageRoot());
    second.priority = 2;
    ServiceConfiguration linked = service(ServiceKind::storage, QStringLiteral("Linked Copy"), links + "/to-nas");
    linked.priority = 3;
    ServiceConfiguration inner = service(ServiceKind::storage, QStringLiteral("Inner Copy"), storageRoot() + "/Inner");
    inner.priority = 3;
    QDir().mkpath(*inner.destination);
    // The list order differs from the priorities: NAS stands third here but has priority 1, so it
    // is the one that keeps the folder.
    configuration.services += QList<ServiceConfiguration>{linked, second, first, inner};

    EXPECT_EQ(catchUpError(second),
              "Second Copy's folder " + storageRoot() + " is NAS's folder; choose a folder on another drive or share");
    // Linked Copy shares the folder with Second Copy too, but the text names the first in priority
    // order.
    EXPECT_EQ(catchUpError(linked), "Linked Copy's folder " + links + "/to-nas is NAS's folder " + storageRoot() +
                                        "; choose a folder on another drive or share");
    EXPECT_EQ(catchUpError(inner), "Inner Copy's folder " + storageRoot() + "/Inner lies inside NAS's folder " +
                                       storageRoot() + "; choose a folder on another drive or share");
    catchUp(first);
    EXPECT_EQ(receiptsOf(first, ArtifactType::original).size(), 1);
    for (const ServiceConfiguration& later : {second, linked, inner})
        EXPECT_TRUE(receiptsOf(later, ArtifactType::original).isEmpty()) << later.name.toStdString();

    // A service that is not configured keeps off every configured one.
    EXPECT_TRUE(catchUpError(service(ServiceKind::storage, QStringLiteral("Unlisted"), storageRoot()))
                    .startsWith(QStringLiteral("Unlisted's folder ")));
}

// A link anywhere below the storage folder is never followed: what the copy writes would land
// wherever the link points, the archive itself included.
TEST_F(StorageCopyTest, ALinkBelowTheFolderIsNeverFollowed)
{
    backUp({{"IMG_1.jpg", "first photo"}});
    QTemporaryDir elsewhere;
    // One link stands at the first folder of the layout and leads into the archive; the other
    // stands two levels further down and leads outside it.
    const struct {
        QString link;
        QString target;
    } cases[] = {
        {storageRoot() + "/Pixel 8 Pro", archiveRoot() + "/Pixel 8 Pro"},
        {storageRoot() + "/Pixel 8 Pro/Photos/2024", elsewhere.path()},
    };
    const QStringList archived = filesBelow(archiveRoot());
    for (const auto& [link, target] : cases) {
        SCOPED_TRACE(link.toStdString());
        // Clears the previous case. removeRecursively() deletes a link itself and does not go into
        // its target, so the archive behind the first link stays.
        QDir(storageRoot()).removeRecursively();
        // Only the folders above the link are made; the link then takes the place of a folder the
        // copy needs.
        QDir().mkpath(QFileInfo(link).path());
        ASSERT_TRUE(QFile::link(target, link));

        EXPECT_EQ(catchUpError(nas()), "NAS's folder " + link + " is a link to " + target +
                                           "; copies go only into real folders below " + storageRoot());
        EXPECT_TRUE(receiptsOf(nas(), ArtifactType::original).isEmpty());
        EXPECT_EQ(filesBelow(archiveRoot()), archived);
        EXPECT_TRUE(filesBelow(elsewhere.path()).isEmpty());
        EXPECT_EQ(deletionRefusal(nas()), kNoNASReceipt);
        EXPECT_TRUE(phone.exists(kPhoneSerial, "/sdcard/DCIM/Camera/IMG_1.jpg"));
    }
}

// Another mount of the archive (or of one of its folders) shows the archive's own files under
// other device and inode numbers, so a file found there is no second copy, and one written there
// lands in the archive. Mounting needs a private mount namespace, which only root may make.
TEST_F(StorageCopyTest, AnotherMountOfTheArchiveIsNeverASecondCopy)
{
    backUp({{"IMG_1.jpg", "first photo"}});
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting the archive a second time needs root (for a private mount namespace)";
    // This thread alone (the one that runs the catch-up and the deletion) sees the mounts.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        GTEST_SKIP() << "no private mount namespace here: " << std::strerror(errno);

    // An overlay needs an upper and a work folder on one file system; what is written through the
    // mount lands in the upper one, not in the archive.
    QTemporaryDir overlayWork;
    QDir().mkpath(overlayWork.filePath("upper"));
    QDir().mkpath(overlayWork.filePath("work"));
    const QByteArray overlay = "lowerdir=" + QFile::encodeName(archiveRoot()) +
                               ",upperdir=" + QFile::encodeName(overlayWork.filePath("upper")) +
                               ",workdir=" + QFile::encodeName(overlayWork.filePath("work"));
    // A path string, which hides in this test the `device` that deletionRefusal() passes to the
    // deletion.
    const QString device = storageRoot() + "/Pixel 8 Pro";
    const QString photos = "/Pixel 8 Pro/Photos/2024/03";
    const QString mend = QStringLiteral("; choose a folder on another drive or share");
    const struct {
        const char* what;
        QString mountPoint;
        // Called in the loop, not here, since the mount needs its folder made first and the other
        // case's mount gone; it returns 0 or sets errno, as mount() does.
        std::function<int()> mount;
        QString error;
        QString refusal; // of a deletion over a receipt for the file found there
    } cases[] = {
        {"an overlay of the whole archive", storageRoot(),
         [&] {
             return ::mount("overlay", QFile::encodeName(storageRoot()).constData(), "overlay", 0, overlay.constData());
         },
         "NAS's folder " + storageRoot() + " is the local archive's folder " + archiveRoot() + mend,
         // The mount table tells that the overlay shows the archive's own folder.
         "NAS's copy of IMG_1.jpg lies inside the local archive's folder " + archiveRoot()},
        {"a bind mount of the device folder", device,
         [&] {
             return ::mount(QFile::encodeName(archiveRoot() + "/Pixel 8 Pro").constData(),
                            QFile::encodeName(device).constData(), nullptr, MS_BIND, nullptr);
         },
         "NAS's folder " + storageRoot() + photos + " lies inside the local archive's folder " + archiveRoot() + mend,
         "NAS's copy of IMG_1.jpg is the same file as " + archiveService().name + "'s copy"},
    };
    const QStringList archived = filesBelow(archiveRoot());
    QString unmountable; // a file system here may refuse an overlay
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ServiceConfiguration target = nas();
        target.id = makeUuid(); // receipts of its own
        QDir().mkpath(c.mountPoint);
        if (c.mount() != 0) {
            // errno is turned into text at once, before another call can change it.
            const QString reason = QString::fromUtf8(std::strerror(errno));
            unmountable += QStringLiteral("%1 (%2); ").arg(QString::fromUtf8(c.what), reason);
            continue;
        }
        // The archive's files are there at their names, with the right content.
        ASSERT_EQ(readFile(storageRoot() + photos + "/IMG_1.jpg"), "first photo");

        // The overlay covers the storage folder itself, so the text names that; the bind mount
        // starts one level below, so the text names the month folder, where the file would go.
        EXPECT_EQ(catchUpError(target), c.error);
        EXPECT_TRUE(receiptsOf(target, ArtifactType::original).isEmpty());
        EXPECT_EQ(deletionRefusal(target), kNoNASReceipt);

        // A receipt that an earlier version took from there proves nothing either.
        TransferReceipt taken = database.fetchReceipts(archiveID(), QStringLiteral("original")).value(0);
        // The hashes and the size stay those of the archive's receipt and fit the file shown at
        // that path, so only its being the archive's file is left as a reason to refuse.
        taken.operationID = makeUuid();
        taken.destinationID = destinationID(target.id);
        taken.destinationPath = storageRoot() + photos + "/IMG_1.jpg";
        database.insertReceipt(taken);
        EXPECT_EQ(deletionRefusal(target), "Deletion blocked: " + c.refusal + ". Nothing was deleted.");
        EXPECT_TRUE(phone.exists(kPhoneSerial, "/sdcard/DCIM/Camera/IMG_1.jpg"));

        // MNT_DETACH takes the mount out of the tree at once, even if something still has a file
        // open there.
        EXPECT_EQ(::umount2(QFile::encodeName(c.mountPoint).constData(), MNT_DETACH), 0);
        // The deletion recorded the mount as the folder's disk; the next case starts the folder anew.
        database.recordFolderDisk({storageRoot(), fileSystemIdentity(storageRoot()).key(), {}});
        EXPECT_EQ(filesBelow(archiveRoot()), archived) << "nothing written into the archive, no marker left";
        EXPECT_TRUE(temporariesBelow(storageRoot()).isEmpty());
        // Has to follow the unmount: done through the bind mount, this would delete the archive's
        // own files.
        QDir(storageRoot()).removeRecursively();
        QDir().mkpath(storageRoot());
    }

    // Once the folder is a place of its own, the copies are made there.
    catchUp(nas());
    EXPECT_EQ(receiptsOf(nas(), ArtifactType::original).size(), 1);
    EXPECT_TRUE(temporariesBelow(storageRoot()).isEmpty());
    EXPECT_TRUE(temporariesBelow(archiveRoot()).isEmpty());
    // Skips only at the end, so the cases that could be mounted and the plain copy have been
    // checked by then.
    if (!unmountable.isEmpty())
        GTEST_SKIP() << "could not mount here: " << unmountable.toStdString();
}

TEST_F(StorageCopyTest, TheArchivedFileItselfAtTheNameIsNeverItsCopy)
{
    backUp({{"IMG_1.jpg", "first photo"}});
    const QString archived = database.fetchReceipts(archiveID(), QStringLiteral("original")).value(0).destinationPath;
    const QString name = storageRoot() + "/" + kPhotos + "IMG_1.jpg";
    QDir().mkpath(QFileInfo(name).path());
    // A hard link gives one file two names, with no symbolic link to detect: only its identity
    // tells that it is the archived file. Both folders have to be on one file system for it.
    ASSERT_EQ(::link(QFile::encodeName(archived).constData(), QFile::encodeName(name).constData()), 0);

    catchUp(nas());

    const QList<TransferReceipt> copies = receiptsOf(nas(), ArtifactType::original);
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(copies[0].destinationPath, storageRoot() + "/" + kPhotos + "IMG_1 (2).jpg");
    EXPECT_EQ(readFile(copies[0].destinationPath), "first photo");
    EXPECT_NE(fileIdentity(copies[0].destinationPath), fileIdentity(archived));
}

TEST_F(StorageCopyTest, AnUnusableDestinationFailsBeforeAnyReport)
{
    backUp({{"IMG_1.jpg", "first photo"}});
    const QString home = phone.home();
    // Blank and relative values count as not configured; an absolute folder that does not exist
    // counts as not mounted, and its text shows ~ already replaced by the home folder.
    const struct {
        std::optional<QString> destination;
        QString error;
    } cases[] = {
        {std::nullopt, "The service destination is not configured."},
        {QString(), "The service destination is not configured."},
        {QStringLiteral("   "), "The service destination is not configured."},
        {QStringLiteral("NAS/Photos"), "The service destination is not configured."},
        {QStringLiteral("/Volumes/NAS"), "The destination is not mounted or writable: /Volumes/NAS"},
        {QStringLiteral("~/Unmounted"), "The destination is not mounted or writable: " + home + "/Unmounted"},
    };
    for (const auto& [destination, error] : cases) {
        SCOPED_TRACE(destination.value_or("(none)").toStdString());
        ServiceConfiguration target = nas();
        target.destination = destination;
        EXPECT_EQ(catchUpError(target), error);
        EXPECT_TRUE(catchUpReports.empty());
        EXPECT_TRUE(receiptsOf(target, ArtifactType::original).isEmpty());
    }
    EXPECT_TRUE(storedFiles().isEmpty());
}

// A copy's place in the folder is its place in the archive's layout, whichever folder the archive
// has now; a file already there under that name with the content is recorded, not copied again.
TEST_F(StorageCopyTest, CopiesKeepTheArchiveLayoutAfterTheArchiveMoved)
{
    backUp({{"IMG_1.jpg", "first photo"}, {"IMG_2.jpg", "second photo"}});
    // The archive folder was moved in the settings after the backup.
    configuration.services[0].destination = archiveRoot() + "/Elsewhere";
    catchUp(nas());
    const QStringList layout{kPhotos + "IMG_1.jpg", kPhotos + "IMG_2.jpg"};
    // The archive now points at Elsewhere, yet the paths still start at the device folder, as they
    // did in the folder of the backup.
    EXPECT_EQ(storedFiles(), layout);

    // The service added again (another id) finds its copies in place.
    ServiceConfiguration again = nas();
    // With a new id no earlier receipt counts, so the run goes through both files again and finds
    // each by its name and content.
    again.id = makeUuid();
    catchUp(again);
    EXPECT_EQ(storedFiles(), layout) << "nothing copied twice";
    QStringList recorded;
    for (const TransferReceipt& receipt : receiptsOf(again, ArtifactType::original))
        recorded.append(receipt.destinationPath);
    EXPECT_EQ(recorded, (QStringList{storageRoot() + "/" + layout[0], storageRoot() + "/" + layout[1]}));
}

TEST_F(StorageCopyTest, AnArchivedFileThatChangedFailsTheRunAndKeepsEarlierReceipts)
{
    backUp({{"IMG_1.jpg", "first photo"}, {"IMG_2.jpg", "second photo"}, {"IMG_3.jpg", "third photo"}});
    // Overwrites the archived file behind its receipt, whose hash is still that of the second
    // photo.
    writeFile(archiveRoot() + "/" + kPhotos + "IMG_2.jpg", "damaged photo");

    // The run ends at this file: IMG_3.jpg is not copied, and the receipt of IMG_1.jpg, written
    // before, stays.
    EXPECT_EQ(catchUpError(nas()), "SHA-256 verification failed for IMG_2.jpg");

    const QList<TransferReceipt> copies = receiptsOf(nas(), ArtifactType::original);
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(copies[0].filename, "IMG_1.jpg");
    EXPECT_EQ(storedFiles(), QStringList{kPhotos + "IMG_1.jpg"});
}

// A cancel ends the copy in hand (no receipt, nothing of it stored); a resumed run counts the
// files already copied.
TEST_F(StorageCopyTest, CancellationEndsTheCopyInHandAndCountsIncludeSkippedFiles)
{
    backUp({{"IMG_1.jpg", "first photo"}, {"IMG_2.jpg", "second photo"}, {"IMG_3.jpg", "third photo"}});
    std::stop_source stop;
    // The report with done == 1 comes before the copy of IMG_2.jpg, so the stop is requested when
    // one file is stored and the second is in hand.
    onCatchUpReport = [&](const Report& report) {
        if (report.done == 1)
            stop.request_stop();
    };
    EXPECT_EQ(catchUpError(nas(), stop.get_token()), "The operation was cancelled");
    EXPECT_EQ(catchUpReports,
              (std::vector<Report>{{0, 3, "Copying to NAS: IMG_1.jpg"}, {1, 3, "Copying to NAS: IMG_2.jpg"}}));
    EXPECT_EQ(receiptsOf(nas(), ArtifactType::original).size(), 1);
    EXPECT_EQ(storedFiles(), QStringList{kPhotos + "IMG_1.jpg"});

    // Resumed: the first file is skipped but still counted.
    catchUpReports.clear();
    // The first report of the resumed run has done == 1 as well, the count at which the callback
    // asks to stop.
    onCatchUpReport = nullptr;
    catchUp(nas());
    EXPECT_EQ(catchUpReports, (std::vector<Report>{{1, 3, "Copying to NAS: IMG_2.jpg"},
                                                   {2, 3, "Copying to NAS: IMG_3.jpg"},
                                                   {3, 3, "NAS catch-up complete"}}));
}

TEST_F(StorageCopyTest, AnEmptyArchiveCompletesWithNothingAndOtherKindsAreNotOperational)
{
    catchUp(nas());
    // With no files, the closing report is the only one and reads 0 of 0.
    EXPECT_EQ(catchUpReports, (std::vector<Report>{{0, 0, "NAS catch-up complete"}}));

    catchUpReports.clear();
    // The text takes the service's name, not its kind, and the error comes before a report is
    // made.
    EXPECT_EQ(catchUpError(service(ServiceKind::s3, QStringLiteral("Amazon S3"))),
              "The Amazon S3 adapter is not operational yet.");
    EXPECT_EQ(catchUpError(service(ServiceKind::localStorage, QStringLiteral("Local"))),
              "The Local adapter is not operational yet.");
    EXPECT_TRUE(catchUpReports.empty());
}

} // namespace
