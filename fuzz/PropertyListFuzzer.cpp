// Arbitrary bytes to the property-list reader, which takes XML and binary
// alike. A refusal must be a property-list error that says why; whatever is
// accepted must be written in both forms and read back unchanged, since the
// user-defaults suite is read, changed and written again.

#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSNumber.h"
#include "platform/foundation/NSPropertyListSerialization.h"
#include "platform/foundation/NSString.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

using foundation::NSArray;
using foundation::NSData;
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

// Where the two trees differ, or empty.
std::string difference(const Id& expected, const Id& actual, const std::string& where)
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
            if (auto inner = difference(value, found->second, where + "." + key); !inner.empty())
                return inner;
        }
        return {};
    }
    if (auto array = std::dynamic_pointer_cast<NSArray>(expected)) {
        const auto& objects = std::static_pointer_cast<NSArray>(actual)->objects();
        if (objects.size() != array->count())
            return where + ": items differ in number";
        for (size_t index = 0; index < objects.size(); ++index) {
            if (auto inner = difference(array->objects()[index], objects[index], where + "[" + std::to_string(index) + "]"); !inner.empty())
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
    return where + ": an object of class " + expected->objcClass().name();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::shared_ptr<NSError> error;
    Id list = NSPropertyListSerialization::propertyListWithData(NSData::Bytes(data, data + size), &error);
    if (!list) {
        if (!error || error->domain() != foundation::NSCocoaErrorDomain || error->code() != foundation::NSPropertyListReadCorruptError
            || error->localizedDescription().empty())
            fault("refused without a property-list error that says why");
        return 0;
    }

    for (NSPropertyListFormat format : { NSPropertyListFormat::XML, NSPropertyListFormat::Binary }) {
        const char* name = format == NSPropertyListFormat::XML ? "XML" : "binary";
        error = nullptr;
        NSData::Bytes written = NSPropertyListSerialization::dataWithPropertyList(list, format, &error);
        if (written.empty())
            fault(std::string("accepted, but not written as ") + name + ": " + (error ? error->localizedDescription() : "no error"));
        Id reread = NSPropertyListSerialization::propertyListWithData(written, &error);
        if (!reread)
            fault(std::string("written as ") + name + ", but not read back: " + (error ? error->localizedDescription() : "no error"));
        if (auto changed = difference(list, reread, "top level"); !changed.empty())
            fault(std::string("changed by a round trip through ") + name + " at " + changed);
    }
    return 0;
}
