#pragma once

#include "model/EngineRecords.h"
#include "model/Enumerations.h"

namespace kelvarro {

// The account a kind sends to. Each is authorized on its own: YouTube uses the Google client but
// holds a grant of its own.
enum class ServiceAuthorization { none, googlePhotos, youtube, flickr };

// What the layers need to know about a kind of service, kept in one place so that they agree.
struct ServiceKindFacts {
    // A transfer of its own carries verified archive files to it: a workflow runs it after the
    // backup, and its row offers a catch-up.
    bool catchesUp = false;
    // Nothing is sent before the user authorizes this account.
    ServiceAuthorization authorization = ServiceAuthorization::none;
    // Its copies are files in a folder this machine reads back: the deletion checks them on disk
    // and the startup checks that the folder is there.
    bool keepsFolderCopies = false;
    // The artifact type of the receipts its transfer writes; the deletion asks a required service
    // for a receipt of exactly this type. Kinds without a transfer name the original's.
    const char* artifactType = ArtifactType::original;
    // The system symbol name the views show for the kind (ui/common's SymbolTable maps it).
    const char* symbolName = "";

    bool needsAuthorization() const { return authorization != ServiceAuthorization::none; }
};

ServiceKindFacts serviceKindFacts(ServiceKind kind);

} // namespace kelvarro
