/*
 * Compares two property-list object trees inside gtest assertions, walking dictionaries and arrays
 * recursively and comparing leaves by their exact kind. sameObjects first deals with null, then
 * demands the very same class on both sides. It then picks a branch by casting the expected
 * object, and casts the actual object statically to that same type. Each recursive call lengthens
 * the path text, so a failure reads like "top level.items[3]: ...". numberText formats a number
 * variant for those messages, and equalNumbers is a quick check that lets array loops skip equal
 * numbers without building a path.
 */
#pragma once

#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSNumber.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/PropertyListUID.h"
#include "platform/runtime/NSObject.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <memory>
#include <string>

namespace lorvane::testing {

// WideInteger values print through their own decimal(); any other alternative of the variant goes
// through gtest's PrintToString.
inline std::string numberText(const foundation::NSNumber::Value& value)
{
    return std::visit([](const auto& number) {
        if constexpr (std::is_same_v<std::decay_t<decltype(number)>, foundation::WideInteger>)
            return number.decimal();
        else
            return ::testing::PrintToString(number);
    },
        value);
}

// Gives false when either side is null or not an NSNumber. Because std::variant equality also
// needs the same alternative, a boolean true and an integer 1 are unequal here.
inline bool equalNumbers(const runtime::Id& expected, const runtime::Id& actual)
{
    auto first = std::dynamic_pointer_cast<foundation::NSNumber>(expected);
    auto second = std::dynamic_pointer_cast<foundation::NSNumber>(actual);
    return first && second && first->value() == second->value();
}

// Deep comparison of property-list objects that also tells a boolean, an
// integer and a real apart; the failure says where they differ.
inline ::testing::AssertionResult sameObjects(const runtime::Id& expected, const runtime::Id& actual, const std::string& where = "top level")
{
    // Two nulls count as equal and one null fails; this has to come first, since objcClass() is
    // called on both sides below.
    if (!expected || !actual)
        return expected == actual ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << where << ": one side is null";
    // Classes are compared by the address of their class object. Once they match, each
    // static_pointer_cast below relies on actual having the type that expected was cast to.
    if (&expected->objcClass() != &actual->objcClass())
        return ::testing::AssertionFailure() << where << ": " << expected->objcClass().name() << " became " << actual->objcClass().name();

    if (auto dictionary = std::dynamic_pointer_cast<foundation::NSDictionary>(expected)) {
        const auto& actualEntries = std::static_pointer_cast<foundation::NSDictionary>(actual)->entries();
        // The counts are checked first, so once every expected key has been found the actual side
        // can hold no extra key. Example: {a, b} against {a, c} passes this check and then fails
        // with "no key b".
        if (dictionary->entries().size() != actualEntries.size())
            return ::testing::AssertionFailure() << where << ": " << actualEntries.size() << " entries, expected " << dictionary->entries().size();
        for (const auto& [key, value] : dictionary->entries()) {
            auto found = actualEntries.find(key);
            if (found == actualEntries.end())
                return ::testing::AssertionFailure() << where << ": no key " << key;
            // The key is added to the path with a dot, so a value under key "a" is reported as
            // "top level.a".
            if (auto result = sameObjects(value, found->second, where + "." + key); !result)
                return result;
        }
        return ::testing::AssertionSuccess();
    }
    if (auto array = std::dynamic_pointer_cast<foundation::NSArray>(expected)) {
        const auto& actualObjects = std::static_pointer_cast<foundation::NSArray>(actual)->objects();
        // Items are compared in order. A reordered array fails at the first index whose items
        // differ, and the path names that index, e.g. "top level[2]".
        if (array->count() != actualObjects.size())
            return ::testing::AssertionFailure() << where << ": " << actualObjects.size() << " items, expected " << array->count();
        for (size_t index = 0; index < array->count(); ++index) {
            // Most items of a long array are equal numbers: they need no place named.
            if (equalNumbers(array->objects()[index], actualObjects[index]))
                continue;
            if (auto result = sameObjects(array->objects()[index], actualObjects[index], where + "[" + std::to_string(index) + "]"); !result)
                return result;
        }
        return ::testing::AssertionSuccess();
    }
    if (auto string = std::dynamic_pointer_cast<foundation::NSString>(expected)) {
        const std::string& other = std::static_pointer_cast<foundation::NSString>(actual)->string();
        if (string->string() == other)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << where << ": \"" << other << "\", expected \"" << string->string() << "\"";
    }
    if (auto number = std::dynamic_pointer_cast<foundation::NSNumber>(expected)) {
        const auto& other = std::static_pointer_cast<foundation::NSNumber>(actual)->value();
        if (number->value() == other)
            return ::testing::AssertionSuccess();
        // "kind" is the variant's alternative index, so a boolean that came back as an integer
        // shows two different kinds even when the printed values agree.
        return ::testing::AssertionFailure() << where << ": number of kind " << other.index() << " and value " << numberText(other)
                                           << ", expected kind " << number->value().index() << " and value " << numberText(number->value());
    }
    if (auto data = std::dynamic_pointer_cast<foundation::NSData>(expected)) {
        if (data->bytes() == std::static_pointer_cast<foundation::NSData>(actual)->bytes())
            return ::testing::AssertionSuccess();
        // Byte buffers are compared whole; the message does not say at which offset they differ.
        return ::testing::AssertionFailure() << where << ": data differs";
    }
    if (auto date = std::dynamic_pointer_cast<foundation::NSDate>(expected)) {
        // By the bits, so that -0 and 0 differ and NaN equals itself.
        const double seconds = std::static_pointer_cast<foundation::NSDate>(actual)->timeIntervalSinceReferenceDate();
        if (std::bit_cast<uint64_t>(date->timeIntervalSinceReferenceDate()) == std::bit_cast<uint64_t>(seconds))
            return ::testing::AssertionSuccess();
        // The actual value is printed first and the expected one second, in the same order as the
        // other messages.
        return ::testing::AssertionFailure() << where << ": date " << ::testing::PrintToString(seconds) << " seconds since 2001, expected "
                                           << ::testing::PrintToString(date->timeIntervalSinceReferenceDate());
    }
    if (auto uid = std::dynamic_pointer_cast<foundation::PropertyListUID>(expected)) {
        const uint64_t other = std::static_pointer_cast<foundation::PropertyListUID>(actual)->value();
        if (uid->value() == other)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << where << ": UID " << other << ", expected " << uid->value();
    }
    // Any class not handled above fails, even when both sides are the same object.
    return ::testing::AssertionFailure() << where << ": cannot compare " << expected->objcClass().name();
}

} // namespace lorvane::testing
