#include "platform/ByteCountFormatter.h"

#include <array>
#include <cstdint>

namespace kelvarro {

namespace {

struct Unit {
    const char* name;
    int exponent; // the unit is 10^exponent bytes
    int fractionDigits;
};

constexpr std::array kUnits{
    Unit{"KB", 3, 0}, Unit{"MB", 6, 1}, Unit{"GB", 9, 2}, Unit{"TB", 12, 2}, Unit{"PB", 15, 2}, Unit{"EB", 18, 2},
};

std::uint64_t powerOfTen(int exponent)
{
    std::uint64_t value = 1;
    for (int i = 0; i < exponent; ++i)
        value *= 10;
    return value;
}

// `magnitude` / 10^shift rounded half to even, exactly (the platform rounds decimal digits this way).
std::uint64_t roundedQuotient(std::uint64_t magnitude, int shift)
{
    const std::uint64_t divisor = powerOfTen(shift);
    std::uint64_t quotient = magnitude / divisor;
    const std::uint64_t remainder = magnitude % divisor;
    const std::uint64_t half = divisor / 2;
    if (remainder > half || (remainder == half && (quotient % 2) == 1))
        ++quotient;
    return quotient;
}

// `scaled` holds the value times 10^fractionDigits; trailing zeros of the fraction are dropped.
QString decimalText(std::uint64_t scaled, int fractionDigits)
{
    QString text = QString::number(scaled);
    if (fractionDigits == 0)
        return text;
    while (text.size() <= fractionDigits)
        text.prepend(u'0');
    text.insert(text.size() - fractionDigits, u'.');
    while (text.endsWith(u'0'))
        text.chop(1);
    if (text.endsWith(u'.'))
        text.chop(1);
    return text;
}

} // namespace

QString formatFileByteCount(qint64 bytes)
{
    if (bytes == 0)
        return QStringLiteral("Zero KB");
    const QString sign = bytes < 0 ? QStringLiteral("-") : QString();
    // Unsigned magnitude, so the smallest 64-bit value has one too.
    const auto raw = static_cast<std::uint64_t>(bytes);
    const std::uint64_t magnitude = bytes < 0 ? 0 - raw : raw;
    if (magnitude == 1)
        return sign + QStringLiteral("1 byte");
    if (magnitude < 1000)
        return sign + QStringLiteral("%1 bytes").arg(magnitude);

    // The smallest unit whose rounded count stays below 1,000 ("1 MB", never "1,000 KB").
    for (std::size_t i = 0; i < kUnits.size(); ++i) {
        const Unit& unit = kUnits[i];
        const std::uint64_t scaled = roundedQuotient(magnitude, unit.exponent - unit.fractionDigits);
        const bool last = i + 1 == kUnits.size();
        if (last || scaled < 1000 * powerOfTen(unit.fractionDigits))
            return sign + decimalText(scaled, unit.fractionDigits) + u' ' + QString::fromLatin1(unit.name);
    }
    return {};
}

} // namespace kelvarro
