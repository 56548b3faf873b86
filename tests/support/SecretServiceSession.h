#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

typedef struct _GDBusConnection GDBusConnection;

namespace kelvarro {

// A private Secret Service for this test process: its own D-Bus session bus and a
// gnome-keyring-daemon with an unlocked default keyring, under a temporary home, so tests never
// touch the user's keyring and can run in parallel. The process's session bus address points at
// it while it lives; the destructor stops both daemons.
class SecretServiceSession {
public:
    SecretServiceSession();
    ~SecretServiceSession();
    SecretServiceSession(const SecretServiceSession&) = delete;
    SecretServiceSession& operator=(const SecretServiceSession&) = delete;

    // Both programs are on PATH.
    static bool daemonsInstalled();

    bool isRunning() const { return error_.isEmpty(); }
    QString error() const { return error_; }

    // Locks the default keyring, as the desktop does after a time-out. The standard interface
    // could unlock it again only through a prompt, which this session cannot show.
    bool lockDefaultCollection();
    bool unlockDefaultCollection();

private:
    QString start();
    QString startBus();
    QString startKeyring();
    QString waitForDefaultCollection();
    std::optional<QString> defaultCollectionPath();
    void stop();

    QTemporaryDir root_;
    QProcess bus_;
    QProcess keyring_;
    GDBusConnection* connection_ = nullptr;
    bool addressReplaced_ = false;
    std::optional<QByteArray> previousAddress_;
    QString error_;
};

// Tests on the private Secret Service, started by the first such suite and stopped at the end of
// the run; each test starts with the default keyring unlocked. They skip when the daemons are not
// installed, except under CI, where a missing or broken service fails them.
class SecretServiceTest : public ::testing::Test {
public:
    static void SetUpTestSuite();

protected:
    void SetUp() override;
    static SecretServiceSession& session() { return *session_; }
    // A service attribute no other test uses: the keyring outlives each test.
    static QString uniqueService();

private:
    static std::unique_ptr<SecretServiceSession> session_;
    static bool installed_;
};

} // namespace kelvarro
