#pragma once

#include "platform/UserFacingError.h"

#include <QByteArray>
#include <QJsonValue>
#include <QString>

#include <exception>

namespace kelvarro {

// A value that has no JSON form (a NaN or an infinite number).
class JsonEncodeError : public UserFacingError {
public:
    explicit JsonEncodeError(double value);
    QString message() const override { return message_; }
    const char* what() const noexcept override { return what_.constData(); }

private:
    QString message_;
    QByteArray what_;
};

// Writes JSON in exactly the form of the platform encoder used for every file this system writes:
// - object keys sorted by their UTF-8 bytes;
// - strings as UTF-8 with "\"", "\\", "\/", "\n", "\r", "\t", "\b", "\f" and "\u001f"-style escapes;
// - integers (a QJsonValue built from an integer) exact to 64 bits;
// - doubles in their shortest round-trip form ("10", "0.1", "1e-05", "1e+20"). JSON cannot hold a
//   non-finite double: encoding one throws JsonEncodeError, so no document is written that the
//   reader would then reject whole.
//
// Pretty form: two-space indent, `"key" : value`, one member per line, no final line break.
QByteArray prettyJson(const QJsonValue& value);
// Compact form: no whitespace at all.
QByteArray compactJson(const QJsonValue& value);

// The number text alone, as the writer puts it.
QByteArray jsonNumberText(double value);

} // namespace kelvarro
