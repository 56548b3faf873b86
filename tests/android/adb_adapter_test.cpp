/*
 * Checks how the adapter finds adb, words its command lines, limits their time, reads their output
 * and reports their failures. Most tests use the fixture: the test scripts a `FakePhone`, calls
 * the adapter, then compares the returned value or error with what the fixture and the phone
 * recorded. The commands run as real child processes, so arguments and timeouts are exercised end
 * to end. A phone's files, rules and hangs must be set before the call they are meant to affect.
 * The locating and message tests stand apart and do without the fixture.
 */
#include "android/AdapterFixture.h"

#include <QDir>
#include <QTemporaryDir>

using namespace kelvarro;
using namespace kelvarro::testing;
using namespace std::chrono_literals;

namespace {

using Device = FakePhone::Device;

// Each printf writes a key without a line break, so the getprop after it completes the line, as in
// "manufacturer=samsung". One shell call thus fetches four properties. The text is compared
// exactly, so a change to the adapter's command must be repeated here.
const QString kPropertiesCommand = QStringLiteral(
    "printf 'manufacturer='; getprop ro.product.manufacturer; printf 'model='; getprop ro.product.model; "
    "printf 'android='; getprop ro.build.version.release; printf 'sdk='; getprop ro.build.version.sdk");

AndroidDeviceSnapshot snapshot(const char* serial, const char* manufacturer, const char* model, const char* product,
                               const char* android, const char* sdk, const char* connection, bool authorized)
{
    // The values are matched by position, so their order must stay that of the snapshot's fields;
    // as nearly all are strings, a swap would still compile.
    return {QString::fromUtf8(serial),     QString::fromUtf8(manufacturer),
            QString::fromUtf8(model),      QString::fromUtf8(product),
            QString::fromUtf8(android),    QString::fromUtf8(sdk),
            QString::fromUtf8(connection), authorized};
}

// Lets GoogleTest print a snapshot's fields when a comparison fails. GoogleTest finds it by
// argument-dependent lookup in the snapshot's own namespace, which is why the using declaration
// below repeats it there.
void PrintTo(const AndroidDeviceSnapshot& s, std::ostream* os)
{
    *os << "{" << s.serial.toStdString() << ", " << s.manufacturer.toStdString() << ", " << s.model.toStdString()
        << ", " << s.product.toStdString() << ", " << s.androidVersion.toStdString() << ", " << s.apiLevel.toStdString()
        << ", " << s.connection.toStdString() << ", " << s.isAuthorized << "}";
}

} // namespace

namespace kelvarro {
using ::PrintTo;
}

// The order matters because the first executable candidate wins. Only the third and the last path
// are built from the given home; the others are fixed.
TEST(ADBAdapterLocating, CandidatesInOrderBelowTheInjectedHome)
{
    EXPECT_EQ(
        ADBAdapter::candidatePaths(QStringLiteral("/home/ann")),
        (QStringList{"/opt/homebrew/bin/adb", "/usr/local/bin/adb", "/home/ann/Library/Android/sdk/platform-tools/adb",
                     "/Applications/MacDroid.app/Contents/Resources/adb", "/usr/bin/adb",
                     "/home/ann/Android/Sdk/platform-tools/adb"}));
}

TEST(ADBAdapterLocating, TakesTheFirstExecutableCandidateOnly)
{
    // A real adb at a candidate path ahead of the fake one would be chosen and make the checks
    // below meaningless.
    ASSERT_FALSE(FakePhone::systemAdbShadowsFake());
    FakePhone phone;
    // This is the last candidate below the home directory, so the first adapter must pass it over
    // for the fake at `adbPath()`.
    const QString later = phone.installAt(QStringLiteral("Android/Sdk/platform-tools/adb"));
    const auto first = ADBAdapter::create(phone.fileManager());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->executablePath(), phone.adbPath());

    // A candidate that is there but not executable does not count.
    QFile::setPermissions(phone.adbPath(), QFile::ReadOwner | QFile::WriteOwner);
    const auto next = ADBAdapter::create(phone.fileManager());
    ASSERT_TRUE(next);
    // The fixed path /usr/bin/adb comes just before the last candidate, so on a machine that has
    // an executable there it rightly wins over the second fake.
    const bool systemAdb = FileManager().isExecutableFile(QStringLiteral("/usr/bin/adb"));
    EXPECT_EQ(next->executablePath(), systemAdb ? QStringLiteral("/usr/bin/adb") : later);
}

TEST(ADBAdapterLocating, NoAdapterWithoutAnExecutableCandidate)
{
    // A machine whose file system holds no executable at any candidate path.
    struct NothingExecutable final : FileManager {
        using FileManager::FileManager;
        // Refusing every path keeps the result independent of what is installed on the machine
        // running the test.
        bool isExecutableFile(const QString&) const override { return false; }
    };
    EXPECT_FALSE(ADBAdapter::create(NothingExecutable(QStringLiteral("/nonexistent-home"))));
}

TEST(ADBErrorMessages, FromTheCarriedText)
{
    // A command error and a timeout wrap the carried text, while an invalid response shows it
    // unchanged. An empty text leaves just the prefix with its trailing space.
    EXPECT_EQ(ADBError::command(QStringLiteral("boom")).message(), QStringLiteral("ADB failed: boom"));
    EXPECT_EQ(ADBError::command(QString()).message(), QStringLiteral("ADB failed: "));
    EXPECT_EQ(ADBError::timeout(QStringLiteral("shell ls")).message(),
              QStringLiteral("ADB timed out while running shell ls"));
    EXPECT_EQ(ADBError::invalidResponse(QStringLiteral("As is.")).message(), QStringLiteral("As is."));
    // The same wording must reach code that only sees a `std::exception`.
    EXPECT_STREQ(ADBError::timeout(QStringLiteral("devices")).what(), "ADB timed out while running devices");
}

TEST_F(AdapterTest, EveryCommandLineAndTimeLimit)
{
    phone.addFile(kSerial, "/sdcard/DCIM/a.jpg", "a");
    const QString local = phone.home() + QStringLiteral("/staging/a.jpg");
    adapter().discover();
    adapter().scan(kSerial, {QStringLiteral("/sdcard/DCIM")});
    adapter().sourceSHA256(kSerial, QStringLiteral("/sdcard/DCIM/a.jpg"));
    adapter().pull(kSerial, QStringLiteral("/sdcard/DCIM/a.jpg"), local);
    adapter().deleteVerifiedSource(kSerial, QStringLiteral("/sdcard/DCIM/a.jpg"), verified("a"));

    // Five calls make six children, since discovery first lists the phones and then asks the one
    // phone for its properties. Paths inside a shell command are quoted for the phone's shell;
    // those of the pull are separate arguments and stay bare. The deletion succeeds at once, so
    // none of its rechecks appear.
    const std::vector<Request> expected{
        {{"devices", "-l"}, 15s},
        {{"-s", kSerial, "shell", kPropertiesCommand}, 15s},
        {{"-s", kSerial, "shell", "find -H '/sdcard/DCIM' -type f -exec stat -c '%s|%Y|%n' {} +"}, 120s},
        {{"-s", kSerial, "shell", "sha256sum '/sdcard/DCIM/a.jpg'"}, 300s},
        {{"-s", kSerial, "pull", "-a", "/sdcard/DCIM/a.jpg", local}, 3600s},
        {{"-s", kSerial, "shell", "rm -f -- '/sdcard/DCIM/a.jpg' && test ! -e '/sdcard/DCIM/a.jpg'"}, 60s},
    };
    EXPECT_EQ(requests(), expected);
    // The list above is what the adapter asked for; this one is what the child process received,
    // so quoting damage on the way would show as a difference.
    std::vector<QStringList> logged;
    for (const FakePhone::Call& call : phone.calls())
        logged.push_back(call.arguments);
    // Stops the test on a length mismatch, as the loop indexes both lists.
    ASSERT_EQ(logged.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(logged[i], expected[i].arguments) << "the child got its arguments unchanged";
}

// The message names what the phone was asked, not adb's options that pick the phone. Only the
// commands that hang have their limits shortened: the deletion's rechecks between its attempts (a
// stat, a hash of its own file) answer, however long a busy machine takes.
TEST_F(AdapterTest, TimedOutCommandIsNamedAndEnded)
{
    hangingCommandLimit = 500ms;
    // The apostrophes force the quoting to do real work: inside single quotes, ' has to become
    // '\'' or the phone's shell would end the word early.
    const QString hashed = QStringLiteral("/sdcard/DCIM/it's a.jpg");
    const QString deleted = QStringLiteral("/sdcard/DCIM/it's b.jpg");
    phone.addFile(kSerial, hashed.toUtf8(), "a");
    phone.addFile(kSerial, deleted.toUtf8(), "b");
    const QString local = phone.home() + QStringLiteral("/staging/it's a.jpg");
    // An empty second text hangs every call of that verb. The hash rule names only the first file,
    // so the deletion's own hash of the second file is still answered.
    for (const auto& [verb, contains] :
         {std::pair{"devices", ""}, std::pair{"shell", "sha256sum '/sdcard/DCIM/it'\\''s a.jpg'"},
          std::pair{"pull", ""}, std::pair{"shell", "rm -f"}})
        phone.hangOn(QString::fromUtf8(verb), QString::fromUtf8(contains));
    const std::pair<std::function<void()>, QString> cases[] = {
        {[&] { adapter().discover(); }, QStringLiteral("devices -l")},
        {[&] { adapter().sourceSHA256(kSerial, hashed); },
         QStringLiteral("shell sha256sum '/sdcard/DCIM/it'\\''s a.jpg'")},
        {[&] { adapter().pull(kSerial, hashed, local); },
         QStringLiteral("pull -a ") + hashed + QLatin1Char(' ') + local},
        {[&] { adapter().deleteVerifiedSource(kSerial, deleted, verified("b")); },
         QStringLiteral("shell rm -f -- '/sdcard/DCIM/it'\\''s b.jpg' && test ! -e '/sdcard/DCIM/it'\\''s b.jpg'")},
    };
    for (const auto& [call, command] : cases)
        EXPECT_EQ(adbErrorMessage(call).toStdString(), "ADB timed out while running " + command.toStdString());
    // Shows that the rechecks really ran; without this, a deletion that gave up after its first
    // timeout would pass as well.
    EXPECT_TRUE(phone.shellCommands().contains(QStringLiteral("sha256sum '/sdcard/DCIM/it'\\''s b.jpg'")))
        << "the deletion looked at its file again between attempts";
    // The fake's home path identifies its processes, so a child that survived its timeout would be
    // listed here.
    EXPECT_EQ(processesMentioning(QFile::encodeName(phone.home())), QList<qint64>()) << "no fake adb is left running";
}

TEST_F(AdapterTest, FailedCommandSaysWhatHappened)
{
    // The cases follow the order in which a message is sought: trimmed error output first, then
    // the last line of standard output that is not blank, then the exit status. Error output of
    // only white space counts as none, and a byte that is not valid UTF-8 turns into U+FFFD
    // instead of dropping the text.
    const FailureCase cases[] = {
        {"List of devices attached\n", " \n\terror: device still authorizing\r\n\n", 1,
         QStringLiteral("ADB failed: error: device still authorizing")},
        {"", "bad \xff byte\n", 1, QStringLiteral("ADB failed: bad \uFFFD byte")},
        // A dropped connection: adb ends without a word on its error output.
        {"[ 40%] /sdcard/DCIM/a.jpg\nadb: error: connection closed\n\n", "", 1,
         QStringLiteral("ADB failed: adb: error: connection closed")},
        {"", " \n", 1, QStringLiteral("ADB failed: adb exited with status 1")},
        {"", "", 255, QStringLiteral("ADB failed: adb exited with status 255")},
    };
    for (const FailureCase& c : cases) {
        FakePhone::Rule rule;
        rule.verb = QStringLiteral("devices");
        // Each rule serves one call, so it is used up before the next case adds its own.
        rule.times = 1;
        rule.status = c.status;
        rule.standardOutput = c.standardOutput;
        rule.standardError = c.standardError;
        phone.addRule(rule);
        EXPECT_EQ(adbErrorMessage([&] { adapter().discover(); }), c.message);
    }
}

// Only adb's own word that the phone is gone, alone on the outputs, marks a phone that is gone;
// the message stays what adb said either way.
TEST_F(AdapterTest, AdbsWordThatThePhoneIsGoneIsToldApartFromOtherFailures)
{
    struct Case {
        QByteArray standardOutput;
        QByteArray standardError;
        bool gone;
    };
    // The negative cases each break one condition: another serial, something on standard output, a
    // second line of error output, or the same words in the middle of a line. A plain substring
    // search would wrongly accept several of them.
    const Case cases[] = {
        {"", "adb: device 'R58M12345AB' not found\n", true},
        {"", "error: device 'R58M12345AB' not found\n", true},
        {"", "adb: no devices/emulators found\n", true},
        {"", "adb: device offline\n", true},
        {"", "adb: device 'R58OTHER0001' not found\n", false}, // another phone's
        {"4f2a  /sdcard/a.jpg\n", "adb: device 'R58M12345AB' not found\n", false},
        {"", "adb: device 'R58M12345AB' not found\nsha256sum: /sdcard/a.jpg: No such file or directory\n", false},
        {"", "sha256sum: /sdcard/adb: device 'R58M12345AB' not found\n", false},
        {"", "adb: device unauthorized.\nOtherwise check for a confirmation dialog on your device.\n", false},
        {"", "adb: error: failed to read copy response\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.standardError.toStdString());
        phone.respond(QStringLiteral("shell"), QStringLiteral("sha256sum"), c.standardOutput, 1, c.standardError, 1);
        try {
            adapter().sourceSHA256(kSerial, QStringLiteral("/sdcard/a.jpg"));
            // Records the failure without throwing, so the remaining cases still run.
            ADD_FAILURE() << "no error";
        } catch (const ADBError& error) {
            EXPECT_EQ(ADBError::isDeviceMissing(error), c.gone);
            EXPECT_EQ(error.kind(), c.gone ? ADBError::Kind::deviceMissing : ADBError::Kind::command);
            // Only the classification is tested here; the wording is taken from `failureText`,
            // whose results the previous test spells out.
            EXPECT_EQ(error.message(),
                      QStringLiteral("ADB failed: ") +
                          ADBError::failureText(
                              {.exitCode = 1, .standardOutput = c.standardOutput, .standardError = c.standardError}));
        }
    }
}

// A phone pulled out: every command says so at once, a deletion makes no second attempt, and the
// phone is found again once it is back.
TEST_F(AdapterTest, APhonePulledOutIsGoneForEveryCommandUntilItIsBack)
{
    phone.addFile(kSerial, "/sdcard/DCIM/a.jpg", "a");
    const QTemporaryDir local;
    phone.unplug(kSerial);
    const QString a = QStringLiteral("/sdcard/DCIM/a.jpg");
    const std::function<void()> commands[] = {
        [&] { adapter().scan(kSerial, {QStringLiteral("/sdcard/DCIM")}); },
        [&] { adapter().sourceSHA256(kSerial, a); },
        [&] { adapter().sourceState(kSerial, a); },
        [&] { adapter().pull(kSerial, a, local.filePath(QStringLiteral("a.jpg"))); },
        [&] { adapter().deleteVerifiedSource(kSerial, a, verified("a")); },
    };
    for (const auto& command : commands) {
        try {
            command();
            ADD_FAILURE() << "no error";
        } catch (const std::exception& error) {
            // Both helpers are given the base exception type, as a caller would have it that does
            // not know about adb.
            EXPECT_TRUE(ADBError::isDeviceMissing(error)) << error.what();
            EXPECT_EQ(userFacingMessage(error), QStringLiteral("ADB failed: adb: device 'R58M12345AB' not found"));
        }
    }
    // Five commands must make exactly five calls; a second deletion attempt or a recheck would add
    // a sixth. This has to be checked before the discovery below, which makes a call of its own.
    EXPECT_EQ(phone.calls().size(), std::size(commands)) << "one call each";
    EXPECT_TRUE(pauses().empty());
    EXPECT_TRUE(adapter().discover().empty());
    // The failed deletion must have left the file on the phone, so that it can be hashed after the
    // phone is back.
    EXPECT_TRUE(phone.exists(kSerial, "/sdcard/DCIM/a.jpg"));

    phone.plugIn(kSerial);
    ASSERT_EQ(adapter().discover().size(), 1u);
    EXPECT_EQ(adapter().sourceSHA256(kSerial, a), sha256("a"));
}

TEST_F(AdapterTest, MissingExecutableIsTheLaunchError)
{
    // The adapter is created on first use and needs an executable adb at that moment, so it must
    // exist before the file is removed.
    ADBAdapter& bridge = adapter();
    QFile::remove(phone.adbPath());
    EXPECT_THROW(bridge.discover(), ProcessLaunchError);
}

TEST_F(AdapterTest, DiscoveryDescribesEachPhoneAndAsksOnlyUsableOnes)
{
    Device silent{.serial = "R58M2"};
    Device unauthorized{.serial = "R58M3", .state = "unauthorized", .product = "", .model = "", .device = ""};
    Device offline{.serial = "R58M4", .state = "offline", .model = "Pixel_8"};
    Device network{.serial = "192.168.1.20:5555", .usb = "", .product = "oriole", .model = "Pixel_6"};
    network.properties = {{"ro.product.manufacturer", "Google"}, {"ro.build.version.release", "14"}};
    // This entry must be missing from the result. The next one shares its product but has another
    // model, which shows that the product alone does not exclude a device.
    Device phantom{.serial = "emulator-5554", .product = "occam", .model = "Nexus_4"};
    Device lookalike{.serial = "emulator-5556", .usb = "", .product = "occam", .model = "Nexus_5"};
    // The value itself contains an equals sign, so a property line may be split only at its first
    // one.
    lookalike.properties = {{"ro.product.model", "Nexus=5"}};
    for (const Device& device : {silent, unauthorized, offline, network, phantom, lookalike})
        phone.addDevice(device);
    // The property query of this phone fails, yet the phone must still be listed, with what the
    // device list says about it.
    FakePhone::Rule failure;
    failure.serial = QStringLiteral("R58M2");
    failure.contains = QStringLiteral("getprop");
    failure.status = 1;
    failure.standardError = "error: closed";
    phone.addRule(failure);

    // Seven devices are known, counting the one from `SetUp`, and six are expected. Where no
    // property answers, the manufacturer falls back to "Android" and the model to the listed name
    // with underscores as spaces, so "Pixel_6" becomes "Pixel 6". Devices that are not usable keep
    // the listed model as it is and show their state as the connection.
    const std::vector<AndroidDeviceSnapshot> expected{
        snapshot("R58M12345AB", "samsung", "SM-S908B", "b0qxxx", "14", "34", "ADB over USB", true),
        snapshot("R58M2", "Android", "SM S908B", "b0qxxx", "", "", "ADB over USB", true),
        snapshot("R58M3", "Android", "Unauthorized device", "", "", "", "unauthorized", false),
        snapshot("R58M4", "Android", "Pixel_8", "b0qxxx", "", "", "offline", false),
        snapshot("192.168.1.20:5555", "Google", "Pixel 6", "oriole", "14", "", "ADB over network", true),
        snapshot("emulator-5556", "Android", "Nexus=5", "occam", "", "", "ADB over network", true),
    };
    EXPECT_EQ(adapter().discover(), expected);

    QStringList asked;
    for (const FakePhone::Call& call : phone.calls()) {
        // The listing call has only two arguments, so `value(2)` yields an empty string there
        // where an index would be out of range. Shell calls start with -s and the serial, which
        // makes index 1 the phone asked.
        if (call.arguments.value(2) == QLatin1String("shell"))
            asked.append(call.arguments[1]);
    }
    // The unauthorized and offline phones are never queried, and neither is the excluded emulator,
    // so it was dropped on the strength of the list alone.
    EXPECT_EQ(asked, (QStringList{kSerial, "R58M2", "192.168.1.20:5555", "emulator-5556"}));
}

TEST_F(AdapterTest, DiscoveryReadsTheDeviceListLineByLine)
{
    const QByteArray header = "List of devices attached\n";
    // Each case feeds raw list output and gives the phones expected from it. A line without a
    // state is skipped, tabs and repeated spaces separate fields like single spaces, and Windows
    // line ends are accepted. A field is split at its first colon, so "model:A_B:C" gives "A B:C",
    // and the empty "model:" after it does not erase that value. The last line is dropped although
    // it names a USB port, so the exclusion goes by product and model.
    const std::pair<QByteArray, std::vector<AndroidDeviceSnapshot>> cases[] = {
        {"", {}},
        {header + "\n", {}},
        {"R1 device usb:1-1\n", {}}, // the first line is the header, whatever it says
        {header + "lonely\n\n", {}},
        {header + "192.168.1.5:5555\tunauthorized\n",
         {snapshot("192.168.1.5:5555", "Android", "Unauthorized device", "", "", "", "unauthorized", false)}},
        {"List of devices attached\r\nR9 offline\r\n",
         {snapshot("R9", "Android", "Unauthorized device", "", "", "", "offline", false)}},
        // Not a phone the fake knows, so its property command fails; empty values count as absent.
        {header + "X  device \t product: model:A_B:C model: usb:2-1\n",
         {snapshot("X", "Android", "A B:C", "", "", "", "ADB over USB", true)}},
        {header + "Y device usb:1-1 product:occam model:Nexus_4 device:mako\n", {}},
    };
    for (const auto& [output, expected] : cases) {
        // Replaces the output of the listing only, so all cases can share one adapter.
        phone.setDeviceListOutput(output);
        EXPECT_EQ(adapter().discover(), expected) << output.toStdString();
    }
}
