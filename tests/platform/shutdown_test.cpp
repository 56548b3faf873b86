#include "platform/Shutdown.h"

#include <gtest/gtest.h>

#include <QProcess>

namespace kelvarro {

// Children started by any launcher (a browser opener, a converter) must still be stoppable with
// SIGTERM, so watching for termination may not block the signals in our threads.
TEST(TerminationSignals, LeavesTheSignalMaskOfChildrenEmpty)
{
    const TerminationSignals termination;
    QProcess child;
    child.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("grep SigBlk /proc/self/status")});
    ASSERT_TRUE(child.waitForFinished(10000));
    EXPECT_EQ(QString::fromUtf8(child.readAllStandardOutput()).simplified(),
              QStringLiteral("SigBlk: 0000000000000000"));
    EXPECT_EQ(termination.received(), 0);
}

} // namespace kelvarro
