/*
 * Checks which transfer receipts still count for the account held now. Each case saves a Flickr
 * access as JSON in a vault on its own MemoryKeychain, or saves none, then builds a HeldAccounts
 * on that vault and asks it about receipts. For Flickr the answer follows from the access's userID
 * and accountSince, set against the receipt's page address and verification time. For the other
 * services asked about, a receipt counts although the vault holds no access of theirs.
 */
#include "storage/CredentialVault.h"
#include "storage/HeldAccounts.h"
#include "support/MemoryKeychain.h"
#include "support/QtPrinters.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <optional>

namespace kelvarro {
namespace {

TransferReceipt receiptAt(const QString& address)
{
    TransferReceipt receipt;
    receipt.destinationPath = address;
    return receipt;
}

TransferReceipt receiptAt(const QString& address, const QDateTime& verifiedAt)
{
    TransferReceipt receipt = receiptAt(address);
    receipt.verifiedAt = verifiedAt;
    return receipt;
}

// Must stay equal to the accountSince of the switched access below: 9194 days from 1 January 2001
// make 794361600 seconds, and nine hours add 32400, which gives 794394000.
const QDateTime kSwitch(QDate(2026, 3, 5), QTime(9, 0), QTimeZone::utc());

struct AccountCase {
    const char* name;
    std::optional<QByteArray> access; // what the vault holds under "flickr.access"; none: nothing
    QString address;                  // the receipt's
    // Decides only for addresses that name no user; a page that names one is judged by that name,
    // whichever side of the switch it was verified on.
    QDateTime verifiedAt;
    bool counts;
};

// Which Flickr receipt counts, by the access the vault holds and the page the receipt names. The
// access of "B" holds since kSwitch (seconds since 2001); the others since before that was kept.
TEST(HeldAccounts, AFlickrReceiptCountsOnlyInTheAccountHeldNow)
{
    const QByteArray user = R"({"secret":"s","token":"t","userID":"12345678@N00","username":"a"})";
    // With no userID to compare, a page that names a user cannot be matched and does not count,
    // while the photos/me page does.
    const QByteArray unnamed = R"({"secret":"s","token":"t"})";
    const QByteArray switched = R"({"accountSince":794394000,"secret":"s","token":"t","userID":"B"})";
    // One second short of the switch. The rows at kSwitch itself expect true for an unnamed
    // duplicate, so the limit includes the moment of the switch.
    const QDateTime before = kSwitch.addSecs(-1);
    const std::vector<AccountCase> cases{
        {"its user's page", user, "https://www.flickr.com/photos/12345678@N00/54000000001", before, true},
        {"its user's page on a stand-in host", user, "http://127.0.0.1:8080/photos/12345678@N00/7", before, true},
        {"another user's page", user, "https://www.flickr.com/photos/99999999@N00/54000000001", before, false},
        {"a user's name in the page's photo", user, "https://www.flickr.com/photos/x/12345678@N00", before, false},
        {"a page with more below it", user, "https://www.flickr.com/photos/12345678@N00/1/2", before, false},
        {"a page without photo", user, "https://www.flickr.com/photos/12345678@N00/", before, false},
        {"a user's page, held access without user", unnamed, "https://www.flickr.com/photos/12345678@N00/1", before,
         false},
        {"a page of an access without user, held", unnamed, "https://www.flickr.com/photos/me/1", before, true},
        // Unnamed: counts unless a switch is known to have come after it.
        {"a duplicate Flickr did not name", user, "flickr://duplicate/abc", before, true},
        {"a page of an access without user", user, "https://www.flickr.com/photos/me/1", before, true},
        {"a duplicate not named, before the switch", switched, "flickr://duplicate/abc", before, false},
        {"a duplicate not named, since the switch", switched, "flickr://duplicate/abc", kSwitch, true},
        {"a page of an access without user, before the switch", switched, "https://www.flickr.com/photos/me/1", before,
         false},
        {"the new user's page from before the switch", switched, "https://www.flickr.com/photos/B/1", before, true},
        {"the old user's page since the switch", switched, "https://www.flickr.com/photos/A/1", kSwitch, false},
        {"no access held", std::nullopt, "https://www.flickr.com/photos/12345678@N00/1", before, false},
        {"an access that does not decode", QByteArray(R"({"userID":"12345678@N00"})"),
         "https://www.flickr.com/photos/12345678@N00/1", before, false},
    };
    for (const AccountCase& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryKeychain keychain;
        KelvarroCredentialVault vault(keychain, QStringLiteral("org.quorvel.kelvarro.test"));
        // The access is saved before HeldAccounts is built, so the result does not hang on when
        // the vault is read. A row with std::nullopt saves nothing, which is different from the
        // last row, where text is held but lacks the token and secret.
        if (c.access)
            vault.save(*c.access, HeldAccounts::flickrAccessKey);
        HeldAccounts accounts(vault);
        EXPECT_EQ(accounts.holds(ServiceKind::flickr, receiptAt(c.address, c.verifiedAt)), c.counts);
    }
}

// Google's grants name no account: with no access at all held, their receipts still count. Of a
// content's Flickr receipts, the one of the account held now is the one that counts.
TEST(HeldAccounts, OnlyFlickrReceiptsAreToldApartByAccount)
{
    MemoryKeychain keychain;
    KelvarroCredentialVault vault(keychain, QStringLiteral("org.quorvel.kelvarro.test"));
    vault.save(R"({"secret":"s","token":"t","userID":"B"})", HeldAccounts::flickrAccessKey);
    HeldAccounts accounts(vault);
    // All three kinds get the same address, so the answer cannot come from an address that happens
    // to suit its service.
    for (const ServiceKind kind : {ServiceKind::googlePhotos, ServiceKind::youtube, ServiceKind::photos})
        EXPECT_TRUE(accounts.holds(kind, receiptAt(QStringLiteral("googlephotos://i1"))));

    // The receipt of the other user comes first, so taking the head of the list would fail.
    const QList<TransferReceipt> receipts{receiptAt("https://www.flickr.com/photos/A/1"),
                                          receiptAt("https://www.flickr.com/photos/B/2")};
    EXPECT_EQ(accounts.firstHeld(ServiceKind::flickr, receipts)->destinationPath, receipts[1].destinationPath);
    // With only A's receipt to choose from the result is empty; there is no falling back to a
    // receipt of another account.
    EXPECT_FALSE(accounts.firstHeld(ServiceKind::flickr, {receipts[0]}));
}

} // namespace
} // namespace kelvarro
