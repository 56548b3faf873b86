// Placeholder until the cloud clients are merged.

#include "catchup/CatchUpPass.h"

namespace kelvarro {

// Refuses before any receipt is looked at: the receipts and the pass are unnamed parameters, so
// nothing is reported or recorded, and the caller gets an error made with the service's name.
void ServiceReprocessor::uploadToGooglePhotos(const QList<TransferReceipt>&, const ServiceConfiguration& service, Pass&)
{
    throw ServiceReprocessError::unsupported(service.name);
}

void ServiceReprocessor::uploadToFlickr(const QList<TransferReceipt>&, const ServiceConfiguration& service, Pass&)
{
    throw ServiceReprocessError::unsupported(service.name);
}

void ServiceReprocessor::uploadToYouTube(const QList<TransferReceipt>&, const ServiceConfiguration& service, Pass&)
{
    throw ServiceReprocessError::unsupported(service.name);
}

} // namespace kelvarro
