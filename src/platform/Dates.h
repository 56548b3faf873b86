#pragma once

#include <QDateTime>
#include <QString>

namespace kelvarro {

// Dates are instants; QDateTime keeps them to the millisecond. Conversions from seconds round to
// the nearest millisecond and give an invalid QDateTime for a non-finite or unrepresentable value.

// Seconds since 1 January 2001 00:00:00 UTC, with fraction (configuration and registry files).
double secondsSinceReferenceDate(const QDateTime& date);
QDateTime dateFromSecondsSinceReferenceDate(double seconds);

// Seconds since 1 January 1970 00:00:00 UTC, with fraction (the ledger).
double secondsSince1970(const QDateTime& date);
QDateTime dateFromSecondsSince1970(double seconds);

// "2026-03-05T09:04:07Z": UTC, whole seconds (any fraction is dropped, not rounded).
QString iso8601String(const QDateTime& date);
// Reads the form above (and an explicit offset such as "+01:00"); invalid QDateTime otherwise.
QDateTime dateFromIso8601(const QString& text);

// The marker date meaning "no date": 1 January of year 1, 00:00:00 UTC.
QDateTime distantPast();
bool isDistantPast(const QDateTime& date);

} // namespace kelvarro
