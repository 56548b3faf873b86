#pragma once

#include "platform/UserFacingError.h"

#include <QByteArray>
#include <QString>

#include <exception>

namespace kelvarro {

// The failures of FlickrClient's authorization and upload.
class FlickrError final : public UserFacingError {
public:
    enum class Kind { api, invalidCredentials, callback, keychain, notAuthorized, entityTooLarge };

    // `text` is kept as one line of at most 300 characters (replyLine).
    static FlickrError api(QString text);
    static FlickrError invalidCredentials() { return FlickrError(Kind::invalidCredentials); }
    static FlickrError callback() { return FlickrError(Kind::callback); }
    static FlickrError keychain() { return FlickrError(Kind::keychain); }
    static FlickrError notAuthorized() { return FlickrError(Kind::notAuthorized); }
    // An HTTP 413: the catch-up counts the file as skipped.
    static FlickrError entityTooLarge() { return FlickrError(Kind::entityTooLarge); }

    Kind kind() const { return kind_; }
    // The payload of `api`; empty for the other kinds.
    const QString& text() const { return text_; }

    // The user-facing message.
    QString message() const override;
    const char* what() const noexcept override { return what_.constData(); }

private:
    explicit FlickrError(Kind kind, QString text = {});

    Kind kind_;
    QString text_;
    QByteArray what_;
};

} // namespace kelvarro
