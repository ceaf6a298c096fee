/*
 * Checks, decodes and encodes UTF-8 one sequence at a time. sequenceLength is the single gate for
 * well-formedness: isValid walks a text by its lengths, and decode assumes its input already
 * passed that gate whole. append writes the inverse of decode for any scalar value it is given.
 */
#include "platform/foundation/UTF8.h"

namespace foundation::utf8 {

size_t sequenceLength(std::string_view text)
{
    if (text.empty())
        return 0;
    auto byte = [&](size_t index) { return static_cast<uint8_t>(text[index]); };
    auto inRange = [&](size_t index, uint8_t low, uint8_t high) {
        return index < text.size() && byte(index) >= low && byte(index) <= high;
    };
    uint8_t lead = byte(0);
    if (lead < 0x80)
        return 1;
    // C0 and C1 could only start overlong two-byte forms, so two-byte leads begin at C2.
    if (lead >= 0xC2 && lead <= 0xDF)
        return inRange(1, 0x80, 0xBF) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        // E0 would start overlong forms below A0; ED would start surrogates from A0.
        uint8_t low = lead == 0xE0 ? 0xA0 : 0x80;
        uint8_t high = lead == 0xED ? 0x9F : 0xBF;
        return inRange(1, low, high) && inRange(2, 0x80, 0xBF) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        // F0 would start overlong forms below 90; F4 would pass U+10FFFF from 90.
        uint8_t low = lead == 0xF0 ? 0x90 : 0x80;
        uint8_t high = lead == 0xF4 ? 0x8F : 0xBF;
        return inRange(1, low, high) && inRange(2, 0x80, 0xBF) && inRange(3, 0x80, 0xBF) ? 4 : 0;
    }
    // Continuation bytes 80–BF as a lead, C0, C1, and F5 and up all end here as no sequence.
    return 0;
}

// Masks off each lead's length bits and joins six bits per continuation byte. For example, C3 A9
// gives (3 << 6) | 0x29 = 233, which is U+00E9.
uint32_t decode(std::string_view sequence)
{
    auto byte = [&](size_t index) { return static_cast<uint32_t>(static_cast<uint8_t>(sequence[index])); };
    switch (sequence.size()) {
    case 0:
        return 0;
    case 1:
        return byte(0);
    case 2:
        return ((byte(0) & 0x1F) << 6) | (byte(1) & 0x3F);
    case 3:
        return ((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
    default:
        return ((byte(0) & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) | (byte(3) & 0x3F);
    }
}

// The branch is chosen by how many bits the value needs (7, 11, 16 or more), and nothing is
// checked here; the caller keeps surrogates and values past U+10FFFF out.
void append(std::string& text, uint32_t codePoint)
{
    if (codePoint < 0x80) {
        text += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        text += static_cast<char>(0xC0 | (codePoint >> 6));
        text += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        text += static_cast<char>(0xE0 | (codePoint >> 12));
        text += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        text += static_cast<char>(0xF0 | (codePoint >> 18));
        text += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        text += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

bool isValid(std::string_view text)
{
    // An empty text is valid. A single bad sequence anywhere makes the whole text invalid.
    for (size_t position = 0; position < text.size();) {
        size_t length = sequenceLength(text.substr(position));
        if (length == 0)
            return false;
        position += length;
    }
    return true;
}

} // namespace foundation::utf8
