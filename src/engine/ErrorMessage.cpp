/*
 * Finds an error's message by trying the known error types in turn, falling back on what() when
 * none matches.
 */
#include "engine/ErrorMessage.h"

#include "android/ADBAdapter.h"
#include "engine/BackupEngine.h"
#include "engine/VideoTranscoder.h"
#include "model/EngineRecords.h"
#include "platform/CancellationError.h"
#include "platform/FileSystemError.h"
#include "platform/ProcessRunner.h"
#include "storage/Database.h"

namespace kelvarro {
namespace {

template <typename Error>
bool messageOf(const std::exception& error, QString& message)
{
    // The pointer form of the cast gives null on a mismatch instead of throwing, and `message`
    // then stays untouched for the next type.
    const auto* typed = dynamic_cast<const Error*>(&error);
    if (typed)
        message = typed->message();
    return typed != nullptr;
}

} // namespace

QString userFacingMessage(const std::exception& error)
{
    QString message;
    // The first match ends the chain. An error type not listed here shows its what() text, even if
    // it has a message() of its own.
    if (messageOf<EngineError>(error, message) || messageOf<ADBError>(error, message) ||
        messageOf<DatabaseError>(error, message) || messageOf<VideoTranscodeError>(error, message) ||
        messageOf<FileSystemError>(error, message) || messageOf<ProcessLaunchError>(error, message) ||
        messageOf<CancellationError>(error, message) || messageOf<BackupFileError>(error, message))
        return message;
    return QString::fromUtf8(error.what());
}

} // namespace kelvarro
