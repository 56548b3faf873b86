/*
 * Runs the libsecret-backed keychain against a secret service session and checks the status codes
 * and stored bytes it reports. Items are addressed by service and account together; add creates
 * one, update changes an existing one and copy reads it back. A missing item, a duplicate and a
 * locked keyring must stay distinguishable to callers.
 */
#include "platform/LibsecretKeychain.h"
#include "support/SecretServiceSession.h"

#include <gtest/gtest.h>

using namespace kelvarro;

namespace {

// GoogleTest builds a new fixture object for each test, so each one gets its own keychain object
// and calls uniqueService() afresh.
class LibsecretKeychainTest : public SecretServiceTest {
protected:
    LibsecretKeychain keychain;
    const QString service = uniqueService();
};

QByteArray everyByte()
{
    // The counter is an int because an 8-bit one could never reach 256 and the loop would not end.
    QByteArray bytes;
    for (int i = 0; i < 256; ++i)
        bytes.append(static_cast<char>(i));
    return bytes;
}

TEST_F(LibsecretKeychainTest, AddCopyUpdateFollowTheKeychainStatuses)
{
    const QString account = QStringLiteral("google.oauth.token");

    EXPECT_EQ(keychain.copy(service, account).status.code, KeychainStatus::itemNotFoundCode);
    EXPECT_EQ(keychain.update(service, account, "x").code, KeychainStatus::itemNotFoundCode);

    ASSERT_EQ(keychain.add(service, account, "first").code, KeychainStatus::successCode);
    // Adding over an existing item must fail and leave it alone, which is why the copy that
    // follows still finds "first".
    EXPECT_EQ(keychain.add(service, account, "second").code, KeychainStatus::duplicateItemCode);
    Keychain::CopyResult read = keychain.copy(service, account);
    ASSERT_EQ(read.status.code, KeychainStatus::successCode) << read.status.description.toStdString();
    EXPECT_EQ(read.data, QByteArray("first"));

    ASSERT_EQ(keychain.update(service, account, "third").code, KeychainStatus::successCode);
    EXPECT_EQ(keychain.copy(service, account).data, QByteArray("third"));

    // Items are told apart by service and account alike.
    EXPECT_EQ(keychain.copy(service + QStringLiteral(".other"), account).status.code, KeychainStatus::itemNotFoundCode);
    // This account is a leading part of the stored one, so a prefix match would wrongly find the
    // item.
    EXPECT_EQ(keychain.copy(service, QStringLiteral("google.oauth")).status.code, KeychainStatus::itemNotFoundCode);
}

TEST_F(LibsecretKeychainTest, ValuesRoundTripByteForByte)
{
    // The length of 5 is spelled out because QByteArray would otherwise stop at the first NUL in
    // the literal.
    const std::pair<const char*, QByteArray> cases[] = {
        {"empty", QByteArray()},
        {"every byte value", everyByte()},
        {"invalid UTF-8 and NULs", QByteArray("\xff\xfe\0\0\xc3", 5)},
        {"large", QByteArray(256 * 1024, '\x5a')},
    };
    for (const auto& [name, value] : cases) {
        const QString account = QString::fromUtf8(name);
        ASSERT_EQ(keychain.add(service, account, value).code, KeychainStatus::successCode) << name;
        EXPECT_EQ(keychain.copy(service, account).data, value) << name;
        // The update appends a NUL and one more byte, so a value cut at the NUL would show up for
        // every case, the empty one included.
        const QByteArray changed = value + QByteArray("\0!", 2);
        ASSERT_EQ(keychain.update(service, account, changed).code, KeychainStatus::successCode) << name;
        EXPECT_EQ(keychain.copy(service, account).data, changed) << name;
    }
}

TEST_F(LibsecretKeychainTest, ALockedKeyringIsAFailureNotAMissingItem)
{
    const QString account = QStringLiteral("credential.vault.v1");
    ASSERT_EQ(keychain.add(service, account, "vault").code, KeychainStatus::successCode);
    // The item is stored before locking, so it does exist. Reporting it as not found would tell a
    // caller there is nothing to lose by creating a new one.
    ASSERT_TRUE(session().lockDefaultCollection());

    const Keychain::CopyResult read = keychain.copy(service, account);
    EXPECT_FALSE(read.status.isSuccess());
    EXPECT_FALSE(read.status.isItemNotFound()) << read.status.description.toStdString();
    EXPECT_TRUE(read.data.isEmpty());
    EXPECT_FALSE(keychain.update(service, account, "replaced").isSuccess());
    EXPECT_FALSE(keychain.add(service, account, "replaced").isSuccess());
}

} // namespace
