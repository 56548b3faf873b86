#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

namespace kelvarro::ui {

// The fixed version the views show ("BETA 1.346", "Beta version 1.346").
inline constexpr const char* kDisplayVersion = "1.346";

// The maker's support address (a build constant).
QString supportAddress();

// The bug-report mail link: the support address, the subject "Kelvarro 1.346 bug report" and the
// prefilled body, subject and body percent-encoded.
QUrl bugReportMailLink();

// The same link for QML, as `links`.
class Links final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QUrl bugReport READ bugReport CONSTANT)
    Q_PROPERTY(QString version READ version CONSTANT)
public:
    using QObject::QObject;
    QUrl bugReport() const { return bugReportMailLink(); }
    QString version() const { return QString::fromLatin1(kDisplayVersion); }
};

} // namespace kelvarro::ui
