#pragma once

// The real store on a temporary home with the fake phone, and the real application shell with
// its QML windows on it, on the offscreen platform. Links and choosers are recorded, not opened.

#include "store/StoreFixture.h"
#include "ui/shell/ApplicationShell.h"
#include "ui/support/QmlQueries.h"

#include <QList>
#include <QUrl>

#include <deque>

namespace kelvarro::testing {

class RecordingUrlOpener final : public ui::UrlOpener {
public:
    void open(const QUrl& url) override { opened.append(url); }
    QList<QUrl> opened;
};

// Answers each chooser call with the next scripted answer (no value: cancelled).
class ScriptedFileChooser final : public ui::FileChooser {
public:
    std::optional<QString> chooseFolder(const QString& title, const QString&) override { return next(title); }
    std::optional<QString> chooseFile(const QString& title, const QStringList&, const QString&) override
    {
        return next(title);
    }
    std::deque<std::optional<QString>> answers;
    QStringList titles;

private:
    std::optional<QString> next(const QString& title)
    {
        titles.append(title);
        if (answers.empty())
            return std::nullopt;
        // The text is taken out on its own: copying the optional whole makes gcc's optimizer warn
        // of an uninitialized string.
        const bool cancelled = !answers.front();
        QString answer = cancelled ? QString() : std::move(*answers.front());
        answers.pop_front();
        if (cancelled)
            return std::nullopt;
        return answer;
    }
};

class UiTest : public StoreTest {
protected:
    ~UiTest() override;

    // Starts the store (after its start-up discovery) and the shell with its main window.
    ui::ApplicationShell& startShell(bool trayAvailable = false);

    // The phone list adb reports: none.
    void withoutPhones();
    // Seeds the registry and the ledger before the store starts.
    void writeRegistry(const QList<CameraDevice>& devices);
    void addLedgerSessions(const CameraDevice& device, const QList<BackupSession>& sessions);

    QQuickWindow* mainWindow() const { return shell->mainWindow(); }
    // The main window's page (the detail column's item).
    QQuickItem* page() const;
    // Selects a sidebar row by its key ("settings", "device:<id>", …) with a click.
    bool selectSidebarRow(const QString& key);

    RecordingUrlOpener opener;
    ScriptedFileChooser chooser;
    std::unique_ptr<ui::ApplicationShell> shell;
    int quitRequests = 0;
};

// A session of `device` with the given start, counts and formats.
BackupSession sessionOf(const CameraDevice& device, const QDateTime& startedAt, qint64 verified, qint64 bytes = 0);

// A registered device that is not connected.
CameraDevice offlineDevice(const QString& name, const QDateTime& lastSeen);

} // namespace kelvarro::testing
