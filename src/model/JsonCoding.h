#pragma once

#include "model/RawEnum.h"
#include "platform/JsonReader.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>

#include <set>

namespace kelvarro {

// An empty optional field is left out of the object.
template <typename T>
void putOptional(QJsonObject& object, const QString& key, const std::optional<T>& value)
{
    if (value)
        object.insert(key, *value);
}

// An enumeration in JSON is its raw text; any other text rejects the document.
template <typename E>
QJsonValue enumToJson(E value)
{
    return QJsonValue(rawValue(value));
}

template <typename E>
E jsonEnum(const QJsonValue& value)
{
    const QString text = jsonString(value);
    if (const auto parsed = fromRawValue<E>(text))
        return *parsed;
    throw JsonDecodeError(QStringLiteral("unknown raw text \"%1\"").arg(text));
}

template <typename E>
E readEnum(const JsonObjectReader& reader, const QString& key)
{
    return jsonEnum<E>(reader.required(key));
}

template <typename E>
std::optional<E> readOptionalEnum(const JsonObjectReader& reader, const QString& key)
{
    const auto value = reader.optional(key);
    if (!value)
        return std::nullopt;
    return jsonEnum<E>(*value);
}

// Sets are written in case order; reading accepts any order and collapses duplicates.
template <typename E>
QJsonArray enumSetToJson(const std::set<E>& values)
{
    QJsonArray array;
    for (E value : values)
        array.append(rawValue(value));
    return array;
}

template <typename E>
std::set<E> readEnumSet(const JsonObjectReader& reader, const QString& key)
{
    std::set<E> values;
    for (const QJsonValue& element : jsonArray(reader.required(key)))
        values.insert(jsonEnum<E>(element));
    return values;
}

} // namespace kelvarro
