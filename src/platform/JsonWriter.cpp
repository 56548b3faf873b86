#include "platform/JsonWriter.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QMetaType>
#include <QVariant>

#include <algorithm>
#include <charconv>

namespace kelvarro {

namespace {

void writeString(QByteArray& out, const QString& text)
{
    out += '"';
    const QByteArray utf8 = text.toUtf8();
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        switch (byte) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '/': out += "\\/"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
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
        case QJsonValue::Undefined: out_ += "null"; break;
        case QJsonValue::Bool: out_ += value.toBool() ? "true" : "false"; break;
        case QJsonValue::Double: writeNumber(value); break;
        case QJsonValue::String: writeString(out_, value.toString()); break;
        case QJsonValue::Array: writeArray(value.toArray(), depth); break;
        case QJsonValue::Object: writeObject(value.toObject(), depth); break;
        }
    }

    QByteArray take() { return std::move(out_); }

private:
    void writeNumber(const QJsonValue& value)
    {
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

    static bool jsonKeyLess(const QString& a, const QString& b)
    {
        return a < b;
    }

    bool pretty_;
    QByteArray out_;
};

} // namespace

QByteArray jsonNumberText(double value)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return QByteArray(buffer, static_cast<qsizetype>(result.ptr - buffer));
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
