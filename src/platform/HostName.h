#pragma once

#include <QByteArray>
#include <QString>

namespace kelvarro {

// The computer's human-readable name: the pretty host name when the system has one, otherwise
// the host name; empty when the system gives neither.
QString localizedHostName();

// The pretty host name held by the contents of /etc/machine-info; empty when it holds none.
QString prettyHostNameFromMachineInfo(const QByteArray& contents);

} // namespace kelvarro
