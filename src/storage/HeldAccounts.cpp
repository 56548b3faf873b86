/*
 * Decides whether a Flickr receipt was made in the account held now, by comparing the user in its
 * page address with the user of the stored access. Receipts that name no user are judged by time.
 * The access is read once and kept, so the same object does not see a later login.
 */
#include "storage/HeldAccounts.h"

#include "platform/JsonReader.h"

#include <QStringList>

namespace kelvarro {

bool HeldAccounts::holds(ServiceKind kind, const TransferReceipt& receipt)
{
    if (kind != ServiceKind::flickr)
        return true;
    // An empty outer optional means not read yet; an empty inner one records that no usable access
    // was found, so a miss is not looked up again.
    if (!flickr_) {
        const std::optional<QByteArray> access = vault_.load(QString::fromLatin1(flickrAccessKey));
        flickr_ = access ? flickrAccount(*access) : std::nullopt;
    }
    if (!*flickr_)
        return false;
    const FlickrAccount& held = **flickr_;
    const std::optional<QString> made = flickrPageUser(receipt.destinationPath);
    if (made == held.user)
        return true;
    // "me" names whichever account an access without user was, and a duplicate whose page Flickr
    // did not name none at all: either counts when made since the held user became the account.
    const bool unnamed =
        made ? *made == QLatin1String("me") : receipt.destinationPath.startsWith(QLatin1String("flickr://duplicate/"));
    // With `since` at 10:00, an unnamed receipt verified at 10:00 counts and one from 09:59 does
    // not.
    return unnamed && (!held.since || receipt.verifiedAt >= *held.since);
}

std::optional<TransferReceipt> HeldAccounts::firstHeld(ServiceKind kind, const QList<TransferReceipt>& receipts)
{
    for (const TransferReceipt& receipt : receipts) {
        if (holds(kind, receipt))
            return receipt;
    }
    return std::nullopt;
}

std::optional<QString> HeldAccounts::flickrPageUser(const QString& address)
{
    const qsizetype scheme = address.indexOf(QLatin1String("://"));
    const qsizetype path = scheme < 0 ? -1 : address.indexOf(QLatin1Char('/'), scheme + 3);
    if (path < 0)
        return std::nullopt;
    const QStringList segments = address.mid(path + 1).split(QLatin1Char('/'));
    // A trailing slash is refused here: "photos/ann/12/" splits into four segments, the last one
    // empty.
    if (segments.size() != 3 || segments[0] != QLatin1String("photos") || segments[1].isEmpty() ||
        segments[2].isEmpty())
        return std::nullopt;
    return segments[1];
}

std::optional<HeldAccounts::FlickrAccount> HeldAccounts::flickrAccount(const QByteArray& access)
{
    try {
        // Read for the check alone: an access that lacks either one throws and so yields no
        // account.
        const JsonObjectReader json(parseJson(access));
        (void)json.string(QStringLiteral("token"));
        (void)json.string(QStringLiteral("secret"));
        return FlickrAccount{json.optionalString(QStringLiteral("userID")).value_or(QStringLiteral("me")),
                             json.optionalReferenceDate(QStringLiteral("accountSince"))};
    } catch (const JsonDecodeError&) {
        return std::nullopt;
    }
}

} // namespace kelvarro
