#pragma once

#include <QByteArray>
#include <QString>

namespace kelvarro {

// The computer's human-readable name: the pretty host name when the system has one, otherwise
// the host name; empty when the system gives neither.
QString localizedHostName();

// The pretty host name held by the contents of /etc/machine-info; empty when it holds none.
QString prettyHostNameFromMachineInfo(const QByteArray& contents);

// The computer this process runs on, as the system names it now: its host name (that of the
// process's UTS namespace) and its machine id (/etc/machine-id, else D-Bus's copy of it). Either is
// empty when the system gives none. Read again on every call.
struct ComputerIdentity {
    QString hostName;
    QString machineID;

    bool operator==(const ComputerIdentity&) const = default;
};
ComputerIdentity thisComputer();

} // namespace kelvarro
