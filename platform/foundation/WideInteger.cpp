/*
 * Holds integers of any width as minimal big-endian two's-complement bytes. The helper functions
 * work on unsigned magnitudes: parsing builds a magnitude digit by digit, and printing divides one
 * down. Each constructor path ends in trim, so every value has one byte form and the defaulted ==
 * compares values. Zero is the empty vector.
 */
#include "platform/foundation/WideInteger.h"

#include <algorithm>
#include <cmath>

namespace foundation {

namespace {

// Magnitudes are big-endian unsigned bytes.
using Magnitude = std::vector<uint8_t>;

// Takes the two's complement in place by inverting each byte and adding one from the lowest byte
// up. The last carry is dropped, so an all-zero vector stays all zero.
void negate(std::vector<uint8_t>& bytes)
{
    unsigned carry = 1;
    for (auto byte = bytes.rbegin(); byte != bytes.rend(); ++byte) {
        const unsigned sum = static_cast<uint8_t>(~*byte) + carry;
        *byte = static_cast<uint8_t>(sum);
        carry = sum >> 8;
    }
}

// magnitude = magnitude * factor + addend
void multiplyAdd(Magnitude& magnitude, unsigned factor, unsigned addend)
{
    // The factor is at most 16 in this file, so each product fits easily in an unsigned. Any carry
    // left over becomes new leading bytes. An empty magnitude simply becomes the addend, and a
    // zero addend leaves it empty.
    unsigned carry = addend;
    for (auto byte = magnitude.rbegin(); byte != magnitude.rend(); ++byte) {
        const unsigned product = *byte * factor + carry;
        *byte = static_cast<uint8_t>(product);
        carry = product >> 8;
    }
    while (carry) {
        magnitude.insert(magnitude.begin(), static_cast<uint8_t>(carry));
        carry >>= 8;
    }
}

// Divides in place; gives the remainder.
unsigned divide(Magnitude& magnitude, unsigned divisor)
{
    unsigned remainder = 0;
    for (uint8_t& byte : magnitude) {
        // This is long division from the most significant byte down. The quotient keeps its
        // leading zero bytes, so callers test for zero with isZero rather than by size.
        const unsigned current = remainder << 8 | byte;
        byte = static_cast<uint8_t>(current / divisor);
        remainder = current % divisor;
    }
    return remainder;
}

bool isZero(const Magnitude& magnitude)
{
    return std::all_of(magnitude.begin(), magnitude.end(), [](uint8_t byte) { return byte == 0; });
}

} // namespace

WideInteger::WideInteger(int64_t value)
{
    // Writes all eight bytes, most significant first, then leaves trim to drop the ones that only
    // repeat the sign.
    for (int shift = 56; shift >= 0; shift -= 8)
        m_bytes.push_back(static_cast<uint8_t>(static_cast<uint64_t>(value) >> shift));
    trim();
}

WideInteger WideInteger::fromBigEndian(std::span<const uint8_t> bytes, bool isSigned)
{
    WideInteger integer;
    // An unsigned value with its top bit set needs a zero byte for its sign.
    const bool signByte = !isSigned && !bytes.empty() && bytes.front() >= 0x80;
    integer.m_bytes.resize(bytes.size() + (signByte ? 1 : 0));
    std::copy(bytes.begin(), bytes.end(), integer.m_bytes.begin() + (signByte ? 1 : 0));
    integer.trim();
    return integer;
}

std::optional<WideInteger> WideInteger::fromText(std::string_view text)
{
    constexpr std::string_view space = " \t\r\n";
    const size_t first = text.find_first_not_of(space);
    if (first == std::string_view::npos)
        return std::nullopt;
    // Trims white space at both ends. The sign must come directly before the digits or the "0x"
    // prefix, so "- 5" is refused at the space.
    text = text.substr(first, text.find_last_not_of(space) - first + 1);
    bool negative = false;
    if (text.front() == '-' || text.front() == '+') {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    unsigned base = 10;
    if (text.starts_with("0x") || text.starts_with("0X")) {
        base = 16;
        text.remove_prefix(2);
    }
    // Counts the digits that remain after the sign and the prefix, so "0x" alone is refused as
    // empty.
    if (text.empty() || text.size() > maximumDigits)
        return std::nullopt;
    Magnitude magnitude;
    for (char character : text) {
        unsigned digit = 0;
        if (character >= '0' && character <= '9')
            digit = static_cast<unsigned>(character - '0');
        else if (base == 16 && character >= 'a' && character <= 'f')
            digit = static_cast<unsigned>(character - 'a' + 10);
        else if (base == 16 && character >= 'A' && character <= 'F')
            digit = static_cast<unsigned>(character - 'A' + 10);
        else
            return std::nullopt;
        multiplyAdd(magnitude, base, digit);
    }
    WideInteger integer = fromBigEndian(magnitude, false);
    if (negative) {
        // Negates a positive value already trimmed with a clear top bit. For example, "-128" reads
        // as magnitude 80, which becomes 00 80; adding the zero gives 00 00 80, negation gives FF
        // FF 80, and trim cuts that to 80. "-0" comes out as zero.
        integer.m_bytes.insert(integer.m_bytes.begin(), 0);
        negate(integer.m_bytes);
        integer.trim();
    }
    return integer;
}

void WideInteger::trim()
{
    // A leading byte is redundant when it equals the sign that the following byte already carries.
    // So 00 00 80 trims to 00 80 (128), and FF FF FF trims to FF (-1). A lone 00 is then cleared,
    // so zero is empty.
    size_t redundant = 0;
    while (redundant + 1 < m_bytes.size()) {
        const uint8_t byte = m_bytes[redundant];
        const bool nextNegative = m_bytes[redundant + 1] >= 0x80;
        if (!((byte == 0 && !nextNegative) || (byte == 0xff && nextNegative)))
            break;
        ++redundant;
    }
    m_bytes.erase(m_bytes.begin(), m_bytes.begin() + static_cast<std::ptrdiff_t>(redundant));
    if (m_bytes.size() == 1 && m_bytes.front() == 0)
        m_bytes.clear();
}

std::optional<int64_t> WideInteger::int64Value() const
{
    // Trimmed bytes are the fewest that hold the value, so more than eight cannot fit 64 bits.
    // Eight or fewer always do once sign-extended.
    if (m_bytes.size() > 8)
        return std::nullopt;
    const std::vector<uint8_t> bytes = bigEndian(8);
    uint64_t value = 0;
    for (uint8_t byte : bytes)
        value = value << 8 | byte;
    return static_cast<int64_t>(value);
}

std::vector<uint8_t> WideInteger::bigEndian(size_t width) const
{
    // Pads with FF for negative values and 00 otherwise, so the sign-extended value equals this
    // one.
    std::vector<uint8_t> bytes(width > m_bytes.size() ? width - m_bytes.size() : 0, isNegative() ? 0xff : 0x00);
    bytes.insert(bytes.end(), m_bytes.begin(), m_bytes.end());
    return bytes;
}

std::string WideInteger::decimal() const
{
    Magnitude magnitude = m_bytes;
    if (isNegative())
        negate(magnitude);
    std::string digits;
    // The do-while emits at least one digit, so zero, whose magnitude is empty, prints "0".
    do {
        digits.push_back(static_cast<char>('0' + divide(magnitude, 10)));
    } while (!isZero(magnitude));
    if (isNegative())
        digits.push_back('-');
    std::reverse(digits.begin(), digits.end());
    return digits;
}

double WideInteger::doubleValue() const
{
    Magnitude magnitude = m_bytes;
    if (isNegative())
        negate(magnitude);
    double value = 0;
    // Accumulates the magnitude byte by byte in a double, so values past 2^53 are rounded.
    for (uint8_t byte : magnitude)
        value = value * 256 + byte;
    return isNegative() ? -value : value;
}

} // namespace foundation
