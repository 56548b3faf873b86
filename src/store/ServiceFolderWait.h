#pragma once

#include "model/Configuration.h"
#include "platform/FolderAnswers.h"

#include <functional>

namespace kelvarro {

class FileManager;

// Waits for the folder of a service that keeps folder copies to answer, within the run's `looks`,
// before a run reads or writes there: a share waking from sleep takes seconds, and one that stopped
// answering would hold the run in a system call. A folder that did not answer earlier in the run
// fails at once. `waiting` is told the line to show about once a second. Throws a user-facing
// error naming the folder when it did not answer, CancellationError on the run's stop. Returns at
// once for a service without a folder.
void awaitServiceFolder(const ServiceConfiguration& service, const FileManager& files, FolderLooks& looks,
                        const std::function<void(const QString& line)>& waiting = {});

// The sentence that names a folder the run gave up on: "/mnt/nas did not answer in 30 s".
QString silentFolderSentence(const QString& folder, const FolderLooks& looks);
// What a run's ending says of such a folder that `serviceName` kept its copies apart from.
QString keptApartByPath(const QString& serviceName, const QString& folder, const FolderLooks& looks);

} // namespace kelvarro
