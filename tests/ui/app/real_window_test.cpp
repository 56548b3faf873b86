// The real application under Xvfb with a temporary home and the fake phone: it opens its main
// window on the dashboard and quits with status 0 on Ctrl+Q; a screen reader's AT-SPI client reads
// it and works it.

#include "support/FakePhone.h"

#include <QColor>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

namespace kelvarro::testing {
namespace {

int geometryValue(const QString& info, const char* label)
{
    const QRegularExpression pattern(QString::fromLatin1(label) + QStringLiteral(":\\s*(-?\\d+)"));
    const auto match = pattern.match(info);
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

// Pixels close to `color` inside `area` of the screenshot (the X server's visual may round).
int pixelsOf(const QImage& image, const QRect& area, const QColor& color)
{
    int count = 0;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (std::abs(pixel.red() - color.red()) <= 8 && std::abs(pixel.green() - color.green()) <= 8
                && std::abs(pixel.blue() - color.blue()) <= 8)
                ++count;
        }
    }
    return count;
}

TEST(RealWindow, OpensTheDashboardUnderXvfbAndQuitsWithCtrlQ)
{
    FakePhone phone;
    phone.addDevice({.serial = QStringLiteral("R58M12345AB")});
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());

    QProcess run;
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(QStringLiteral("xvfb-run"),
              {QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 1280x800x24"),
               QStringLiteral(KELVARRO_REAL_WINDOW_SCRIPT), QStringLiteral(KELVARRO_APP_BINARY), phone.home(),
               out.path()});
    ASSERT_TRUE(run.waitForStarted()) << "xvfb-run is missing (scripts/install-deps.sh installs it)";
    ASSERT_TRUE(run.waitForFinished(180000));
    const auto read = [&](const char* name) {
        QFile file(out.filePath(QString::fromLatin1(name)));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    ASSERT_EQ(read("error"), QString()) << run.readAll().toStdString() << read("app.log").toStdString();

    const QString window = read("window.txt");
    EXPECT_EQ(geometryValue(window, "Width"), 1120) << window.toStdString();
    EXPECT_EQ(geometryValue(window, "Height"), 720) << window.toStdString();
    EXPECT_EQ(read("status").trimmed(), QStringLiteral("0")) << read("app.log").toStdString();

    // The screenshot shows the dashboard: the sidebar's first row highlighted, and the orange of
    // the setup card on the page.
    const QImage screen(out.filePath(QStringLiteral("screen.png")));
    ASSERT_FALSE(screen.isNull());
    const QRect area(geometryValue(window, "Absolute upper-left X"), geometryValue(window, "Absolute upper-left Y"),
                     1120, 720);
    const QRect firstSidebarRow(area.left(), area.top(), 250, 45);
    EXPECT_GT(pixelsOf(screen, firstSidebarRow, QColor(QStringLiteral("#1c7ed6"))), 1000);
    EXPECT_GT(pixelsOf(screen, area.adjusted(250, 0, 0, 0), QColor(QStringLiteral("#f08c00"))), 100);

    // The real store ran in the temporary home: discovery found the fake phone and saved it.
    QFile registry(phone.home() + QStringLiteral("/.local/share/Quorvel Kelvarro/device-registry.json"));
    ASSERT_TRUE(registry.open(QIODevice::ReadOnly));
    EXPECT_TRUE(registry.readAll().contains("R58M12345AB"));
}

// Names, states and enabled controls read through AT-SPI, and buttons, rows and a switch worked
// through their AT-SPI actions, by the script's own checks (atspi-window.py).
TEST(RealWindow, AScreenReaderReadsAndWorksTheWindowThroughAtSpi)
{
    FakePhone phone;
    phone.addDevice({.serial = QStringLiteral("R58M12345AB")});
    phone.addFile(QStringLiteral("R58M12345AB"), "/sdcard/DCIM/Camera/IMG_0001.jpg", "first photo", 1772600000);
    phone.addFile(QStringLiteral("R58M12345AB"), "/sdcard/DCIM/Camera/VID_0002.mp4", "a short video", 1772600100);
    for (const char* folder : {"/sdcard/DCIM/Expert RAW", "/sdcard/DCIM/Google Photos", "/sdcard/DCIM/Screenshots"})
        phone.addFolder(QStringLiteral("R58M12345AB"), folder);
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());

    QProcess run;
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(QStringLiteral("dbus-run-session"),
              {QStringLiteral("--"), QStringLiteral("xvfb-run"), QStringLiteral("-a"), QStringLiteral("-s"),
               QStringLiteral("-screen 0 1280x800x24"), QStringLiteral("/usr/bin/python3"),
               QStringLiteral(KELVARRO_ATSPI_SCRIPT), QStringLiteral(KELVARRO_APP_BINARY), phone.home(), out.path()});
    ASSERT_TRUE(run.waitForStarted()) << "dbus-run-session is missing (scripts/install-deps.sh installs it)";
    ASSERT_TRUE(run.waitForFinished(600000));
    QFile log(out.filePath(QStringLiteral("app.log")));
    const QString appLog = log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    EXPECT_EQ(run.exitCode(), 0) << run.readAll().toStdString() << appLog.toStdString();
}

} // namespace
} // namespace kelvarro::testing
