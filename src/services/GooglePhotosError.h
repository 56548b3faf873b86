#pragma once

#include "platform/UserFacingError.h"

#include <QByteArray>
#include <QString>

#include <exception>

namespace kelvarro {

// The failures of GooglePhotosClient, its Photos Library requests and its YouTube upload.
class GooglePhotosError final : public UserFacingError {
public:
    enum class Kind {
        serviceDisabled,
        api,
        invalidCredentials,
        invalidState,
        callback,
        notAuthorized,
        keychain,
        rateLimited,
        insecureAddress
    };

    // Google answered that the API is not enabled for the project; `activationURL` is where the
    // user enables it. `text` is Google's own message, kept but not shown. Texts are kept as one
    // line of at most 300 characters (replyLine): they may come from a reply of any size.
    static GooglePhotosError serviceDisabled(QString text, QString activationURL);
    static GooglePhotosError api(QString text);
    static GooglePhotosError invalidCredentials() { return GooglePhotosError(Kind::invalidCredentials); }
    static GooglePhotosError invalidState() { return GooglePhotosError(Kind::invalidState); }
    static GooglePhotosError callback() { return GooglePhotosError(Kind::callback); }
    static GooglePhotosError notAuthorized() { return GooglePhotosError(Kind::notAuthorized); }
    static GooglePhotosError keychain() { return GooglePhotosError(Kind::keychain); }
    static GooglePhotosError rateLimited() { return GooglePhotosError(Kind::rateLimited); }
    // The client file names an endpoint that is not https; `field` is its name ("token_uri", …).
    static GooglePhotosError insecureAddress(QString field) { return GooglePhotosError(Kind::insecureAddress, field); }

    // The same failure of a YouTube request: its message names YouTube.
    GooglePhotosError forYouTube() const;

    Kind kind() const { return kind_; }
    bool isYouTube() const { return youtube_; }
    // The payload of `api` and `serviceDisabled`, the field of `insecureAddress`; empty for the
    // other kinds.
    const QString& text() const { return text_; }
    // Only for `serviceDisabled`.
    const QString& activationURL() const { return activationURL_; }

    // The user-facing message.
    QString message() const override;
    const char* what() const noexcept override { return what_.constData(); }

private:
    explicit GooglePhotosError(Kind kind, QString text = {}, QString activationURL = {}, bool youtube = false);

    Kind kind_;
    bool youtube_;
    QString text_;
    QString activationURL_;
    QByteArray what_;
};

} // namespace kelvarro
