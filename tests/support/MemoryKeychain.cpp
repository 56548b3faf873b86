/*
 * Answers keychain calls from a map in memory, with one mutex around all state. copy, update and
 * add take the same path under the lock: the call is recorded, an injected status is looked up
 * and, if found, returned before the items are touched, and otherwise the map decides the answer.
 * The private helpers injected and record take no lock themselves, so their caller must hold it;
 * the mutex is not recursive. Items and the call list leave as copies, valid after the lock is
 * released.
 */
#include "support/MemoryKeychain.h"

namespace kelvarro {

Keychain::CopyResult MemoryKeychain::copy(const QString& service, const QString& account)
{
    std::lock_guard lock(mutex_);
    // Recorded before the injected status is looked up, so calls that were made to fail are
    // counted too.
    record(Operation::copy, service, account);
    if (const auto status = injected(Operation::copy, account))
        return {*status, {}};
    const auto found = items_.constFind({service, account});
    if (found == items_.constEnd())
        return {KeychainStatus::itemNotFound(), {}};
    return {KeychainStatus::success(), *found};
}

KeychainStatus MemoryKeychain::update(const QString& service, const QString& account, const QByteArray& data)
{
    std::lock_guard lock(mutex_);
    record(Operation::update, service, account);
    if (const auto status = injected(Operation::update, account))
        return *status;
    const auto found = items_.find({service, account});
    if (found == items_.end())
        return KeychainStatus::itemNotFound();
    *found = data;
    return KeychainStatus::success();
}

KeychainStatus MemoryKeychain::add(const QString& service, const QString& account, const QByteArray& data)
{
    std::lock_guard lock(mutex_);
    record(Operation::add, service, account);
    if (const auto status = injected(Operation::add, account))
        return *status;
    // The insert below would overwrite a stored value, so a duplicate has to be caught first.
    if (items_.contains({service, account}))
        return KeychainStatus::duplicateItem();
    items_.insert({service, account}, data);
    return KeychainStatus::success();
}

void MemoryKeychain::inject(Operation operation, KeychainStatus status, std::optional<QString> account)
{
    std::lock_guard lock(mutex_);
    if (account)
        injectedForAccount_.insert_or_assign({operation, *account}, std::move(status));
    else
        injectedForEvery_.insert_or_assign(operation, std::move(status));
}

void MemoryKeychain::clearInjectedStatuses()
{
    std::lock_guard lock(mutex_);
    injectedForAccount_.clear();
    injectedForEvery_.clear();
}

void MemoryKeychain::setItem(const QString& service, const QString& account, const QByteArray& data)
{
    std::lock_guard lock(mutex_);
    items_.insert({service, account}, data);
}

std::optional<QByteArray> MemoryKeychain::item(const QString& service, const QString& account) const
{
    std::lock_guard lock(mutex_);
    const auto found = items_.constFind({service, account});
    if (found == items_.constEnd())
        return std::nullopt;
    return *found;
}

std::vector<MemoryKeychain::Call> MemoryKeychain::calls() const
{
    std::lock_guard lock(mutex_);
    return calls_;
}

int MemoryKeychain::count(Operation operation, const QString& account) const
{
    std::lock_guard lock(mutex_);
    int n = 0;
    // The service is not compared: one copy for the same account under each of two services counts
    // as 2.
    for (const Call& call : calls_)
        n += call.operation == operation && call.account == account ? 1 : 0;
    return n;
}

std::optional<KeychainStatus> MemoryKeychain::injected(Operation operation, const QString& account) const
{
    // A status for the account wins over the one for every account, whichever was injected first.
    if (const auto one = injectedForAccount_.find({operation, account}); one != injectedForAccount_.end())
        return one->second;
    if (const auto every = injectedForEvery_.find(operation); every != injectedForEvery_.end())
        return every->second;
    return std::nullopt;
}

void MemoryKeychain::record(Operation operation, const QString& service, const QString& account)
{
    calls_.push_back({operation, service, account});
}

} // namespace kelvarro
