/*
 * Turns a failure kind and its details into the sentence a user reads. The factories and
 * forYouTube() all go through the private constructor, which shortens the text and stores the
 * finished message as UTF-8, so that what() can hand out a pointer without building anything.
 * message() composes the same wording again from the kind, the YouTube flag and the text.
 */
#include "services/GooglePhotosError.h"

#include "services/HttpClient.h"

namespace kelvarro {

// message() reads kind_, youtube_ and text_, so what_ must stay declared after them in the class:
// members are initialized in declaration order.
GooglePhotosError::GooglePhotosError(Kind kind, QString text, QString activationURL, bool youtube)
    : kind_(kind), youtube_(youtube), text_(replyLine(text)), activationURL_(std::move(activationURL)),
      what_(message().toUtf8())
{
}

GooglePhotosError GooglePhotosError::forYouTube() const
{
    // Builds a new error instead of flipping the flag, because what_ was already rendered with the
    // Google Photos wording.
    return GooglePhotosError(kind_, text_, activationURL_, true);
}

GooglePhotosError GooglePhotosError::serviceDisabled(QString text, QString activationURL)
{
    return GooglePhotosError(Kind::serviceDisabled, std::move(text), std::move(activationURL));
}

GooglePhotosError GooglePhotosError::api(QString text)
{
    return GooglePhotosError(Kind::api, std::move(text));
}

QString GooglePhotosError::message() const
{
    switch (kind_) {
    case Kind::serviceDisabled:
        return (youtube_ ? QStringLiteral("YouTube Data API") : QStringLiteral("Google Photos Library API")) +
               QStringLiteral(" is disabled for this OAuth project. Enable it, wait a few minutes, then retry Catch "
                              "Up.");
    case Kind::api:
        // With the text "quota", this gives "YouTube: quota" or "Google Photos: quota".
        return (youtube_ ? QStringLiteral("YouTube: ") : QStringLiteral("Google Photos: ")) + text_;
    case Kind::invalidCredentials:
        return QStringLiteral("The selected JSON is not a Google desktop OAuth client file.");
    case Kind::invalidState:
        return QStringLiteral("Google OAuth state validation failed.");
    case Kind::callback:
        return QStringLiteral("The local OAuth callback failed.");
    case Kind::notAuthorized:
        return youtube_ ? QStringLiteral("YouTube is not authorized.")
                        : QStringLiteral("Google Photos is not authorized.");
    case Kind::keychain:
        return QStringLiteral("The OAuth credential could not be stored in the keyring.");
    case Kind::rateLimited:
        return QStringLiteral("Google Photos kept rate-limiting requests after automatic retries. Wait several "
                              "minutes and resume Catch Up.");
    case Kind::insecureAddress:
        return QStringLiteral("The Google client file's ") + text_ +
               QStringLiteral(" is not an https address; Kelvarro sends the client secret and sign-in codes only over "
                              "https.");
    }
    // Reached only by a value outside the enum, as each kind returns above.
    return {};
}

} // namespace kelvarro
