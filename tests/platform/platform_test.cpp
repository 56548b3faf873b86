/*
 * Exercises the platform layer with real files in temporary folders and with small tables of input
 * and expected output. The permission tests first fix the umask or set a mode, then call the code
 * under test and compare the resulting mode as octal text, so they need a file system that keeps
 * Unix modes. The settings tests close one store and open another on the same path, or open a file
 * written by hand, so the values they read back have been through the disk. Host name parsing and
 * user-facing messages are checked purely on values.
 */
#include "platform/CancellationError.h"
#include "platform/FileManager.h"
#include "platform/FileSystemError.h"
#include "platform/HostName.h"
#include "platform/JsonReader.h"
#include "platform/UserDefaults.h"
#include "platform/UserFacingError.h"
#include "support/FileModes.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>

#include <unistd.h>

using namespace kelvarro;
using kelvarro::testing::modeOf;
using kelvarro::testing::setMode;

TEST(FileManager, ExpandsOnlyALeadingTilde)
{
    // The home folder is passed in, so the results do not depend on the account that runs the
    // tests.
    const FileManager files(QStringLiteral("/home/ann"));
    // Only a tilde that is the whole path or is followed by a slash stands for the home folder.
    // "~other/x" stays as it is, and so does a tilde further along the path.
    const std::pair<const char*, const char*> cases[] = {
        {"~", "/home/ann"},
        {"~/Pictures/Kelvarro", "/home/ann/Pictures/Kelvarro"},
        {"~other/x", "~other/x"},
        {"/Volumes/NAS/~/x", "/Volumes/NAS/~/x"},
        {"", ""},
        {"relative/~", "relative/~"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(files.expandingTilde(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
}

TEST(UserDefaults, SettingsStoreKeepsKeysVerbatimAcrossInstances)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("defaults.ini"));
    // The colon, slash, backslash and percent sign can be separators or escapes in an ini file, so
    // this key comes back only if the store escapes and restores it exactly.
    const QString oddKey = QStringLiteral("deviceUUID.192.168.1.5:5555/a\\b%c");
    {
        // The inner scope destroys this store before the next one opens the path, so the values
        // below must have reached the file.
        SettingsUserDefaults defaults(path);
        defaults.setString(oddKey, QStringLiteral("ABC"));
        defaults.setBool(QStringLiteral("authorized.flickr"), true);
        defaults.setString(QStringLiteral("machineID"), QStringLiteral("not a bool"));
    }
    SettingsUserDefaults reopened(path);
    EXPECT_EQ(reopened.string(oddKey), QStringLiteral("ABC"));
    EXPECT_TRUE(reopened.boolean(QStringLiteral("authorized.flickr")));
    // Text that is not a boolean reads as false, just like an absent key; only string() tells the
    // two apart, by returning nullopt.
    EXPECT_FALSE(reopened.boolean(QStringLiteral("machineID")));
    EXPECT_FALSE(reopened.boolean(QStringLiteral("absent")));
    EXPECT_EQ(reopened.string(QStringLiteral("absent")), std::nullopt);
    reopened.remove(oddKey);
    EXPECT_EQ(reopened.string(oddKey), std::nullopt);
}

TEST(PrivateFiles, CreatedFoldersAreTheOwnersAloneWhateverTheUmask)
{
    // With this umask an ordinary mkdir gives 0777 & ~022 = 0755, so a 700 below can only come
    // from createPrivateFolders.
    const kelvarro::testing::ScopedUmask umask(022);
    QTemporaryDir dir;
    const QString shared = dir.filePath(QStringLiteral("shared"));
    ASSERT_TRUE(QDir().mkdir(shared));
    ASSERT_EQ(modeOf(shared), "755");

    createPrivateFolders(shared + QStringLiteral("/a/b/c"));
    EXPECT_EQ(modeOf(shared), "755") << "an existing folder keeps its mode";
    // Every level that had to be created is checked, since restricting only the last one would
    // leave its parents open to listing.
    for (const char* folder : {"/a", "/a/b", "/a/b/c"})
        EXPECT_EQ(modeOf(shared + QLatin1String(folder)), "700") << folder;
    createPrivateFolders(shared + QStringLiteral("/a/b/c")); // already there

    QFile plain(dir.filePath(QStringLiteral("plain")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    // A plain file where the folder or one of its parents should be is an error, not an existing
    // folder.
    EXPECT_THROW(createPrivateFolders(plain.fileName()), FileSystemError);
    EXPECT_THROW(createPrivateFolders(plain.fileName() + QStringLiteral("/below")), FileSystemError);

    const QString file = dir.filePath(QStringLiteral("new"));
    createPrivateFileIfMissing(file);
    EXPECT_EQ(modeOf(file), "600");
    // 0640 differs both from the 600 of a newly created file and from the umask's 644, so any
    // reset of the mode would show.
    ASSERT_TRUE(setMode(file, 0640));
    createPrivateFileIfMissing(file);
    EXPECT_EQ(modeOf(file), "640") << "an existing file is left alone";
}

TEST(PrivateFiles, RestrictingTakesAwayOnlyOthersAccessToOurOwn)
{
    QTemporaryDir dir;
    struct Case {
        const char* name;
        bool folder;
        mode_t before;
        const char* after;
    };
    // Only the group and other bits go: 0755 becomes 0700, and 02775 becomes 2700 because the
    // set-group-ID bit stays. Nothing is added either, so a 0444 file ends as 400 and its owner
    // gains no write access.
    const Case cases[] = {
        {"folder", true, 0755, "700"},      {"shared-folder", true, 02775, "2700"}, {"file", false, 0644, "600"},
        {"group-only", false, 0640, "600"}, {"others-only", false, 0604, "600"},    {"private", false, 0600, "600"},
        {"read-only", false, 0444, "400"},
    };
    for (const Case& c : cases) {
        const QString path = dir.filePath(QLatin1String(c.name));
        if (c.folder) {
            ASSERT_TRUE(QDir().mkdir(path));
        } else {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        ASSERT_TRUE(setMode(path, c.before));
        restrictToOwner(path);
        EXPECT_EQ(modeOf(path), c.after) << c.name;
    }

    const QString target = dir.filePath(QStringLiteral("target"));
    QFile(target).open(QIODevice::WriteOnly);
    ASSERT_TRUE(setMode(target, 0644));
    // QFile::link makes a symbolic link here, so the mode that changes is that of the file it
    // points to.
    ASSERT_TRUE(QFile::link(target, dir.filePath(QStringLiteral("link"))));
    restrictToOwner(dir.filePath(QStringLiteral("link")));
    EXPECT_EQ(modeOf(target), "600") << "a link's target";

    // A path that does not exist is neither an error nor created.
    restrictToOwner(dir.filePath(QStringLiteral("absent")));
    EXPECT_EQ(modeOf(dir.filePath(QStringLiteral("absent"))), "missing");

    if (::geteuid() == 0) {
        // Only root can give a file away; someone else's file keeps its mode.
        const QString theirs = dir.filePath(QStringLiteral("theirs"));
        QFile(theirs).open(QIODevice::WriteOnly);
        ASSERT_TRUE(setMode(theirs, 0644));
        // Any owner but the running user would do; the file now belongs to an id other than
        // root's.
        ASSERT_EQ(::chown(QFile::encodeName(theirs).constData(), 4242, 4242), 0);
        restrictToOwner(theirs);
        EXPECT_EQ(modeOf(theirs), "644");
    }
}

TEST(PrivateFiles, SettingsDefaultsAreTheOwnersAlone)
{
    const kelvarro::testing::ScopedUmask umask(022);
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("config/Quorvel Kelvarro"));
    {
        // Neither level of the folder exists yet, so the store has to create both, as well as the
        // file, with private modes despite the umask.
        SettingsUserDefaults defaults(folder + QStringLiteral("/defaults.ini"));
        defaults.setBool(QStringLiteral("authorized.flickr"), true);
    }
    EXPECT_EQ(modeOf(folder), "700");
    EXPECT_EQ(modeOf(folder + QStringLiteral("/defaults.ini")), "600");

    // A file an earlier version left open to everyone.
    const QString earlier = dir.filePath(QStringLiteral("earlier.ini"));
    QFile file(earlier);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[General]\nmachineID=ABC\n");
    file.close();
    ASSERT_TRUE(setMode(earlier, 0644));
    SettingsUserDefaults defaults(earlier);
    // Opening the store is enough to tighten the mode; nothing has been written through it yet.
    EXPECT_EQ(modeOf(earlier), "600");
    defaults.setBool(QStringLiteral("authorized.flickr"), true);
    // A store that saves by replacing the file could bring back 644 under this umask, so the mode
    // is checked again after a write.
    EXPECT_EQ(modeOf(earlier), "600") << "a rewrite keeps the mode";
    EXPECT_EQ(defaults.string(QStringLiteral("machineID")), QStringLiteral("ABC"));
}

TEST(HostName, PrettyNameIsUnquotedAsTheSystemWritesIt)
{
    // The value follows shell quoting. In double quotes a backslash disappears before a quote, a
    // backslash or a dollar sign but stays before n; in single quotes it is always literal;
    // unquoted, it yields the next character. The last assignment wins, and comments or other keys
    // give an empty name.
    const std::pair<const char*, const char*> cases[] = {
        {"PRETTY_HOSTNAME=Studio\n", "Studio"},
        {"CHASSIS=laptop\nPRETTY_HOSTNAME=\"Ann's Laptop\"\nDEPLOYMENT=home\n", "Ann's Laptop"},
        {"PRETTY_HOSTNAME=\"The \\\"Big\\\" Mac \\\\ \\$5\"", "The \"Big\" Mac \\ $5"},
        {"PRETTY_HOSTNAME=\"keeps \\n as written\"", "keeps \\n as written"},
        {"PRETTY_HOSTNAME='single \\ quoted'", "single \\ quoted"},
        {"PRETTY_HOSTNAME=Ann\\'s\\ Mac", "Ann's Mac"},
        {"PRETTY_HOSTNAME=First\nPRETTY_HOSTNAME=Second", "Second"},
        {"HOSTNAME=\"Not pretty\"\n# PRETTY_HOSTNAME=Commented\n", ""},
        {"PRETTY_HOSTNAME=\"\"", ""},
    };
    for (const auto& [contents, name] : cases)
        EXPECT_EQ(prettyHostNameFromMachineInfo(contents), QString::fromUtf8(name)) << contents;
}

TEST(UserFacingMessage, OwnErrorsGiveTheirMessageAndOthersTheirDescription)
{
    // The part after the colon is the system's own text for ENOENT, added to the message given
    // here.
    EXPECT_EQ(userFacingMessage(FileSystemError(ENOENT, QStringLiteral("Could not open /a"))),
              QStringLiteral("Could not open /a: No such file or directory"));
    EXPECT_EQ(userFacingMessage(CancellationError()), QStringLiteral("The operation was cancelled"));
    EXPECT_EQ(userFacingMessage(std::runtime_error("Ünïcode description")), QStringLiteral("Ünïcode description"));
    // A decoding fault reads as the platform decoder's message; its detail stays for the log.
    const JsonDecodeError decoding(QStringLiteral("expected a string"));
    EXPECT_EQ(userFacingMessage(decoding),
              QStringLiteral("The data couldn’t be read because it isn’t in the correct format."));
    EXPECT_STREQ(decoding.what(), "expected a string");
}
