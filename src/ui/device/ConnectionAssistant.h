#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace kelvarro::ui {

// The fixed table of the automatic connection check; nothing is probed.
struct ConnectionAdapter {
    Q_GADGET
    QML_VALUE_TYPE(connectionAdapter)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QString status MEMBER status)
    Q_PROPERTY(QString symbol MEMBER symbol)
    Q_PROPERTY(QString tint MEMBER tint)
    Q_PROPERTY(QString detail MEMBER detail)
public:
    QString name;
    QString status;
    QString symbol;
    QString tint;
    QString detail;

    bool operator==(const ConnectionAdapter&) const = default;
};
const QList<ConnectionAdapter>& connectionAdapters();
inline constexpr const char* kAdaptersDetectedText = "4 methods detected";

// The two help texts of one adapter; an unknown name gets those of "ADB over Wi-Fi".
struct AdapterHelp {
    Q_GADGET
    QML_VALUE_TYPE(adapterHelp)
    Q_PROPERTY(QString whatItIs MEMBER whatItIs)
    Q_PROPERTY(QString setup MEMBER setup)
public:
    QString whatItIs; // "What it is: …"
    QString setup;    // "Setup: …"
};
AdapterHelp adapterHelp(const QString& adapterName);

// At most one adapter's details are open: opening one closes the other, pressing it again closes it.
std::optional<QString> toggledHelp(const std::optional<QString>& expanded, const QString& adapterName);

} // namespace kelvarro::ui
