#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace kelvarro::ui {

// The fixed table of the automatic connection check; nothing is probed.
struct ConnectionAdapter {
    QString name;
    QString status;
    QString symbol;
    QString tint;
    QString detail;
};
const QList<ConnectionAdapter>& connectionAdapters();
inline constexpr const char* kAdaptersDetectedText = "4 methods detected";

// The two help texts of one adapter; an unknown name gets those of "ADB over Wi-Fi".
struct AdapterHelp {
    QString whatItIs; // "What it is: …"
    QString setup;    // "Setup: …"
};
AdapterHelp adapterHelp(const QString& adapterName);

// At most one adapter's details are open: opening one closes the other, pressing it again closes it.
std::optional<QString> toggledHelp(const std::optional<QString>& expanded, const QString& adapterName);

} // namespace kelvarro::ui
