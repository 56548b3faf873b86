#include "engine/TemporaryFiles.h"
#include "engine/FileFixtures.h"
#include "platform/Uuid.h"

#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace kelvarro;
using namespace kelvarro::testing;

namespace {

const QString kUuid = QStringLiteral("0E1F3A5C-7B9D-4C2E-8F60-A1B2C3D4E5F6");

void writeJournal(const QString& path, const QStringList& folders)
{
    QByteArray lines;
    for (const QString& folder : folders)
        lines += QUrl::toPercentEncoding(folder) + '\n';
    writeFile(path, lines);
}

} // namespace

TEST(TemporaryFilesTest, TellsOurNamesFromUsersFiles)
{
    const struct {
        QString name;
        bool ours;
    } cases[] = {
        {".BIG.mov.partial." + kUuid, true},
        {".IMG 1 (2).jpg.partial." + kUuid, true},
        {".VID_1." + kUuid + ".partial.mp4", true},
        {"..." + kUuid + ".partial.mp4", true},
        {TemporaryFiles::nameFor(QStringLiteral("IMG_1.jpg")), true},
        {".BIG.mov.partial." + kUuid.toLower(), false},
        {".BIG.mov.partial." + kUuid.left(35), false},
        {".BIG.mov.partial." + kUuid + "x", false},
        {".BIG.mov.partial.{" + kUuid + "}", false},
        {".partial." + kUuid, false},
        {"BIG.mov.partial." + kUuid, false},
        {".VID_1." + kUuid + ".partial.mov", false},
        {".VID_1" + kUuid + ".partial.mp4", false},
        {".VID_1." + kUuid.toLower() + ".partial.mp4", false},
        {".BIG.mov.partial", false},
        {"IMG_1.jpg", false},
    };
    for (const auto& [name, ours] : cases)
        EXPECT_EQ(TemporaryFiles::isOwnName(name), ours) << name.toStdString();
}

// The journal of a process that ended names the folders it wrote temporaries into: exactly our
// files in those folders go, whatever else is there, and a folder a live process still writes
// into is left alone.
TEST(TemporaryFilesTest, RemovesWhatAnEndedProcessLeftAndNothingElse)
{
    QTemporaryDir dir;
    const QString journals = dir.filePath(QStringLiteral("Temporaries"));
    TemporaryFiles::keepJournalIn(journals);

    const QString month = dir.filePath(QStringLiteral("Archive/Pixel/Video/2024/03"));
    const QString odd = dir.filePath(QStringLiteral("MP4/line\nbreak"));
    const QString shared = dir.filePath(QStringLiteral("Shared"));
    const QString userFile = dir.filePath(QStringLiteral("user.jpg"));
    writeFile(userFile, "user's");
    const QStringList leftovers{".BIG.mov.partial." + kUuid, ".VID_1." + kUuid + ".partial.mp4",
                                TemporaryFiles::nameFor(QStringLiteral("kelvarro-folder-check"))};
    const QStringList kept{".BIG.mov.partial." + kUuid.toLower(), ".notes.partial", "BIG.mov", "sub"};
    for (const QString& name : leftovers + kept.mid(0, 3))
        writeFile(month + "/" + name, "bytes");
    writeFile(month + "/sub/.deeper.jpg.partial." + kUuid, "not named by the journal");
    const QString link = ".link.jpg.partial." + uuidString(makeUuid());
    ASSERT_TRUE(QFile::link(userFile, month + "/" + link));
    writeFile(odd + "/.VID_2." + kUuid + ".partial.mp4", "bytes");
    writeFile(shared + "/.a.jpg.partial." + kUuid, "a live process's copy");

    const QString ended = journals + "/" + uuidString(makeUuid()) + ".journal";
    writeJournal(ended, {month, odd, shared});
    const QString live = journals + "/" + uuidString(makeUuid()) + ".journal";
    writeJournal(live, {shared});
    const int liveLock = ::open(QFile::encodeName(live).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(liveLock, LOCK_EX), 0);

    TemporaryFiles::removeLeftovers();
    ::close(liveLock);

    EXPECT_EQ(entriesOf(month), (QStringList{".BIG.mov.partial." + kUuid.toLower(), link, ".notes.partial",
                                             "BIG.mov", "sub"}));
    EXPECT_EQ(entriesOf(month + "/sub"), QStringList{".deeper.jpg.partial." + kUuid});
    EXPECT_EQ(readFile(userFile), "user's");
    EXPECT_TRUE(entriesOf(odd).isEmpty());
    EXPECT_EQ(entriesOf(shared), QStringList{".a.jpg.partial." + kUuid});
    EXPECT_FALSE(QFileInfo::exists(ended));
    EXPECT_TRUE(QFileInfo::exists(live));
}

// What this process writes is its own while it lives, journaled or not.
TEST(TemporaryFilesTest, NeverRemovesThisProcesssOwnTemporaries)
{
    QTemporaryDir dir;
    TemporaryFiles::keepJournalIn(dir.filePath(QStringLiteral("Temporaries")));
    const QString folder = dir.filePath(QStringLiteral("Archive"));
    TemporaryFiles::beforeWritingInto(folder);
    const QString name = TemporaryFiles::nameFor(QStringLiteral("IMG_1.jpg"));
    writeFile(folder + "/" + name, "in progress");

    TemporaryFiles::removeLeftovers();

    EXPECT_EQ(entriesOf(folder), QStringList{name});
}
