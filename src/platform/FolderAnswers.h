#pragma once

#include <QString>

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

// Waits up to `patience` for the item at `path` to answer a look-up, for a worker that may wait as
// long as a disk takes to wake: joins a look-up of the same path under way, and ends at once when
// `stop` is requested. `waiting` is told the whole seconds waited so far, about once a second, on
// the caller's thread.
FolderWait awaitAnswer(const QString& path, std::chrono::milliseconds patience, std::stop_token stop,
                       const std::function<void(std::chrono::seconds waited)>& waiting = {});

} // namespace kelvarro
