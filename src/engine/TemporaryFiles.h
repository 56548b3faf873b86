#pragma once

#include <QString>

namespace kelvarro {

// The hidden temporary files the engine writes beside final names (atomic copies, conversions,
// folder markers), and the removal of those a killed process left behind.
//
// Every process that writes them keeps a journal of the folders it writes them into, locked for
// as long as the process lives. A journal whose lock can be taken belongs to a process that is
// gone: no run owns the temporaries in its folders any more, and they are removed. So nothing is
// walked but the folders a killed process wrote into, and never a temporary a live process of
// this application (this one or another) is still writing.
namespace TemporaryFiles {

// Whether `fileName` has the form of one of our temporaries: "." NAME ".partial." UUID, or
// "." STEM "." UUID ".partial.mp4", with a UUID in upper-case text form. A user's file that only
// looks similar (another suffix, a lower-case or malformed UUID) does not.
bool isOwnName(const QString& fileName);

// A fresh name of the first form for a temporary beside `fileName`.
QString nameFor(const QString& fileName);

// Keeps this process's journal in `folder` (created, private to its owner), from now on.
// Without a journal nothing is recorded or removed. Throws FileSystemError.
void keepJournalIn(const QString& folder);

// Records `folder` in the journal (once per process); call before creating a temporary there.
// Throws FileSystemError when the journal cannot be written: a temporary nobody would know of
// must not be made.
void beforeWritingInto(const QString& folder);

// Removes our temporaries from every folder the journals of ended processes name, then those
// journals. A folder a live process also writes into is left to whoever comes after both, so
// nothing is taken from under a running copy. Never fails: what cannot be removed now is
// tried again next time.
void removeLeftovers();

// Removes our temporaries directly inside `folder`: regular files of our names only, links and
// subfolders left alone. Returns how many were removed.
int removeFrom(const QString& folder);

} // namespace TemporaryFiles

} // namespace kelvarro
