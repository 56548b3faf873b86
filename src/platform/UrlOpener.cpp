#include "platform/UrlOpener.h"

#include <QProcess>
#include <QStringList>

namespace kelvarro {

CommandUrlOpener::CommandUrlOpener(QString command) : command_(std::move(command)) {}

void CommandUrlOpener::open(const QString& url)
{
    QStringList arguments = QProcess::splitCommand(command_);
    if (arguments.isEmpty())
        return;
    const QString program = arguments.takeFirst();
    arguments.append(url);
    // Detached: the child is reaped by the system, and the browser may live on after us.
    QProcess::startDetached(program, arguments);
}

UrlOpener& UrlOpener::standard()
{
    static CommandUrlOpener opener(QStringLiteral("xdg-open"));
    return opener;
}

} // namespace kelvarro
