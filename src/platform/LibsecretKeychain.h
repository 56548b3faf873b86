#pragma once

#include "platform/Keychain.h"

namespace kelvarro {

// Keychain items in the desktop's Secret Service (GNOME Keyring, KWallet) through libsecret.
// An item carries the attributes "service" and "account" under this layer's own schema; its
// secret is stored as application/octet-stream so every byte round-trips. New items go to the
// default collection.
class LibsecretKeychain final : public Keychain {
public:
    static constexpr const char* schemaName = "org.quorvel.kelvarro.GenericPassword";

    CopyResult copy(const QString& service, const QString& account) override;
    KeychainStatus update(const QString& service, const QString& account, const QByteArray& data) override;
    KeychainStatus add(const QString& service, const QString& account, const QByteArray& data) override;
};

} // namespace kelvarro
