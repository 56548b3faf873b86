/*
 * Picks the text to show for an exception, preferring message() over what().
 */
#include "platform/UserFacingError.h"

namespace kelvarro {

QString userFacingMessage(const std::exception& error)
{
    if (const auto* own = dynamic_cast<const UserFacingError*>(&error))
        return own->message();
    return QString::fromUtf8(error.what());
}

} // namespace kelvarro
