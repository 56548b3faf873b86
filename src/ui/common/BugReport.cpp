/*
 * Builds the mail links and maker's pages from build constants. Both bug-report links go through
 * one builder and differ in a single prompt, so their subject and other prompts stay the same.
 */
#include "ui/common/BugReport.h"

#include <QStringList>

namespace kelvarro::ui {

QString supportAddress()
{
    return QStringLiteral(KELVARRO_SUPPORT_ADDRESS);
}

namespace {

QUrl mailLink(bool withSteps)
{
    const QString subject = QStringLiteral("Kelvarro %1 bug report").arg(QLatin1String(kDisplayVersion));
    QStringList lines{QStringLiteral("Please describe what happened:"), QStringLiteral("What you expected:")};
    if (withSteps)
        lines.append(QStringLiteral("Steps to reproduce:"));
    // The order of the lines is the order of the mail, so the optional steps prompt has to be
    // appended before these.
    lines += {
        QStringLiteral("Device model and connection method:"),
        QStringLiteral("Linux distribution and version:"),
        QStringLiteral("Last visible error:"),
        QStringLiteral("Please remove passwords, API secrets, OAuth tokens, personal paths, and private filenames "
                       "before sending."),
    };
    // Subject and body are encoded separately: the "?" and "&" between them stay separators, while
    // a space in the text becomes %20 and a blank line %0A%0A.
    const QByteArray link = "mailto:" + supportAddress().toUtf8() + "?subject=" + QUrl::toPercentEncoding(subject) +
                            "&body=" + QUrl::toPercentEncoding(lines.join(QStringLiteral("\n\n")));
    return QUrl::fromEncoded(link, QUrl::StrictMode);
}

} // namespace

QUrl bugReportMailLink()
{
    return mailLink(true);
}

QUrl aboutBugReportMailLink()
{
    return mailLink(false);
}

QUrl makerWebPage()
{
    return QUrl(QStringLiteral(KELVARRO_MAKER_WEB_PAGE));
}

QUrl makerPrivacyPage()
{
    return QUrl(QStringLiteral(KELVARRO_MAKER_WEB_PAGE "#privacy"));
}

QUrl makerDonationPage()
{
    return QUrl(QStringLiteral(KELVARRO_MAKER_DONATION_PAGE));
}

QString makerDonationService()
{
    return QStringLiteral(KELVARRO_MAKER_DONATION_SERVICE);
}

QString Links::webPageText() const
{
    const QUrl page = makerWebPage();
    // Host and path leave out scheme, port, query and fragment; a path of just "/" is chopped to
    // leave the bare host.
    QString text = page.host() + page.path();
    if (text.endsWith(u'/'))
        text.chop(1);
    return text;
}

} // namespace kelvarro::ui
