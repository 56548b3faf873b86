#pragma once

#include "platform/Clock.h"
#include "platform/Sleeper.h"
#include "platform/UrlOpener.h"
#include "platform/Uuid.h"
#include "services/HttpClient.h"
#include "storage/CredentialVault.h"

#include <QString>
#include <QUuid>

#include <functional>

namespace kelvarro {

// What the cloud clients use of the outside world; tests replace parts of it.
struct ServiceClientEnvironment {
    KelvarroCredentialVault* vault = &KelvarroCredentialVault::shared();
    UrlOpener* urlOpener = &UrlOpener::standard();
    HttpClient* http = &HttpClient::shared();
    const Clock* clock = &Clock::system();
    Sleeper* sleeper = &Sleeper::standard();
    // Nonces and boundaries.
    std::function<QUuid()> makeUuid = kelvarro::makeUuid;
};

} // namespace kelvarro
