#pragma once

#include "catchup/ServiceReprocessor.h"
#include "platform/CancellationError.h"
#include "platform/Executor.h"
#include "platform/FolderAnswers.h"
#include "platform/Uuid.h"
#include "services/SentContent.h"
#include "storage/Database.h"

#include <optional>

namespace kelvarro {

// One running operation of the component: it holds the executor while it computes, and releases
// it while a report is applied and while it waits on a client or the converter.
class ServiceReprocessor::Pass {
public:
    Pass(std::mutex& executor, const ProgressCallback& progress, std::stop_token stopToken, FolderLooks* looks)
        : executor_(executor), progress_(progress), stopToken_(std::move(stopToken))
    {
        if (!looks)
            looks = &ownLooks_.emplace(defaultFolderPatience, stopToken_);
        looks_ = looks;
    }

    const std::stop_token& stopToken() const { return stopToken_; }
    // The run's looks at folders that may stop answering.
    FolderLooks& looks() const { return *looks_; }

    void throwIfCancelled() const
    {
        if (stopToken_.stop_requested())
            throw CancellationError();
    }

    void report(qint64 done, qint64 total, const QString& message)
    {
        if (progress_)
            whileReleased(executor_, [&] { progress_(done, total, message); });
    }

    template <typename Wait>
    decltype(auto) waiting(Wait&& wait)
    {
        return whileReleased(executor_, std::forward<Wait>(wait));
    }

private:
    std::unique_lock<std::mutex> executor_;
    const ProgressCallback& progress_;
    std::stop_token stopToken_;
    std::optional<FolderLooks> ownLooks_;
    FolderLooks* looks_ = nullptr;
};

// The files of an upload run whose archive copy no longer held the verified bytes as they were
// sent. Each is named in a warning event as it fails and counts nowhere; the run goes on with the
// other files and then ends naming them all.
class ChangedCopies {
public:
    void fail(KelvarroDatabase& database, const Clock& clock, const ChangedArchiveCopyError& error,
              const TransferReceipt& original)
    {
        database.insertEvent({makeUuid(), clock.now(), ActivitySeverity::warning, error.message()}, original.sessionID);
        messages_.append(error.message());
    }

    // Throws ServiceReprocessError::changedArchiveCopies when a file failed, followed by `then`
    // (another end of the run) when there is one.
    void throwIfAny(const std::optional<QString>& then = std::nullopt) const
    {
        if (messages_.isEmpty())
            return;
        QStringList messages = messages_;
        if (then)
            messages.append(*then);
        throw ServiceReprocessError::changedArchiveCopies(messages);
    }

private:
    QStringList messages_;
};

inline OriginalContent originalContent(const TransferReceipt& original)
{
    return {original.contentSHA256, original.byteSize};
}

// Lower-case extensions of the files Photos and Google Photos take.
const QSet<QString>& photoLibraryExtensions();

// The lower-cased extension of the archived file a receipt points to.
QString archivedExtension(const TransferReceipt& receipt);

// The receipts whose archived file has one of `extensions`, in their order.
QList<TransferReceipt> withArchivedExtension(const QList<TransferReceipt>& receipts, const QSet<QString>& extensions);

} // namespace kelvarro
