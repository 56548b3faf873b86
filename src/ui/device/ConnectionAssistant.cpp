/*
 * Supplies the fixed texts of the connection assistant: a table of four adapters, two help texts
 * for each, and the rule for which help is open. An adapter's name is the key throughout: the
 * table lists it, adapterHelp() compares against it, and toggledHelp() stores it as the open
 * entry. No state is kept here beyond the constant table; the caller holds the open name and
 * passes it back in.
 */
#include "ui/device/ConnectionAssistant.h"

namespace kelvarro::ui {

const QList<ConnectionAdapter>& connectionAdapters()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. Values go by position: name, status, symbol, tint, detail.
    static const QList<ConnectionAdapter> adapters{
        {QStringLiteral("ADB over USB"), QStringLiteral("Selected"), QStringLiteral("checkmark.circle.fill"),
         QStringLiteral("green"),
         QStringLiteral("Authorized and responding. Best direct, scriptable connection for this phone.")},
        {QStringLiteral("MacDroid File Provider"), QStringLiteral("Ready fallback"), QStringLiteral("checkmark.circle"),
         QStringLiteral("green"),
         QStringLiteral("Mounted in the CloudStorage folder. Useful when direct ADB is unavailable.")},
        {QStringLiteral("OpenMTP / direct MTP"), QStringLiteral("Busy"),
         QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("orange"),
         QStringLiteral("Installed, but MacDroid currently owns the MTP USB interface.")},
        {QStringLiteral("ADB over Wi-Fi"), QStringLiteral("Not paired"), QStringLiteral("wifi.exclamationmark"),
         QStringLiteral("secondary"),
         QStringLiteral("Supported by Android 11+, but this computer has not been paired for wireless "
                        "debugging.")},
    };
    return adapters;
}

// The names must match the table letter for letter. If "ADB over USB" were renamed only there, its
// help would silently become the Wi-Fi text.
AdapterHelp adapterHelp(const QString& adapterName)
{
    QString description;
    QString setup;
    if (adapterName == QLatin1String("ADB over USB")) {
        description = QStringLiteral("Android’s authorized developer connection for reliable device discovery and "
                                     "file transfer.");
        setup = QStringLiteral("Install Android Platform Tools if no adb executable is available. Enable Developer "
                               "options → USB debugging, connect with a data cable, and approve this computer.");
    } else if (adapterName == QLatin1String("MacDroid File Provider")) {
        description = QStringLiteral("A third-party bridge that exposes Android storage as a filesystem location.");
        setup = QStringLiteral("Install and open MacDroid, connect the phone, then confirm its device folder appears "
                               "under ~/Library/CloudStorage.");
    } else if (adapterName == QLatin1String("OpenMTP / direct MTP")) {
        description = QStringLiteral("The standard Android File Transfer protocol; direct MTP avoids Developer Mode.");
        setup = QStringLiteral("Install OpenMTP or Kelvarro’s libmtp component, unlock the phone, choose File "
                               "Transfer, and quit other apps currently controlling MTP.");
    } else {
        // This branch serves "ADB over Wi-Fi" as well as unknown names, so a new table row needs a
        // branch of its own above.
        description = QStringLiteral("ADB carried over the local network, allowing cable-free synchronization.");
        setup = QStringLiteral("On Android 11+, enable Developer options → Wireless debugging → Pair device with "
                               "pairing code. Keep the computer and phone reachable on the same LAN or VPN.");
    }
    // The prefixes are added once here, so the texts above must not carry them.
    return {QStringLiteral("What it is: ") + description, QStringLiteral("Setup: ") + setup};
}

std::optional<QString> toggledHelp(const std::optional<QString>& expanded, const QString& adapterName)
{
    // An empty optional never equals a string, so with nothing open any press opens. With "ADB
    // over USB" open, pressing "ADB over Wi-Fi" returns the new name, which replaces the old one.
    if (expanded == adapterName)
        return std::nullopt;
    return adapterName;
}

} // namespace kelvarro::ui
