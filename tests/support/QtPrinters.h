/*
 * Prints Qt values through PrintTo overloads that GoogleTest finds by argument-dependent lookup,
 * which is why they stand in the global namespace beside the Qt types; dates come out in UTC with
 * milliseconds.
 */
#pragma once

// Readable failure messages for Qt values in GoogleTest assertions.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUuid>

#include <ostream>

inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QByteArray& bytes, std::ostream* os)
{
    *os << '"' << bytes.toStdString() << '"';
}

inline void PrintTo(const QDateTime& date, std::ostream* os)
{
    *os << (date.isValid() ? date.toUTC().toString(Qt::ISODateWithMs).toStdString() : std::string("(invalid date)"));
}

inline void PrintTo(const QUuid& uuid, std::ostream* os)
{
    *os << uuid.toString(QUuid::WithoutBraces).toStdString();
}
