#pragma once

#include <QString>

namespace kelvarro {

// A byte count in the platform's "file" style: decimal units (1 KB = 1,000 bytes), the unit
// chosen by size, 0 decimals for bytes and KB, 1 for MB, 2 for GB and above, trailing zeros
// dropped: "Zero KB", "1 byte", "999 bytes", "2 GB", "500 MB", "1.23 GB".
QString formatFileByteCount(qint64 bytes);

} // namespace kelvarro
