#pragma once

#include <QString>
#include <QUuid>

#include <optional>

namespace kelvarro {

// A fresh random (version 4) UUID.
QUuid makeUuid();

// Canonical 8-4-4-4-12 text in upper case, without braces: the one form every file and row holds.
QString uuidString(const QUuid& uuid);

// Accepts exactly 36 characters in the 8-4-4-4-12 form, hexadecimal digits in either case;
// braces, blanks or any other form give nothing.
std::optional<QUuid> uuidFromString(const QString& text);

} // namespace kelvarro
