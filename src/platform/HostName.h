#pragma once

#include <QString>

namespace kelvarro {

// The computer's human-readable name: the pretty host name when the system has one, otherwise
// the host name; empty when the system gives neither.
QString localizedHostName();

} // namespace kelvarro
