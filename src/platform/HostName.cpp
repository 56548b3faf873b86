#include "platform/HostName.h"

#include <QFile>
#include <QSysInfo>

namespace kelvarro {

namespace {

// systemd keeps the name the user gave the computer (spaces and all) in /etc/machine-info.
QString prettyHostName()
{
    QFile file(QStringLiteral("/etc/machine-info"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    const QByteArray prefix = "PRETTY_HOSTNAME=";
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (!line.startsWith(prefix))
            continue;
        QByteArray value = line.mid(prefix.size());
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.mid(1, value.size() - 2);
        return QString::fromUtf8(value).trimmed();
    }
    return {};
}

} // namespace

QString localizedHostName()
{
    const QString pretty = prettyHostName();
    if (!pretty.isEmpty())
        return pretty;
    return QSysInfo::machineHostName();
}

} // namespace kelvarro
