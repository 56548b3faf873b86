#include "store/StoreFixture.h"

#include "platform/JsonReader.h"

#include <QProcess>

namespace kelvarro::testing {
namespace {

// The headless driver starts the real store, with its files below --home, against the fake phone.
TEST_F(StoreTest, HeadlessDriverReportsTheStartedStore)
{
    const QString program = QStringLiteral(KELVARRO_BINARY_DIR "/bench/driver/kelvarro-bench");
    if (!QFileInfo::exists(program))
        GTEST_SKIP() << "the benchmarks are not built";
    QProcess driver;
    driver.start(program,
                 {QStringLiteral("store"), QStringLiteral("--home"), phone.home()});
    ASSERT_TRUE(driver.waitForFinished(60000));
    EXPECT_EQ(driver.exitCode(), 0) << driver.readAllStandardError().toStdString();
    const QList<QByteArray> lines = driver.readAllStandardOutput().trimmed().split('\n');
    ASSERT_TRUE(lines.last().startsWith("RESULT "));
    const QJsonObject result = parseJson(lines.last().mid(7)).toObject();
    EXPECT_TRUE(result.value(QStringLiteral("needsInitialSetup")).toBool());
    EXPECT_EQ(result.value(QStringLiteral("configurationWarnings")).toArray().size(), 0);
    const QJsonArray devices = result.value(QStringLiteral("devices")).toArray();
    ASSERT_EQ(devices.size(), 1);
    EXPECT_EQ(devices[0].toObject().value(QStringLiteral("displayName")).toString(),
              QStringLiteral("Samsung Galaxy S22 Ultra"));
    const QJsonArray events = result.value(QStringLiteral("events")).toArray();
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events[0].toObject(), (QJsonObject{{"severity", "Success"},
                                                 {"message", "Detected 1 authorized Android device"}}));
    EXPECT_TRUE(QFileInfo::exists(phone.home() + QStringLiteral("/.local/share/Quorvel Kelvarro/device-registry.json")));
    EXPECT_TRUE(QFileInfo::exists(phone.home() + QStringLiteral("/.config/Quorvel Kelvarro/defaults.ini")));
}

} // namespace
} // namespace kelvarro::testing
