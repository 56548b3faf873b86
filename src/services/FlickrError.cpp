/*
 * Builds the Flickr error texts once, at construction, and keeps a UTF-8 copy for what().
 */
#include "services/FlickrError.h"

#include "services/HttpClient.h"

namespace kelvarro {

// The members are initialized in declaration order, and message() reads kind_ and text_, so what_
// must stay declared after both. Storing the bytes keeps the pointer from what() valid while the
// error lives.
FlickrError::FlickrError(Kind kind, QString text) : kind_(kind), text_(replyLine(text)), what_(message().toUtf8()) {}

FlickrError FlickrError::api(QString text)
{
    return FlickrError(Kind::api, std::move(text));
}

QString FlickrError::message() const
{
    switch (kind_) {
    case Kind::api:
        return QStringLiteral("Flickr: ") + text_;
    case Kind::invalidCredentials:
        return QStringLiteral("Enter both the Flickr API key and secret.");
    case Kind::callback:
        return QStringLiteral("Flickr's local authorization callback failed.");
    case Kind::keychain:
        return QStringLiteral("Flickr credentials could not be stored in the keyring.");
    case Kind::notAuthorized:
        return QStringLiteral("Flickr is not authorized.");
    case Kind::entityTooLarge:
        return QStringLiteral("Flickr rejected the upload because the request was too large.");
    }
    return {};
}

} // namespace kelvarro
