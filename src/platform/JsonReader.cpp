/*
 * Turns JSON bytes into typed Qt values and throws JsonDecodeError at the first mismatch. Data
 * enters through parseJson, whose result can be given to a JsonObjectReader; that looks up a key
 * and hands the value to one of the free functions here, which test the type before converting.
 * The tests come first because Qt's own conversions return a default value on a wrong type instead
 * of failing.
 */
#include "platform/JsonReader.h"

#include "platform/Dates.h"
#include "platform/Uuid.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QMetaType>
#include <QVariant>

#include <cmath>

namespace kelvarro {

// The text is kept as UTF-8 bytes in the exception because what() returns a pointer into them.
JsonDecodeError::JsonDecodeError(const QString& what) : what_(what.toUtf8()) {}

QString JsonDecodeError::message() const
{
    return QStringLiteral("The data couldn’t be read because it isn’t in the correct format.");
}

QString jsonString(const QJsonValue& value)
{
    if (!value.isString())
        throw JsonDecodeError(QStringLiteral("expected a string"));
    return value.toString();
}

bool jsonBool(const QJsonValue& value)
{
    if (!value.isBool())
        throw JsonDecodeError(QStringLiteral("expected a Boolean"));
    return value.toBool();
}

qint64 jsonInteger(const QJsonValue& value)
{
    if (!value.isDouble())
        throw JsonDecodeError(QStringLiteral("expected an integer"));
    // The parser keeps integer literals that fit in 64 bits exact; anything else arrives as a double.
    const QVariant variant = value.toVariant();
    // This path keeps large integers exact: 9007199254740993 (2^53 + 1) would become
    // 9007199254740992 if it went through a double.
    if (variant.typeId() == QMetaType::LongLong)
        return variant.toLongLong();
    const double number = value.toDouble();
    constexpr double twoTo63 = 9223372036854775808.0;
    // The range is tested before the cast, which is undefined for a double outside 64 bits. The
    // lower bound is allowed because -2^63 is the smallest qint64; the upper is not, because the
    // largest is 2^63 - 1. 2.5 fails the trunc test.
    if (!std::isfinite(number) || number != std::trunc(number) || number < -twoTo63 || number >= twoTo63)
        throw JsonDecodeError(QStringLiteral("expected an integer"));
    return static_cast<qint64>(number);
}

double jsonDouble(const QJsonValue& value)
{
    if (!value.isDouble())
        throw JsonDecodeError(QStringLiteral("expected a number"));
    return value.toDouble();
}

QUuid jsonUuid(const QJsonValue& value)
{
    const auto uuid = uuidFromString(jsonString(value));
    if (!uuid)
        throw JsonDecodeError(QStringLiteral("expected a UUID"));
    return *uuid;
}

QDateTime jsonReferenceDate(const QJsonValue& value)
{
    const QDateTime date = dateFromSecondsSinceReferenceDate(jsonDouble(value));
    // A number of the right type can still give no valid date, so the result is tested as well as
    // the input.
    if (!date.isValid())
        throw JsonDecodeError(QStringLiteral("date out of range"));
    return date;
}

QDateTime jsonIso8601Date(const QJsonValue& value)
{
    const QDateTime date = dateFromIso8601(jsonString(value));
    if (!date.isValid())
        throw JsonDecodeError(QStringLiteral("expected an ISO 8601 date"));
    return date;
}

QJsonObject jsonObject(const QJsonValue& value)
{
    if (!value.isObject())
        throw JsonDecodeError(QStringLiteral("expected an object"));
    return value.toObject();
}

QJsonArray jsonArray(const QJsonValue& value)
{
    if (!value.isArray())
        throw JsonDecodeError(QStringLiteral("expected an array"));
    return value.toArray();
}

// The check runs in the initialiser, so no reader exists without an object behind it.
JsonObjectReader::JsonObjectReader(const QJsonValue& value) : object_(jsonObject(value)) {}

QJsonValue JsonObjectReader::required(const QString& key) const
{
    const QJsonValue value = object_.value(key);
    // A missing key reads as undefined and is treated like an explicit null.
    if (value.isUndefined() || value.isNull())
        throw JsonDecodeError(QStringLiteral("missing \"%1\"").arg(key));
    return value;
}

std::optional<QJsonValue> JsonObjectReader::optional(const QString& key) const
{
    const QJsonValue value = object_.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    return value;
}

std::optional<QString> JsonObjectReader::optionalString(const QString& key) const
{
    const auto value = optional(key);
    // Only absence is forgiven: null gives nothing, while a number under this key still throws.
    return value ? std::optional(jsonString(*value)) : std::nullopt;
}

std::optional<bool> JsonObjectReader::optionalBoolean(const QString& key) const
{
    const auto value = optional(key);
    return value ? std::optional(jsonBool(*value)) : std::nullopt;
}

std::optional<qint64> JsonObjectReader::optionalInteger(const QString& key) const
{
    const auto value = optional(key);
    return value ? std::optional(jsonInteger(*value)) : std::nullopt;
}

std::optional<QDateTime> JsonObjectReader::optionalReferenceDate(const QString& key) const
{
    const auto value = optional(key);
    return value ? std::optional(jsonReferenceDate(*value)) : std::nullopt;
}

QStringList JsonObjectReader::stringList(const QString& key) const
{
    // The key itself is required: an empty array gives an empty list, a missing key throws, and
    // one bad element rejects the whole list.
    return list<QString>(key, jsonString);
}

QList<qint64> JsonObjectReader::integerList(const QString& key) const
{
    return list<qint64>(key, jsonInteger);
}

QJsonValue parseJson(const QByteArray& data)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError)
        throw JsonDecodeError(error.errorString());
    if (document.isArray())
        return document.array();
    if (document.isObject())
        return document.object();
    throw JsonDecodeError(QStringLiteral("not a JSON document"));
}

} // namespace kelvarro
