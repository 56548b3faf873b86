#pragma once

#include <QString>

#include <array>
#include <cstddef>
#include <optional>

namespace kelvarro {

// Every enumeration of the model has one fixed raw text per case: its stored and shown form.
// An enumeration opts in by specializing RawEnumTraits with its cases in declaration order and
// their UTF-8 raw texts. Optional members of the specialization:
//   static constexpr bool listsAllCases = true;      // offers allCases<E>()
//   static constexpr bool identifiedByRawText = true; // offers id(e), the raw text
//   static constexpr E ledgerDefault = ...;           // what a ledger reader makes of unknown text
template <typename E>
struct RawEnumTraits;

template <typename E>
concept ListsAllCases = RawEnumTraits<E>::listsAllCases;

template <typename E>
concept IdentifiedByRawText = RawEnumTraits<E>::identifiedByRawText;

template <typename E>
concept HasLedgerDefault = requires
{
    RawEnumTraits<E>::ledgerDefault;
};

template <ListsAllCases E>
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

// The identity lists and pickers use for a case.
template <IdentifiedByRawText E>
QString id(E value)
{
    return rawValue(value);
}

// Ledger rows keep their row when a stored text is unknown or missing: it reads as a fixed case.
template <HasLedgerDefault E>
E fromLedgerText(const QString& text)
{
    return fromRawValue<E>(text).value_or(RawEnumTraits<E>::ledgerDefault);
}

} // namespace kelvarro
