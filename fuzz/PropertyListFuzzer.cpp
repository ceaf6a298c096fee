// Arbitrary bytes to the property-list reader, which takes XML and binary
// alike. A refusal must be a property-list error that says why; whatever is
// accepted must be written in both forms and read back unchanged, since the
// user-defaults suite is read, changed and written again, and the binary
// form written again from what it reads must be the same bytes. A binary
// list must read as it does through libplist, refused alike or the same
// objects, wherever libplist can give the values: not where it changes or
// refuses what the reader keeps (integers past 8 bytes, UIDs, text holding
// a zero character, empty UTF-16 text), nor where it would copy shared
// objects beyond a small tree. The one difference allowed besides is
// UTF-16 text with an unpaired surrogate, which libplist mangled and the
// reader refuses. XML keeps dates to the second, and only those libplist's
// date calls carry, and no UIDs, wide integers or zero characters; the
// binary form keeps them all.

#include "platform/foundation/BinaryPropertyListCheck.h"
#include "platform/foundation/BinaryPropertyListReader.h"
#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSNumber.h"
#include "platform/foundation/NSPropertyListSerialization.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/PropertyListUID.h"
#include "tests/platform/foundation/LibplistReferenceReader.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>
#include <variant>

using foundation::NSArray;
using foundation::NSData;
using foundation::NSDate;
using foundation::NSDictionary;
using foundation::NSError;
using foundation::NSNumber;
using foundation::NSPropertyListFormat;
using foundation::NSPropertyListSerialization;
using foundation::NSString;
using runtime::Id;

namespace {

[[noreturn]] void fault(const std::string& message)
{
    std::fprintf(stderr, "PropertyListFuzzer: %s\n", message.c_str());
    std::abort();
}

bool sameNumbers(const NSNumber::Value& first, const NSNumber::Value& second)
{
    if (first.index() != second.index())
        return false;
    if (const double* real = std::get_if<double>(&first)) {
        double other = std::get<double>(second);
        // Reals compare by their bits: a round trip must not turn -0 into 0,
        // and any NaN equals any other.
        return (std::isnan(*real) && std::isnan(other)) || std::memcmp(real, &other, sizeof other) == 0;
    }
    return first == second;
}

// How closely dates must agree: exactly, or to the second they fall in.
enum class Dates {
    Exact,
    WholeSeconds,
};

bool sameDates(double expected, double actual, Dates dates)
{
    if (dates == Dates::WholeSeconds)
        return std::floor(expected) == actual;
    return std::memcmp(&expected, &actual, sizeof actual) == 0;
}

// Where the two trees differ, or empty.
std::string difference(const Id& expected, const Id& actual, const std::string& where, Dates dates = Dates::Exact)
{
    if (&expected->objcClass() != &actual->objcClass())
        return where + ": " + expected->objcClass().name() + " became " + actual->objcClass().name();
    if (auto dictionary = std::dynamic_pointer_cast<NSDictionary>(expected)) {
        const auto& entries = std::static_pointer_cast<NSDictionary>(actual)->entries();
        if (entries.size() != dictionary->entries().size())
            return where + ": entries differ in number";
        for (const auto& [key, value] : dictionary->entries()) {
            auto found = entries.find(key);
            if (found == entries.end())
                return where + ": key \"" + key + "\" is lost";
            if (auto inner = difference(value, found->second, where + "." + key, dates); !inner.empty())
                return inner;
        }
        return {};
    }
    if (auto array = std::dynamic_pointer_cast<NSArray>(expected)) {
        const auto& objects = std::static_pointer_cast<NSArray>(actual)->objects();
        if (objects.size() != array->count())
            return where + ": items differ in number";
        for (size_t index = 0; index < objects.size(); ++index) {
            if (auto inner = difference(array->objects()[index], objects[index], where + "[" + std::to_string(index) + "]", dates); !inner.empty())
                return inner;
        }
        return {};
    }
    if (auto string = std::dynamic_pointer_cast<NSString>(expected))
        return string->string() == std::static_pointer_cast<NSString>(actual)->string() ? "" : where + ": text differs";
    if (auto number = std::dynamic_pointer_cast<NSNumber>(expected))
        return sameNumbers(number->value(), std::static_pointer_cast<NSNumber>(actual)->value()) ? "" : where + ": number differs";
    if (auto data = std::dynamic_pointer_cast<NSData>(expected))
        return data->bytes() == std::static_pointer_cast<NSData>(actual)->bytes() ? "" : where + ": data differs";
    if (auto uid = std::dynamic_pointer_cast<foundation::PropertyListUID>(expected))
        return uid->value() == std::static_pointer_cast<foundation::PropertyListUID>(actual)->value() ? "" : where + ": UID differs";
    if (auto date = std::dynamic_pointer_cast<NSDate>(expected)) {
        const double seconds = std::static_pointer_cast<NSDate>(actual)->timeIntervalSinceReferenceDate();
        return sameDates(date->timeIntervalSinceReferenceDate(), seconds, dates) ? "" : where + ": date differs";
    }
    return where + ": an object of class " + expected->objcClass().name();
}

uint64_t bigEndian(const uint8_t* bytes, size_t count)
{
    uint64_t value = 0;
    for (size_t index = 0; index < count; ++index)
        value = (value << 8) | bytes[index];
    return value;
}

// Whether any object the offset table names is UTF-16 text with a surrogate
// lacking its other half; looks at every object, reachable or not.
bool holdsUnpairedSurrogate(const uint8_t* data, size_t size)
{
    if (size < 40)
        return false;
    const uint8_t* trailer = data + size - 32;
    const uint64_t offsetSize = trailer[6];
    const uint64_t count = bigEndian(trailer + 8, 8);
    const uint64_t table = bigEndian(trailer + 24, 8);
    if (offsetSize < 1 || offsetSize > 8 || table > size - 32 || count > (size - 32 - table) / offsetSize)
        return false;
    for (uint64_t object = 0; object < count; ++object) {
        uint64_t offset = bigEndian(data + table + object * offsetSize, offsetSize);
        if (offset >= size || data[offset] >> 4 != 0x6)
            continue;
        uint64_t length = data[offset] & 0x0f;
        uint64_t position = offset + 1;
        if (length == 0x0f) {
            if (position >= size || data[position] >> 4 != 0x1 || (data[position] & 0x0f) > 3)
                continue;
            const uint64_t lengthSize = uint64_t { 1 } << (data[position] & 0x0f);
            if (lengthSize > size - position - 1)
                continue;
            length = bigEndian(data + position + 1, lengthSize);
            position += 1 + lengthSize;
        }
        length = std::min<uint64_t>(length, (size - position) / 2);
        for (uint64_t index = 0; index < length; ++index) {
            const uint32_t unit = bigEndian(data + position + 2 * index, 2);
            const uint32_t next = index + 1 < length ? bigEndian(data + position + 2 * index + 2, 2) : 0;
            if (unit >= 0xdc00 && unit < 0xe000)
                return true;
            if (unit >= 0xd800 && unit < 0xdc00) {
                if (next < 0xdc00 || next >= 0xe000)
                    return true;
                ++index;
            }
        }
    }
    return false;
}

// Whether libplist can give every value of a list the check accepted as
// the reader gives it, and builds no more than a small tree from it.
bool libplistCanAgree(std::span<const uint8_t> bytes, const foundation::BinaryPropertyListLayout& layout)
{
    constexpr uint64_t largestTree = 100'000;
    const size_t referenceSize = layout.referenceSize;
    std::vector<uint64_t> expanded(layout.objects.size(), 0);
    // Objects in the order their first references reach them; the check
    // found no cycles, so children come after the containers that hold them.
    std::vector<uint64_t> order { layout.topObject };
    std::vector<bool> seen(layout.objects.size(), false);
    seen[layout.topObject] = true;
    auto references = [&](const foundation::BinaryPropertyListObject& object) {
        std::vector<uint64_t> found;
        const uint64_t count = object.type == 0xd ? 2 * object.length : object.length;
        for (uint64_t position = 0; position < count; ++position)
            found.push_back(bigEndian(bytes.data() + object.contents + position * referenceSize, referenceSize));
        return found;
    };
    for (size_t next = 0; next < order.size(); ++next) {
        const auto& object = layout.objects[order[next]];
        const uint8_t* contents = bytes.data() + object.contents;
        switch (object.type) {
        case 0x1:
            if (object.low > 3)
                return false;
            break;
        case 0x5:
            if (std::memchr(contents, 0, object.length))
                return false;
            break;
        case 0x6:
            if (object.length == 0)
                return false;
            for (uint64_t unit = 0; unit < object.length; ++unit) {
                if (contents[2 * unit] == 0 && contents[2 * unit + 1] == 0)
                    return false;
            }
            break;
        case 0x8:
            return false;
        case 0xa:
        case 0xc:
        case 0xd:
            for (uint64_t child : references(object)) {
                if (!seen[child]) {
                    seen[child] = true;
                    order.push_back(child);
                }
            }
            break;
        default:
            break;
        }
    }
    // The tree's size, children before the containers that hold them.
    for (auto index = order.rbegin(); index != order.rend(); ++index) {
        const auto& object = layout.objects[*index];
        uint64_t size = 1;
        if (object.type == 0xa || object.type == 0xc || object.type == 0xd) {
            for (uint64_t child : references(object))
                size = std::min(largestTree + 1, size + expanded[child]);
        }
        expanded[*index] = size;
    }
    return expanded[layout.topObject] <= largestTree;
}

// The reader against libplist's reading of the same binary list.
void compareWithLibplist(const uint8_t* data, size_t size)
{
    const std::span<const uint8_t> bytes(data, size);
    const auto checked = foundation::checkBinaryPropertyList(foundation::BinaryPropertyListBytes(bytes));
    if (const auto* layout = std::get_if<foundation::BinaryPropertyListLayout>(&checked); layout && !libplistCanAgree(bytes, *layout))
        return;
    const auto reading = foundation::readBinaryPropertyList(bytes);
    const auto reference = lorvane::testing::readWithLibplist(bytes);
    const auto* refusal = std::get_if<std::string>(&reading);
    const auto* referenceRefusal = std::get_if<std::string>(&reference);
    if (refusal && referenceRefusal) {
        // libplist's own refusals say no more than this; the reader's say
        // where, and may find a fault of its own first. An unpaired
        // surrogate that libplist dropped lets it go on to a later fault.
        const bool ownFault = *referenceRefusal == "not a property list" || refusal->find("unpaired UTF-16 surrogate") != std::string::npos;
        if (!ownFault && *refusal != *referenceRefusal)
            fault("refused otherwise than through libplist: \"" + *refusal + "\", not \"" + *referenceRefusal + "\"");
        return;
    }
    if (refusal) {
        if (refusal->find("unpaired UTF-16 surrogate") != std::string::npos && holdsUnpairedSurrogate(data, size))
            return;
        fault("refused what libplist read: " + *refusal);
    }
    if (referenceRefusal)
        fault("read what libplist refused: " + *referenceRefusal);
    if (auto changed = difference(std::get<Id>(reference), std::get<Id>(reading), "top level"); !changed.empty())
        fault("read otherwise than through libplist at " + changed);
}

// What the structure alone gives under each key of a top dictionary agrees
// with the objects built: an array (or a set) there, and its count. Any
// other list may be refused, never read past.
void compareTopValues(std::span<const uint8_t> bytes, const Id& list)
{
    const foundation::BinaryPropertyListBytes source(bytes);
    auto dictionary = std::dynamic_pointer_cast<NSDictionary>(list);
    if (!dictionary)
        return;
    for (const auto& [key, value] : dictionary->entries()) {
        auto found = foundation::checkBinaryPropertyListTopValue(source, key);
        if (const auto* refusal = std::get_if<std::string>(&found))
            fault("the top value of a list read refused: " + *refusal);
        const auto& object = std::get<std::optional<foundation::BinaryPropertyListObject>>(found);
        if (!object)
            fault("a key of the top dictionary not found: \"" + key + "\"");
        auto array = std::dynamic_pointer_cast<NSArray>(value);
        if ((array != nullptr) != (object->type == 0xa || object->type == 0xc))
            fault("the top value under \"" + key + "\" is an array in one reading only");
        if (array && object->length != array->count())
            fault("the array under \"" + key + "\" counts otherwise from the structure");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (std::string_view(reinterpret_cast<const char*>(data), size).starts_with("bplist00")) {
        compareWithLibplist(data, size);
        // Whatever the bytes, a refusal or a value, never a read past them.
        (void)foundation::checkBinaryPropertyListTopValue(foundation::BinaryPropertyListBytes(std::span<const uint8_t>(data, size)), "sharedImageData");
    }

    std::shared_ptr<NSError> error;
    Id list = NSPropertyListSerialization::propertyListWithData(NSData::Bytes(data, data + size), &error);
    if (!list) {
        if (!error || error->domain() != foundation::NSCocoaErrorDomain || error->code() != foundation::NSPropertyListReadCorruptError
            || error->localizedDescription().empty())
            fault("refused without a property-list error that says why");
        return 0;
    }
    if (std::string_view(reinterpret_cast<const char*>(data), size).starts_with("bplist00"))
        compareTopValues(std::span<const uint8_t>(data, size), list);

    for (NSPropertyListFormat format : { NSPropertyListFormat::XML, NSPropertyListFormat::Binary }) {
        const char* name = format == NSPropertyListFormat::XML ? "XML" : "binary";
        error = nullptr;
        NSData::Bytes written = NSPropertyListSerialization::dataWithPropertyList(list, format, &error);
        const bool xml = format == NSPropertyListFormat::XML;
        // XML holds no UIDs, wide integers or zero characters, and repeats
        // what the binary form shares, which may take it past the limits.
        const bool xmlCannot = error
            && (error->localizedDescription().find("can't be written as XML") != std::string::npos
                || error->localizedDescription().find("too large") != std::string::npos);
        if (written.empty() && xml && xmlCannot)
            continue;
        if (written.empty())
            fault(std::string("accepted, but not written as ") + name + ": " + (error ? error->localizedDescription() : "no error"));
        Id reread = NSPropertyListSerialization::propertyListWithData(written, &error);
        if (!reread)
            fault(std::string("written as ") + name + ", but not read back: " + (error ? error->localizedDescription() : "no error"));
        if (auto changed = difference(list, reread, "top level", xml ? Dates::WholeSeconds : Dates::Exact); !changed.empty())
            fault(std::string("changed by a round trip through ") + name + " at " + changed);
        // What the binary form reads back writes the same bytes: sharing
        // and every value's width are kept.
        if (!xml && NSPropertyListSerialization::dataWithPropertyList(reread, format, &error) != written)
            fault("the binary form read back is written otherwise");
    }
    return 0;
}
