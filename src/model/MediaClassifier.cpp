/*
 * Finds a file's media kind by looking up its lower-cased extension in fixed sets, each built once
 * on first use.
 */
#include "model/MediaClassifier.h"

namespace kelvarro::MediaClassifier {

const QSet<QString>& photos()
{
    // Entries are lower case and have no dot, because that is the form lowercasedExtension
    // returns.
    static const QSet<QString> set{"jpg", "jpeg", "heic", "heif", "png", "tif", "tiff"};
    return set;
}

const QSet<QString>& raw()
{
    static const QSet<QString> set{"arw", "raf", "cr2", "cr3", "nef", "nrw", "orf", "rw2", "dng", "gpr"};
    return set;
}

const QSet<QString>& videos()
{
    static const QSet<QString> set{"mp4", "mov", "m4v", "mkv", "avi", "mts", "m2ts", "3gp", "webm"};
    return set;
}

const QSet<QString>& sidecars()
{
    static const QSet<QString> set{"xmp", "thm", "lrv", "aae"};
    return set;
}

QString lowercasedExtension(const QString& path)
{
    // Cutting to the last component first keeps a dot in a folder name from counting: "a.b/README"
    // has no extension.
    const QString name = path.section(QLatin1Char('/'), -1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot + 1).toLower();
}

std::optional<MediaKind> kindFor(const QString& path)
{
    const QString extension = lowercasedExtension(path);
    if (photos().contains(extension))
        return MediaKind::photo;
    if (raw().contains(extension))
        return MediaKind::raw;
    if (videos().contains(extension))
        return MediaKind::video;
    if (sidecars().contains(extension))
        return MediaKind::other;
    // No value means unsupported, which differs from MediaKind::other, a supported sidecar.
    return std::nullopt;
}

} // namespace kelvarro::MediaClassifier
