#pragma once

#include "model/Configuration.h"

#include <chrono>
#include <functional>
#include <stop_token>

namespace kelvarro {

class FileManager;

// How long a run waits for a folder service's folder to answer before that service fails: as long
// as a sleeping disk or share takes to wake.
inline constexpr std::chrono::seconds defaultFolderPatience{30};

// Waits for the folder of a service that keeps folder copies to answer, for up to `patience`,
// before a run reads or writes there: a share waking from sleep takes seconds, and one that stopped
// answering would hold the run in a system call. `waiting` is told the line to show about once a
// second. Throws a user-facing error naming the folder when it did not answer, CancellationError
// on `stop`. Returns at once for a service without a folder.
void awaitServiceFolder(const ServiceConfiguration& service, const FileManager& files,
                        std::chrono::milliseconds patience, std::stop_token stop,
                        const std::function<void(const QString& line)>& waiting = {});

} // namespace kelvarro
