#include "ui/common/BugReport.h"

#include <QStringList>

namespace kelvarro::ui {

QString supportAddress()
{
    return QStringLiteral(KELVARRO_SUPPORT_ADDRESS);
}

QUrl bugReportMailLink()
{
    const QString subject = QStringLiteral("Kelvarro %1 bug report").arg(QLatin1String(kDisplayVersion));
    const QStringList lines{
        QStringLiteral("Please describe what happened:"),
        QStringLiteral("What you expected:"),
        QStringLiteral("Steps to reproduce:"),
        QStringLiteral("Device model and connection method:"),
        QStringLiteral("macOS version:"),
        QStringLiteral("Last visible error:"),
        QStringLiteral("Please remove passwords, API secrets, OAuth tokens, personal paths, and private filenames "
                       "before sending."),
    };
    const QByteArray link = "mailto:" + supportAddress().toUtf8() + "?subject=" + QUrl::toPercentEncoding(subject)
        + "&body=" + QUrl::toPercentEncoding(lines.join(QStringLiteral("\n\n")));
    return QUrl::fromEncoded(link, QUrl::StrictMode);
}

} // namespace kelvarro::ui
