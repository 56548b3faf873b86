#pragma once

#include "platform/Keychain.h"

#include <QMap>
#include <QPair>

#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace kelvarro {

// Keychain items in memory, for tests. Each operation can be made to answer a chosen status
// (for every account, or for one), and every call is recorded.
class MemoryKeychain final : public Keychain {
public:
    enum class Operation { copy, update, add };

    struct Call {
        Operation operation;
        QString service;
        QString account;
    };

    CopyResult copy(const QString& service, const QString& account) override;
    KeychainStatus update(const QString& service, const QString& account, const QByteArray& data) override;
    KeychainStatus add(const QString& service, const QString& account, const QByteArray& data) override;

    // From now on `operation` fails with `status` without touching the items; with `account`, only
    // for that account. Cleared by `clearInjectedStatuses`.
    void inject(Operation operation, KeychainStatus status, std::optional<QString> account = std::nullopt);
    void clearInjectedStatuses();

    // Direct access to the stored items, bypassing injection and the call record.
    void setItem(const QString& service, const QString& account, const QByteArray& data);
    std::optional<QByteArray> item(const QString& service, const QString& account) const;

    std::vector<Call> calls() const;
    // How many calls of `operation` were made for `account`.
    int count(Operation operation, const QString& account) const;

private:
    using Key = QPair<QString, QString>;

    std::optional<KeychainStatus> injected(Operation operation, const QString& account) const;
    void record(Operation operation, const QString& service, const QString& account);

    mutable std::mutex mutex_;
    QMap<Key, QByteArray> items_;
    // Kept apart rather than keyed by an optional account, which gcc's optimizer takes for an
    // uninitialized string when it compares keys.
    std::map<std::pair<Operation, QString>, KeychainStatus> injectedForAccount_;
    std::map<Operation, KeychainStatus> injectedForEvery_;
    std::vector<Call> calls_;
};

} // namespace kelvarro
