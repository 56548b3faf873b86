#pragma once

#include <QString>

#include <QStringList>

#include <chrono>
#include <functional>
#include <stop_token>

namespace kelvarro {

// Whether the item at `path` answers a look-up within `patience`: a share whose server stopped
// answering holds every look-up there for as long as it likes, and no signal ends the wait, so the
// look-up runs on a thread of its own and the caller waits no longer than this. An earlier look-up
// of the same path that still waits is waited for instead of starting another, so a share that
// stopped answering ties up one thread however often it is asked. When a look-up that was given up
// on returns, `answeredLate` runs on that thread (once per look-up). Whether the item exists does
// not matter: a missing item answers.
bool answersWithin(const QString& path, std::chrono::milliseconds patience, std::function<void()> answeredLate = {});

enum class FolderWait { answered, silent, stopped };

// How long a run waits for a folder to answer before it gives up on it: as long as a sleeping disk
// or share takes to wake.
inline constexpr std::chrono::seconds defaultFolderPatience{30};

// Waits up to `patience` for the item at `path` to answer a look-up, for a worker that may wait as
// long as a disk takes to wake: joins a look-up of the same path under way, and ends at once when
// `stop` is requested. `waiting` is told the whole seconds waited so far, about once a second, on
// the caller's thread.
FolderWait awaitAnswer(const QString& path, std::chrono::milliseconds patience, std::stop_token stop,
                       const std::function<void(std::chrono::seconds waited)>& waiting = {});

// The looks one run takes at folders that may stop answering, each as patient as a disk takes to
// wake and ended at once by the run's stop. A folder that did not answer once is not asked again
// by the same run: it reads silent at once, so one silent share costs a run its patience once.
class FolderLooks {
public:
    FolderLooks(std::chrono::milliseconds patience, std::stop_token stop);

    std::chrono::milliseconds patience() const { return patience_; }
    const std::stop_token& stopToken() const { return stop_; }

    // awaitAnswer with the run's patience and stop, unless `path` already did not answer.
    FolderWait await(const QString& path, const std::function<void(std::chrono::seconds waited)>& waiting = {});
    // Whether `path` answers, as await tells it; throws CancellationError on the stop.
    bool answers(const QString& path);

    // Runs `look` on a thread of its own once `path` answers, and waits for it as long again, so
    // that no call on a folder the run does not use holds the run: `look` owns what it uses, since
    // the caller may give up on it. False when `path` or `look` did not answer (`path` is silent for
    // the run from then on); rethrows what `look` threw; throws CancellationError on the stop.
    bool look(const QString& path, std::function<void()> look);

    bool isSilent(const QString& path) const { return silent_.contains(path); }
    // The folders that did not answer, in the order found.
    const QStringList& silent() const { return silent_; }

private:
    std::chrono::milliseconds patience_;
    std::stop_token stop_;
    QStringList silent_;
};

} // namespace kelvarro
