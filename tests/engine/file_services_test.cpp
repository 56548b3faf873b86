/*
 * Exercises hashing, copying, moving, name numbering, folder placement and file identity, mostly
 * against real files in a temporary directory. A typical test loops over a table of cases,
 * arranges files, calls the service, and then checks the returned value or exception as well as
 * what is left on disk: content, dates and the folder listing, where a forgotten temporary file
 * would show up. The last two tests also replace the transfer's flush calls through a static
 * setter, to stage disk failures and a folder swap in the middle of a copy. Those replacements
 * outlast a single copy, so each case resets them afterwards.
 */
#include "engine/FileFixtures.h"
#include "engine/FileServices.h"
#include "model/EngineRecords.h"
#include "platform/CancellationError.h"
#include "platform/FileSystemError.h"

#include <QTemporaryDir>

#include <sys/stat.h>

#include <cstdio>

#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <latch>
#include <memory>
#include <stop_token>
#include <thread>
#include <vector>

using namespace kelvarro;
using namespace kelvarro::testing;

namespace {

class FileServicesTest : public ::testing::Test {
protected:
    // Keeps test files under this test's own directory. GoogleTest builds a new fixture object for
    // each test, so names such as "input" or "out" cannot clash between tests.
    QString path(const QString& relative) const { return dir.filePath(relative); }

    // Deletes the directory and its contents when the fixture is destroyed, so the tests do no
    // cleanup of their own at the end.
    QTemporaryDir dir;
};

// Makes repeatable content that depends on the position and the seed. With seed 7 the first bytes
// are 7, 138 and 13 (269 cut to eight bits). Seeds that differ modulo 256 give a different byte at
// every position, so content mixed from two sources, or an old beginning kept by mistake, changes
// the hash.
QByteArray patterned(qint64 size, char seed)
{
    // Filling the buffer first would be wasted work, since the loop writes every byte.
    QByteArray bytes(size, Qt::Uninitialized);
    char* data = bytes.data();
    for (qint64 i = 0; i < size; ++i)
        data[i] = static_cast<char>((i * 131 + seed) & 0xff);
    return bytes;
}

} // namespace

TEST_F(FileServicesTest, HashesKnownVectorsWithAnyChunkSize)
{
    // The chunk size must not influence the digest. The 56-byte message does not divide by 5 and
    // leaves one byte over, a chunk size of 1 is the smallest possible step, and 1000000 bytes in
    // chunks of 4096 leave a rest of 576. The empty content checks that a file without any data
    // still has a digest.
    const struct {
        QByteArray content;
        qint64 chunkSize;
        const char* digest;
    } cases[] = {
        {"", FileHasher::defaultChunkSize, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", FileHasher::defaultChunkSize, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", 5,
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", 1,
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {QByteArray(1000000, 'a'), 4096, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases) {
        writeFile(path("input"), c.content);
        EXPECT_EQ(FileHasher::sha256(path("input"), c.chunkSize), QLatin1String(c.digest))
            << c.content.size() << " bytes in chunks of " << c.chunkSize;
    }
}

TEST_F(FileServicesTest, HashesFilesAroundTheChunkBoundary)
{
    // The sizes are exactly one chunk, one byte more than a chunk, and one byte less than three
    // chunks: a last chunk that is full, nearly empty and nearly full. The expected value comes
    // from the bytes in memory, so it does not depend on how the file is read.
    for (const qint64 size :
         {FileHasher::defaultChunkSize, FileHasher::defaultChunkSize + 1, 3 * FileHasher::defaultChunkSize - 1}) {
        const QByteArray content = patterned(size, 7);
        writeFile(path("input"), content);
        EXPECT_EQ(FileHasher::sha256(path("input")), sha256Of(content)) << size;
    }
}

TEST_F(FileServicesTest, HashingReportsTheSystemsReason)
{
    const struct {
        QString target;
        int error;
    } cases[] = {
        {path("missing.jpg"), ENOENT}, {dir.path(), EISDIR}, // opens, then the read fails
    };
    for (const auto& c : cases) {
        try {
            // The result is dropped on purpose: the call has to throw, and the next line is
            // reached only if it did not.
            FileHasher::sha256(c.target);
            ADD_FAILURE() << "no error for " << c.target.toStdString();
        } catch (const FileSystemError& error) {
            EXPECT_EQ(error.code().value(), c.error);
            EXPECT_TRUE(error.message().contains(c.target)) << error.message().toStdString();
            // The message has to name the path and close with the system's own text for the same
            // code, so that code and wording cannot drift apart.
            EXPECT_TRUE(error.message().endsWith(QString::fromStdString(error.code().message())));
        }
    }
}

// Writers of the followed file, each running alongside the hasher; the hash must be the one of
// what the path holds once the writer ended, however the two interleave.
TEST_F(FileServicesTest, GrowingFileHashIsTheHashOfWhatTheWriterLeft)
{
    // The three contents use different seeds, so none is the beginning of another. A hasher that
    // went on from the bytes of an earlier content would end with a wrong digest.
    const QByteArray first = patterned(2 * FileHasher::defaultChunkSize + 12345, 3);
    const QByteArray second = patterned(FileHasher::defaultChunkSize + 77, 9);
    const QByteArray longer = patterned(3 * FileHasher::defaultChunkSize, 5);
    // Writes the content in pieces of 1 MiB with short pauses, so that a reader can meet the file
    // at many intermediate lengths. The assertions sit in a lambda that returns void: a failed one
    // ends this writer only, and the hash comparison still runs afterwards.
    const auto inBursts = [](const QString& target, const QByteArray& content, QIODevice::OpenMode mode) {
        QFile file(target);
        ASSERT_TRUE(file.open(mode));
        for (qsizetype at = 0; at < content.size(); at += 1 << 20) {
            ASSERT_GT(file.write(content.mid(at, 1 << 20)), 0);
            // Moves the piece out of QFile's own buffer to the system; until then another reader
            // of the path would not see it.
            ASSERT_TRUE(file.flush());
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
    };
    const QString target = path("staging.partial");
    const QString other = path("other");
    const struct {
        const char* name;
        std::function<void()> write;
        QByteArray result;
        bool expectResult; // the caller knows what the file should hold
    } cases[] = {
        {"grows in bursts", [&] { inBursts(target, first, QIODevice::WriteOnly); }, first, false},
        {"renamed into place at the end",
         [&] {
             inBursts(other, first, QIODevice::WriteOnly);
             // Until this moment the followed path does not exist at all, although the data is
             // already being written elsewhere. QFile::rename refuses an existing target, which is
             // why the loop removes the target before each case.
             ASSERT_TRUE(QFile::rename(other, target));
         },
         first, false},
        {"replaced by another file",
         [&] {
             inBursts(target, first, QIODevice::WriteOnly);
             inBursts(other, second, QIODevice::WriteOnly);
             // The system's rename is needed here because it replaces an existing target, which
             // QFile::rename refuses. The path then leads to a different file, while a descriptor
             // opened earlier still refers to the old one.
             ASSERT_EQ(::rename(QFile::encodeName(other).constData(), QFile::encodeName(target).constData()), 0);
         },
         second, false},
        {"rewritten shorter from its start",
         [&] {
             inBursts(target, first, QIODevice::WriteOnly);
             // Truncating keeps the same file behind the path, so here the file's identity does
             // not change as it does in the replacement case; its content starts over and ends
             // shorter.
             inBursts(target, second, QIODevice::WriteOnly | QIODevice::Truncate);
         },
         second, false},
        {"rewritten longer from its start",
         [&] {
             inBursts(target, first, QIODevice::WriteOnly);
             // A file rewritten to a greater length can look like one that simply grew. This is
             // the one case that hands the expected hash to finish, which gives the hasher
             // something to check its own result against.
             inBursts(target, longer, QIODevice::WriteOnly | QIODevice::Truncate);
         },
         longer, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Has to come before the hasher is created, or the hasher could start on the file the
        // previous case left behind.
        QFile::remove(target);
        GrowingFileHasher hasher(target);
        // The hasher already exists when the writer starts, and the join makes sure that writing
        // has ended before finish is called. What the path holds is therefore settled when the
        // result is asked for.
        std::thread(c.write).join();
        const QString expected = sha256Of(c.result);
        EXPECT_EQ(hasher.finish(c.expectResult ? std::optional(expected) : std::nullopt), expected);
    }
}

TEST_F(FileServicesTest, GrowingFileThatNeverAppearsFailsLikeHashing)
{
    // Stands outside the try block, so creating a hasher for an absent file must not throw; the
    // error is expected from finish.
    GrowingFileHasher hasher(path("missing.partial"));
    try {
        hasher.finish();
        ADD_FAILURE() << "no error";
    } catch (const FileSystemError& error) {
        EXPECT_EQ(error.code().value(), ENOENT);
        EXPECT_TRUE(error.message().contains(path("missing.partial")));
    }
}

// A cancel ends every hash of a copy: a copy already at the name, and a followed file whose
// bytes do not tell its hash, which is then read once more.
TEST_F(FileServicesTest, EveryHashEndsOnCancel)
{
    const QByteArray content = patterned(3 * FileHasher::defaultChunkSize, 4);
    writeFile(path("VID.mp4"), content);
    writeFile(path("out/VID.mp4"), content); // an earlier copy of the same file
    std::stop_source cancel;
    // The stop is requested before any call starts, so the outcome does not depend on how quickly
    // a thread reads the file.
    cancel.request_stop();

    EXPECT_THROW(AtomicFileTransfer::copyToFreeName(path("VID.mp4"), path("out/VID.mp4"), sha256Of(content), {},
                                                    cancel.get_token()),
                 CancellationError);
    GrowingFileHasher hasher(path("VID.mp4"));
    // The expected hash belongs to other content, so the hash gathered while following cannot
    // match it. That leads to the further read, which has to notice the cancel as well.
    EXPECT_THROW(hasher.finish(sha256Of("what the phone said"), cancel.get_token()), CancellationError);
    // The cancelled call left neither a numbered second copy nor a temporary file beside the
    // earlier one.
    EXPECT_EQ(entriesOf(path("out")), QStringList{"VID.mp4"});
}

// The temporary's name does not grow with the final one: any name the folder takes is copied to.
TEST_F(FileServicesTest, CopiesToNamesUpToTheLongestAFolderTakes)
{
    writeFile(path("IMG.jpg"), "photo");
    const QString hash = sha256Of("photo");
    // 255 bytes is the usual limit for one name on Linux file systems. A temporary name made by
    // adding a suffix to such a name would be refused, even though the final name itself is
    // allowed.
    for (const qsizetype length : {209, 210, 255}) {
        SCOPED_TRACE(length);
        // The extension takes 4 of the characters, so 255 gives 251 times "n" plus ".jpg". All of
        // them are ASCII, so characters and bytes count the same.
        const QString name = QString(length - 4, QLatin1Char('n')) + QStringLiteral(".jpg");
        QDir(path("out")).removeRecursively();
        EXPECT_EQ(AtomicFileTransfer::copyAndVerify(path("IMG.jpg"), path("out/a/") + name, hash), hash);
        EXPECT_EQ(AtomicFileTransfer::copyToFreeName(path("IMG.jpg"), path("out/b/") + name, hash).path,
                  path("out/b/") + name);
        EXPECT_EQ(entriesOf(path("out/a")), QStringList{name});
        EXPECT_EQ(readFile(path("out/b/") + name), "photo");
    }
}

TEST_F(FileServicesTest, CopyCreatesFoldersCarriesTheDateAndLeavesOnlyTheCopy)
{
    const QByteArray content = patterned(FileHasher::defaultChunkSize * 2 + 17, 1);
    writeFile(path("source/IMG_0001.jpg"), content);
    // The second number is the nanosecond part. It is not zero, so a copy that carried over whole
    // seconds only would fail the comparison.
    setModificationTime(path("source/IMG_0001.jpg"), {1500000000, 123456789});
    const QString destination = path("archive/Pixel/Photos/2017/07/IMG_0001.jpg");

    // Runs once with the expected hash and once without it; the digest of the content must be
    // returned both times.
    for (const auto& expected : {std::optional<QString>(sha256Of(content)), std::optional<QString>()}) {
        // Without this the second round would find the first round's copy in place and would not
        // test the making of a new one.
        QDir(path("archive")).removeRecursively();
        EXPECT_EQ(AtomicFileTransfer::copyAndVerify(path("source/IMG_0001.jpg"), destination, expected),
                  sha256Of(content));
        EXPECT_EQ(readFile(destination), content);
        EXPECT_EQ(modificationTime(destination), std::make_pair(1500000000L, 123456789L));
        EXPECT_EQ(entriesOf(path("archive/Pixel/Photos/2017/07")), QStringList{"IMG_0001.jpg"});
    }
}

TEST_F(FileServicesTest, ExistingDestinationIsNeverReplaced)
{
    const QByteArray sourceContent("the phone's photo");
    const QByteArray otherContent("a different photo");
    writeFile(path("IMG_0001.jpg"), sourceContent);
    // With an expected hash, an existing file is accepted only if its content matches. Without
    // one, whatever is there is accepted, even an empty file, and the returned hash is that of the
    // existing file and not of the source.
    const struct {
        QByteArray existing;
        std::optional<QString> expected;
        bool accepted;
    } cases[] = {
        {sourceContent, sha256Of(sourceContent), true},
        {otherContent, std::nullopt, true},
        {QByteArray(), std::nullopt, true},
        {otherContent, sha256Of(sourceContent), false},
    };
    for (const auto& c : cases) {
        const QString destination = path("archive/IMG_0001.jpg");
        writeFile(destination, c.existing);
        // An old date with an odd nanosecond part reveals a rewrite that happens to leave the same
        // content.
        setModificationTime(destination, {1234567890, 5});
        try {
            EXPECT_EQ(AtomicFileTransfer::copyAndVerify(path("IMG_0001.jpg"), destination, c.expected),
                      sha256Of(c.existing));
            // Reached only when the call returned, so this and its counterpart in the handler tie
            // each case to exactly one of the two outcomes.
            EXPECT_TRUE(c.accepted);
        } catch (const EngineError& error) {
            EXPECT_FALSE(c.accepted);
            EXPECT_EQ(error.message(), QStringLiteral("SHA-256 verification failed for IMG_0001.jpg"));
        }
        // Checked for accepted and refused cases alike: neither may change content or date, or add
        // a file next to it.
        EXPECT_EQ(readFile(destination), c.existing);
        EXPECT_EQ(modificationTime(destination), std::make_pair(1234567890L, 5L));
        EXPECT_EQ(entriesOf(path("archive")), QStringList{"IMG_0001.jpg"});
    }
}

TEST_F(FileServicesTest, FailedCopyLeavesNeitherDestinationNorTemporaryFile)
{
    writeFile(path("IMG_0001.jpg"), "photo");
    // A regular file in the middle of the destination path makes it impossible to create the
    // folders below it.
    writeFile(path("blocker"), "a file where a folder should be");
    // A folder used as the source can be opened, but reading it fails, so this copy fails later
    // than the one whose source is missing.
    QDir().mkpath(path("folder-source"));
    const struct {
        const char* name;
        QString source;
        QString destination;
        std::optional<QString> expected;
        // Selects the exception type: EngineError for content that does not match the hash,
        // FileSystemError for a refusal by the system.
        bool hashMismatch;
    } cases[] = {
        {"wrong hash", path("IMG_0001.jpg"), path("out/IMG_0001.jpg"), sha256Of("something else"), true},
        {"missing source", path("missing.jpg"), path("out/IMG_0001.jpg"), std::nullopt, false},
        {"unreadable source", path("folder-source"), path("out/IMG_0001.jpg"), std::nullopt, false},
        {"folder cannot be made", path("IMG_0001.jpg"), path("blocker/sub/IMG_0001.jpg"), std::nullopt, false},
    };
    for (const auto& c : cases) {
        // Each case starts with an empty folder, so anything listed afterwards was left by that
        // case.
        QDir(path("out")).removeRecursively();
        QDir().mkpath(path("out"));
        try {
            AtomicFileTransfer::copyAndVerify(c.source, c.destination, c.expected);
            ADD_FAILURE() << c.name;
        } catch (const EngineError& error) {
            EXPECT_TRUE(c.hashMismatch) << c.name;
            EXPECT_EQ(error.message(), QStringLiteral("SHA-256 verification failed for IMG_0001.jpg"));
        } catch (const FileSystemError& error) {
            EXPECT_FALSE(c.hashMismatch) << c.name << ": " << error.what();
        }
        EXPECT_TRUE(entriesOf(path("out")).isEmpty()) << c.name;
        EXPECT_EQ(readFile(path("blocker")), QByteArray("a file where a folder should be"));
    }
}

TEST_F(FileServicesTest, RacingCopiesToOneDestinationHaveExactlyOneWinner)
{
    // Both contents have the same length and differ in every byte, so a destination mixed from the
    // two would match neither of them.
    const QByteArray contents[2] = {patterned(FileHasher::defaultChunkSize + 1, 1),
                                    patterned(FileHasher::defaultChunkSize + 1, 2)};
    writeFile(path("a.mov"), contents[0]);
    writeFile(path("b.mov"), contents[1]);
    const QString sources[2] = {path("a.mov"), path("b.mov")};

    for (int round = 0; round < 5; ++round) {
        QDir(path("out")).removeRecursively();
        // Both threads count down and wait here, which brings the two copies as close together as
        // possible. Repeating the round gives the threads several chances to interleave
        // differently.
        std::latch start(2);
        std::atomic<int> winner = -1;
        std::atomic<int> failures = 0;
        auto copy = [&](int which) {
            start.arrive_and_wait();
            try {
                // Each copy passes the hash of its own source. The loser therefore fails even if
                // it starts after the winner has finished, since the file it finds has the wrong
                // content. This is what makes exactly one failure certain in any interleaving.
                AtomicFileTransfer::copyAndVerify(sources[which], path("out/clip.mov"), sha256Of(contents[which]));
                winner = which;
            } catch (const std::exception&) {
                // The type of the error may depend on when the loser notices the other file. An
                // exception that left the thread function would end the whole program.
                ++failures;
            }
        };
        std::jthread first(copy, 0);
        std::jthread second(copy, 1);
        first.join();
        second.join();
        ASSERT_EQ(failures, 1);
        // Has to stop the test, because the value is used as an index on the next line and -1
        // would be outside the array.
        ASSERT_NE(winner, -1);
        EXPECT_EQ(readFile(path("out/clip.mov")), contents[winner]);
        EXPECT_EQ(entriesOf(path("out")), QStringList{"clip.mov"});
    }
}

TEST_F(FileServicesTest, MoveRefusesAnExistingTarget)
{
    writeFile(path("new"), "new");
    writeFile(path("old"), "old");
    try {
        moveWithoutReplacing(path("new"), path("old"));
        ADD_FAILURE() << "replaced an existing file";
    } catch (const FileSystemError& error) {
        EXPECT_EQ(error.code().value(), EEXIST);
    }
    EXPECT_EQ(readFile(path("old")), QByteArray("old"));
    EXPECT_EQ(readFile(path("new")), QByteArray("new"));

    // The refused move left its source usable: the same file can still go to a free name, after
    // which the name "new" is gone.
    moveWithoutReplacing(path("new"), path("moved"));
    EXPECT_EQ(entriesOf(dir.path()), (QStringList{"moved", "old"}));
}

TEST(NumberedPath, PutsTheNumberBeforeTheExtension)
{
    // Only the last dot of the file name starts the extension, so "archive.tar.gz" becomes
    // "archive.tar (2).gz". A leading dot, as in ".hidden", does not count, and neither does a dot
    // in a folder name, as in "/a.d/clip".
    const std::pair<const char*, const char*> cases[] = {
        {"/a/IMG_0001.jpg", "/a/IMG_0001 (2).jpg"},
        {"/a/archive.tar.gz", "/a/archive.tar (2).gz"},
        {"/a/README", "/a/README (2)"},
        {"/a/.hidden", "/a/.hidden (2)"},
        {"/a.d/clip", "/a.d/clip (2)"},
    };
    for (const auto& [path, numbered] : cases)
        EXPECT_EQ(numberedPath(QString::fromUtf8(path), 2), QString::fromUtf8(numbered)) << path;
    EXPECT_EQ(numberedPath(QStringLiteral("/a/IMG.jpg"), 13), QStringLiteral("/a/IMG (13).jpg"));
}

TEST_F(FileServicesTest, CopyToFreeNamePassesOverWhatIsNotTheSameCopy)
{
    const QByteArray photo("the phone's photo");
    writeFile(path("IMG.jpg"), photo);
    const QString hash = sha256Of(photo);
    const QString name = path("out/IMG.jpg");
    const QString second = path("out/IMG (2).jpg");
    const QString third = path("out/IMG (3).jpg");
    const auto otherFile = [](const QString& at) { writeFile(at, "a different photo"); };
    const auto sameFile = [&photo](const QString& at) { writeFile(at, photo); };
    const auto folder = [](const QString& at) { ASSERT_TRUE(QDir().mkpath(at)); };
    // QFile::link makes a symbolic link here. Reading through it gives the right content, but it
    // is not a copy in its own right, so the name has to be passed over.
    const auto linkToSame = [this, &photo](const QString& at) {
        writeFile(path("elsewhere.jpg"), photo);
        ASSERT_TRUE(QFile::link(path("elsewhere.jpg"), at));
    };
    // A hard link is the source itself under a second name. Its hash matches and it looks like a
    // regular file, yet counting it as the copy would leave the data stored only once.
    const auto sourceItself = [this](const QString& at) {
        ASSERT_EQ(::link(QFile::encodeName(path("IMG.jpg")).constData(), QFile::encodeName(at).constData()), 0);
    };
    const struct {
        const char* name;
        // Pairs of a path and the function that puts something there, carried out in this order
        // before the copy.
        std::vector<std::pair<QString, std::function<void(const QString&)>>> existing;
        QString placedAt;
        bool copied; // false: an existing file counted as the copy
    } cases[] = {
        {"free", {}, name, true},
        {"same content at the name", {{name, sameFile}}, name, false},
        {"other content", {{name, otherFile}}, second, true},
        {"other content twice", {{name, otherFile}, {second, otherFile}}, third, true},
        {"same content at the second name", {{name, otherFile}, {second, sameFile}}, second, false},
        {"folder", {{name, folder}}, second, true},
        {"link to the same content", {{name, linkToSame}}, second, true},
        {"the source itself under another name", {{name, sourceItself}}, second, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(path("out")).removeRecursively();
        QDir().mkpath(path("out"));
        for (const auto& [at, arrange] : c.existing) {
            arrange(at);
            if (QFileInfo(at).isFile())
                setModificationTime(at, {1234567890, 0});
        }
        const QStringList before = entriesOf(path("out"));

        // For example, with other files at "IMG.jpg" and "IMG (2).jpg" the copy goes to "IMG
        // (3).jpg"; if the second of them already holds the photo, that path is returned and
        // nothing is written.
        const AtomicFileTransfer::PlacedCopy placed = AtomicFileTransfer::copyToFreeName(path("IMG.jpg"), name, hash);

        EXPECT_EQ(placed.path, c.placedAt);
        EXPECT_EQ(placed.hash, hash);
        EXPECT_EQ(readFile(placed.path), photo);
        // isFile follows links, so the separate link check is needed to show that a real file was
        // placed.
        EXPECT_TRUE(QFileInfo(placed.path).isFile() && !QFileInfo(placed.path).isSymLink());
        QStringList expected = before;
        if (c.copied)
            expected.append(QFileInfo(c.placedAt).fileName());
        // The appended name may belong before the others: "IMG (2).jpg" sorts ahead of "IMG.jpg",
        // because a space comes before a dot.
        expected.sort();
        EXPECT_EQ(entriesOf(path("out")), expected) << "nothing else is written, no temporary file stays";
        for (const auto& [at, arrange] : c.existing) {
            // Skips folders, which were given no date, and links, whose date would be read from
            // the file they point to.
            if (QFileInfo(at).isFile() && !QFileInfo(at).isSymLink()) {
                EXPECT_EQ(modificationTime(at).first, 1234567890L) << "left untouched: " << at.toStdString();
            }
        }
    }
}

TEST_F(FileServicesTest, FolderPlacementSeesThroughLinks)
{
    const QString archive = path("Archive");
    QDir().mkpath(archive + "/Pixel/Photos");
    QDir().mkpath(path("Archive2"));
    ASSERT_TRUE(QFile::link(archive, path("to-archive")));
    ASSERT_TRUE(QFile::link(archive + "/Pixel", path("to-pixel")));
    ASSERT_TRUE(QFile::link(dir.path(), path("to-top")));
    // The placement says where the folder lies as seen from the archive. Paths are compared by
    // whole components after links and ".." are resolved, so "Arch" and "Archive2" are apart
    // although their spelling overlaps with "Archive". A folder that does not exist yet is placed
    // by the part of its path that does.
    const struct {
        QString folder;
        FolderPlacement placement;
    } cases[] = {
        {archive, FolderPlacement::same},
        {archive + "/Pixel/../", FolderPlacement::same},
        {path("to-archive"), FolderPlacement::same},
        {path("to-top/Archive"), FolderPlacement::same},
        {archive + "/Pixel/Photos", FolderPlacement::inside},
        {path("to-archive/Pixel"), FolderPlacement::inside},
        {path("to-pixel"), FolderPlacement::inside},
        {archive + "/not/made/yet", FolderPlacement::inside},
        {path("to-pixel/not-made-yet"), FolderPlacement::inside},
        {dir.path(), FolderPlacement::containing},
        {path("to-top"), FolderPlacement::containing},
        {"/", FolderPlacement::containing},
        {path("Archive2"), FolderPlacement::apart},
        {path("Arch"), FolderPlacement::apart},
        {"/Volumes/NAS", FolderPlacement::apart},
    };
    for (const auto& [folder, placement] : cases) {
        EXPECT_EQ(folderPlacement(folder, archive), placement) << folder.toStdString();
        // Turned around, inside and containing swap.
        const FolderPlacement reverse = placement == FolderPlacement::inside       ? FolderPlacement::containing
                                        : placement == FolderPlacement::containing ? FolderPlacement::inside
                                                                                   : placement;
        EXPECT_EQ(folderPlacement(archive, folder), reverse) << folder.toStdString();
    }
}

TEST_F(FileServicesTest, FileIdentityNamesOneFileUnderEveryName)
{
    writeFile(path("a.jpg"), "photo");
    // Same content as a.jpg but a separate file: identity must not be derived from the bytes.
    writeFile(path("b.jpg"), "photo");
    ASSERT_EQ(::link(QFile::encodeName(path("a.jpg")).constData(), QFile::encodeName(path("hard.jpg")).constData()), 0);
    ASSERT_TRUE(QFile::link(path("a.jpg"), path("soft.jpg")));
    const std::optional<FileIdentity> a = fileIdentity(path("a.jpg"));
    // Without a value here the comparisons with the links could succeed by matching one empty
    // result with another.
    ASSERT_TRUE(a);
    EXPECT_EQ(fileIdentity(path("hard.jpg")), a);
    EXPECT_EQ(fileIdentity(path("soft.jpg")), a);
    EXPECT_NE(fileIdentity(path("b.jpg")), a);
    EXPECT_EQ(fileIdentity(path("missing.jpg")), std::nullopt);
}

// A write the disk did not take is never taken for a copy: a failing write-behind (after it once
// worked, whatever the error's number), flush of the copy, date or flush of its folder fails the
// copy with the system's reason. Only a write-behind the system refuses from the first call on is
// left to the final flush.
TEST_F(FileServicesTest, AWriteTheDiskDidNotTakeFailsTheCopy)
{
    // The cases below fail the write-behind as late as its third call, so the content must be long
    // enough for at least three steps.
    const QByteArray content = patterned(3 * 1024 * 1024, 7); // sent to the disk in steps
    writeFile(path("IMG.jpg"), content);
    // The same replaced call flushes both the copy and its folder, so the descriptor has to be
    // examined to fail just one of the two.
    const auto isFolder = [](int fd) {
        struct stat status {};
        return ::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode);
    };
    // The call fails with `error` from its `from`th use on (1 = the first).
    const auto failing = [](int error, int from) {
        // The counter lives behind a shared pointer, so copies of the function object count
        // together. With EINVAL and 2, the first call goes through to the system, and the second
        // and later ones return -1 with errno set, just as a failing system call does.
        return [error, from, calls = std::make_shared<int>(0)](auto&&... arguments) {
            if (++*calls >= from) {
                errno = error;
                return -1;
            }
            return ::sync_file_range(arguments...);
        };
    };
    struct Case {
        const char* name;
        // In order: write-behind, flush of a file or folder, and setting the date. An entry left
        // empty is not replaced by the case.
        AtomicFileTransfer::FlushCalls calls;
        const char* reason; // none: the copy is made
    };
    // The same error can count differently by place: EINVAL from a later write-behind fails the
    // copy, while EINVAL from flushing the folder is tolerated as a missing ability of the file
    // system. EIO on the folder is a real failure.
    const Case cases[] = {
        {"write-behind fails at once", {failing(EIO, 1), {}, {}}, "Could not flush"},
        {"write-behind fails later with EINVAL", {failing(EINVAL, 2), {}, {}}, "Could not flush"},
        {"write-behind fails later with EDQUOT", {failing(EDQUOT, 3), {}, {}}, "Could not flush"},
        {"write-behind is not a call here", {failing(ENOSYS, 1), {}, {}}, nullptr},
        {"flush of the copy fails",
         {{}, [&isFolder](int fd) { return isFolder(fd) ? ::fsync(fd) : (errno = EIO, -1); }, {}},
         "Could not flush"},
        {"flush of the folder fails",
         {{}, [&isFolder](int fd) { return isFolder(fd) ? (errno = EIO, -1) : ::fsync(fd); }, {}},
         "Could not flush the folder"},
        {"the folder cannot be flushed on this file system",
         {{}, [&isFolder](int fd) { return isFolder(fd) ? (errno = EINVAL, -1) : ::fsync(fd); }, {}},
         nullptr},
        {"its date cannot be set",
         {{}, {}, [](int, const timespec*) { return errno = EPERM, -1; }},
         "Could not set the modification date of"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder per case keeps an earlier copy from being found and accepted without any flush.
        const QString folder = path(QStringLiteral("out/") + QString::fromLatin1(c.name));
        AtomicFileTransfer::replaceFlushCalls(c.calls);
        try {
            EXPECT_EQ(AtomicFileTransfer::copyToFreeName(path("IMG.jpg"), folder + "/IMG.jpg", sha256Of(content)).path,
                      folder + "/IMG.jpg");
            EXPECT_EQ(c.reason, nullptr) << "taken for a copy";
        } catch (const FileSystemError& error) {
            ASSERT_NE(c.reason, nullptr) << error.message().toStdString();
            EXPECT_TRUE(error.message().startsWith(QString::fromLatin1(c.reason))) << error.message().toStdString();
        }
        AtomicFileTransfer::replaceFlushCalls({});
        // Only temporary files are looked for. A case that fails at the folder's flush may already
        // have given the copy its final name, and the test leaves that open.
        const QStringList left = entriesOf(folder).filter(QStringLiteral(".partial."));
        EXPECT_EQ(left, QStringList());
    }
}

// A month folder renamed and replaced by a link to another folder while its copy is flushed: the
// copy lands in the renamed folder it was made in, and fails, since the path a receipt would name
// now leads to another file.
TEST_F(FileServicesTest, AFolderSwappedForALinkDuringTheFlushFailsTheCopy)
{
    const QByteArray content = patterned(64 * 1024, 3);
    writeFile(path("IMG.jpg"), content);
    const QString hash = sha256Of(content);
    struct Case {
        const char* name;
        std::function<QString(const QString& destination, const QString& root)> copy; // where the copy is said to be
    };
    const Case cases[] = {
        {"to a free name",
         [&](const QString& destination, const QString& root) {
             return AtomicFileTransfer::copyToFreeName(path("IMG.jpg"), destination, hash,
                                                       {root, std::nullopt, nullptr})
                 .path;
         }},
        {"to its own name",
         [&](const QString& destination, const QString& root) {
             // This call returns the hash, not a path, so the destination itself stands for where
             // the copy is said to be.
             AtomicFileTransfer::copyAndVerify(path("IMG.jpg"), destination, hash, {root, std::nullopt, nullptr});
             return destination;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString root = path(QStringLiteral("Archive ") + c.name);
        const QString month = root + QStringLiteral("/Pixel/2024/03");
        const QString other = path(QStringLiteral("other ") + c.name);
        // Has the same name as the copy, so after the swap the destination path still leads to an
        // existing file. Merely checking that something is there would not reveal the change.
        writeFile(other + QStringLiteral("/IMG.jpg"), "the user's other file");
        ASSERT_TRUE(QDir().mkpath(month));
        AtomicFileTransfer::replaceFlushCalls({{},
                                               [&](int fd) {
                                                   struct stat status {};
                                                   // Acts on the flush of the copy, not of a folder,
                                                   // and only while the month folder is not yet a link,
                                                   // so the swap happens once. At that point the data
                                                   // is written, and its open descriptor keeps
                                                   // referring to the file inside the renamed folder.
                                                   if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
                                                       !QFileInfo(month).isSymLink()) {
                                                       EXPECT_TRUE(QDir().rename(month, month + " renamed"));
                                                       EXPECT_TRUE(QFile::link(other, month));
                                                   }
                                                   // The real flush still runs, so the swapped folder
                                                   // is the only thing that can make the copy fail.
                                                   return ::fsync(fd);
                                               },
                                               {}});
        try {
            const QString placed = c.copy(month + QStringLiteral("/IMG.jpg"), root);
            ADD_FAILURE() << "taken for a copy at " << placed.toStdString();
        } catch (const UserFacingError& error) {
            EXPECT_EQ(error.message(), QStringLiteral("The folder %1 changed while IMG.jpg was copied").arg(month));
        }
        // The replaced flush refers to this round's local paths, so it must be removed before they
        // go out of scope.
        AtomicFileTransfer::replaceFlushCalls({});
        EXPECT_EQ(readFile(other + QStringLiteral("/IMG.jpg")), "the user's other file");
        // The copy is complete in the folder it was started in, and the file behind the link was
        // not touched. The failure concerns the path alone, not the data.
        EXPECT_EQ(readFile(month + QStringLiteral(" renamed/IMG.jpg")), content);
    }
}
