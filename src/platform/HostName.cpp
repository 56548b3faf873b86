#include "platform/HostName.h"

#include <QFile>
#include <QSysInfo>

namespace kelvarro {

namespace {

// One value of an environment-style file, with the file's shell-like quoting removed: inside double
// quotes a backslash escapes only " \ ` and $, inside single quotes nothing is escaped, and outside
// quotes a backslash escapes the next character.
QString unquotedValue(const QByteArray& raw)
{
    enum class Quote { none, singleQuotes, doubleQuotes } quote = Quote::none;
    QByteArray value;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const char c = raw.at(i);
        const bool escapes = c == '\\' && i + 1 < raw.size();
        switch (quote) {
        case Quote::none:
            if (c == '"')
                quote = Quote::doubleQuotes;
            else if (c == '\'')
                quote = Quote::singleQuotes;
            else
                value += escapes ? raw.at(++i) : c;
            break;
        case Quote::singleQuotes:
            if (c == '\'')
                quote = Quote::none;
            else
                value += c;
            break;
        case Quote::doubleQuotes:
            if (c == '"') {
                quote = Quote::none;
            } else if (escapes) {
                const char next = raw.at(++i);
                if (!QByteArray("\"\\`$").contains(next))
                    value += '\\';
                value += next;
            } else {
                value += c;
            }
            break;
        }
    }
    return QString::fromUtf8(value).trimmed();
}

// systemd keeps the name the user gave the computer (spaces and all) in /etc/machine-info.
QString prettyHostName()
{
    QFile file(QStringLiteral("/etc/machine-info"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return prettyHostNameFromMachineInfo(file.readAll());
}

QString machineID()
{
    for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        QFile file(QString::fromLatin1(path));
        if (file.open(QIODevice::ReadOnly)) {
            const QString id = QString::fromLatin1(file.readAll()).trimmed();
            if (!id.isEmpty())
                return id;
        }
    }
    return {};
}

} // namespace

QString prettyHostNameFromMachineInfo(const QByteArray& contents)
{
    const QByteArray prefix = "PRETTY_HOSTNAME=";
    QString name;
    // As when the file is sourced, a later assignment wins.
    for (const QByteArray& rawLine : contents.split('\n')) {
        const QByteArray line = rawLine.trimmed();
        if (line.startsWith(prefix))
            name = unquotedValue(line.mid(prefix.size()));
    }
    return name;
}

QString localizedHostName()
{
    const QString pretty = prettyHostName();
    if (!pretty.isEmpty())
        return pretty;
    return QSysInfo::machineHostName();
}

ComputerIdentity thisComputer()
{
    return {QSysInfo::machineHostName(), machineID()};
}

} // namespace kelvarro
