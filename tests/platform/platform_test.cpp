#include "platform/FileManager.h"
#include "platform/HostName.h"
#include "platform/UserDefaults.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kelvarro;

TEST(FileManager, ExpandsOnlyALeadingTilde)
{
    const FileManager files(QStringLiteral("/home/ann"));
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
    const QString oddKey = QStringLiteral("deviceUUID.192.168.1.5:5555/a\\b%c");
    {
        SettingsUserDefaults defaults(path);
        defaults.setString(oddKey, QStringLiteral("ABC"));
        defaults.setBool(QStringLiteral("authorized.flickr"), true);
        defaults.setString(QStringLiteral("machineID"), QStringLiteral("not a bool"));
    }
    SettingsUserDefaults reopened(path);
    EXPECT_EQ(reopened.string(oddKey), QStringLiteral("ABC"));
    EXPECT_TRUE(reopened.boolean(QStringLiteral("authorized.flickr")));
    EXPECT_FALSE(reopened.boolean(QStringLiteral("machineID")));
    EXPECT_FALSE(reopened.boolean(QStringLiteral("absent")));
    EXPECT_EQ(reopened.string(QStringLiteral("absent")), std::nullopt);
    reopened.remove(oddKey);
    EXPECT_EQ(reopened.string(oddKey), std::nullopt);
}

TEST(HostName, PrettyNameIsUnquotedAsTheSystemWritesIt)
{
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
