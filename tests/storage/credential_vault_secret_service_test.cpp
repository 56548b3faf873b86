/*
 * Runs the credential vault against a live keyring through LibsecretKeychain, where the keyring
 * can really be locked and unlocked. A second vault object on the same keychain and service plays
 * the next run of the program, as it shares nothing with the first but the stored items. The tests
 * cover reading back, moving an older per-key item into the vault, and a keyring that is locked
 * when first read.
 */
#include "platform/LibsecretKeychain.h"
#include "storage/CredentialVault.h"
#include "support/SecretServiceSession.h"

#include <gtest/gtest.h>

using namespace kelvarro;

namespace {

class CredentialVaultOnSecretServiceTest : public SecretServiceTest {
protected:
    LibsecretKeychain keychain;
    const QString service = uniqueService();
};

TEST_F(CredentialVaultOnSecretServiceTest, SavedCredentialsAreReadBackByTheNextRun)
{
    const QByteArray clientFile("{\"installed\":{\"client_id\":\"id\"}}\n");
    // The length is given because the value begins with a zero byte, where a C string would end: 3
    // raw bytes and 5 letters make 8.
    const QByteArray binary("\0\xff\x80token", 8);
    {
        KelvarroCredentialVault vault(keychain, service);
        vault.save(clientFile, QStringLiteral("google.oauth.credentials"));
        vault.save("first", QStringLiteral("google.oauth.token"));
        vault.save(binary, QStringLiteral("flickr.access"));
        // The same key again: the later value has to win without disturbing the two saved around
        // it.
        vault.save("second", QStringLiteral("google.oauth.token"));
    }
    KelvarroCredentialVault nextRun(keychain, service);
    EXPECT_EQ(nextRun.load(QStringLiteral("google.oauth.credentials")), clientFile);
    EXPECT_EQ(nextRun.load(QStringLiteral("google.oauth.token")), QByteArray("second"));
    EXPECT_EQ(nextRun.load(QStringLiteral("flickr.access")), binary);
    EXPECT_EQ(nextRun.load(QStringLiteral("youtube.oauth.token")), std::nullopt);
    // Every key lives in the one vault item.
    EXPECT_TRUE(keychain.copy(service, QStringLiteral("google.oauth.token")).status.isItemNotFound());
}

TEST_F(CredentialVaultOnSecretServiceTest, OlderPerKeyItemMovesIntoTheVault)
{
    const QString key = QStringLiteral("flickr.credentials");
    // Goes past the vault, so the item is stored under the key's own account.
    ASSERT_EQ(keychain.add(service, key, "older").code, KeychainStatus::successCode);
    {
        KelvarroCredentialVault vault(keychain, service);
        // This load also writes the value into the vault; the checks after the scope rest on that.
        EXPECT_EQ(vault.load(key), QByteArray("older"));
    }
    // The older item stays, but the next run answers from the vault.
    ASSERT_EQ(keychain.update(service, key, "changed later").code, KeychainStatus::successCode);
    KelvarroCredentialVault nextRun(keychain, service);
    // Were the per-key item still looked up first, this would give the later text.
    EXPECT_EQ(nextRun.load(key), QByteArray("older"));
    EXPECT_EQ(keychain.copy(service, key).data, QByteArray("changed later"));
}

// A keyring locked at start-up must not leave this run believing the vault is empty: once the
// keyring is unlocked, the next save has to keep every stored key.
TEST_F(CredentialVaultOnSecretServiceTest, LockedKeyringAtStartDoesNotEmptyTheVault)
{
    {
        KelvarroCredentialVault earlierRun(keychain, service);
        earlierRun.save("token", QStringLiteral("google.oauth.token"));
        earlierRun.save("access", QStringLiteral("flickr.access"));
    }
    KelvarroCredentialVault vault(keychain, service);
    ASSERT_TRUE(session().lockDefaultCollection());
    // The miss shows that the vault had not read its item before the lock; a cached copy would
    // have answered.
    EXPECT_EQ(vault.load(QStringLiteral("google.oauth.token")), std::nullopt);
    // A save rewrites the whole item, so it must throw while the other keys are unknown.
    EXPECT_THROW(vault.save("youtube", QStringLiteral("youtube.oauth.token")), CredentialVaultError);

    ASSERT_TRUE(session().unlockDefaultCollection());
    // The same vault object saves here, so the failed read must not have been remembered as an
    // empty vault.
    vault.save("youtube", QStringLiteral("youtube.oauth.token"));
    KelvarroCredentialVault nextRun(keychain, service);
    EXPECT_EQ(nextRun.load(QStringLiteral("google.oauth.token")), QByteArray("token"));
    EXPECT_EQ(nextRun.load(QStringLiteral("flickr.access")), QByteArray("access"));
    EXPECT_EQ(nextRun.load(QStringLiteral("youtube.oauth.token")), QByteArray("youtube"));
}

} // namespace
