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
        rateLimited
    };

    // Google answered that the API is not enabled for the project; `activationURL` is where the
    // user enables it. `text` is Google's own message, kept but not shown.
    static GooglePhotosError serviceDisabled(QString text, QString activationURL);
    static GooglePhotosError api(QString text);
    static GooglePhotosError invalidCredentials() { return GooglePhotosError(Kind::invalidCredentials); }
    static GooglePhotosError invalidState() { return GooglePhotosError(Kind::invalidState); }
    static GooglePhotosError callback() { return GooglePhotosError(Kind::callback); }
    static GooglePhotosError notAuthorized() { return GooglePhotosError(Kind::notAuthorized); }
    static GooglePhotosError keychain() { return GooglePhotosError(Kind::keychain); }
    static GooglePhotosError rateLimited() { return GooglePhotosError(Kind::rateLimited); }

    Kind kind() const { return kind_; }
    // The payload of `api` and `serviceDisabled`; empty for the other kinds.
    const QString& text() const { return text_; }
    // Only for `serviceDisabled`.
    const QString& activationURL() const { return activationURL_; }

    // The user-facing message.
    QString message() const override;
    const char* what() const noexcept override { return what_.constData(); }

private:
    explicit GooglePhotosError(Kind kind, QString text = {}, QString activationURL = {});

    Kind kind_;
    QString text_;
    QString activationURL_;
    QByteArray what_;
};

} // namespace kelvarro
