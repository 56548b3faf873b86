/*
 * Drives an ADB adapter against a fake phone and checks its listing, hashing, state lookup,
 * pulling and deletion. The tests put files, faults or ready-made command output on the phone,
 * call the adapter, and compare the results, error texts, progress texts and sometimes the exact
 * shell commands the phone recorded. Fixture tests share the fixture's phone and adapter within
 * one test, while table tests that need a clean state build a fresh phone for each row. Ready-made
 * answers have to be registered before the call they are meant for, and recorded calls are cleared
 * where a test claims that no command was sent.
 */
#include "android/AdapterFixture.h"

#include "platform/CancellationError.h"
#include "platform/FileSystemError.h"
#include "platform/Sleeper.h"

#include <QDirIterator>
#include <QFileInfo>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <set>

using namespace kelvarro;
using namespace kelvarro::testing;
using namespace std::chrono_literals;

namespace {

// Decoding loses information for invalid input: a byte that is not UTF-8 becomes U+FFFD, so the
// result cannot be turned back into the same phone path.
QString text(const QByteArray& utf8)
{
    return QString::fromUtf8(utf8);
}

// Keeps the order of the listing, so comparing the result with a list of strings checks the
// sorting as well as the membership.
QStringList paths(const std::vector<RemoteAndroidFile>& files)
{
    QStringList result;
    for (const RemoteAndroidFile& file : files)
        result.append(file.path);
    return result;
}

QDateTime at(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
}

// Names a phone may hold that a shell would otherwise split, expand or run.
const QByteArray kHostileNames[] = {
    "it's.jpg",
    "two  blanks .jpg",
    "$(touch pwned1).jpg",
    "`touch pwned2`.jpg",
    "a|b|c.jpg",
    "; touch pwned3 #.jpg",
    "x && touch pwned4 || y.jpg",
    "dq\"uote.jpg",
    "back\\slash.jpg",
    "\\'.jpg",
    "caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac.jpg",
    "tab\there.jpg",
    "*.jpg",
    "-n.jpg",
    "%s|%Y|%n.jpg",
    "$HOME.jpg",
};

} // namespace

// Sends names full of shell syntax through every file operation of the adapter. A quoting mistake
// would show up as a missing file, a wrong hash, a file left undeleted, or a stray file made by
// one of the embedded touch commands.
TEST_F(AdapterTest, HostileNamesAreListedHashedPulledAndDeletedExactly)
{
    // The folder itself holds an apostrophe and a blank, so even a plain file name below it needs
    // correct quoting.
    const QByteArray folder = "/sdcard/DCIM/Bob's Camera";
    const QByteArray lineBreak = folder + "/line\nbreak.jpg";
    const QByteArray invalidUtf8 = folder + "/bad\xff.jpg";
    qint64 time = 1700000000;
    // Each file gets its own content and its own second. If a name such as "*.jpg" were expanded,
    // or one file were taken for another, the hash or the time would not match.
    for (const QByteArray& name : kHostileNames)
        phone.addFile(kSerial, folder + "/" + name, "content of " + name, time++);
    phone.addFile(kSerial, lineBreak, "line break", time);
    phone.addFile(kSerial, invalidUtf8, "not UTF-8", time);

    const std::vector<RemoteAndroidFile> files = adapter().scan(kSerial, {text(folder)}).files;
    // The map points into the vector above, so that vector must stay alive and unchanged while the
    // map is used.
    std::map<QString, const RemoteAndroidFile*> listed;
    for (const RemoteAndroidFile& file : files)
        listed[file.path] = &file;
    // The clock starts again at the value used when the files were added. This loop has to visit
    // the names in the same order, because each one expects the next second.
    time = 1700000000;
    for (const QByteArray& name : kHostileNames) {
        const QString path = text(folder + "/" + name);
        // This must stop the test, because operator[] below would insert a null pointer for a path
        // that is not listed and the dereference would crash.
        ASSERT_TRUE(listed.count(path)) << name.toStdString();
        const RemoteAndroidFile& file = *listed[path];
        EXPECT_EQ(file.relativePath, text(name));
        EXPECT_EQ(file.filename, text(name));
        EXPECT_EQ(file.size, ("content of " + name).size());
        EXPECT_EQ(file.modifiedAt, at(time++));
        EXPECT_EQ(file.kind, MediaKind::photo);
        EXPECT_EQ(adapter().sourceSHA256(kSerial, path), sha256("content of " + name)) << name.toStdString();
        EXPECT_EQ(adapter().sourceState(kSerial, path), (RemoteFileState{file.size, file.modifiedAt}))
            << name.toStdString();
    }
    // The undecodable byte turns into a replacement character: the name no longer names the file,
    // so hashing it fails and the file is never touched.
    const QString undecodable = text(folder) + QStringLiteral("/bad\uFFFD.jpg");
    EXPECT_TRUE(listed.count(undecodable));
    // 16 hostile names and the undecodable one make 17. The file with the line break is on the
    // phone but must not add an eighteenth entry.
    EXPECT_EQ(files.size(), std::size(kHostileNames) + 1) << "a name with a line break cannot be listed";
    EXPECT_THROW(adapter().sourceSHA256(kSerial, undecodable), ADBError);
    // The line break is a problem only for reading a listing. A path handed over directly still
    // reaches the right file.
    EXPECT_EQ(adapter().sourceSHA256(kSerial, text(lineBreak)), sha256("line break"));

    // The local target carries shell syntax too, so both ends of the pull are checked.
    const QString local = phone.home() + QStringLiteral("/staging/$(touch pwned5) it's.jpg");
    adapter().pull(kSerial, text(folder + "/$(touch pwned1).jpg"), local);
    EXPECT_EQ(readLocal(local), QByteArray("content of $(touch pwned1).jpg"));

    for (const QByteArray& name : kHostileNames) {
        adapter().deleteVerifiedSource(kSerial, text(folder + "/" + name), verified("content of " + name));
        EXPECT_FALSE(phone.exists(kSerial, folder + "/" + name)) << name.toStdString();
    }
    adapter().deleteVerifiedSource(kSerial, text(lineBreak), verified("line break"));
    EXPECT_FALSE(phone.exists(kSerial, lineBreak));
    // This does not throw, because a path that does not exist counts as deleted. The real file,
    // whose name holds the raw byte, must still be there afterwards.
    adapter().deleteVerifiedSource(kSerial, undecodable, verified("not UTF-8"));
    EXPECT_TRUE(phone.exists(kSerial, invalidUtf8));
    // No pause means no retry: each deletion above succeeded at its first attempt.
    EXPECT_TRUE(pauses().empty());

    // The tree is searched through all its subfolders, hidden entries included, because an
    // embedded touch would leave its file in whatever folder was current when it ran.
    QDirIterator everything(phone.home(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                            QDirIterator::Subdirectories);
    while (everything.hasNext()) {
        everything.next();
        EXPECT_FALSE(everything.fileName().startsWith(QLatin1String("pwned")))
            << "ran: " << everything.filePath().toStdString();
    }
}

// "%1" and "%2" are also the placeholders of QString::arg. If the progress texts were filled in
// one value after another, a marker inside the folder name could be replaced by a later value,
// such as the file count.
TEST_F(AdapterTest, ListingTextsKeepAFolderNameHoldingPercentSigns)
{
    phone.addFile(kSerial, "/sdcard/Trip %2 %1/a.jpg", "a", 1700000001);
    QStringList progress;
    adapter().scan(kSerial, {QStringLiteral("/sdcard/Trip %2 %1")},
                   [&](const QString& message) { progress.append(message); });
    EXPECT_EQ(progress,
              (QStringList{"Scanning folder 1 of 1: Trip %2 %1", "Finished Trip %2 %1: 1 supported files found"}));
}

// Checks filtering, relative paths, kinds and order over two folders. The first is given with a
// trailing slash, which must change neither its name in the progress texts nor the relative paths.
TEST_F(AdapterTest, ListingTakesSupportedFilesBelowEachFolderInFileBrowserOrder)
{
    phone.addFile(kSerial, "/sdcard/DCIM/Camera/IMG_0001.JPG", "12345", 1700000001);
    phone.addFile(kSerial, "/sdcard/DCIM/Camera/clip.LRV", "lrv", 1700000002);
    phone.addFile(kSerial, "/sdcard/DCIM/Camera/notes.txt", "no", 1700000003);
    // An empty file is still a file: it is expected in the listing with size 0.
    phone.addFile(kSerial, "/sdcard/DCIM/Camera/Sub/deep/v.mp4", "", 1700000004);
    phone.addFile(kSerial, "/sdcard/Pictures/raw.dng", "raw", 1700000005);
    phone.addFile(kSerial, "/sdcard/Pictures/Screenshots/s.png", "png", 1700000006);
    // Lies outside both scanned folders, so it must not appear even though its type is supported.
    phone.addFile(kSerial, "/sdcard/Other/elsewhere.jpg", "x", 1700000007);

    QStringList progress;
    const std::vector<RemoteAndroidFile> files =
        adapter()
            .scan(kSerial, {QStringLiteral("/sdcard/DCIM/"), QStringLiteral("/sdcard/Pictures")},
                  [&](const QString& message) { progress.append(message); })
            .files;

    EXPECT_EQ(progress,
              (QStringList{"Scanning folder 1 of 2: DCIM", "Finished DCIM: 3 supported files found",
                           "Scanning folder 2 of 2: Pictures", "Finished Pictures: 2 supported files found"}));
    struct Expected {
        const char* path;
        const char* relativePath;
        const char* filename;
        qint64 size;
        qint64 time;
        MediaKind kind;
    };
    const Expected expected[] = {
        {"/sdcard/DCIM/Camera/clip.LRV", "Camera/clip.LRV", "clip.LRV", 3, 1700000002, MediaKind::other},
        {"/sdcard/DCIM/Camera/IMG_0001.JPG", "Camera/IMG_0001.JPG", "IMG_0001.JPG", 5, 1700000001, MediaKind::photo},
        {"/sdcard/DCIM/Camera/Sub/deep/v.mp4", "Camera/Sub/deep/v.mp4", "v.mp4", 0, 1700000004, MediaKind::video},
        {"/sdcard/Pictures/raw.dng", "raw.dng", "raw.dng", 3, 1700000005, MediaKind::raw},
        {"/sdcard/Pictures/Screenshots/s.png", "Screenshots/s.png", "s.png", 3, 1700000006, MediaKind::photo},
    };
    // Stops the test on a different count, since the loop below indexes the expected table by the
    // length of the listing.
    ASSERT_EQ(files.size(), std::size(expected));
    for (std::size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(files[i].path, QString::fromUtf8(expected[i].path));
        EXPECT_EQ(files[i].relativePath, QString::fromUtf8(expected[i].relativePath));
        EXPECT_EQ(files[i].filename, QString::fromUtf8(expected[i].filename));
        EXPECT_EQ(files[i].size, expected[i].size);
        EXPECT_EQ(files[i].modifiedAt, at(expected[i].time));
        EXPECT_EQ(files[i].kind, expected[i].kind);
    }

    const std::vector<RemoteAndroidFile> again = adapter().scan(kSerial, {QStringLiteral("/sdcard/DCIM/")}).files;
    std::set<QUuid> ids;
    // Collects the ids of both listings in one set, where a repeated id would collapse. With 5
    // files and then 3, the set must hold 8 ids, even though the 3 files are the same ones as
    // before.
    for (const auto* listing : {&files, &again}) {
        for (const RemoteAndroidFile& file : *listing)
            ids.insert(file.id);
    }
    EXPECT_EQ(ids.size(), files.size() + again.size()) << "every listing gives new ids";
}

TEST_F(AdapterTest, ListingSortsNumericallyIgnoringCaseAndKeepsTiesInOrder)
{
    // The ready-made lines have the form size, time and path, separated by bars. The sizes 1 to 6
    // simply number the lines in the order in which the phone prints them.
    phone.respond(QStringLiteral("shell"), QStringLiteral("find"),
                  "1|1|/sdcard/DCIM/IMG_10.jpg\n2|1|/sdcard/DCIM/b.jpg\n3|1|/sdcard/DCIM/IMG_2.jpg\n"
                  "4|1|/sdcard/DCIM/B.jpg\n5|1|/sdcard/DCIM/a.JPG\n6|1|/sdcard/DCIM/img_3.jpg\n");
    const std::vector<RemoteAndroidFile> files = adapter().scan(kSerial, {QStringLiteral("/sdcard/DCIM")}).files;
    EXPECT_EQ(paths(files),
              (QStringList{"/sdcard/DCIM/a.JPG", "/sdcard/DCIM/b.jpg", "/sdcard/DCIM/B.jpg", "/sdcard/DCIM/IMG_2.jpg",
                           "/sdcard/DCIM/img_3.jpg", "/sdcard/DCIM/IMG_10.jpg"}));
}

// The accepted lines show how much freedom the format has. A size may carry a plus sign, and a
// time may have an exponent, a fraction or a minus sign. Everything after the second bar is the
// path, further bars included. "..jpg" is an ordinary file name, because only a whole path
// component of ".." leads upwards.
TEST_F(AdapterTest, ListingSkipsLinesThatAreMalformedOrNameSomethingOutsideTheFolder)
{
    // The flag tells whether the line must be listed. Numbers are refused when they have blanks or
    // stray letters, are hexadecimal, infinite or NaN, or do not fit: twenty nines exceed 64 bits,
    // 1e400 exceeds a double, and 1e300 fits a double but no date. Paths are refused when they are
    // relative, hold a "." or ".." component, or only share leading letters with the folder, as
    // /sdcard/DCIMX does with /sdcard/DCIM.
    const std::pair<QByteArray, bool> lines[] = {
        {"12|1700000000|/sdcard/DCIM/ok.jpg", true},
        {"+7|1700000000|/sdcard/DCIM/plus.jpg", true},
        {"5|1.5e9|/sdcard/DCIM/exponent.jpg", true},
        {"5|-3.25|/sdcard/DCIM/before1970.jpg", true},
        {"5|17|/sdcard/DCIM/a|b.jpg", true},
        {"5|17|/sdcard/DCIM/Camera/x.jpg/..jpg", true},
        {"1x|1700000000|/sdcard/DCIM/letter.jpg", false},
        {"|1700000000|/sdcard/DCIM/nosize.jpg", false},
        {"12||/sdcard/DCIM/notime.jpg", false},
        {"-5|1700000000|/sdcard/DCIM/negative.jpg", false},
        {"99999999999999999999|1|/sdcard/DCIM/huge.jpg", false},
        {" 5|17|/sdcard/DCIM/blank-size.jpg", false},
        {"5| 17|/sdcard/DCIM/blank-time.jpg", false},
        {"5|17 |/sdcard/DCIM/blank-after.jpg", false},
        {"5|inf|/sdcard/DCIM/infinite.jpg", false},
        {"5|nan|/sdcard/DCIM/nan.jpg", false},
        {"5|1e400|/sdcard/DCIM/overflowing.jpg", false},
        {"5|1e300|/sdcard/DCIM/beyond-dates.jpg", false},
        {"5|0x10|/sdcard/DCIM/hex.jpg", false},
        {"5|17", false},
        {"5|17|/sdcard/DCIM/notes.txt", false},
        {"5|17|/sdcard/Other/forged.jpg", false},
        {"5|17|/sdcard/DCIMX/sibling.jpg", false},
        {"5|17|/sdcard/DCIM/../Other/escaped.jpg", false},
        {"5|17|/sdcard/DCIM/./dot.jpg", false},
        {"5|17|relative/DCIM/x.jpg", false},
    };
    QByteArray output;
    QStringList accepted;
    // Builds the phone's output and the expected paths from the same table. The path starts after
    // the second bar: in "5|17|/sdcard/DCIM/a|b.jpg" the bars are at 1 and 4, so the path runs
    // from 5 to the end and keeps its own bar.
    for (const auto& [line, ok] : lines) {
        output += line + "\n";
        if (ok)
            accepted.append(QString::fromUtf8(line.mid(line.indexOf('|', line.indexOf('|') + 1) + 1)));
    }
    phone.respond(QStringLiteral("shell"), QStringLiteral("find"), output);
    const std::vector<RemoteAndroidFile> files = adapter().scan(kSerial, {QStringLiteral("/sdcard/DCIM")}).files;
    QStringList listed = paths(files);
    // Only membership matters here, so both sides are sorted the same way and the adapter's own
    // order plays no part.
    listed.sort();
    accepted.sort();
    EXPECT_EQ(listed, accepted);
    // Acceptance alone does not show that a number was read correctly. "+7" must give 7, 1.5e9
    // must give second 1500000000, and -3.25 must give -3250 milliseconds, which keeps both the
    // fraction and the time before 1970.
    for (const RemoteAndroidFile& file : files) {
        if (file.filename == QLatin1String("plus.jpg")) {
            EXPECT_EQ(file.size, 7);
        } else if (file.filename == QLatin1String("exponent.jpg")) {
            EXPECT_EQ(file.modifiedAt, at(1500000000));
        } else if (file.filename == QLatin1String("before1970.jpg")) {
            EXPECT_EQ(file.modifiedAt, QDateTime::fromMSecsSinceEpoch(-3250, Qt::UTC));
        }
    }
}

// The total of a listing must fit in qint64, whose largest value is 9223372036854775807. After
// a.jpg only 807 bytes are left, so b.jpg with 1000 is left out, while c.jpg with exactly 807
// still fits. A file that does not fit does not end the listing.
TEST_F(AdapterTest, SizesOfOneListingAddUpWithoutOverflow)
{
    phone.respond(QStringLiteral("shell"), QStringLiteral("find"),
                  "9223372036854775000|1|/sdcard/DCIM/a.jpg\n1000|1|/sdcard/DCIM/b.jpg\n"
                  "807|1|/sdcard/DCIM/c.jpg\n");
    const std::vector<RemoteAndroidFile> files = adapter().scan(kSerial, {QStringLiteral("/sdcard/DCIM")}).files;
    EXPECT_EQ(paths(files), (QStringList{"/sdcard/DCIM/a.jpg", "/sdcard/DCIM/c.jpg"}));
}

TEST_F(AdapterTest, AFolderNameWithALineBreakCannotSmuggleInAFileOutsideTheFolder)
{
    phone.addFile(kSerial, "/sdcard/Other/secret.jpg", "private", 1700000000);
    // In line-based output this path breaks in two. The first part ends in "evil", which is no
    // supported file. The second reads as a well-formed entry for the file in /sdcard/Other, and
    // only the check that a path lies below the scanned folder keeps it out.
    phone.addFile(kSerial, "/sdcard/DCIM/evil\n1|1700000000|/sdcard/Other/secret.jpg", "decoy", 1700000000);
    phone.addFile(kSerial, "/sdcard/DCIM/fine.jpg", "fine", 1700000000);
    const std::vector<RemoteAndroidFile> files = adapter().scan(kSerial, {QStringLiteral("/sdcard/DCIM")}).files;
    EXPECT_EQ(paths(files), (QStringList{"/sdcard/DCIM/fine.jpg"}));
}

// Separates three outcomes that a caller must not confuse: a folder read to the end, one read in
// part, and one that does not exist. None of them makes the scan throw, and the folders after a
// missing one are still listed.
TEST_F(AdapterTest, ListingOutcomeOfEachFolderFromWhatThePhoneSays)
{
    using Outcomes = std::vector<std::pair<QString, FolderListing>>;
    struct Case {
        const char* name;
        std::function<void(FakePhone&)> setUp;
        QStringList folders;
        QStringList paths;
        Outcomes outcomes;
        QStringList finished; // the progress texts after each folder
    };
    const QString camera = QStringLiteral("/sdcard/DCIM/Camera");
    const QString raw = QStringLiteral("/sdcard/DCIM/Expert RAW");
    const QString shots = QStringLiteral("/sdcard/Pictures/Screenshots");
    const Case cases[] = {
        {"one of several folders missing",
         [](FakePhone& p) {
             p.addFile(kSerial, "/sdcard/DCIM/Camera/a.jpg", "a");
             p.addFile(kSerial, "/sdcard/Pictures/Screenshots/s.png", "s");
         },
         {camera, raw, shots},
         {"/sdcard/DCIM/Camera/a.jpg", "/sdcard/Pictures/Screenshots/s.png"},
         {{camera, FolderListing::complete}, {raw, FolderListing::missing}, {shots, FolderListing::complete}},
         {"Finished Camera: 1 supported files found", "Skipped Expert RAW: the folder does not exist on the phone",
          "Finished Screenshots: 1 supported files found"}},
        {"a subfolder unreadable",
         [](FakePhone& p) {
             p.addFile(kSerial, "/sdcard/DCIM/Camera/a.jpg", "a");
             p.addFile(kSerial, "/sdcard/DCIM/Camera/sub/b.jpg", "b");
             p.addFile(kSerial, "/sdcard/DCIM/Camera/locked/c.jpg", "c");
             // Only the locked subfolder is lost. The two files that can be read are still
             // returned, but the folder must be marked incomplete so that the gap is not taken for
             // absence.
             p.makeUnreadable(kSerial, "/sdcard/DCIM/Camera/locked");
         },
         {camera},
         {"/sdcard/DCIM/Camera/a.jpg", "/sdcard/DCIM/Camera/sub/b.jpg"},
         {{camera, FolderListing::incomplete}},
         {"Finished Camera: 2 supported files found; listed incompletely, some of it could not be read"}},
        {"the folder itself unreadable",
         [](FakePhone& p) {
             p.addFile(kSerial, "/sdcard/DCIM/Camera/a.jpg", "a");
             // No files were found here either, yet this must differ from the empty folder in the
             // last case, which is complete.
             p.makeUnreadable(kSerial, "/sdcard/DCIM/Camera");
         },
         {camera},
         {},
         {{camera, FolderListing::incomplete}},
         {"Finished Camera: 0 supported files found; listed incompletely, some of it could not be read"}},
        {"a link as the folder, as /sdcard is on a phone",
         [](FakePhone& p) {
             // The link is followed, but the listed paths keep the /sdcard prefix that was asked
             // for and do not switch to the link's target.
             p.addLink(kSerial, "/sdcard", "storage/emulated/0");
             p.addFile(kSerial, "/storage/emulated/0/DCIM/Camera/a.jpg", "a");
         },
         {QStringLiteral("/sdcard")},
         {"/sdcard/DCIM/Camera/a.jpg"},
         {{QStringLiteral("/sdcard"), FolderListing::complete}},
         {"Finished sdcard: 1 supported files found"}},
        {"an empty folder",
         [](FakePhone& p) { p.addFolder(kSerial, "/sdcard/DCIM/Camera"); },
         {camera},
         {},
         {{camera, FolderListing::complete}},
         {"Finished Camera: 0 supported files found"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own phone, so files, links and unreadable folders from one case
        // cannot reach the next.
        FakePhone fresh;
        fresh.addDevice({.serial = kSerial});
        c.setUp(fresh);
        QStringList progress;
        const AndroidListing listing =
            ADBAdapter::create(fresh.fileManager())->scan(kSerial, c.folders, [&](const QString& message) {
                // The starting texts are dropped so that the table needs only the closing text of
                // each folder.
                if (!message.startsWith(QLatin1String("Scanning folder ")))
                    progress.append(message);
            });
        EXPECT_EQ(paths(listing.files), c.paths);
        Outcomes outcomes;
        // The outcomes must come back in the order in which the folders were asked for, with one
        // entry for each.
        for (const ListedFolder& folder : listing.folders)
            outcomes.emplace_back(folder.path, folder.listing);
        EXPECT_EQ(outcomes, c.outcomes);
        EXPECT_EQ(progress, c.finished);
    }
}

TEST_F(AdapterTest, PartlyListedFolderKeepsThePhonesWordsAndProvesNothingGone)
{
    phone.addFile(kSerial, "/sdcard/DCIM/Camera/a.jpg", "a");
    phone.addFile(kSerial, "/sdcard/DCIM/Camera/locked/c.jpg", "c");
    phone.makeUnreadable(kSerial, "/sdcard/DCIM/Camera/locked");
    phone.addFile(kSerial, "/sdcard/Pictures/Screenshots/s.png", "s");
    const AndroidListing listing =
        adapter().scan(kSerial, {QStringLiteral("/sdcard/DCIM/Camera"), QStringLiteral("/sdcard/DCIM/Expert RAW"),
                                 QStringLiteral("/sdcard/Pictures/Screenshots/")});
    // Stops the test on a wrong count, before the entries are read by index.
    ASSERT_EQ(listing.folders.size(), 3u);
    // The phone's own error line is kept, because the note for the user quotes it as the reason
    // for the gap.
    EXPECT_EQ(listing.folders[0].phoneMessage, QStringLiteral("find: /sdcard/DCIM/Camera/locked: Permission denied"));
    EXPECT_EQ(listing.folders[0].note(QStringLiteral("Galaxy")),
              QStringLiteral("Folder /sdcard/DCIM/Camera on Galaxy was listed incompletely: "
                             "find: /sdcard/DCIM/Camera/locked: Permission denied"));
    EXPECT_EQ(listing.folders[0].severity(), ActivitySeverity::warning);
    EXPECT_EQ(listing.folders[1].note(QStringLiteral("Galaxy")),
              QStringLiteral("Skipped folder /sdcard/DCIM/Expert RAW on Galaxy: it does not exist on the phone"));
    // A complete folder gives an empty note, so there is nothing to report for it.
    EXPECT_TRUE(listing.folders[2].note(QStringLiteral("Galaxy")).isEmpty());
}

// A file that is absent from a listing is proven gone only if a complete folder contains it and no
// incomplete or missing folder does.
TEST(AndroidListingCoverage, OnlyAFileWhoseFoldersWereAllListedCompletelyIsProvenGone)
{
    AndroidListing listing;
    listing.folders = {
        {QStringLiteral("/sdcard/DCIM"), FolderListing::incomplete,
         QStringLiteral("find: /sdcard/DCIM/x: Permission denied")},
        {QStringLiteral("/sdcard/DCIM/Camera/"), FolderListing::complete, {}},
        {QStringLiteral("/sdcard/Pictures"), FolderListing::complete, {}},
        {QStringLiteral("/sdcard/Pictures/Expert RAW"), FolderListing::missing, {}},
    };
    // Camera was read completely, but it lies below DCIM, which was not, so its files stay
    // unproven. r.dng lies below the complete Pictures but also below the missing Expert RAW.
    // Pictures.jpg only begins like the folder, and /sdcard/Other was never listed.
    const std::pair<const char*, bool> cases[] = {
        {"/sdcard/Pictures/p.jpg", true},     {"/sdcard/Pictures/deep/p.jpg", true},
        {"/sdcard/DCIM/Camera/a.jpg", false}, // also below the folder read in part
        {"/sdcard/DCIM/b.jpg", false},        {"/sdcard/Pictures/Expert RAW/r.dng", false},
        {"/sdcard/Pictures.jpg", false},      {"/sdcard/Other/x.jpg", false},
    };
    for (const auto& [path, expected] : cases)
        EXPECT_EQ(listing.coversCompletely(QString::fromUtf8(path)), expected) << path;
}

// An error that is not clearly about an absent or partly unreadable folder must fail the whole
// scan. Otherwise a lost connection could pass for a folder with few files.
TEST_F(AdapterTest, ListingFailsWholeOnAnyOtherFailure)
{
    phone.addFile(kSerial, "/sdcard/DCIM/a.jpg", "a");
    // Permission errors below the folder are not enough to call it incomplete. In the third case
    // another error line stands beside them, and in the fourth the exit status is 2 and not 1. The
    // last case has no error text at all, so the message falls back to the status.
    const FailureCase cases[] = {
        {"", "error: device offline\n", 1, QStringLiteral("ADB failed: error: device offline")},
        // A missing folder's message that names another folder is no word about this one.
        {"", "find: '/sdcard/Elsewhere': No such file or directory\n", 1,
         QStringLiteral("ADB failed: find: '/sdcard/Elsewhere': No such file or directory")},
        {"1|1|/sdcard/Missing/a.jpg\n", "find: /sdcard/Missing/x: Permission denied\nerror: closed\n", 1,
         QStringLiteral("ADB failed: find: /sdcard/Missing/x: Permission denied\nerror: closed")},
        {"", "find: /sdcard/Missing/x: Permission denied\n", 2,
         QStringLiteral("ADB failed: find: /sdcard/Missing/x: Permission denied")},
        {"", "", 1, QStringLiteral("ADB failed: adb exited with status 1")},
    };
    for (const FailureCase& c : cases) {
        QStringList progress;
        // The answer is tied to the second folder, so /sdcard/DCIM is listed normally first and
        // the failure arrives in the middle of the scan.
        phone.respond(QStringLiteral("shell"), QStringLiteral("/sdcard/Missing"), c.standardOutput, c.status,
                      c.standardError, 1);
        const auto scan = [&] {
            adapter().scan(kSerial, {QStringLiteral("/sdcard/DCIM"), QStringLiteral("/sdcard/Missing")},
                           [&](const QString& message) { progress.append(message); });
        };
        EXPECT_EQ(adbErrorMessage(scan), c.message);
        // The failing folder was announced but got no closing text, neither finished nor skipped.
        EXPECT_EQ(progress.last(), QStringLiteral("Scanning folder 2 of 2: Missing"));
    }

    QStringList progress;
    // The cases above left recorded calls behind. They are cleared so that the check below speaks
    // only for the scan without folders, which must not contact the phone at all.
    phone.clearCalls();
    const AndroidListing none = adapter().scan(kSerial, {}, [&](const QString& message) { progress.append(message); });
    EXPECT_TRUE(none.files.empty());
    EXPECT_TRUE(none.folders.empty());
    EXPECT_TRUE(progress.isEmpty());
    EXPECT_TRUE(phone.calls().empty());
}

// A relative path would depend on the phone's current folder, and one such as "-delete" could be
// read by find as an option. The leading slash rules out both.
TEST_F(AdapterTest, PathsThatDoNotBeginWithASlashAreRefusedBeforeAnyCommand)
{
    for (const QString& path :
         {QStringLiteral("DCIM"), QStringLiteral("-delete"), QString(), QStringLiteral("~/DCIM")}) {
        const QString folderMessage = QStringLiteral("Phone folder does not begin with \"/\": ") + path;
        const QString fileMessage = QStringLiteral("Phone path does not begin with \"/\": ") + path;
        // The bad folder comes second on purpose. All folders must be checked before the first is
        // listed, or the final check for no calls would find a command for /sdcard/DCIM.
        EXPECT_EQ(adbErrorMessage([&] {
                      adapter().scan(kSerial, {QStringLiteral("/sdcard/DCIM"), path});
                  }),
                  folderMessage);
        EXPECT_EQ(adbErrorMessage([&] { adapter().sourceSHA256(kSerial, path); }), fileMessage);
        EXPECT_EQ(adbErrorMessage([&] { adapter().pull(kSerial, path, phone.home() + QStringLiteral("/x.jpg")); }),
                  fileMessage);
        EXPECT_EQ(adbErrorMessage([&] { adapter().deleteVerifiedSource(kSerial, path, verified("a")); }), fileMessage);
    }
    EXPECT_TRUE(phone.calls().empty());
}

TEST_F(AdapterTest, ListingOutputOfTensOfMegabytesArrivesWhole)
{
    phone.addFile(kSerial, "/sdcard/DCIM/first.jpg", "1");
    phone.addFile(kSerial, "/sdcard/DCIM/last.mp4", "2");
    FakePhone::Rule filler;
    filler.action = FakePhone::Rule::Action::append;
    filler.contains = QStringLiteral("find");
    // One line is 1038 bytes, so 50000 of them make about 52 MB. They name .txt files, which are
    // not listed, so only the two real files may remain. Output cut short or wrongly joined could
    // lose one of them.
    filler.line = "1|1700000000|/sdcard/DCIM/filler/" + QByteArray(1000, 'x') + ".txt\n";
    filler.repeat = 50000;
    phone.addRule(filler);
    const std::vector<RemoteAndroidFile> files = adapter().scan(kSerial, {QStringLiteral("/sdcard/DCIM")}).files;
    EXPECT_EQ(paths(files), (QStringList{"/sdcard/DCIM/first.jpg", "/sdcard/DCIM/last.mp4"}));
}

// The answer of sha256sum is taken only if its first word has 64 characters and the rest names
// exactly the file that was asked about.
TEST_F(AdapterTest, HashIsTheFirstWordWhenItHasSixtyFourCharactersAndNamesTheFile)
{
    const QByteArray hash = sha256("x").toLatin1();
    const QByteArray name = "  /sdcard/DCIM/it's.jpg\n";
    // An empty second value means that an error is expected. Blanks before the hash are skipped
    // and capitals become lower case. A leading backslash makes the word 65 characters long, so it
    // is refused. A second line about another file spoils an answer whose first line is right.
    const std::pair<QByteArray, QString> cases[] = {
        {hash + name, QString::fromLatin1(hash)},
        {hash.toUpper() + " /sdcard/DCIM/it's.jpg", QString::fromLatin1(hash)},
        {"\n\t " + QByteArray(64, 'z') + name, QString(64, QLatin1Char('z'))},
        {"", QString()},
        {" \n", QString()},
        {"abc" + name, QString()},
        {"\\" + hash + name, QString()},
        // An answer about another file, or about none, is no hash of this one.
        {hash + "  /sdcard/DCIM/other.jpg\n", QString()},
        {hash + "  /sdcard/DCIM/it's.jpg.bak\n", QString()},
        {hash + "\n", QString()},
        {hash + name + hash + "  /sdcard/DCIM/other.jpg\n", QString()},
    };
    const QString path = QStringLiteral("/sdcard/DCIM/it's.jpg");
    for (const auto& [output, result] : cases) {
        phone.respond(QStringLiteral("shell"), QStringLiteral("sha256sum"), output, 0, {}, 1);
        if (result.isEmpty()) {
            EXPECT_EQ(adbErrorMessage([&] { adapter().sourceSHA256(kSerial, path); }),
                      QStringLiteral("The phone did not return a SHA-256 hash for /sdcard/DCIM/it's.jpg"));
        } else {
            EXPECT_EQ(adapter().sourceSHA256(kSerial, path), result);
        }
    }
    // No ready-made answer applies any more, so this one comes from the fake phone itself: a
    // failing command reports the phone's error, not the message about a missing hash.
    EXPECT_EQ(adbErrorMessage([&] { adapter().sourceSHA256(kSerial, QStringLiteral("/sdcard/DCIM/gone.jpg")); }),
              QStringLiteral("ADB failed: sha256sum: /sdcard/DCIM/gone.jpg: No such file or directory"));
}

TEST_F(AdapterTest, SourceStateIsWhatTheListingSaysOrNoneForAFileThatIsGone)
{
    phone.addFile(kSerial, "/sdcard/DCIM/a b.jpg", "photo", 1650000000);
    EXPECT_EQ(adapter().sourceState(kSerial, QStringLiteral("/sdcard/DCIM/a b.jpg")),
              (RemoteFileState{5, at(1650000000)}));
    EXPECT_EQ(adapter().sourceState(kSerial, QStringLiteral("/sdcard/DCIM/gone.jpg")), std::nullopt);
    // For a file that is gone, "test ! -e" succeeds and stat is never run, so the command ends
    // well with no output, which is read as no state. If the file exists, stat runs, and its
    // failure stays a failure.
    EXPECT_EQ(phone.shellCommands().last(),
              QStringLiteral("test ! -e '/sdcard/DCIM/gone.jpg' || stat -c '%s|%Y' '/sdcard/DCIM/gone.jpg'"));

    // Unreadable output must throw and not give an empty state, because an empty state means that
    // the file is gone.
    for (const QByteArray& output : {QByteArray("5|x\n"), QByteArray("5\n"), QByteArray("a|1650000000\n")}) {
        phone.respond(QStringLiteral("shell"), QStringLiteral("stat -c"), output, 0, {}, 1);
        EXPECT_EQ(adbErrorMessage([&] { adapter().sourceState(kSerial, QStringLiteral("/sdcard/DCIM/a b.jpg")); }),
                  QStringLiteral("The phone did not return the size and time of /sdcard/DCIM/a b.jpg"))
            << output.toStdString();
    }
}

TEST_F(AdapterTest, PullCopiesWithTimeIntoNewFoldersAndFailsLikeADB)
{
    phone.addFile(kSerial, "/sdcard/DCIM/a b.jpg", "photo", 1650000000);
    // The staging folders are not made here; the pull has to create them.
    const QString local = phone.home() + QStringLiteral("/staging/session/a b.jpg.partial");
    adapter().pull(kSerial, QStringLiteral("/sdcard/DCIM/a b.jpg"), local);
    EXPECT_EQ(readLocal(local), QByteArray("photo"));
    // The local copy takes over the phone's modification time, not the time of the pull.
    EXPECT_EQ(QFileInfo(local).lastModified().toSecsSinceEpoch(), 1650000000);

    EXPECT_EQ(adbErrorMessage([&] { adapter().pull(kSerial, QStringLiteral("/sdcard/DCIM/gone.jpg"), local); }),
              QStringLiteral("ADB failed: adb: error: failed to stat remote object '/sdcard/DCIM/gone.jpg': "
                             "No such file or directory"));

    phone.clearCalls();
    const QString blocked = local + QStringLiteral("/inside.jpg"); // a file stands where its folder would be
    // Creating the local folder fails first, so the error is one of the local file system and no
    // command reaches the phone.
    EXPECT_THROW(adapter().pull(kSerial, QStringLiteral("/sdcard/DCIM/a b.jpg"), blocked), FileSystemError);
    EXPECT_TRUE(phone.calls().empty());
}

// A deletion gets at most five attempts, and the pause before each retry grows by 350 ms. Five
// failures therefore give four pauses, because none follows the last attempt.
TEST_F(AdapterTest, DeletionRetriesWithGrowingPausesAndKeepsTheLastError)
{
    struct Case {
        int failures;
        bool deleted;
        std::vector<std::chrono::milliseconds> pauses;
    };
    const Case cases[] = {
        {0, true, {}},
        {2, true, {350ms, 700ms}},
        {5, false, {350ms, 700ms, 1050ms, 1400ms}},
    };
    for (const Case& c : cases) {
        FakePhone fresh;
        fresh.addDevice({.serial = kSerial});
        fresh.addFile(kSerial, "/sdcard/DCIM/a.jpg", "a");
        // With 5 failures the first four say busy and the fifth uses the default text about a
        // read-only file system. That one must be reported, which shows that earlier errors are
        // replaced.
        if (c.failures > 0) {
            fresh.failDeletions(c.failures - 1, "rm: Device or resource busy");
            fresh.failDeletions(1); // the last failure is the one reported
        }
        std::vector<std::chrono::milliseconds> pauses;
        ADBAdapter::Options options;
        // Records the pauses and returns at once, so the test checks the timing without waiting
        // for it.
        options.pause = [&](std::chrono::milliseconds pause, std::stop_token) { pauses.push_back(pause); };
        const auto bridge = ADBAdapter::create(fresh.fileManager(), options);
        const QString message = adbErrorMessage(
            [&] { bridge->deleteVerifiedSource(kSerial, QStringLiteral("/sdcard/DCIM/a.jpg"), verified("a")); });
        EXPECT_EQ(message, c.deleted ? QStringLiteral("<no ADBError>")
                                     : QStringLiteral("ADB failed: rm: Read-only file system"));
        EXPECT_EQ(fresh.exists(kSerial, "/sdcard/DCIM/a.jpg"), !c.deleted);
        EXPECT_EQ(pauses, c.pauses) << c.failures;
        // Before each retry the file is looked at again: its size, then its hash.
        const QString q = QStringLiteral("'/sdcard/DCIM/a.jpg'");
        // rm -f does not complain about an absent file, and the test after it confirms that the
        // path is gone. Together they let an already deleted file count as success. The "--" ends
        // rm's options.
        const QStringList attempt{QStringLiteral("rm -f -- ") + q + QStringLiteral(" && test ! -e ") + q};
        const QStringList recheck{QStringLiteral("test ! -e ") + q + QStringLiteral(" || stat -c '%s|%Y' ") + q,
                                  QStringLiteral("sha256sum ") + q};
        QStringList expected = attempt;
        // The bound gives one round per retry: none for 0 failures, two for 2, and four for 5,
        // where min(6, 5) stops the loop after retry 4.
        for (int retry = 1; retry < std::min(c.failures + 1, 5); ++retry)
            expected += recheck + attempt;
        EXPECT_EQ(fresh.shellCommands(), expected) << c.failures;
    }

    // A path that is already gone counts as deleted.
    adapter().deleteVerifiedSource(kSerial, QStringLiteral("/sdcard/DCIM/never-there.jpg"), verified("a"));
}

// A stop ends a deletion in its pause: no further attempt, and the stop, not the phone's error,
// is what the caller hears.
TEST_F(AdapterTest, StopDuringADeletionsPauseEndsItWithoutAnotherAttempt)
{
    phone.addFile(kSerial, "/sdcard/DCIM/a.jpg", "a");
    // As many failures as there are attempts, so the deletion cannot succeed before the stop takes
    // effect.
    phone.failDeletions(5);
    std::stop_source stop;
    ADBAdapter::Options options;
    // The stop is requested before the real sleeper is called, so the sleeper receives a token
    // that is already stopped. This places the stop inside the pause without a second thread.
    options.pause = [&stop](std::chrono::milliseconds duration, std::stop_token token) {
        stop.request_stop();
        Sleeper::standard().sleep(duration, std::move(token));
    };
    const auto bridge = ADBAdapter::create(phone.fileManager(), options);

    EXPECT_THROW(
        bridge->deleteVerifiedSource(kSerial, QStringLiteral("/sdcard/DCIM/a.jpg"), verified("a"), stop.get_token()),
        CancellationError);

    // Only the first rm was sent. Neither the look at the file before a retry nor a second rm
    // followed.
    EXPECT_EQ(phone.shellCommands().size(), 1);
    EXPECT_TRUE(phone.exists(kSerial, "/sdcard/DCIM/a.jpg"));
}

// Shows that no other command can slip in between the attempts of one deletion. A second thread
// calls discover during the first pause, and its commands must come after the last rm.
TEST_F(AdapterTest, ADeletionHoldsTheAdapterThroughItsRetries)
{
    phone.addFile(kSerial, "/sdcard/DCIM/a.jpg", "a");
    phone.failDeletions(2);
    ADBAdapter& bridge = adapter();
    // Zero means that the thread has not started yet. This is declared before the thread object,
    // so it outlives the thread: a jthread joins when it is destroyed, and locals are destroyed in
    // reverse order.
    std::atomic<qint64> otherThread = 0;
    std::jthread other;
    const auto otherCommandRan = [&] {
        const std::vector<Request> sent = requests();
        return std::any_of(sent.begin(), sent.end(), [](const Request& r) { return r.arguments.contains("devices"); });
    };
    // Runs in each of the two pauses, but starts the thread only in the first, since it stays
    // joinable until the join below.
    onPause = [&] {
        if (!other.joinable())
            other = std::jthread([&] {
                otherThread = gettid();
                bridge.discover();
            });
        // The pause lasts until the other command either ran, let through, or waits for the adapter.
        const auto limit = std::chrono::steady_clock::now() + 60s;
        // Waiting for one of the two outcomes, and not for a fixed time, ensures that the other
        // thread really got as far as the adapter. Without this the deletion could finish before
        // discover began, and the order below would prove nothing. The limit turns a hang into a
        // failure.
        while (!otherCommandRan() && !(otherThread && threadWaitsForLockIn(otherThread, &bridge, sizeof bridge))) {
            ASSERT_LT(std::chrono::steady_clock::now(), limit) << "the other command neither ran nor waited";
            std::this_thread::sleep_for(1ms);
        }
    };
    bridge.deleteVerifiedSource(kSerial, QStringLiteral("/sdcard/DCIM/a.jpg"), verified("a"));
    // The join ensures that discover has sent all its commands before the calls are read.
    other.join();

    QStringList verbs;
    // Shortens each call to its kind. For "-s", serial, "shell", "rm -f ..." the two arguments
    // after the serial are joined and cut to 8 characters, which gives "shell rm". Calls without a
    // serial keep their first argument.
    for (const FakePhone::Call& call : phone.calls())
        verbs.append(call.arguments[0] == QLatin1String("-s") ? call.arguments.mid(2, 2).join(' ').left(8)
                                                              : call.arguments[0]);
    // Two failures make three attempts, with a state check and a hash before each retry. "devices"
    // comes only after the third rm, although discover was called during the first pause.
    EXPECT_EQ(verbs, (QStringList{"shell rm", "shell te", "shell sh", "shell rm", "shell te", "shell sh", "shell rm",
                                  "devices", "shell pr"}));
}

// Tests the fake phone's own faults, so that tests relying on them can trust what they simulate.
TEST_F(AdapterTest, FakePhoneFaultsForTheEngine)
{
    phone.addFile(kSerial, "/sdcard/DCIM/a.jpg", "original", 1700000000);
    phone.addFile(kSerial, "/sdcard/DCIM/b.jpg", "honest");
    phone.setLyingHash(kSerial, "/sdcard/DCIM/b.jpg", QString(64, QLatin1Char('0')));
    // The change takes effect only after the file has been hashed. The hash below is therefore
    // still that of "original", while the pull after it delivers "changed"; the order of these two
    // calls matters.
    phone.changeAfterHash(kSerial, "/sdcard/DCIM/a.jpg", "changed");

    EXPECT_EQ(adapter().sourceSHA256(kSerial, QStringLiteral("/sdcard/DCIM/b.jpg")), QString(64, QLatin1Char('0')));
    EXPECT_EQ(adapter().sourceSHA256(kSerial, QStringLiteral("/sdcard/DCIM/a.jpg")), sha256("original"));
    const QString local = phone.home() + QStringLiteral("/a.jpg");
    adapter().pull(kSerial, QStringLiteral("/sdcard/DCIM/a.jpg"), local);
    EXPECT_EQ(readLocal(local), QByteArray("changed"));
    // The modification time stays as it was, so the time alone does not reveal the change.
    EXPECT_EQ(QFileInfo(local).lastModified().toSecsSinceEpoch(), 1700000000);
}
