#pragma once

#include "model/EngineRecords.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <chrono>

namespace kelvarro::ui {

// Texts of the live transfer panel for one progress snapshot. `isRunning` is what the panel is
// told (the operation is under way); `now` is the moment of the redraw; `still` how long the step
// has moved nothing. Tints are the theme's colour names: "primary", "secondary", "green",
// "orange", "blue".

// A running step that has moved nothing for this long shows no speed and says it waits.
inline constexpr std::chrono::seconds kStillLimit{5};

QString phaseIcon(const QString& phase);
// Orange with failed files, green for "Complete" and "Preview complete", else primary.
QString phaseTint(const EngineProgress& progress);
QString progressTint(const EngineProgress& progress);

struct TransferHeadline {
    Q_GADGET
    QML_VALUE_TYPE(transferHeadline)
    Q_PROPERTY(QString text MEMBER text)
    Q_PROPERTY(QString symbol MEMBER symbol)
    Q_PROPERTY(QString tint MEMBER tint)
public:
    QString text;
    QString symbol;
    QString tint;

    bool operator==(const TransferHeadline&) const = default;
};
// The header's phase label. An operation that the store ended as failed keeps the engine's last
// report, whose phase may read "Complete": the header then names what stopped it (the newest
// "… stopped: …" line of `log`, else the phase the store ended on, such as "Deletion blocked"),
// in orange with the warning symbol.
TransferHeadline transferHeadline(const EngineProgress& progress, bool failed, const QStringList& log);

// Totals not known yet while the operation runs.
bool filesUnknown(const EngineProgress& progress, bool isRunning);
bool bytesUnknown(const EngineProgress& progress, bool isRunning);

// None for a step that counts files only while it knows no total yet (a service starting, a wait).
QString fileCountText(const EngineProgress& progress, bool isRunning);
QString currentFileText(const EngineProgress& progress);
// The message under the current file, empty when that line shows the message itself.
QString messageLineText(const EngineProgress& progress);
// While the next file comes off the phone, the one before it is still being written and verified.
QString archivingText(const EngineProgress& progress, bool isRunning);
// "Deletion requires the separate Verify & Delete action" is not said during or after a deletion.
bool deletionNoteShown(const EngineProgress& progress);
// None for a step that moves no bytes of its own.
QString byteLineText(const EngineProgress& progress, bool isRunning);
// The average since the start, over at least one second; none for a step without bytes; once
// the step stood still for `kStillLimit`, what it waits for ("Waiting for /mnt/nas · 12 s").
QString speedText(const EngineProgress& progress, bool isRunning, const QDateTime& now,
                  std::chrono::seconds still = {});
QString waitingText(const std::optional<QString>& folder, std::chrono::seconds still);
// "mm:ss"; minutes go on past 59; a start in the future reads 00:00.
QString elapsedText(const QDateTime& startedAt, const QDateTime& now);
QString logHeaderText(const EngineProgress& progress, bool isRunning, const QDateTime& now);

struct TransferCounter {
    Q_GADGET
    QML_VALUE_TYPE(transferCounter)
    Q_PROPERTY(QString text MEMBER text)
    Q_PROPERTY(QString symbol MEMBER symbol)
    Q_PROPERTY(QString tint MEMBER tint)
public:
    QString text;
    QString symbol;
    QString tint;

    bool operator==(const TransferCounter&) const = default;
};
// The deletion counters for a phase containing "Deletion", else the copy counters (of a step that
// counts files only, the processed ones alone); the failed counter last. A preview copies
// nothing, whatever it counted.
QList<TransferCounter> transferCounters(const EngineProgress& progress);

// The log shows only the newest entries.
inline constexpr int kVisibleLogEntries = 25;
int firstVisibleLogEntry(int logCount);

} // namespace kelvarro::ui
