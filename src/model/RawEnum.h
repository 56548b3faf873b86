#pragma once

#include <QString>

#include <array>
#include <cstddef>
#include <optional>

namespace kelvarro {

// Every enumeration of the model has one fixed raw text per case: its stored and shown form.
// An enumeration opts in by specializing RawEnumTraits with its cases in declaration order and
// their UTF-8 raw texts.
template <typename E>
struct RawEnumTraits;

template <typename E>
constexpr const auto& allCases()
{
    return RawEnumTraits<E>::cases;
}

template <typename E>
QString rawValue(E value)
{
    const auto& cases = RawEnumTraits<E>::cases;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        if (cases[i] == value)
            return QString::fromUtf8(RawEnumTraits<E>::rawTexts[i]);
    }
    return {};
}

// Exact match only: case-sensitive, whole text, no trimming.
template <typename E>
std::optional<E> fromRawValue(const QString& text)
{
    const auto& cases = RawEnumTraits<E>::cases;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        if (text == QString::fromUtf8(RawEnumTraits<E>::rawTexts[i]))
            return cases[i];
    }
    return std::nullopt;
}

} // namespace kelvarro
