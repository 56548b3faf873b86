#pragma once

#include "platform/Keychain.h"
#include "platform/UserFacingError.h"

#include <QByteArray>
#include <QMap>
#include <QString>

#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <variant>

namespace kelvarro {

// The keychain refused to read or write the vault item. The clients report it in their own words.
class CredentialVaultError final : public UserFacingError {
public:
    explicit CredentialVaultError(KeychainStatus status);

    // The keychain's 32-bit status code.
    std::int32_t status() const { return status_.code; }
    const KeychainStatus& keychainStatus() const { return status_; }
    QString message() const override;
    const char* what() const noexcept override { return what_.constData(); }

private:
    KeychainStatus status_;
    QByteArray what_;
};

// The vault item's value could not be encoded as a property list.
class CredentialVaultEncodingError final : public UserFacingError {
public:
    QString message() const override { return QString::fromUtf8(what()); }
    const char* what() const noexcept override { return "The credential vault could not be encoded."; }
};

// Every stored credential in one keychain item: a binary property list mapping key to bytes.
// Values that older versions kept as one item per key are copied in the first time they are
// asked for. Each public call is one indivisible step.
class KelvarroCredentialVault {
public:
    // The service attribute of the vault item and of the older per-key items. Never change it:
    // both are found by it.
    static constexpr const char* bundleIdentifier = "org.quorvel.kelvarro";
    static constexpr const char* vaultAccountName = "credential.vault.v1";

    explicit KelvarroCredentialVault(Keychain& keychain = Keychain::standard(),
                                     QString service = QString::fromUtf8(bundleIdentifier));

    static KelvarroCredentialVault& shared();

    // Stores `data` under the key `account`. Throws CredentialVaultError when the keychain refuses
    // the write, or when the vault item could not be read (writing then would drop every other
    // key), and CredentialVaultEncodingError. A failed save changes nothing.
    void save(const QByteArray& data, const QString& account);

    // The bytes stored under `key`, from the vault or else from an older per-key item; none when
    // neither has it or the keychain could not be read. Never throws.
    std::optional<QByteArray> load(const QString& key);

private:
    using Dictionary = QMap<QString, QByteArray>;
    // The vault's contents, or the status of a read that failed for a reason other than the item
    // being absent.
    using VaultRead = std::variant<Dictionary, KeychainStatus>;

    VaultRead loadVaultLocked();
    void saveVaultLocked(const Dictionary& vault);
    std::optional<QByteArray> loadKeychainItem(const QString& account);

    std::mutex lock_;
    Keychain& keychain_;
    const QString service_;
    const QString vaultAccount_;
    std::optional<Dictionary> cached_;
};

} // namespace kelvarro
