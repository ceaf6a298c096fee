#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace foundation {

// An integer of any width, kept whole: property lists from other writers
// hold unsigned 64-bit values (as 16-byte integers in the binary form, or
// as decimal text in XML) and wider ones, which 64 signed bits would turn
// negative or cut. Kept as big-endian two's-complement bytes, the fewest
// that hold the value, so that equal values compare equal.
class WideInteger {
public:
    WideInteger() = default;
    explicit WideInteger(int64_t value);

    // Big-endian bytes, read as two's complement when `isSigned`, else as
    // an unsigned magnitude.
    static WideInteger fromBigEndian(std::span<const uint8_t> bytes, bool isSigned);
    // Decimal digits or "0x" and hexadecimal digits, with an optional sign
    // and white space around; nothing when the text is no such integer or
    // has more than maximumDigits digits.
    static std::optional<WideInteger> fromText(std::string_view text);
    static constexpr size_t maximumDigits = 4300;

    // The value when 64 signed bits hold it.
    std::optional<int64_t> int64Value() const;
    bool isNegative() const { return !m_bytes.empty() && m_bytes.front() >= 0x80; }
    // The fewest bytes that hold the value in two's complement.
    size_t width() const { return m_bytes.empty() ? 1 : m_bytes.size(); }
    // The value in `width` bytes, sign-extended; width must be at least width().
    std::vector<uint8_t> bigEndian(size_t width) const;
    std::string decimal() const;
    double doubleValue() const;

    bool operator==(const WideInteger&) const = default;

private:
    // Drops leading bytes that only repeat the sign.
    void trim();

    std::vector<uint8_t> m_bytes;   // empty for zero
};

} // namespace foundation
