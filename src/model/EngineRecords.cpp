/*
 * Converts transfer receipts to and from JSON and builds the engine's errors with their
 * user-facing texts. One pair of private helpers writes and reads the thirteen receipt fields, and
 * the public methods only choose how the date is written. toJson pairs with fromJson, and
 * encodedReceiptFile pairs with decodeReceiptFile; the two pairs differ in date form, so their
 * output must not be mixed. Errors are made through the named factories, which fill only the data
 * their kind needs, and the message is derived from that data.
 */
#include "model/EngineRecords.h"

#include "platform/ByteCountFormatter.h"
#include "platform/Dates.h"
#include "platform/JsonReader.h"
#include "platform/JsonWriter.h"
#include "platform/Uuid.h"

namespace kelvarro {

namespace {

// The JSON does not say which form it uses, so the reader must be given the same value as the
// writer.
enum class DateForm { referenceSeconds, iso8601 };

QJsonObject receiptJson(const TransferReceipt& r, DateForm form)
{
    // Both arms are wrapped in QJsonValue so that the conditional has one type whichever form is
    // chosen.
    const QJsonValue verified = form == DateForm::iso8601 ? QJsonValue(iso8601String(r.verifiedAt))
                                                          : QJsonValue(secondsSinceReferenceDate(r.verifiedAt));
    return QJsonObject{
        {QStringLiteral("operationID"), uuidString(r.operationID)},
        {QStringLiteral("machineID"), uuidString(r.machineID)},
        {QStringLiteral("sessionID"), uuidString(r.sessionID)},
        {QStringLiteral("sourceDeviceID"), uuidString(r.sourceDeviceID)},
        {QStringLiteral("sourceRelativePath"), r.sourceRelativePath},
        {QStringLiteral("filename"), r.filename},
        {QStringLiteral("contentSHA256"), r.contentSHA256},
        {QStringLiteral("byteSize"), r.byteSize},
        {QStringLiteral("destinationID"), r.destinationID},
        {QStringLiteral("destinationPath"), r.destinationPath},
        {QStringLiteral("destinationSHA256"), r.destinationSHA256},
        {QStringLiteral("artifactType"), r.artifactType},
        {QStringLiteral("verifiedAt"), verified},
    };
}

// The keys must stay identical to those in receiptJson, because receipts already written are found
// only by these names.
TransferReceipt receiptFromJson(const QJsonValue& value, DateForm form)
{
    const JsonObjectReader in(value);
    TransferReceipt r;
    r.operationID = in.uuid(QStringLiteral("operationID"));
    r.machineID = in.uuid(QStringLiteral("machineID"));
    r.sessionID = in.uuid(QStringLiteral("sessionID"));
    r.sourceDeviceID = in.uuid(QStringLiteral("sourceDeviceID"));
    r.sourceRelativePath = in.string(QStringLiteral("sourceRelativePath"));
    r.filename = in.string(QStringLiteral("filename"));
    r.contentSHA256 = in.string(QStringLiteral("contentSHA256"));
    r.byteSize = in.integer(QStringLiteral("byteSize"));
    r.destinationID = in.string(QStringLiteral("destinationID"));
    r.destinationPath = in.string(QStringLiteral("destinationPath"));
    r.destinationSHA256 = in.string(QStringLiteral("destinationSHA256"));
    r.artifactType = in.string(QStringLiteral("artifactType"));
    const QJsonValue verified = in.required(QStringLiteral("verifiedAt"));
    r.verifiedAt = form == DateForm::iso8601 ? jsonIso8601Date(verified) : jsonReferenceDate(verified);
    return r;
}

} // namespace

// Receipts compare destinations as plain text, so an id built in another letter case would not
// match.
QString destinationID(const QUuid& serviceID)
{
    return uuidString(serviceID);
}

// Ignores paths, session, machine and verification time: the same content sent to the same
// destination in two sessions is one proof, while a copy at a second destination is another.
bool TransferReceipt::isSameProof(const TransferReceipt& other) const
{
    return contentSHA256 == other.contentSHA256 && byteSize == other.byteSize && destinationID == other.destinationID &&
           artifactType == other.artifactType;
}

QJsonObject TransferReceipt::toJson() const
{
    return receiptJson(*this, DateForm::referenceSeconds);
}

TransferReceipt TransferReceipt::fromJson(const QJsonValue& value)
{
    return receiptFromJson(value, DateForm::referenceSeconds);
}

QByteArray TransferReceipt::encodedReceiptFile() const
{
    return prettyJson(receiptJson(*this, DateForm::iso8601));
}

// Parsing and field reading both happen inside the try, so a JsonDecodeError from either yields no
// receipt; other exceptions still reach the caller.
std::optional<TransferReceipt> TransferReceipt::decodeReceiptFile(const QByteArray& data)
{
    try {
        return receiptFromJson(parseJson(data), DateForm::iso8601);
    } catch (const JsonDecodeError&) {
        return std::nullopt;
    }
}

// MARK: EngineError

EngineError::EngineError(Kind kind, QString payload, qint64 required, qint64 available)
    : kind_(kind), payload_(std::move(payload)), required_(required), available_(available)
{
    // Built last, when the fields message() reads are set, and kept as a member so that the
    // pointer from what() lives as long as the error.
    what_ = message().toStdString();
}

EngineError EngineError::sourceUnavailable(const QString& detail)
{
    return EngineError(Kind::sourceUnavailable, detail);
}

EngineError EngineError::destinationUnavailable(const QString& detail)
{
    return EngineError(Kind::destinationUnavailable, detail);
}

EngineError EngineError::insufficientSpace(qint64 required, qint64 available)
{
    return EngineError(Kind::insufficientSpace, {}, required, available);
}

EngineError EngineError::hashMismatch(const QString& filename)
{
    return EngineError(Kind::hashMismatch, filename);
}

EngineError EngineError::deletionBlocked(const QString& reason)
{
    return EngineError(Kind::deletionBlocked, reason);
}

EngineError EngineError::cancelled()
{
    return EngineError(Kind::cancelled, {});
}

QString EngineError::message() const
{
    switch (kind_) {
    case Kind::sourceUnavailable:
        return QStringLiteral("Source is unavailable: ") + payload_;
    case Kind::destinationUnavailable:
        return QStringLiteral("Destination is unavailable or not writable: ") + payload_;
    case Kind::insufficientSpace:
        // For example, 1500000 required and 999 available read "need 1.5 MB, have 999 bytes".
        return QStringLiteral("Insufficient space: need %1, have %2")
            .arg(formatFileByteCount(required_), formatFileByteCount(available_));
    case Kind::hashMismatch:
        return QStringLiteral("SHA-256 verification failed for ") + payload_;
    // The full stop is added here, so a reason comes without one: "Card locked" becomes "Deletion
    // blocked: Card locked. Nothing was deleted."
    case Kind::deletionBlocked:
        // A reason that asks a question keeps its question mark.
        return QStringLiteral("Deletion blocked: ") + payload_ +
               (payload_.endsWith(QLatin1Char('?')) ? QStringLiteral(" ") : QStringLiteral(". ")) +
               QStringLiteral("Nothing was deleted.");
    case Kind::cancelled:
        return QStringLiteral("Backup was cancelled");
    }
    return {};
}

// what_ is left out because it is derived from the four fields compared.
bool EngineError::operator==(const EngineError& other) const
{
    return kind_ == other.kind_ && payload_ == other.payload_ && required_ == other.required_ &&
           available_ == other.available_;
}

} // namespace kelvarro
