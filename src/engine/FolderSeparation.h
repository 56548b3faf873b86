#pragma once

#include "engine/FileServices.h"

#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <utility>

namespace kelvarro {

// Tells whether two folders are different places, so that a file in one is a second copy of a
// file in the other and not the same file seen twice. Device and inode alone cannot tell: a
// second mount of one share, an overlay or a bind mount shows the same files under other
// numbers. So each side gets a uniquely named marker file (of the temporary-file pattern, removed
// on every path), which must not show through the other side.
class FolderSeparation {
public:
    // Whether the existing folders `folder` and `other` are apart: not one folder by device and
    // inode, and neither shows a marker made in the other. Each pair is proven once per object.
    // Throws FileSystemError when a marker cannot be made or looked for: what cannot be proven
    // apart is not taken as apart.
    bool areApart(const QString& folder, const QString& other);

    // Where a marker made in the existing folder `folder` shows towards the first of `others`
    // that it shows in at all: in that folder itself (same), in a folder below it (inside), or
    // in a folder above it (containing); none when it shows in none of them. This catches views
    // of a folder that the mount table cannot name (a share of this machine's own disk, a FUSE
    // view with a made-up source), also when `folder` shows a folder deep inside another. Links
    // below an other are not followed. Throws FileSystemError when the marker cannot be made or
    // a folder cannot be looked at; a folder that may not be opened at all (EACCES) is passed.
    struct Sighting {
        qsizetype index = 0; // in `others`
        FolderPlacement placement = FolderPlacement::same;
    };
    static std::optional<Sighting> whereMarkerShows(const QString& folder, const QStringList& others);

    // Creates `relative` below `root` one folder at a time, following no link below `root` (root
    // itself may be one). Returns the first link met on the way, or none when every folder is a
    // real one. Throws FileSystemError, also for a file where a folder belongs.
    static std::optional<QString> createWithoutLinks(const QString& root, const QString& relative);

private:
    std::map<std::pair<QString, QString>, bool> proven_;
};

} // namespace kelvarro
