#pragma once

#include "ui/common/ViewObjects.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace kelvarro::ui {

// The fixed version the views show ("BETA 1.346", "Beta version 1.346").
inline constexpr const char* kDisplayVersion = "1.346";

// The maker's support address (a build constant).
QString supportAddress();

// The bug-report mail link of the user guide: the support address, the subject "Kelvarro 1.346 bug
// report" and the prefilled body of prompts, subject and body percent-encoded.
QUrl bugReportMailLink();
// The same link as the About pane sends it: without the "Steps to reproduce:" prompt.
QUrl aboutBugReportMailLink();

// The maker's pages (build constants): web page, its privacy section, and the donation page with
// the name of its service.
QUrl makerWebPage();
QUrl makerPrivacyPage();
QUrl makerDonationPage();
QString makerDonationService();

// The links and the version for QML, as `Links`.
class Links final : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Links)
    QML_SINGLETON
    Q_PROPERTY(QUrl bugReport READ bugReport CONSTANT)
    Q_PROPERTY(QUrl aboutBugReport READ aboutBugReport CONSTANT)
    Q_PROPERTY(QUrl webPage READ webPage CONSTANT)
    // The web page's address without its scheme, as the About pane shows it.
    Q_PROPERTY(QString webPageText READ webPageText CONSTANT)
    Q_PROPERTY(QUrl privacyPage READ privacyPage CONSTANT)
    Q_PROPERTY(QUrl donationPage READ donationPage CONSTANT)
    Q_PROPERTY(QString donationText READ donationText CONSTANT)
    Q_PROPERTY(QString version READ version CONSTANT)
public:
    static Links* create(QQmlEngine* engine, QJSEngine*) { return viewObject<Links>(engine); }
    using QObject::QObject;
    QUrl bugReport() const { return bugReportMailLink(); }
    QUrl aboutBugReport() const { return aboutBugReportMailLink(); }
    QUrl webPage() const { return makerWebPage(); }
    QString webPageText() const;
    QUrl privacyPage() const { return makerPrivacyPage(); }
    QUrl donationPage() const { return makerDonationPage(); }
    QString donationText() const { return QStringLiteral("Support on ") + makerDonationService(); }
    QString version() const { return QString::fromLatin1(kDisplayVersion); }
};

} // namespace kelvarro::ui
