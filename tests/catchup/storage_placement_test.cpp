// Where a further folder's copies may lie: apart from every archive folder and every other required
// folder, whatever view of them the folder is. The catch-up refuses such a folder before it writes,
// and the deletion counts nothing found there, also what an earlier version copied there.

#include "catchup/CatchUpFixture.h"
#include "support/LoopDisks.h"

#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include <sys/mount.h>

using namespace kelvarro;
using namespace kelvarro::testing;

namespace {

// Before any thread starts.
const bool kMountsArePrivate = enterPrivateMountNamespace();

// Where the accepted cases look for the photo, as destination + "/" + kPhotos + "/IMG_1.jpg"; it
// begins with the fixture device's display name.
const QString kPhotos = QStringLiteral("Pixel 8 Pro/Photos/2024/03");
const QByteArray kPhonePath = "/sdcard/DCIM/Camera/IMG_1.jpg";

class StoragePlacementTest;

struct PlacementCase {
    const char* name;
    // Picks the extra check that may skip the case: /dev/fuse for fuse, whyDisksCannotBeMade() for
    // loopDisks. The private mount namespace is demanded of every case first, also of those that
    // mount nothing.
    enum class Needs { mounts, fuse, loopDisks } needs;
    // Runs before the backup; may be empty.
    std::function<void(StoragePlacementTest&)> beforeBackup;
    // Makes the folder's place and returns the required storage service whose folder it is.
    std::function<ServiceConfiguration(StoragePlacementTest&)> arrange;
    // The catch-up's error and the deletion's refusal over copies an earlier version left there;
    // none: the copies are made there and the original goes.
    std::function<QString(StoragePlacementTest&)> error;
    // Gives the bare reason, which the test wraps with refused(). It is called only when `error`
    // is set, so a case sets both or leaves both null.
    std::function<QString(StoragePlacementTest&)> refusal;
};

// GoogleTest finds this by argument-dependent lookup and shows the case by its name; without it a
// failure would print the struct's raw bytes.
void PrintTo(const PlacementCase& c, std::ostream* os)
{
    *os << c.name;
}

// The using-declarations make inherited members public because the functions of the cases stand
// outside the class and reach the fixture only through a reference.
class StoragePlacementTest : public CatchUpTest, public ::testing::WithParamInterface<PlacementCase> {
public:
    using CatchUpTest::archiveRoot;
    using CatchUpTest::archiveService;
    using CatchUpTest::backUp;
    using CatchUpTest::catchUp;
    using CatchUpTest::configuration;
    using CatchUpTest::receiptsOf;
    // Ends everything mounted before the temporary folders delete themselves. Otherwise a
    // recursive removal of storage_ could walk through a bind mount and delete files in the
    // archive, which belongs to the base class and goes later.
    ~StoragePlacementTest() override
    {
        views.clear();
        disk.reset();
        // Newest first, so that a mount resting on an earlier one goes before it. MNT_DETACH takes
        // a busy mount out of the tree at once instead of failing.
        for (auto it = mounted.rbegin(); it != mounted.rend(); ++it)
            ::umount2(QFile::encodeName(*it).constData(), MNT_DETACH);
    }

    QString folder(const QString& name) const { return storage_.path() + QLatin1Char('/') + name; }
    QString nasFolder() const { return folder(QStringLiteral("NAS")); }

    // Only builds the service: the test appends the one that `arrange` returns, while a case that
    // needs a further one appends it itself. A case with two required folders raises the second
    // one's priority.
    ServiceConfiguration required(const QString& name, const QString& destination) const
    {
        ServiceConfiguration storage = service(ServiceKind::storage, name, destination);
        storage.isRequiredForDeletion = true;
        storage.priority = 1;
        return storage;
    }

    // A failed ASSERT leaves only this function, and the calling case goes on to return its
    // service. The test therefore asks HasFatalFailure() after `arrange`.
    void bind(const QString& source, const QString& target)
    {
        ASSERT_TRUE(QDir().mkpath(source) && QDir().mkpath(target));
        ASSERT_EQ(::mount(QFile::encodeName(source).constData(), QFile::encodeName(target).constData(), nullptr,
                          MS_BIND, nullptr),
                  0)
            << target.toStdString() << ": " << std::strerror(errno);
        // Noted only after the mount succeeded, so the destructor never detaches something that
        // was not mounted here.
        mounted.push_back(target);
    }

    // Takes ownership so that the view outlives the `arrange` function that started it and is
    // still up during catch-up and deletion.
    void keep(std::unique_ptr<FuseView> view)
    {
        ASSERT_TRUE(view) << "the FUSE view did not start";
        views.push_back(std::move(view));
    }

    // A copy of every archived file below `target`'s folder in the archive's layout, with a
    // receipt of `target`: what an earlier version that wrote there left.
    void placeCopies(const ServiceConfiguration& target)
    {
        for (TransferReceipt receipt : database.fetchReceipts(archiveID(), QStringLiteral("original"))) {
            // Cuts the archive's folder and its slash off the receipt's path: with the archive at
            // /a/Archive, /a/Archive/P/1.jpg leaves P/1.jpg, which then goes below the target's
            // folder.
            const QString copy =
                *target.destination + QLatin1Char('/') + receipt.destinationPath.mid(archiveAtBackup.size() + 1);
            ASSERT_TRUE(QDir().mkpath(QFileInfo(copy).path())) << copy.toStdString();
            writeFile(copy, readFile(receipt.destinationPath));
            // The loop holds a copy of the archive's receipt. With a new operation ID, the
            // target's ID and the new path it is inserted as a further receipt, while its other
            // fields still describe the same original.
            receipt.operationID = makeUuid();
            receipt.destinationID = destinationID(target.id);
            receipt.destinationPath = copy;
            database.insertReceipt(receipt);
        }
    }

    // Runs the real deletion, so when the result is empty the phone's file may be gone. An
    // exception not derived from std::exception passes through and fails the test.
    QString deletionError()
    {
        try {
            engine().verifyAndDeleteAndroid(device, configuration, {});
        } catch (const std::exception& error) {
            return userFacingMessage(error);
        }
        return {};
    }

    QString archiveAtBackup; // the archive's folder the backup wrote to
    std::unique_ptr<LoopDisk> disk;
    std::vector<std::unique_ptr<FuseView>> views;
    std::vector<QString> mounted;

private:
    // Declared last, it would be destroyed before `views` and `disk`; the right order comes from
    // the destructor's body, which empties those first.
    QTemporaryDir storage_; // removed after every view and mount on it has gone
};

// Every file and folder below `folder`.
QStringList entriesBelow(const QString& folder)
{
    QStringList found;
    // Hidden and system entries are included so that a leftover marker or temporary shows up in
    // the comparison. Symbolic links are listed but not followed.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found.append(it.next());
    // QDirIterator promises no order, and the test compares two listings for equality.
    found.sort();
    return found;
}

QString refused(const QString& reason)
{
    return QStringLiteral("Deletion blocked: ") + reason + QStringLiteral(". Nothing was deleted.");
}

QString chooseAnother(const QString& reason)
{
    return reason + QStringLiteral("; choose a folder on another drive or share");
}

// Backs up one photo, lets the case arrange its folder, then takes one of two paths. An accepted
// folder must receive the copy and let the original go. A refused one must stay without receipts,
// and even copies with receipts placed there by hand must not permit the deletion.
TEST_P(StoragePlacementTest, CopiesOnlyIntoAPlaceApartFromTheArchiveAndCountsNothingElse)
{
    const PlacementCase& c = GetParam();
    if (!kMountsArePrivate)
        GTEST_SKIP() << "this process may not mount in a mount namespace of its own (needs root)";
    if (c.needs == PlacementCase::Needs::fuse && !QFileInfo::exists(QStringLiteral("/dev/fuse")))
        GTEST_SKIP() << "this machine has no FUSE";
    if (c.needs == PlacementCase::Needs::loopDisks)
        if (const QString why = whyDisksCannotBeMade(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
    // Runs first because a case may change the archive's destination, which the backup has to use
    // already.
    if (c.beforeBackup)
        c.beforeBackup(*this);
    backUp({{"IMG_1.jpg", "first photo"}});
    // Remembered before `arrange`, which may point the archive's service at another folder; the
    // later listings and placeCopies() mean the folder used here.
    archiveAtBackup = *archiveService().destination;
    configuration.services[0].isRequiredForDeletion = true;
    const ServiceConfiguration target = c.arrange(*this);
    // Without this stop a failed bind would leave an ordinary empty folder, and the case would be
    // judged on a setup it never had.
    if (HasFatalFailure())
        return;
    configuration.services.append(target);
    // Taken after `arrange`, since several cases create folders inside the archive, and before the
    // catch-up, whose traces it is to reveal.
    const QStringList archived = entriesBelow(archiveAtBackup);

    // An empty std::function tests as false, so a null `error` marks an accepted place.
    if (!c.error) {
        EXPECT_EQ(catchUpError(target), QString());
        EXPECT_EQ(receiptsOf(target, ArtifactType::original).size(), 1);
        EXPECT_EQ(readFile(*target.destination + QLatin1Char('/') + kPhotos + "/IMG_1.jpg"), "first photo");
        // Must follow the catch-up: this call deletes the phone's original, and the target is a
        // required destination that has its copy only since then.
        EXPECT_EQ(deletionError(), QString());
        EXPECT_FALSE(phone.exists(kPhoneSerial, kPhonePath));
        return;
    }
    EXPECT_EQ(catchUpError(target), c.error(*this));
    EXPECT_TRUE(receiptsOf(target, ArtifactType::original).isEmpty());
    EXPECT_EQ(entriesBelow(archiveAtBackup), archived) << "nothing written into the archive, no marker left";

    // Must come after the comparison of listings, because in the view cases these copies land in
    // the archive itself and would change it.
    placeCopies(target);
    EXPECT_EQ(deletionError(), refused(c.refusal(*this)));
    EXPECT_TRUE(phone.exists(kPhoneSerial, kPhonePath));
    // Starts at the parent of the archive's folder, so temporaries left beside the archive are
    // found as well as those inside it.
    EXPECT_EQ(entriesBelow(QFileInfo(archiveAtBackup).path()).filter(QStringLiteral("/.partial.")), QStringList());
}

using Needs = PlacementCase::Needs;

// The storage folder shows the archive's folder Y: its copies would land in the archive.
QString nasInsideTheArchive(StoragePlacementTest& t)
{
    // Names the archive's root although the view shows only its folder Y.
    return chooseAnother("NAS's folder " + t.nasFolder() + " lies inside the local archive's folder " +
                         t.archiveRoot());
}
QString nasCopyInsideTheArchive(StoragePlacementTest& t)
{
    // The deletion names the single copy here, where the catch-up names the folder.
    return "NAS's copy of IMG_1.jpg lies inside the local archive's folder " + t.archiveRoot();
}

// The last function turns each case's name into the test's name, so names must be unique and hold
// only characters GoogleTest accepts, without spaces or hyphens.
INSTANTIATE_TEST_SUITE_P(
    Places, StoragePlacementTest,
    ::testing::Values(
        PlacementCase{"KernelBindOfAnArchiveSubfolder", Needs::mounts, nullptr,
                      [](StoragePlacementTest& t) {
                          // NAS and Y are now one folder: a file written to NAS/P/1.jpg is
                          // Archive/Y/P/1.jpg. bind() creates both ends itself.
                          t.bind(t.archiveRoot() + "/Y", t.nasFolder());
                          return t.required("NAS", t.nasFolder());
                      },
                      nasInsideTheArchive, nasCopyInsideTheArchive},
        PlacementCase{"BindfsViewOfAnArchiveSubfolder", Needs::fuse, nullptr,
                      [](StoragePlacementTest& t) {
                          QDir().mkpath(t.archiveRoot() + "/Y");
                          // Unlike a kernel bind, a FUSE view is a file system with a device
                          // number of its own, so comparing device numbers would make it look
                          // separate from the archive.
                          t.keep(FuseView::bindfs(t.archiveRoot() + "/Y", t.nasFolder()));
                          return t.required("NAS", t.nasFolder());
                      },
                      nasInsideTheArchive, nasCopyInsideTheArchive},
        PlacementCase{"MergerfsPoolOverAnArchiveSubfolder", Needs::fuse, nullptr,
                      [](StoragePlacementTest& t) {
                          QDir().mkpath(t.archiveRoot() + "/Y");
                          QDir().mkpath(t.folder("spare"));
                          // One of the two branches lies outside the archive; a pool is refused as
                          // soon as one branch lies inside.
                          t.keep(FuseView::mergerfs({t.archiveRoot() + "/Y", t.folder("spare")}, t.nasFolder()));
                          return t.required("NAS", t.nasFolder());
                      },
                      nasInsideTheArchive, nasCopyInsideTheArchive},
        // A view whose folder was moved into the archive after it was mounted: the mount table still
        // names the folder's old place, and only a marker made in the view and found in the archive tells.
        PlacementCase{"ViewTheMountTableCannotName", Needs::fuse, nullptr,
                      [](StoragePlacementTest& t) {
                          QDir().mkpath(t.folder("shown"));
                          t.keep(FuseView::bindfs(t.folder("shown"), t.nasFolder()));
                          QDir().mkpath(t.archiveRoot() + "/Y");
                          // Z must not exist yet, or the rename fails; only its parent Y is
                          // created. The running view goes on showing the folder at its new place.
                          EXPECT_TRUE(QDir().rename(t.folder("shown"), t.archiveRoot() + "/Y/Z"));
                          return t.required("NAS", t.nasFolder());
                      },
                      nasInsideTheArchive,
                      [](StoragePlacementTest& t) {
                          return "NAS's folder " + t.nasFolder() + " lies inside the local archive's folder " +
                                 t.archiveRoot();
                      }},
        PlacementCase{"SecondRequiredFolderBoundFromAFolderOfTheFirst", Needs::mounts, nullptr,
                      [](StoragePlacementTest& t) {
                          const ServiceConfiguration nas = t.required("NAS", t.nasFolder());
                          QDir().mkpath(t.nasFolder());
                          t.configuration.services.append(nas);
                          // The first folder gets a real copy and receipt before the second is
                          // bound, so both required folders have copies by the time the deletion
                          // is tried.
                          t.catchUp(nas);
                          EXPECT_EQ(t.receiptsOf(nas, ArtifactType::original).size(), 1);
                          t.bind(t.nasFolder() + "/Inner", t.folder("Second"));
                          ServiceConfiguration second = t.required("Second Copy", t.folder("Second"));
                          second.priority = 2;
                          return second;
                      },
                      [](StoragePlacementTest& t) {
                          return chooseAnother("Second Copy's folder " + t.folder("Second") +
                                               " lies inside NAS's folder " + t.nasFolder());
                      },
                      // Told from the first folder's side: it holds the second.
                      [](StoragePlacementTest& t) {
                          return "NAS's folder " + t.nasFolder() + " contains Second Copy's folder " +
                                 t.folder("Second");
                      }},
        // The archive moved in the settings; the ledger still knows the copies in its old folder.
        PlacementCase{"FolderInsideAnArchiveFolderNoLongerConfigured", Needs::mounts, nullptr,
                      [](StoragePlacementTest& t) {
                          // archiveRoot() comes from the temporary folder and not from the
                          // settings, so below it still means the old folder. The service keeps
                          // its ID, which ties the old receipts to it.
                          t.configuration.services[0].destination = t.folder("Moved Archive");
                          QDir().mkpath(t.folder("Moved Archive"));
                          // The moved archive fills at its next backup; its old folder stays.
                          t.backUp({{"IMG_1.jpg", "first photo"}});
                          QDir().mkpath(t.archiveRoot() + "/NAS");
                          return t.required("NAS", t.archiveRoot() + "/NAS");
                      },
                      [](StoragePlacementTest& t) {
                          return chooseAnother("NAS's folder " + t.archiveRoot() +
                                               "/NAS lies inside the former archive folder " + t.archiveRoot());
                      },
                      [](StoragePlacementTest& t) {
                          return "NAS's copy of IMG_1.jpg lies inside the former archive folder " + t.archiveRoot();
                      }},
        // The space is part of the folder's name, for the backup as for every later step.
        PlacementCase{"FolderInsideAnArchiveFolderNamedWithATrailingSpace", Needs::mounts,
                      [](StoragePlacementTest& t) { t.configuration.services[0].destination = t.archiveRoot() + " "; },
                      [](StoragePlacementTest& t) {
                          // A step that trimmed the path would look at "Archive" instead of
                          // "Archive " and no longer see that NAS lies inside.
                          QDir().mkpath(t.archiveRoot() + " /NAS");
                          return t.required("NAS", t.archiveRoot() + " /NAS");
                      },
                      [](StoragePlacementTest& t) {
                          return chooseAnother("NAS's folder " + t.archiveRoot() +
                                               " /NAS lies inside the local archive's folder " + t.archiveRoot() + " ");
                      },
                      [](StoragePlacementTest& t) {
                          return "NAS's copy of IMG_1.jpg lies inside the local archive's folder " + t.archiveRoot() +
                                 " ";
                      }},
        PlacementCase{"SeparateFolder", Needs::mounts, nullptr,
                      [](StoragePlacementTest& t) {
                          // Lies under the same temporary directory as the archive by default, so
                          // being apart does not require another drive.
                          QDir().mkpath(t.nasFolder());
                          return t.required("NAS", t.nasFolder());
                      },
                      nullptr, nullptr},
        PlacementCase{"SeparateLoopDisk", Needs::loopDisks, nullptr,
                      [](StoragePlacementTest& t) {
                          // The image file lies in storage_, and the fixture owns the disk so that
                          // its destructor can release it before that folder is removed.
                          t.disk = std::make_unique<LoopDisk>(t.folder("nas.img"), LoopDisk::Format::ext4, 16);
                          EXPECT_TRUE(t.disk->ok() && t.disk->plugIn(t.nasFolder()));
                          return t.required("NAS", t.nasFolder());
                      },
                      nullptr, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
