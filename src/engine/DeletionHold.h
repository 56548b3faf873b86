#pragma once

#include <QString>

namespace kelvarro {

// Deletion stays held while the settings it would follow may not be the ones the user chose: the
// saved settings could not be read, or are gone while the ledger holds receipts, and the defaults
// stand in, which may leave out required services and folders. The hold is a file of its own in
// the application-support folder, so that it lasts across restarts and does not depend on the
// settings file that failed.
namespace DeletionHold {

QString path(const QString& applicationSupport);

// Places the hold durably. Throws FileSystemError.
void place(const QString& applicationSupport);
// Lifts it; a hold not placed is fine. Throws FileSystemError.
void lift(const QString& applicationSupport);
// Whether the hold is placed; also when the folder cannot tell.
bool isPlaced(const QString& applicationSupport);

// Why a held deletion is refused, as the deletion's error says it.
QString reason();

} // namespace DeletionHold

} // namespace kelvarro
