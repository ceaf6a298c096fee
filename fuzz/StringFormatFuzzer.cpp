// Formats with arbitrary formats and arguments. The input is split at NUL
// bytes: the first piece is the format, each further piece an argument,
// chosen by its first byte: 'i' an integer and 'r' a real from the bytes
// after it, 'b' a boolean, 'n' null, anything else a text. Beyond not
// crashing, the result must keep valid UTF-8 valid, leave a format with no
// conversion alone, and stay within the bound that the width cap sets.
#include "platform/foundation/NSNumber.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/StringFormatter.h"
#include "platform/foundation/UTF8.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view input(reinterpret_cast<const char*>(data), size);
    size_t end = input.find('\0');
    std::string format(input.substr(0, end));

    constexpr size_t mostArguments = 8;
    std::vector<runtime::Id> arguments;
    bool textsAreValid = true;
    size_t longestText = 0;
    while (end != std::string_view::npos && arguments.size() < mostArguments) {
        size_t start = end + 1;
        end = input.find('\0', start);
        std::string_view piece = input.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        char kind = piece.empty() ? 't' : piece[0];
        std::string_view rest = piece.empty() ? piece : piece.substr(1);
        if (kind == 'i') {
            int64_t value = 0;
            std::memcpy(&value, rest.data(), std::min(rest.size(), sizeof value));
            arguments.push_back(foundation::NSNumber::create(value));
        } else if (kind == 'r') {
            double value = 0;
            std::memcpy(&value, rest.data(), std::min(rest.size(), sizeof value));
            arguments.push_back(foundation::NSNumber::create(value));
        } else if (kind == 'b') {
            arguments.push_back(foundation::NSNumber::create(!rest.empty()));
        } else if (kind == 'n') {
            arguments.push_back(nullptr);
        } else {
            textsAreValid = textsAreValid && foundation::utf8::isValid(piece);
            longestText = std::max(longestText, piece.size());
            arguments.push_back(foundation::NSString::create(std::string(piece)));
        }
    }

    std::string formatted = foundation::NSString::initWithFormat(format, arguments)->string();

    if (format.find('%') == std::string::npos && formatted != format)
        std::abort();
    if (textsAreValid && foundation::utf8::isValid(format) && !foundation::utf8::isValid(formatted))
        std::abort();
    // Each conversion takes two bytes of the format at least and gives at
    // most a capped width, a capped precision with the digits of the
    // largest real before it, or a whole text.
    const size_t mostPerConversion
        = std::max(2 * foundation::largestFormatWidth + 400, longestText + foundation::largestFormatWidth);
    if (formatted.size() > format.size() + format.size() / 2 * mostPerConversion)
        std::abort();
    return 0;
}
