#pragma once

#include "model/RawEnum.h"

namespace kelvarro {

enum class MediaKind { photo, raw, video, other };

template <>
struct RawEnumTraits<MediaKind> {
    static constexpr std::array cases{MediaKind::photo, MediaKind::raw, MediaKind::video, MediaKind::other};
    static constexpr std::array rawTexts{"Photos", "RAW", "Video", "Other"};
};

} // namespace kelvarro
