/*
 * Builds the catch-up's errors and their user-facing texts. Each factory pairs a kind with the one
 * string that kind needs, and the message is composed from the two on request. For some kinds the
 * payload is a detail set into a sentence, for others it is the whole message.
 */
#include "catchup/ServiceReprocessor.h"

namespace kelvarro {

// The message reads the kind and the payload, so both must be initialised before the UTF-8 text,
// which follows from their order of declaration in the class. Keeping the bytes as a member gives
// what() a pointer that lasts as long as the error.
ServiceReprocessError::ServiceReprocessError(Kind kind, QString payload)
    : kind_(kind), payload_(std::move(payload)), what_(message().toUtf8())
{
}

ServiceReprocessError ServiceReprocessError::destinationUnavailable(const QString& path)
{
    return {Kind::destinationUnavailable, path};
}

ServiceReprocessError ServiceReprocessError::unsupported(const QString& serviceName)
{
    return {Kind::unsupported, serviceName};
}

ServiceReprocessError ServiceReprocessError::automation(const QString& detail)
{
    return {Kind::automation, detail};
}

ServiceReprocessError ServiceReprocessError::providerLimit(const QString& message)
{
    return {Kind::providerLimit, message};
}

ServiceReprocessError ServiceReprocessError::missingNeoFinder()
{
    return {Kind::missingNeoFinder, QString()};
}

ServiceReprocessError ServiceReprocessError::destinationMissing()
{
    return {Kind::destinationMissing, QString()};
}

ServiceReprocessError ServiceReprocessError::sharedFolder(const QString& message)
{
    return {Kind::sharedFolder, message};
}

ServiceReprocessError ServiceReprocessError::changedArchiveCopies(const QStringList& messages)
{
    // Two failures "a" and "b" become the single payload "a · b".
    return {Kind::changedArchiveCopies, messages.join(QStringLiteral(" · "))};
}

QString ServiceReprocessError::message() const
{
    switch (kind_) {
    case Kind::destinationUnavailable:
        return QStringLiteral("The destination is not mounted or writable: ") + payload_;
    case Kind::unsupported:
        return QStringLiteral("The ") + payload_ + QStringLiteral(" adapter is not operational yet.");
    case Kind::automation:
        return QStringLiteral("Apple Photos automation failed: ") + payload_;
    // These payloads are already full sentences from the thrower and pass through unchanged.
    case Kind::providerLimit:
    case Kind::sharedFolder:
    case Kind::changedArchiveCopies:
        return payload_;
    case Kind::missingNeoFinder:
        return QStringLiteral(
            "NeoFinder is not installed in /Applications. Install it before catalog catch-up can run.");
    case Kind::destinationMissing:
        break;
    }
    return QStringLiteral("The service destination is not configured.");
}

} // namespace kelvarro
