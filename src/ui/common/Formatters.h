#pragma once

#include "ui/common/ViewObjects.h"

#include <QDateTime>
#include <QLocale>
#include <QObject>
#include <QTimeZone>
#include <QtQml/qqmlregistration.h>

namespace kelvarro {
class Clock;
}

namespace kelvarro::ui {

// The date, number and byte-count texts of the views, in the styles they name. Qt's own long
// formats add a weekday or a zone, so the styles are built here from the locale's parts. The
// clock, locale and time zone are injectable so tests get fixed texts.
class Formatters final : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Format)
    QML_SINGLETON
public:
    static Formatters* create(QQmlEngine* engine, QJSEngine*) { return viewObject<Formatters>(engine); }

    explicit Formatters(const Clock& clock, QLocale locale = QLocale(), QTimeZone zone = QTimeZone::systemTimeZone(),
                        QObject* parent = nullptr);

    // "Mar 5, 2026": the abbreviated date style (month name shortened, no weekday).
    Q_INVOKABLE QString abbreviatedDate(const QDateTime& date) const;
    // "9:04 AM": the shortened time style.
    Q_INVOKABLE QString shortTime(const QDateTime& date) const;
    // "Mar 5, 2026 at 9:04 AM".
    Q_INVOKABLE QString abbreviatedDateTime(const QDateTime& date) const;
    // "March 5, 2026 at 9:04 AM": the long date style (no weekday) followed by the short time style.
    Q_INVOKABLE QString longDateShortTime(const QDateTime& date) const;
    // "9:04:07 AM": the standard time style (with seconds, no zone).
    Q_INVOKABLE QString standardTime(const QDateTime& date) const;
    // "yesterday", "3 hours ago", "in 2 days", "now": named presentation, units written out, measured
    // from the clock's now.
    Q_INVOKABLE QString relativeDate(const QDateTime& date) const;
    // "12,345" in the locale's grouping.
    Q_INVOKABLE QString groupedInteger(qint64 value) const;
    // "1.23 GB": the file-style byte count.
    Q_INVOKABLE QString byteCount(qint64 bytes) const;
    // "1 file" / "12 files": a count followed by its word.
    Q_INVOKABLE QString count(qint64 value, const QString& singular, const QString& plural) const;

    const QLocale& locale() const { return locale_; }

private:
    QDateTime local(const QDateTime& date) const;

    const Clock& clock_;
    QLocale locale_;
    QTimeZone zone_;
};

} // namespace kelvarro::ui
