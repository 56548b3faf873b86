/*
 * Passes links and file choices to Qt's desktop services and static dialogs. The choosers block
 * until the user is done and turn the dialog's empty result into no value.
 */
#include "ui/common/PlatformSeams.h"

#include <QDesktopServices>
#include <QFileDialog>

namespace kelvarro::ui {

void DesktopUrlOpener::open(const QUrl& url)
{
    QDesktopServices::openUrl(url);
}

std::optional<QString> DialogFileChooser::chooseFolder(const QString& title, const QString& startFolder)
{
    const QString folder = QFileDialog::getExistingDirectory(nullptr, title, startFolder);
    if (folder.isEmpty())
        return std::nullopt;
    return folder;
}

std::optional<QString> DialogFileChooser::chooseFile(const QString& title, const QStringList& nameFilters,
                                                     const QString& startFolder)
{
    // Qt expects several filters in one string, separated by ";;".
    const QString file =
        QFileDialog::getOpenFileName(nullptr, title, startFolder, nameFilters.join(QStringLiteral(";;")));
    if (file.isEmpty())
        return std::nullopt;
    return file;
}

} // namespace kelvarro::ui
