#pragma once

#include "platform/runtime/Forward.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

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
// NSDictionary, NSArray, NSString (UTF-8), NSNumber, NSData and NSDate (of
// a finite time), within the nesting and object limits. Nothing is shared:
// every object, dictionary keys included, is written once for each place it
// appears, as the reader counts it. Objects are written children first, so a container's
// references are known when it is written and the top object comes last.
class BinaryPropertyListWriter {
public:
    // Measures the list; nothing is written yet.
    explicit BinaryPropertyListWriter(runtime::Id propertyList);

    // The exact number of bytes write() hands to the sink.
    uint64_t size() const { return m_size; }

    // False when the sink answered false; it has had a part of the list then.
    bool write(const PropertyListSink& sink) const;

private:
    // Sums the sizes of the objects below and including this one.
    void measure(const runtime::Id& object);

    runtime::Id m_propertyList;
    uint64_t m_objectCount = 0;
    uint64_t m_objectBytes = 0;    // every object, from the first to the end of the top one
    uint64_t m_topObjectBytes = 0;
    uint8_t m_referenceSize = 1;
    uint8_t m_offsetSize = 1;
    uint64_t m_size = 0;
};

} // namespace foundation
