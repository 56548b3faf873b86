/*
 * Checks the credential vault against a keychain held in memory, which records its calls and can
 * be told to fail them. The vault packs its keys into one binary property-list item, and
 * storedVault decodes that item apart from the vault, so a test can tell what was stored from what
 * the vault merely remembers. Injected statuses and call counts then show when the vault reads,
 * writes, answers from its cache or leaves the item alone.
 */
#include "storage/CredentialVault.h"
#include "support/MemoryKeychain.h"

#include <plist/plist.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>
#include <vector>

using namespace kelvarro;
using Op = MemoryKeychain::Operation;

namespace {

// The vaults below are built without a service name, so this must equal the vault's default; the
// first test compares it with the recorded calls.
const QString service = QStringLiteral("org.quorvel.kelvarro");
const QString vaultAccount = QStringLiteral("credential.vault.v1");
const QString token = QStringLiteral("google.oauth.token");
const QString access = QStringLiteral("flickr.access");

// Serializes and frees `root`.
QByteArray toBinary(plist_t root)
{
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(root, &bytes, &length);
    // Copies the bytes, since the library's buffer is freed on the next line.
    QByteArray out(bytes, static_cast<qsizetype>(length));
    plist_to_bin_free(bytes);
    plist_free(root);
    return out;
}

// Builds a vault item without using the vault, for tests that begin with one already stored.
QByteArray binaryPlist(const QMap<QString, QByteArray>& entries)
{
    plist_t root = plist_new_dict();
    // The dictionary takes ownership of the new data nodes, so freeing the root in toBinary frees
    // them as well.
    for (auto entry = entries.cbegin(); entry != entries.cend(); ++entry)
        plist_dict_set_item(root, entry.key().toUtf8().constData(),
                            plist_new_data(entry.value().constData(), static_cast<uint64_t>(entry.value().size())));
    return toBinary(root);
}

// The vault item as stored, decoded independently of the vault: key -> data, or nothing when the
// item is missing or is not a binary property-list dictionary of data.
std::optional<QMap<QString, QByteArray>> storedVault(const MemoryKeychain& keychain)
{
    const std::optional<QByteArray> item = keychain.item(service, vaultAccount);
    // The header check turns away an empty item and a property list in XML form before anything is
    // parsed.
    if (!item || !item->startsWith("bplist00"))
        return std::nullopt;
    plist_t root = nullptr;
    plist_from_bin(item->constData(), static_cast<uint32_t>(item->size()), &root);
    // A failed parse leaves root null, which plist_free accepts.
    if (!root || plist_get_node_type(root) != PLIST_DICT) {
        plist_free(root);
        return std::nullopt;
    }
    QMap<QString, QByteArray> entries;
    plist_dict_iter iterator = nullptr;
    plist_dict_new_iter(root, &iterator);
    for (;;) {
        char* key = nullptr;
        plist_t value = nullptr;
        // Past the last entry value stays null, which ends the loop. The key is a fresh string
        // that the caller must free, while the value still belongs to root.
        plist_dict_next_item(root, iterator, &key, &value);
        if (!value)
            break;
        uint64_t length = 0;
        // The pointer leads into the node, so the bytes are copied into the map before root is
        // freed.
        const char* data = plist_get_data_ptr(value, &length);
        entries.insert(QString::fromUtf8(key), QByteArray(data, static_cast<qsizetype>(length)));
        std::free(key);
    }
    std::free(iterator);
    plist_free(root);
    return entries;
}

// A failing status to inject; tests that check which status comes back pass their own codes.
KeychainStatus refused(std::int32_t code = -61)
{
    return KeychainStatus::failure(code, QStringLiteral("refused"));
}

TEST(CredentialVault, FirstSaveCreatesTheItemAndLoadIsAnsweredFromTheCache)
{
    MemoryKeychain keychain;
    KelvarroCredentialVault vault(keychain);
    // The explicit length carries the value past the zero byte in its middle, and 0xff is not
    // valid UTF-8, so a detour through text would damage it.
    const QByteArray value("{\"access_token\":\"a\0b\xff\"}", 24);

    vault.save(value, token);

    const std::vector<MemoryKeychain::Call> calls = keychain.calls();
    // The vault reads its item once, tries to update it and, as there is none, adds it.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].operation, Op::copy);
    EXPECT_EQ(calls[1].operation, Op::update);
    EXPECT_EQ(calls[2].operation, Op::add);
    for (const auto& call : calls) {
        EXPECT_EQ(call.service, service);
        EXPECT_EQ(call.account, vaultAccount);
    }
    EXPECT_EQ(storedVault(keychain), (QMap<QString, QByteArray>{{token, value}}));

    EXPECT_EQ(vault.load(token), value);
    // Still three calls: the load did not go to the keychain.
    EXPECT_EQ(keychain.calls().size(), 3u);
}

TEST(CredentialVault, SavesKeepEveryKeyAndUpdateTheOneItem)
{
    MemoryKeychain keychain;
    {
        KelvarroCredentialVault vault(keychain);
        vault.save("token-1", token);
        vault.save("access", access);
        vault.save("token-2", token);
    }
    EXPECT_EQ(storedVault(keychain), (QMap<QString, QByteArray>{{token, "token-2"}, {access, "access"}}));
    // The first save adds the item; the second and third update it.
    EXPECT_EQ(keychain.count(Op::add, vaultAccount), 1);

    // A later run reads what this one wrote.
    KelvarroCredentialVault nextRun(keychain);
    EXPECT_EQ(nextRun.load(token), QByteArray("token-2"));
    EXPECT_EQ(nextRun.load(access), QByteArray("access"));
}

TEST(CredentialVault, OlderPerKeyItemIsCopiedIntoTheVaultAndLeftInPlace)
{
    MemoryKeychain keychain;
    // The vault already holds another key, so the migration has to merge into it instead of
    // starting a new item.
    keychain.setItem(service, vaultAccount, binaryPlist({{token, "token"}}));
    keychain.setItem(service, access, "older access");
    KelvarroCredentialVault vault(keychain);

    EXPECT_EQ(vault.load(access), QByteArray("older access"));
    EXPECT_EQ(storedVault(keychain), (QMap<QString, QByteArray>{{token, "token"}, {access, "older access"}}));
    EXPECT_EQ(keychain.item(service, access), QByteArray("older access"));

    EXPECT_EQ(vault.load(access), QByteArray("older access"));
    // Both counts stay at 1, as the second load finds the migrated value in the cache.
    EXPECT_EQ(keychain.count(Op::copy, access), 1);
    EXPECT_EQ(keychain.count(Op::copy, vaultAccount), 1);
}

TEST(CredentialVault, MissingKeyAsksForTheOlderItemEveryTime)
{
    MemoryKeychain keychain;
    KelvarroCredentialVault vault(keychain);

    EXPECT_EQ(vault.load(token), std::nullopt);
    EXPECT_EQ(vault.load(token), std::nullopt);
    // A miss is not remembered, so an older item that turns up later can still be found. The vault
    // item itself is read once, and a miss writes nothing.
    EXPECT_EQ(keychain.count(Op::copy, token), 2);
    EXPECT_EQ(keychain.count(Op::copy, vaultAccount), 1);
    EXPECT_FALSE(keychain.item(service, vaultAccount));
}

TEST(CredentialVault, MigratedValueIsServedEvenWhenTheVaultWriteFails)
{
    MemoryKeychain keychain;
    keychain.setItem(service, access, "older access");
    // Both operations must fail, because the vault tries an add after a refused update.
    keychain.inject(Op::update, refused());
    keychain.inject(Op::add, refused());
    KelvarroCredentialVault vault(keychain);

    EXPECT_EQ(vault.load(access), QByteArray("older access"));
    EXPECT_FALSE(keychain.item(service, vaultAccount));
    EXPECT_EQ(vault.load(access), QByteArray("older access"));
    // One copy for two loads: the value stays in memory although it could not be stored.
    EXPECT_EQ(keychain.count(Op::copy, access), 1);

    // Once the keychain accepts writes again, the migrated value goes in with the next save.
    keychain.clearInjectedStatuses();
    vault.save("token", token);
    EXPECT_EQ(storedVault(keychain), (QMap<QString, QByteArray>{{token, "token"}, {access, "older access"}}));
}

TEST(CredentialVault, RefusedWriteThrowsTheAddStatusAndChangesNothing)
{
    // Runs with and without an earlier value, because undoing a failed save means restoring the
    // old value in one case and removing the key in the other.
    for (const bool hadValue : {false, true}) {
        SCOPED_TRACE(hadValue ? "key held a value" : "key was new");
        MemoryKeychain keychain;
        KelvarroCredentialVault vault(keychain);
        if (hadValue)
            vault.save("old", token);
        const std::optional<QByteArray> itemBefore = keychain.item(service, vaultAccount);
        // The two codes differ so that the test can tell which one is reported: -25293, from the
        // add, which was tried last.
        keychain.inject(Op::update, refused(-1));
        keychain.inject(Op::add, refused(-25293));

        try {
            vault.save("new", token);
            ADD_FAILURE() << "save succeeded";
        } catch (const CredentialVaultError& error) {
            EXPECT_EQ(error.status(), -25293);
        }
        EXPECT_EQ(keychain.item(service, vaultAccount), itemBefore);
        // The cache must be undone as well; a vault that kept the new value would answer with
        // something that is not in the keychain.
        EXPECT_EQ(vault.load(token), hadValue ? std::optional<QByteArray>("old") : std::nullopt);
    }
}

// Only a missing item is an empty vault. A vault that could not be read must not be replaced by
// one holding just the key being saved: that would drop every other credential.
TEST(CredentialVault, UnreadableVaultIsNotOverwrittenAndIsReadAgainLater)
{
    const KeychainStatus failures[] = {
        KeychainStatus::failure(KeychainStatus::interactionNotAllowedCode, QStringLiteral("locked")),
        KeychainStatus::failure(KeychainStatus::notAvailableCode, QStringLiteral("no service")),
        KeychainStatus::failure(KeychainStatus::failureCode, QStringLiteral("I/O error")),
        KeychainStatus::failure(-128, QStringLiteral("cancelled")),
    };
    const QMap<QString, QByteArray> stored{{token, "token"}, {access, "access"}};
    for (const KeychainStatus& failure : failures) {
        SCOPED_TRACE(failure.description.toStdString());
        MemoryKeychain keychain;
        keychain.setItem(service, vaultAccount, binaryPlist(stored));
        // Limited to the vault's account, so the lookup of an older per-key item still gets its
        // true answer, here a miss.
        keychain.inject(Op::copy, failure, vaultAccount);
        KelvarroCredentialVault vault(keychain);

        EXPECT_EQ(vault.load(token), std::nullopt);
        try {
            vault.save("new credentials", QStringLiteral("flickr.credentials"));
            ADD_FAILURE() << "save succeeded";
        } catch (const CredentialVaultError& error) {
            EXPECT_EQ(error.status(), failure.code);
        }
        // Zero attempts, so the save gave up before writing and did not rely on the keychain to
        // refuse.
        EXPECT_EQ(keychain.count(Op::update, vaultAccount) + keychain.count(Op::add, vaultAccount), 0);
        EXPECT_EQ(storedVault(keychain), stored);

        keychain.clearInjectedStatuses();
        // The same vault object reads again once the keychain answers; the failed read was not
        // cached.
        EXPECT_EQ(vault.load(access), QByteArray("access"));
        vault.save("new credentials", QStringLiteral("flickr.credentials"));
        // QMap hands out its keys in sorted order, hence this sequence.
        EXPECT_EQ(storedVault(keychain)->keys(), (QStringList{access, QStringLiteral("flickr.credentials"), token}));
    }
}

TEST(CredentialVault, UnreadableVaultStillAnswersFromAnOlderItemWithoutWriting)
{
    MemoryKeychain keychain;
    keychain.setItem(service, vaultAccount, binaryPlist({{token, "token"}}));
    keychain.setItem(service, access, "older access");
    keychain.inject(Op::copy, refused(), vaultAccount);
    KelvarroCredentialVault vault(keychain);

    EXPECT_EQ(vault.load(access), QByteArray("older access"));
    // The value is served but not merged, because writing it without the unread entries would drop
    // the stored token.
    EXPECT_EQ(keychain.count(Op::update, vaultAccount) + keychain.count(Op::add, vaultAccount), 0);
    EXPECT_EQ(storedVault(keychain), (QMap<QString, QByteArray>{{token, "token"}}));
}

TEST(CredentialVault, UndecodableItemReadsAsEmptyAndIsReplacedByTheNextSave)
{
    // toBinary frees this dictionary when the list below is built.
    plist_t textValue = plist_new_dict();
    plist_dict_set_item(textValue, "google.oauth.token", plist_new_string("text, not data"));
    // These items can be fetched but hold no usable entries, so a save may replace them, unlike an
    // item that could not be fetched. Cut to 20 bytes, the truncated one keeps its bplist00 header
    // but loses the trailer at its end that a parser needs.
    const std::pair<const char*, QByteArray> items[] = {
        {"empty", QByteArray()},
        {"not a property list", QByteArray("\x00\x01garbage", 9)},
        {"truncated", binaryPlist({{token, "token"}}).left(20)},
        {"array root", toBinary(plist_new_array())},
        {"text value", toBinary(textValue)},
    };
    for (const auto& [name, bytes] : items) {
        SCOPED_TRACE(name);
        MemoryKeychain keychain;
        keychain.setItem(service, vaultAccount, bytes);
        KelvarroCredentialVault vault(keychain);

        EXPECT_EQ(vault.load(token), std::nullopt);
        vault.save("access", access);
        EXPECT_EQ(storedVault(keychain), (QMap<QString, QByteArray>{{access, "access"}}));
    }
}

TEST(CredentialVault, ConcurrentSavesOfDifferentKeysLoseNothing)
{
    MemoryKeychain keychain;
    KelvarroCredentialVault vault(keychain);
    // Two threads with 40 keys each must leave 80 entries. A save that changed and wrote the map
    // without holding others off could store a copy lacking the other thread's newest key.
    constexpr int perThread = 40;
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&vault, t] {
            for (int i = 0; i < perThread; ++i)
                vault.save(QByteArray::number(i), QStringLiteral("key.%1.%2").arg(t).arg(i));
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    const auto stored = storedVault(keychain);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->size(), 2 * perThread);
}

TEST(CredentialVault, ErrorCarriesTheKeychainStatus)
{
    const CredentialVaultError error(KeychainStatus::failure(-25308, QStringLiteral("The keyring is locked.")));
    EXPECT_EQ(error.status(), -25308);
    EXPECT_EQ(error.message(), QStringLiteral("Keyring error -25308: The keyring is locked."));
    // what() must carry the same text for code that catches std::exception.
    EXPECT_STREQ(error.what(), "Keyring error -25308: The keyring is locked.");
}

} // namespace
