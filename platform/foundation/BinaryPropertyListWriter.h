#pragma once

#include "platform/runtime/Forward.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

namespace runtime {
class NSObject;
}

namespace foundation {

// Takes the bytes of a property list in order, a piece at a time; answers
// false to stop the writing (a file that can't take more).
using PropertyListSink = std::function<bool(std::span<const uint8_t>)>;

// Writes property-list objects in the binary format ("bplist00") straight
// from the objects: the bytes of NSData and of ASCII text are handed to the
// sink where they lie, never copied, so that a list of large blobs costs no
// more memory to write than the objects it is written from.
//
// The list must be one that NSPropertyListSerialization has checked: only
// NSDictionary, NSArray, NSString (UTF-8), NSNumber, NSData, NSDate (of a
// finite time) and PropertyListUID, within the limits. An object met in
// several places is written once and referred to from each, as a list read
// with shared objects had it, so that reading and writing a list keeps it
// as small as it was; text (keys included) is written once for each
// distinct text. Objects are written children first, so a container's
// references are known when it is written and the top object comes last.
class BinaryPropertyListWriter {
public:
    // Numbers the objects and measures the list; nothing is written yet.
    explicit BinaryPropertyListWriter(runtime::Id propertyList);

    // The exact number of bytes write() hands to the sink.
    uint64_t size() const { return m_size; }

    // False when the sink answered false; it has had a part of the list then.
    bool write(const PropertyListSink& sink) const;

private:
    // An object to write: text by its value, anything else by identity;
    // a container's references start at its first in m_references.
    struct Entry {
        std::variant<const runtime::NSObject*, std::string_view> object;
        size_t firstReference;
    };

    // Numbers the object and what it holds, children first; gives its number.
    uint64_t number(const runtime::Id& object);
    uint64_t numberOfText(std::string_view text);
    uint64_t add(std::variant<const runtime::NSObject*, std::string_view> object, uint64_t bytes, std::span<const uint64_t> references);

    runtime::Id m_propertyList;
    // In the order written; an object's number is its place here.
    std::vector<Entry> m_entries;
    // The containers' references, one after the other.
    std::vector<uint64_t> m_references;
    // Objects that may be met more than once.
    std::unordered_map<const runtime::NSObject*, uint64_t> m_objectNumbers;
    // Views into the list's own strings, which live as long as it does.
    std::unordered_map<std::string_view, uint64_t> m_textNumbers;
    uint64_t m_objectBytes = 0;     // every object but its references
    uint64_t m_topObjectBytes = 0;  // the top object's own, but its references
    uint64_t m_topReferences = 0;
    uint8_t m_referenceSize = 1;
    uint8_t m_offsetSize = 1;
    uint64_t m_size = 0;
};

} // namespace foundation
