#pragma once

#include "model/EngineRecords.h"
#include "model/Enumerations.h"
#include "storage/CredentialVault.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace kelvarro {

// The accounts the credential vault holds now, for telling which receipts of an account service
// count: a copy in an account the user has since left proves nothing for the account that now
// takes the uploads. Flickr's access names its user, and each photo page a receipt names carries
// the user it was made for ("me" when the access named none). A receipt that names no user (a
// duplicate whose page Flickr did not name) counts when it was made since the held user became the
// account. Google's grants name no account, so the receipts of Google Photos and YouTube, like
// those of every other kind, count whatever is held.
class HeldAccounts {
public:
    // Where the Flickr client keeps its access (its token, secret and user) in the vault.
    static constexpr const char* flickrAccessKey = "flickr.access";

    // The Flickr account an access record holds.
    struct FlickrAccount {
        QString user; // as its photo pages name it
        // When this user became the account held; none when that was before it was recorded.
        std::optional<QDateTime> since;
    };

    // The vault is read once, when a receipt of an account service is first asked about.
    explicit HeldAccounts(KelvarroCredentialVault& vault) : vault_(vault) {}

    // Whether `receipt`, written for a service of `kind`, was made in the account held now.
    bool holds(ServiceKind kind, const TransferReceipt& receipt);
    // The first of `receipts` (of a service of `kind`) made in the account held now.
    std::optional<TransferReceipt> firstHeld(ServiceKind kind, const QList<TransferReceipt>& receipts);

    // The user a Flickr photo page names ("…/photos/USER/ID"); none for an address that is no
    // photo page, such as that of a duplicate whose page Flickr did not name.
    static std::optional<QString> flickrPageUser(const QString& address);
    // The account of a stored Flickr access; none for a record that is no access.
    static std::optional<FlickrAccount> flickrAccount(const QByteArray& access);

private:
    KelvarroCredentialVault& vault_;
    // Read from the vault on first use; none inside: no Flickr access is held.
    std::optional<std::optional<FlickrAccount>> flickr_;
};

} // namespace kelvarro
