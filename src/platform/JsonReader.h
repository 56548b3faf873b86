#pragma once

#include "platform/UserFacingError.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <optional>

namespace kelvarro {

// Thrown while decoding a record from JSON; the record's decoder turns it into "no value".
// One bad field rejects the whole document. `what()` names the fault for logs and tests; the user
// reads the platform decoder's own message, whatever the fault.
class JsonDecodeError : public UserFacingError {
public:
    explicit JsonDecodeError(const QString& what);

    QString message() const override;
    const char* what() const noexcept override { return what_.constData(); }

private:
    QByteArray what_;
};

// Typed reads of single JSON values; each throws JsonDecodeError on a value of another type.
QString jsonString(const QJsonValue& value);
bool jsonBool(const QJsonValue& value);
qint64 jsonInteger(const QJsonValue& value); // an integral number in the 64-bit range
double jsonDouble(const QJsonValue& value);
QUuid jsonUuid(const QJsonValue& value);
QDateTime jsonReferenceDate(const QJsonValue& value); // number of seconds since 2001
QDateTime jsonIso8601Date(const QJsonValue& value);
QJsonObject jsonObject(const QJsonValue& value);
QJsonArray jsonArray(const QJsonValue& value);

// Field access on one JSON object. Required reads throw on a missing key, a null or a wrong type;
// optional reads give nothing for a missing key or a null and throw on a wrong type.
class JsonObjectReader {
public:
    explicit JsonObjectReader(const QJsonValue& value); // throws unless `value` is an object

    QJsonValue required(const QString& key) const;
    std::optional<QJsonValue> optional(const QString& key) const;

    QString string(const QString& key) const { return jsonString(required(key)); }
    bool boolean(const QString& key) const { return jsonBool(required(key)); }
    qint64 integer(const QString& key) const { return jsonInteger(required(key)); }
    double number(const QString& key) const { return jsonDouble(required(key)); }
    QUuid uuid(const QString& key) const { return jsonUuid(required(key)); }
    QDateTime referenceDate(const QString& key) const { return jsonReferenceDate(required(key)); }

    std::optional<QString> optionalString(const QString& key) const;
    std::optional<bool> optionalBoolean(const QString& key) const;
    std::optional<qint64> optionalInteger(const QString& key) const;
    std::optional<QDateTime> optionalReferenceDate(const QString& key) const;

    QStringList stringList(const QString& key) const;
    QList<qint64> integerList(const QString& key) const;

    template <typename T, typename Decode>
    QList<T> list(const QString& key, Decode decode) const
    {
        QList<T> items;
        for (const QJsonValue& element : jsonArray(required(key)))
            items.append(decode(element));
        return items;
    }

    const QJsonObject& object() const { return object_; }

private:
    QJsonObject object_;
};

// Parses `data` as one JSON document; throws JsonDecodeError on a syntax error.
QJsonValue parseJson(const QByteArray& data);

} // namespace kelvarro
