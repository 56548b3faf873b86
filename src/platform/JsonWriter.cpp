/*
 * Serialises a QJsonValue tree by walking it recursively: write picks the form by type, and the
 * array and object writers call it again one level deeper, with everything appended to one buffer.
 * The pretty and compact entry points differ only in the flag they give the Writer. A non-finite
 * number throws out of the whole walk, so the partial buffer is dropped with the Writer and the
 * caller gets no half-written document.
 */
#include "platform/JsonWriter.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QMetaType>
#include <QVariant>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace kelvarro {

namespace {

// Works on UTF-8 bytes. Each escaped character is below 0x80, so it cannot occur inside a
// multi-byte sequence, and those bytes pass through unchanged.
void writeString(QByteArray& out, const QString& text)
{
    out += '"';
    const QByteArray utf8 = text.toUtf8();
    for (const char c : utf8) {
        // Where char is signed, bytes from 0x80 up are negative and would pass the test below 0x20
        // as control characters; the unsigned copy prevents that.
        const auto byte = static_cast<unsigned char>(c);
        switch (byte) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '/':
            out += "\\/";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        default:
            if (byte < 0x20) {
                char buffer[8];
                std::snprintf(buffer, sizeof buffer, "\\u%04x", byte);
                out += buffer;
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

class Writer {
public:
    explicit Writer(bool pretty) : pretty_(pretty) {}

    void write(const QJsonValue& value, int depth)
    {
        switch (value.type()) {
        case QJsonValue::Null:
        // Undefined has no JSON form of its own, so it is written as null.
        case QJsonValue::Undefined:
            out_ += "null";
            break;
        case QJsonValue::Bool:
            out_ += value.toBool() ? "true" : "false";
            break;
        case QJsonValue::Double:
            writeNumber(value);
            break;
        case QJsonValue::String:
            writeString(out_, value.toString());
            break;
        case QJsonValue::Array:
            writeArray(value.toArray(), depth);
            break;
        case QJsonValue::Object:
            writeObject(value.toObject(), depth);
            break;
        }
    }

    // Moves the buffer out, so a Writer serves for one document.
    QByteArray take() { return std::move(out_); }

private:
    void writeNumber(const QJsonValue& value)
    {
        // The variant's type tells whether the value is held as an integer. Integers are printed
        // from 64 bits, because a double would round those beyond 2^53.
        const QVariant variant = value.toVariant();
        if (variant.typeId() == QMetaType::LongLong)
            out_ += QByteArray::number(variant.toLongLong());
        else
            out_ += jsonNumberText(value.toDouble());
    }

    void indent(int depth)
    {
        if (pretty_)
            out_ += QByteArray(2 * depth, ' ');
    }

    void openLine()
    {
        if (pretty_)
            out_ += '\n';
    }

    void writeArray(const QJsonArray& array, int depth)
    {
        out_ += '[';
        openLine();
        bool first = true;
        for (const QJsonValue& element : array) {
            // The comma goes before each element but the first, so none trails. An empty array in
            // pretty form still gets both line breaks, leaving a blank line between its brackets.
            if (!first) {
                out_ += ',';
                openLine();
            }
            first = false;
            indent(depth + 1);
            write(element, depth + 1);
        }
        openLine();
        indent(depth);
        out_ += ']';
    }

    void writeObject(const QJsonObject& object, int depth)
    {
        QStringList keys = object.keys();
        // UTF-8 and UTF-16 order differ outside the basic plane: U+FFFD sorts before U+1F600 by
        // UTF-8 bytes (EF before F0), but after it by UTF-16 units (D83D before FFFD).
        std::sort(keys.begin(), keys.end(), jsonKeyLess);
        out_ += '{';
        openLine();
        bool first = true;
        for (const QString& key : keys) {
            if (!first) {
                out_ += ',';
                openLine();
            }
            first = false;
            indent(depth + 1);
            writeString(out_, key);
            out_ += pretty_ ? " : " : ":";
            write(object.value(key), depth + 1);
        }
        openLine();
        indent(depth);
        out_ += '}';
    }

    // The platform encoder orders keys by their UTF-8 bytes.
    static bool jsonKeyLess(const QString& a, const QString& b) { return a.toUtf8() < b.toUtf8(); }

    bool pretty_;
    QByteArray out_;
};

} // namespace

// what_ is built from message_, which works because message_ is declared first and members are
// initialised in that order.
JsonEncodeError::JsonEncodeError(double value)
    : message_(QStringLiteral("The value %1 cannot be written as JSON").arg(value)), what_(message_.toUtf8())
{
}

QByteArray jsonNumberText(double value)
{
    // JSON has no form for these; a "null" in their place would make the reader reject the whole
    // document later, so the encoding fails now and the caller keeps what it has.
    if (!std::isfinite(value))
        throw JsonEncodeError(value);
    // Negative zero compares equal to 0, so only the sign bit can keep its minus.
    if (value == 0)
        return std::signbit(value) ? "-0" : "0";

    // Shortest round-trip digits and the decimal exponent, from "d.ddde±x".
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
    // Splits the text at the exponent: 12.5 arrives as "1.25e+01" and gives the digits "125" and
    // exponent 1.
    const std::size_t e = text.find('e');
    const bool negative = text.front() == '-';
    std::string digits;
    for (char c : text.substr(0, e)) {
        if (c >= '0' && c <= '9')
            digits += c;
    }
    const int exponent = std::stoi(std::string(text.substr(e + 1)));

    std::string out = negative ? "-" : "";
    const int count = static_cast<int>(digits.size());
    // Exponential form below 1e-4 and above 2^53, as the platform prints doubles.
    if (exponent < -4 || std::fabs(value) > 9007199254740992.0) {
        // The limits themselves stay in plain form: 0.0001 and 2^53 are written out, while 2^53 +
        // 2 becomes 9.007199254740994e+15.
        out += digits[0];
        if (count > 1) {
            out += '.';
            out += digits.substr(1);
        }
        char exponentText[16];
        // The exponent has a sign and at least two digits: 1e-5 gives "e-05", 1e300 gives "e+300".
        std::snprintf(exponentText, sizeof exponentText, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
        out += exponentText;
    } else if (exponent < 0) {
        out += "0.";
        // 0.00012 has digits "12" and exponent -4, so three zeros follow the point.
        out += std::string(static_cast<std::size_t>(-exponent - 1), '0');
        out += digits;
    } else if (exponent + 1 < count) {
        // For 12.5, exponent 1 puts two digits before the point and leaves "5" after it.
        out += digits.substr(0, static_cast<std::size_t>(exponent + 1));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(exponent + 1));
    } else {
        // A whole number: written without the ".0" the plain form would have.
        out += digits;
        // 1500 has digits "15" and exponent 3, so 3 + 1 - 2 = 2 zeros are added.
        out += std::string(static_cast<std::size_t>(exponent + 1 - count), '0');
    }
    return QByteArray::fromStdString(out);
}

QByteArray prettyJson(const QJsonValue& value)
{
    Writer writer(true);
    writer.write(value, 0);
    return writer.take();
}

QByteArray compactJson(const QJsonValue& value)
{
    Writer writer(false);
    writer.write(value, 0);
    return writer.take();
}

} // namespace kelvarro
