#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace kelvarro {

// The outcome of one keychain call: a 32-bit code (0 is success) and, for failures, what the
// secret store said. The codes follow the platform keychain's own numbering so a status can be
// carried and compared as a plain number.
struct KeychainStatus {
    static constexpr std::int32_t successCode = 0;
    static constexpr std::int32_t itemNotFoundCode = -25300;
    static constexpr std::int32_t duplicateItemCode = -25299;
    // No secret store could be reached (no session bus, no service answering).
    static constexpr std::int32_t notAvailableCode = -25291;
    // The keyring holding the item is locked and was not unlocked.
    static constexpr std::int32_t interactionNotAllowedCode = -25308;
    // Any other failure; the description says what happened.
    static constexpr std::int32_t failureCode = -2070;

    std::int32_t code = successCode;
    QString description;

    static KeychainStatus success() { return {}; }
    static KeychainStatus itemNotFound() { return {itemNotFoundCode, QStringLiteral("The item was not found.")}; }
    static KeychainStatus duplicateItem() { return {duplicateItemCode, QStringLiteral("The item already exists.")}; }
    static KeychainStatus failure(std::int32_t code, QString description) { return {code, std::move(description)}; }

    bool isSuccess() const { return code == successCode; }
    bool isItemNotFound() const { return code == itemNotFoundCode; }
};

// Generic-password items, one per service + account, holding arbitrary bytes.
class Keychain {
public:
    struct CopyResult {
        KeychainStatus status;
        QByteArray data; // only meaningful on success
    };

    virtual ~Keychain() = default;

    // The item's bytes; `itemNotFound` when there is no such item.
    virtual CopyResult copy(const QString& service, const QString& account) = 0;
    // Replaces the bytes of an existing item; `itemNotFound` when there is none.
    virtual KeychainStatus update(const QString& service, const QString& account, const QByteArray& data) = 0;
    // Creates the item; `duplicateItem` when it already exists.
    virtual KeychainStatus add(const QString& service, const QString& account, const QByteArray& data) = 0;

    // The desktop's secret store (Secret Service).
    static Keychain& standard();
};

} // namespace kelvarro
