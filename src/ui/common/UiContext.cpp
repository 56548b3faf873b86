#include "ui/common/UiContext.h"

#include "ui/common/AccessibleItems.h"
#include "ui/common/FocusScrolling.h"

#include <QQmlEngine>
#include <QQuickStyle>
#include <QtGui/qtguiglobal.h>

QT_BEGIN_NAMESPACE
// QtGui's switch for the platforms without mnemonics: exported, but not declared in its headers.
Q_GUI_EXPORT void qt_set_sequence_auto_mnemonic(bool enable);
QT_END_NAMESPACE

namespace kelvarro::ui {

namespace {
// The views' modules live in the resources: qrc:/ui/common/qmldir is the module ui.common, and
// qrc:/ui/common/style/Kelvarro/Style/qmldir the style.
const QString kModulesImportPath = QStringLiteral("qrc:/");
const QString kStyleImportPath = QStringLiteral("qrc:/ui/common/style");
const QString kStyle = QStringLiteral("Kelvarro.Style");
} // namespace

void useControlsStyle()
{
    QQuickStyle::setStyle(kStyle);
    // The views' texts are written as shown: an "&" in one is no mnemonic marker, so it makes no
    // Alt shortcut ("Run Everything & Delete" would be pressed by Alt+Space).
    qt_set_sequence_auto_mnemonic(false);
}

UiActions::UiActions(QObject& store, QAbstractItemModel& sessions, UrlOpener& opener, FileChooser& chooser,
                     WindowController& windows, QObject* parent)
    : QObject(parent), store_(store), sessions_(sessions), opener_(opener), chooser_(chooser), windows_(windows)
{
}

void UiActions::openUrl(const QUrl& url)
{
    opener_.open(url);
}

QVariant UiActions::chooseFolder(const QString& title, const QString& startFolder)
{
    const auto folder = chooser_.chooseFolder(title, startFolder);
    return folder ? QVariant(*folder) : QVariant();
}

QVariant UiActions::chooseFile(const QString& title, const QStringList& nameFilters, const QString& startFolder)
{
    const auto file = chooser_.chooseFile(title, nameFilters, startFolder);
    return file ? QVariant(*file) : QVariant();
}

void UiActions::scrollIntoView(QQuickItem* item)
{
    scrollIntoViewAfterLayout(item);
}

void UiActions::showAtTop(QQuickItem* item)
{
    scrollIntoViewAfterLayout(item, Placement::top);
}

void UiActions::openMainWindow()
{
    windows_.openMainWindow();
}

void UiActions::openSettingsWindow()
{
    windows_.openSettingsWindow();
}

void UiActions::quit()
{
    windows_.quit();
}

UiContext::UiContext(QObject& store, QAbstractItemModel& sessions, std::function<bool(const QUuid&)> sessionIsRunning,
                     const Clock& clock, UrlOpener& opener, FileChooser& chooser, WindowController& windows,
                     QLocale locale, QTimeZone zone, QObject* parent)
    : QObject(parent), formatters_(clock, std::move(locale), std::move(zone)),
      widgets_(formatters_, std::move(sessionIsRunning)), actions_(store, sessions, opener, chooser, windows)
{
}

void UiContext::install(QQmlEngine& engine)
{
    installAccessibleItems();
    engine.addImportPath(kModulesImportPath);
    engine.addImportPath(kStyleImportPath);
    for (QObject* object : std::initializer_list<QObject*>{&formatters_, &widgets_, &actions_, &links_})
        provideToViews(engine, *object);
}

} // namespace kelvarro::ui
