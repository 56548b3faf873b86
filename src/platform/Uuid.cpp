/*
 * Makes random UUIDs and converts them to and from text, checking the text's form itself before
 * QUuid parses it.
 */
#include "platform/Uuid.h"

namespace kelvarro {

QUuid makeUuid()
{
    return QUuid::createUuid();
}

QString uuidString(const QUuid& uuid)
{
    // QUuid writes its hexadecimal digits in lower case.
    return uuid.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QUuid> uuidFromString(const QString& text)
{
    // QUuid::fromString also takes braces and answers malformed text with a null UUID, so the form
    // is settled before it runs.
    if (text.size() != 36)
        return std::nullopt;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const bool hyphenPlace = i == 8 || i == 13 || i == 18 || i == 23;
        const bool hex = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
        if (hyphenPlace ? c != u'-' : !hex)
            return std::nullopt;
    }
    return QUuid::fromString(text);
}

} // namespace kelvarro
