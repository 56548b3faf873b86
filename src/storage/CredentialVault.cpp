/*
 * Keeps all credentials as one dictionary in a single keychain item, converting it to and from a
 * property list with libplist. Saving and loading both take the lock, get the dictionary through
 * one shared read step and work on their own copy, which replaces the cache at the end. After the
 * first successful read the cache answers, so the keychain item is not read again. A key the
 * dictionary lacks is looked up as a keychain item of its own and merged in.
 */
#include "storage/CredentialVault.h"

#include <plist/plist.h>

#include <cstdlib>
#include <limits>
#include <memory>

namespace kelvarro {
namespace {

struct PlistFree {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<std::remove_pointer_t<plist_t>, PlistFree>;

// For memory libplist hands over from malloc, here the dictionary iterator and each key, which
// plist_free must not be given.
struct MallocFree {
    void operator()(void* memory) const { std::free(memory); }
};

// The binary property-list form of `vault`, or none when libplist could not produce it.
std::optional<QByteArray> encode(const QMap<QString, QByteArray>& vault)
{
    PlistPtr root(plist_new_dict());
    for (auto entry = vault.cbegin(); entry != vault.cend(); ++entry) {
        const QByteArray key = entry.key().toUtf8();
        // The dictionary takes ownership of the new data node, so freeing the root frees every
        // value too.
        plist_dict_set_item(root.get(), key.constData(),
                            plist_new_data(entry.value().constData(), static_cast<uint64_t>(entry.value().size())));
    }
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(root.get(), &bytes, &length);
    if (!bytes)
        return std::nullopt;
    // Copies the bytes, so libplist's buffer can be freed right after.
    QByteArray encoded(bytes, static_cast<qsizetype>(length));
    plist_to_bin_free(bytes);
    return encoded;
}

// A property list (binary or XML) whose root maps text to data; none for anything else.
std::optional<QMap<QString, QByteArray>> decode(const QByteArray& bytes)
{
    // libplist takes a 32-bit length; without this bound a size of 4294967297 would be cast to 1.
    if (bytes.isEmpty() || bytes.size() > std::numeric_limits<uint32_t>::max())
        return std::nullopt;
    plist_t parsed = nullptr;
    plist_from_memory(bytes.constData(), static_cast<uint32_t>(bytes.size()), &parsed);
    const PlistPtr root(parsed);
    if (!root || plist_get_node_type(root.get()) != PLIST_DICT)
        return std::nullopt;

    plist_dict_iter rawIterator = nullptr;
    plist_dict_new_iter(root.get(), &rawIterator);
    const std::unique_ptr<void, MallocFree> iterator(rawIterator);
    QMap<QString, QByteArray> vault;
    for (;;) {
        char* rawKey = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(root.get(), iterator.get(), &rawKey, &value);
        const std::unique_ptr<char, MallocFree> key(rawKey);
        // A null value marks the end of the dictionary, so an empty one returns an empty map.
        if (!value)
            return vault;
        // One entry that is not data rejects the whole list rather than being skipped.
        if (!key || plist_get_node_type(value) != PLIST_DATA)
            return std::nullopt;
        uint64_t length = 0;
        // The pointer belongs to the node, so the bytes are copied before the root is freed.
        const char* data = plist_get_data_ptr(value, &length);
        vault.insert(QString::fromUtf8(key.get()), QByteArray(data, static_cast<qsizetype>(length)));
    }
}

} // namespace

// what_ is built by message(), which reads status_, so status_ must stay declared before what_.
CredentialVaultError::CredentialVaultError(KeychainStatus status)
    : status_(std::move(status)), what_(message().toUtf8())
{
}

QString CredentialVaultError::message() const
{
    // Code 5 with the description "denied" gives "Keyring error 5: denied"; without a description
    // the text ends after the number.
    QString text = QStringLiteral("Keyring error %1").arg(status_.code);
    if (!status_.description.isEmpty())
        text += QStringLiteral(": ") + status_.description;
    return text;
}

KelvarroCredentialVault::KelvarroCredentialVault(Keychain& keychain, QString service)
    : keychain_(keychain), service_(std::move(service)), vaultAccount_(QString::fromUtf8(vaultAccountName))
{
}

KelvarroCredentialVault& KelvarroCredentialVault::shared()
{
    // Built on the first call; C++ makes that initialization happen once even when threads race.
    static KelvarroCredentialVault vault;
    return vault;
}

void KelvarroCredentialVault::save(const QByteArray& data, const QString& account)
{
    std::lock_guard guard(lock_);
    VaultRead read = loadVaultLocked();
    if (const auto* failed = std::get_if<KeychainStatus>(&read))
        throw CredentialVaultError(*failed);
    Dictionary updated = std::get<Dictionary>(std::move(read));
    updated.insert(account, data);
    // Written before the cache is replaced: if this throws, cached_ still matches what was there
    // before.
    saveVaultLocked(updated);
    cached_ = std::move(updated);
}

std::optional<QByteArray> KelvarroCredentialVault::load(const QString& key)
{
    std::lock_guard guard(lock_);
    VaultRead read = loadVaultLocked();
    auto* vault = std::get_if<Dictionary>(&read);
    if (vault) {
        if (const auto found = vault->constFind(key); found != vault->constEnd())
            return *found;
    }

    // Reached when the key is missing and also when the vault could not be read.
    std::optional<QByteArray> older = loadKeychainItem(key);
    // Without a readable vault there is nothing to merge the older value into; it is still
    // answered, and the vault is read again next time.
    if (!older || !vault)
        return older;
    vault->insert(key, *older);
    try {
        saveVaultLocked(*vault);
    } catch (const std::exception&) {
        // The value is still served from the cache, and the next save writes it with the rest.
    }
    cached_ = std::move(*vault);
    return older;
}

KelvarroCredentialVault::VaultRead KelvarroCredentialVault::loadVaultLocked()
{
    // Hands out a copy, so callers can change it without touching the cache.
    if (cached_)
        return *cached_;
    const Keychain::CopyResult item = keychain_.copy(service_, vaultAccount_);
    if (!item.status.isSuccess() && !item.status.isItemNotFound())
        return item.status; // not cached: a later call reads the keychain again
    // An absent item leaves this empty, and that is cached as well, so the first save starts from
    // an empty dictionary.
    Dictionary vault;
    if (item.status.isSuccess()) {
        if (auto decoded = decode(item.data))
            vault = std::move(*decoded);
    }
    cached_ = vault;
    return vault;
}

void KelvarroCredentialVault::saveVaultLocked(const Dictionary& vault)
{
    const std::optional<QByteArray> encoded = encode(vault);
    if (!encoded)
        throw CredentialVaultEncodingError();
    // Update comes first because the item usually exists; after any failed update an add is tried,
    // and the error thrown carries the add's status.
    if (keychain_.update(service_, vaultAccount_, *encoded).isSuccess())
        return;
    const KeychainStatus added = keychain_.add(service_, vaultAccount_, *encoded);
    if (!added.isSuccess())
        throw CredentialVaultError(added);
}

// An absent item and a refused read both give none, so the caller cannot tell them apart.
std::optional<QByteArray> KelvarroCredentialVault::loadKeychainItem(const QString& account)
{
    Keychain::CopyResult item = keychain_.copy(service_, account);
    if (!item.status.isSuccess())
        return std::nullopt;
    // A member of a local is not moved implicitly, so without std::move the bytes object would be
    // copied.
    return std::move(item.data);
}

} // namespace kelvarro
