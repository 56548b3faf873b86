#pragma once

#include "model/EngineRecords.h"

#include <QString>

#include <optional>

namespace kelvarro {

// Writes the receipt file of the archive's "original" `receipt` again when it is missing, so a
// receipt file whose write failed in an earlier run is repaired by the next one. Only for an
// archive copy below `archiveRoot`: a copy under an earlier root keeps its receipt file there.
// The archive copy and its receipt row stand either way, so a failure is only told: the
// returned warning names `filename` and the reason.
std::optional<QString> restoreMissingReceiptFile(const TransferReceipt& receipt, const QString& filename,
                                                 const QString& archiveRoot);

} // namespace kelvarro
